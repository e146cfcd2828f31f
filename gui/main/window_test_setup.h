#pragma once
// For the main window's tests: the program's data and settings in folders of
// the test's own, the application and the configuration loaded, and (from
// test_screens.h) the folder where the tests save their screenshots; a
// branding value changed for one test.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/app/program_data_copy.h"
#include "gui/config/qt_test_app.h"
#include "gui/config/test_screens.h"
#include "gui/config/util.h"

// Portable mode in dataFolder (copies of the branding, language files and
// guide), user settings under configFolder; false when the branding does
// not load.
inline bool LoadProgramForWindowTest(const std::string& dataFolder,
                                     const std::string& configFolder) {
  ::setenv("U3_APP_DATA_PATH", dataFolder.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", configFolder.c_str(), 1);
  CopyProgramData(dataFolder);
  EnsureTestApplication();
  Util::Initialize();
  if (!LoadOEMConfig()) return false;
  LoadUserConfig();
  return true;
}

// A branding value changed for one test (the tool-bar style, read when a
// main window is made, for one).
class BrandingChange {
 public:
  BrandingChange(const char* path, int value) : value_(OEMConfig->FindValueByPath(path)) {
    saved_ = value_->GetInt();
    value_->SetInt(value);
  }
  ~BrandingChange() { value_->SetInt(saved_); }
  BrandingChange(const BrandingChange&) = delete;
  BrandingChange& operator=(const BrandingChange&) = delete;

 private:
  COEMConfigValue* value_;
  int saved_ = 0;
};
