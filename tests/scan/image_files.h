#pragma once
// A private temporary folder for image files, removed with everything in it.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zvtest {

class ImageFolder {
 public:
  // A new folder in root (by default the system's folder for temporary files).
  explicit ImageFolder(const std::filesystem::path& root = std::filesystem::temp_directory_path()) {
    std::string pattern = (root / "zv-images-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ImageFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ImageFolder(const ImageFolder&) = delete;
  ImageFolder& operator=(const ImageFolder&) = delete;

  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file of these bytes and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }

 private:
  std::string path_;
};

// n bytes in which every offset tells its own value modulo 251.
inline std::string PatternBytes(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i % 251);
  return out;
}

}  // namespace zvtest
