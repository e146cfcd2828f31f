#pragma once
// Shared set-up of the option dialogs' tests: a data folder holding copies of
// the shipped branding file and language file, fresh user settings, a real
// engine whose log is recorded, and runners that answer every message box and
// branding error instead of a user.

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "gui/config/language.h"
#include "gui/config/message_box_runner.h"
#include "gui/config/oem_config.h"
#include "gui/config/test_folder.h"
#include "tests/support/recording_event_handler.h"

namespace optest {

// The program folder of the build (ZV_BIN_DIR), or "" when the test runs
// outside CTest.
std::string BinDir();

// The engine that holds the shipped plugins: every CH_*.so and PV_*.so of
// the program folder, loaded once per process through the loader. It lives
// until the process ends, as the loaded plugins keep its pointer. Its log
// goes to ShippedEvents().
ZV::CZorvanta* ShippedPluginEngine();
zvtest::RecordingEventHandler& ShippedEvents();

class OptionsTest : public testing::Test {
 protected:
  // The application comes first: fixtures hold widgets as members.
  OptionsTest();
  // Skips when the program folder is unknown. Otherwise: the data folder
  // (ZV.OEM and LNG/0000.LNG copied from the program folder) in
  // U3_APP_DATA_PATH with settings in the per-user store under a fresh
  // XDG_CONFIG_HOME, a fresh HOME (the default save folder lies below it), the branding file loaded, UserConfig built, the
  // language of the locale loaded, the engine accessor answering Engine().
  void SetUp() override;
  void TearDown() override;

  // The engine the dialogs see; the test's own unless a test points it at
  // another.
  ZV::CZorvanta* Engine() const { return engine_; }
  void UseEngine(ZV::CZorvanta* engine) { engine_ = engine; }
  // The texts of the engine's log lines of one category, in order.
  std::vector<std::string> LogTexts(const char* category) const;
  std::vector<int> LogLevels(const char* category) const;
  void ClearLog() { Events().Clear(); }
  zvtest::RecordingEventHandler& Events() const;

  // Writes a language file into the data folder's LNG/.
  void WriteLanguageFile(const std::string& fileName, const std::string& text) const;
  const std::string& DataFolder() const { return data_.path(); }
  const std::string& ConfigHome() const { return configHome_; }

  ZV::CZorvanta ownEngine_;
  zvtest::RecordingEventHandler ownEvents_;
  // Texts of the message boxes shown, in order; every box is answered OK.
  std::vector<std::string> messages_;

 private:
  ZV::CZorvanta* engine_ = &ownEngine_;
  TestFolder data_;
  std::string configHome_;
  std::string savedHome_;
  CLanguage savedLanguage_;
  MessageBoxRunner previousRunner_;
  OEMErrorBox previousErrorBox_;
};

// Saves the grabbed widget as build/testbin/screens/<name> and answers the
// path ("" when it could not be written).
std::string SaveScreenshot(QWidget& widget, const std::string& name);

// Answers a modal dialog that opens during the next call: when the event
// loop first runs, fn gets the active modal widget (null if none).
void WhenModal(std::function<void(QWidget*)> fn);

}  // namespace optest
