#pragma once
// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class TestFolder {
 public:
  TestFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zv-config-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TestFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::string& path() const { return path_; }

  // Names of the folder's direct entries, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// Points the temporary folder of the processes started while it lives into
// a test's folder: a death test's child is a new run of the test program
// that ends with _exit(), past every destructor, and what it makes there is
// then removed with the folder instead of staying behind.
class ChildTempFolder {
 public:
  explicit ChildTempFolder(const TestFolder& inside) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    hadOld_ = std::getenv("TMPDIR") != nullptr;
    ::setenv("TMPDIR", inside.path().c_str(), 1);
  }
  ~ChildTempFolder() {
    if (hadOld_) {
      ::setenv("TMPDIR", old_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ChildTempFolder(const ChildTempFolder&) = delete;
  ChildTempFolder& operator=(const ChildTempFolder&) = delete;

 private:
  std::string old_;
  bool hadOld_ = false;
};
