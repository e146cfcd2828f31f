// oem: the branding-file tool.
//
//   oem compile SOURCE OUTPUT [-I FOLDER]...   text description -> ZV.OEM
//   oem dump FILE [OUTPUT]                     any branding file -> text
//   oem images FOLDER                          draws the default pictures
//
// "blob file" names in SOURCE are looked up beside SOURCE, then in each -I
// folder in order. Exit code 0 on success, 1 on a fault (named on stderr),
// 2 on a wrong command line.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui/config/atomic_file.h"
#include "tools/oem/hidden_picture.h"
#include "tools/oem/images.h"
#include "tools/oem/oem_text.h"

namespace {

constexpr std::size_t kMaxInput = 256 * 1024 * 1024;

int Usage() {
  std::fprintf(stderr,
               "usage: oem compile SOURCE OUTPUT [-I FOLDER]...\n"
               "       oem dump FILE [OUTPUT]\n"
               "       oem images FOLDER\n"
               "       oem hidden-picture OUTPUT.cpp\n");
  return 2;
}

int Fault(const std::string& what) {
  std::fprintf(stderr, "oem: %s\n", what.c_str());
  return 1;
}

// Outputs are data files of the program folder, readable by every user.
bool WriteOutput(const std::string& path, std::string_view bytes, std::string* error) {
  return WriteFileAtomically(path, bytes, error, 0644);
}

int Compile(const std::string& source, const std::string& output,
            const std::vector<std::string>& folders) {
  std::string text;
  if (!ReadWholeFile(source, kMaxInput, &text)) return Fault("cannot read " + source);
  std::vector<std::string> searched{std::filesystem::path(source).parent_path().string()};
  searched.insert(searched.end(), folders.begin(), folders.end());
  OEMFileSource files = [&](const std::string& name) -> std::optional<std::string> {
    if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) {
      return std::nullopt;  // only files below the searched folders
    }
    for (const std::string& folder : searched) {
      std::string content;
      if (ReadWholeFile((folder.empty() ? "." : folder) + "/" + name, kMaxInput, &content)) {
        return content;
      }
    }
    return std::nullopt;
  };
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!CompileOEMText(text, files, &bytes, &error)) return Fault(source + ": " + error);
  if (!WriteOutput(output, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, &error)) {
    return Fault(error);
  }
  return 0;
}

int Dump(const std::string& file, const std::string& output) {
  std::string raw;
  if (!ReadWholeFile(file, kMaxInput, &raw)) return Fault("cannot read " + file);
  std::vector<std::uint8_t> bytes(raw.begin(), raw.end());
  std::string text, error;
  bool ok = DumpOEMFile(bytes, &text, &error);
  if (output.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else if (ok && !WriteOutput(output, text, &error)) {
    return Fault(error);
  }
  return ok ? 0 : Fault(file + ": " + error);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::string command = args[0];
  if (command == "compile" && args.size() >= 3) {
    std::vector<std::string> folders;
    for (std::size_t i = 3; i < args.size(); i += 2) {
      if (args[i] != "-I" || i + 1 >= args.size()) return Usage();
      folders.push_back(args[i + 1]);
    }
    return Compile(args[1], args[2], folders);
  }
  if (command == "dump" && (args.size() == 2 || args.size() == 3)) {
    return Dump(args[1], args.size() == 3 ? args[2] : "");
  }
  if (command == "hidden-picture" && args.size() == 2) {
    std::string error;
    return WriteHiddenPictureSource(args[1], &error) ? 0 : Fault(error);
  }
  if (command == "images" && args.size() == 2) {
    std::string error;
    return WriteBrandingImages(args[1], &error) ? 0 : Fault(error);
  }
  return Usage();
}
