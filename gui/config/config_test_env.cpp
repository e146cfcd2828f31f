// Keeps every test of this folder away from the user's real settings: before
// any test runs, the per-user configuration folder is pointed at a fresh
// temporary folder (removed at exit) and portable mode is switched off.
//
// A death test runs its case in a child that starts this program again and
// ends with _exit, which skips static destructors; the child therefore
// reuses the folder of the process that started it (named in
// ZV_TEST_CONFIG_HOME, which children inherit) and only that process removes
// it.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr char kOwnedFolderVariable[] = "ZV_TEST_CONFIG_HOME";

struct IsolatedConfigHome {
  IsolatedConfigHome() {
    std::error_code ec;
    const char* inherited = std::getenv(kOwnedFolderVariable);
    if (inherited != nullptr && *inherited != '\0' &&
        std::filesystem::is_directory(inherited, ec)) {
      folder = inherited;
    } else {
      std::string tmpl =
          (std::filesystem::temp_directory_path() / "zv-config-home-XXXXXX").string();
      if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
      folder = tmpl;
      owner = true;
      ::setenv(kOwnedFolderVariable, folder.c_str(), 1);
    }
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ::unsetenv("U3_APP_DATA_PATH");
  }
  ~IsolatedConfigHome() {
    std::error_code ec;
    if (owner) std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
  bool owner = false;
};

IsolatedConfigHome isolated;

}  // namespace
