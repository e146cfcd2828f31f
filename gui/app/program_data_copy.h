#pragma once
// For tests: a data folder of the test's own holding copies of the program
// folder's branding file, language files and user guide, so that portable
// mode keeps the test's settings file away from the program folder.

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string ProgramFolderOfBuild() {
  const char* bin = std::getenv("ZV_BIN_DIR");
  return bin ? bin : ".";
}

inline void CopyProgramData(const std::string& to) {
  namespace fs = std::filesystem;
  const fs::path bin = ProgramFolderOfBuild();
  fs::copy_file(bin / "ZV.OEM", fs::path(to) / "ZV.OEM", fs::copy_options::overwrite_existing);
  fs::copy(bin / "LNG", fs::path(to) / "LNG",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::error_code ec;
  fs::copy_file(bin / "ZVHELP.html", fs::path(to) / "ZVHELP.html",
                fs::copy_options::overwrite_existing, ec);
}
