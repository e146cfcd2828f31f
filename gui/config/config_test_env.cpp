// Keeps every test of this folder away from the user's real settings: before
// any test runs, the per-user configuration folder is pointed at a fresh
// temporary folder (removed at exit) and portable mode is switched off.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct IsolatedConfigHome {
  IsolatedConfigHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zv-config-home-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    folder = tmpl;
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ::unsetenv("U3_APP_DATA_PATH");
  }
  ~IsolatedConfigHome() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
};

IsolatedConfigHome isolated;

}  // namespace
