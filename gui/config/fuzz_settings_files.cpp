// Fuzz target over the parsers of the files the program reads at start: the
// branding file (into a tree, and through the raw walk), the profile-file
// reader and the per-user store. Each must take any bytes without a crash,
// a read out of bounds or an allocation sized by an unchecked field.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "gui/config/ini_file.h"
#include "gui/config/oem_config.h"
#include "gui/config/oem_file.h"
#include "gui/config/user_store.h"

namespace {

struct CountingVisitor : COEMFileVisitor {
  bool BeginGroup(std::string_view, std::uint16_t) override { return ++events != 0; }
  bool EndGroup() override { return true; }
  bool String(std::string_view, std::string_view) override { return ++events != 0; }
  bool Integer(std::string_view, std::int32_t) override { return ++events != 0; }
  bool Flag(std::string_view, std::uint8_t) override { return ++events != 0; }
  bool Blob(std::string_view, std::span<const std::uint8_t>) override { return ++events != 0; }
  std::size_t events = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  COEMConfig tree;
  if (tree.Load(bytes)) {
    // A loaded tree answers lookups of any path.
    tree.FindNode("Settings/ButtonHeight");
    tree.FindNode("//a//b/");
  }
  CountingVisitor visitor;
  ParseOEMFile(bytes, visitor);

  std::string_view text(reinterpret_cast<const char*>(data), size);
  CIniFile ini;
  ini.Parse(text);
  for (const auto& section : ini.ReadSections()) ini.ReadSection(section);

  CUserStore store("/nonexistent/fuzz-never-saved");
  store.Parse(text);
  store.ToText();
  return 0;
}
