// Filling a configuration tree from a branding file.

#include <vector>

#include "gui/config/atomic_file.h"
#include "gui/config/oem_config.h"
#include "gui/config/oem_file.h"

namespace {

// Creates the nodes in file order, so that the first record of a name is the
// one every lookup finds.
class TreeBuilder : public COEMFileVisitor {
 public:
  // The stack of open groups starts with the tree's root, so top-level records land there; every
  // value is created in the group on top.
  explicit TreeBuilder(COEMConfigGroup* root) : open_{root} {}

  // The child count is not needed here because EndGroup closes the group; the new group becomes
  // the target of the records that follow.
  bool BeginGroup(std::string_view name, std::uint16_t) override {
    open_.push_back(open_.back()->CreateGroup(name));
    return true;
  }
  bool EndGroup() override {
    // The parser calls EndGroup only after a matching BeginGroup, so the root is never popped.
    open_.pop_back();
    return true;
  }
  bool String(std::string_view name, std::string_view text) override {
    open_.back()->CreateValue(name)->SetString(text);
    return true;
  }
  bool Integer(std::string_view name, std::int32_t number) override {
    open_.back()->CreateValue(name)->SetInt(number);
    return true;
  }
  bool Flag(std::string_view name, std::uint8_t raw) override {
    // The stored byte goes to SetBool unchanged; a flag byte of 2 in a file reads back as true.
    open_.back()->CreateValue(name)->SetBool(raw);
    return true;
  }
  bool Blob(std::string_view name, std::span<const std::uint8_t> bytes) override {
    open_.back()->CreateValue(name)->SetBlob(bytes.data(),
                                             static_cast<std::uint32_t>(bytes.size()));
    return true;
  }

 private:
  std::vector<COEMConfigGroup*> open_;
};

// Answers only whether the header is acceptable.
class NoVisit : public COEMFileVisitor {
 public:
  bool BeginGroup(std::string_view, std::uint16_t) override { return false; }
  bool EndGroup() override { return false; }
  bool String(std::string_view, std::string_view) override { return false; }
  bool Integer(std::string_view, std::int32_t) override { return false; }
  bool Flag(std::string_view, std::uint8_t) override { return false; }
  bool Blob(std::string_view, std::span<const std::uint8_t>) override { return false; }
};

}  // namespace

bool COEMConfig::Load(std::span<const std::uint8_t> bytes) {
  // Every callback refuses, so this pass stops at the first record and only separates a bad header
  // from everything else; a bad header returns before Clear, leaving the current tree untouched.
  NoVisit probe;
  if (ParseOEMFile(bytes, probe) == OEMParseResult::kBadHeader) return false;
  Clear();
  TreeBuilder builder(this);
  if (ParseOEMFile(bytes, builder) == OEMParseResult::kOk) return true;
  // A walk that failed part way has already created nodes, so the tree is cleared again; any load
  // that fails past the header ends with an empty tree.
  Clear();
  return false;
}

bool COEMConfig::LoadFile(const std::string& path) {
  std::string bytes;
  // When the file cannot be read, Load is never reached and the tree keeps its contents.
  if (!ReadWholeFile(path, kMaxFileBytes, &bytes)) return false;
  return Load(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            bytes.size()));
}
