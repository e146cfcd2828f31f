#pragma once
// For the window tests: the folder their screenshots go to (screens/ in the
// test binaries' folder, ZV_TEST_BIN_DIR) and the bytes of a small file.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline std::string ScreenPath(const char* name) {
  const char* testbin = std::getenv("ZV_TEST_BIN_DIR");
  const std::filesystem::path folder =
      std::filesystem::path(testbin != nullptr ? testbin : ".") / "screens";
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
