#pragma once
// The offscreen bench of the backup and wipe tests: the real engine with an
// event handler that pumps on every position report (as the main window
// answers DSSeek), every message box answered and recorded by the installed
// runner, the user settings and a language whose texts show their key and
// every parameter, a clock and a stop signal that the test moves, and a
// temporary folder for images.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QMessageBox>
#include <QPushButton>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "gui/config/language.h"
#include "gui/config/message_box_runner.h"
#include "gui/config/qt_test_app.h"
#include "gui/config/test_screens.h"
#include "gui/config/util.h"
#include "gui/drivetools/progress_form.h"
#include "plugin/data_source.h"
#include "tests/support/recording_event_handler.h"

namespace drivetools_test {

// One box as the runner saw it.
struct SeenBox {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::string text;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
  std::chrono::steady_clock::time_point shown;  // when the box came up
};

// Answers DSSeek as the main window does (pending messages processed, the
// scan-cancel flag, clear during a backup or wipe, handed back) and runs a
// test's hook on each report, numbered from 1.
class PumpingEvents : public zvtest::RecordingEventHandler {
 public:
  void DSSeek(CDataSource* source, std::int64_t offset, bool* cancel) override {
    RecordingEventHandler::DSSeek(source, offset, cancel);
    QCoreApplication::processEvents();
    ++seeks;
    if (onSeek) onSeek(seeks);
  }
  int seeks = 0;
  std::function<void(int)> onSeek;
};

// Every parameter name the dialogs use; the test language shows each as
// NAME=$(NAME), so a name that a box does not get shows as NAME=NAME.
inline const char* const kParameterNames[] = {"SOURCE", "DESTINATION", "TARGET", "POS",  "TOTAL",
                                              "ERRORS", "REASON",      "NAME",   "KIND", "SIZE",
                                              "MODEL",  "SPEED",       "SECTOR", "FOUND"};

inline const char* const kDialogKeys[] = {
    "BackupForm.CantCreateImage",
    "BackupForm.CantGetReadAccess",
    "BackupForm.CantWriteImage",
    "BackupForm.ImageOnSourceDrive",
    "BackupForm.LabelBackupInformation",
    "BackupForm.LabelBackupProgress",
    "BackupForm.LabelBackupProgress_WithErrors",
    "BackupForm.LabelGoingBack",
    "BackupForm.MessageAbortedWithErrors",
    "BackupForm.MessageBackupCancelled",
    "BackupForm.MessageCompleted",
    "BackupForm.MessageCompletedWithErrors",
    "BackupForm.MessageDriveUnresponsive",
    "WipeForm.CantGetWriteAccess",
    "WipeForm.CantGetWriteAccessBecause",
    "WipeForm.LabelWipeInformation",
    "WipeForm.LabelWipeProgress",
    "WipeForm.LabelWipeProgress_WithErrors",
    "WipeForm.MessageAbortedWithErrors",
    "WipeForm.MessageCompleted",
    "WipeForm.MessageCompletedWithErrors",
    "WipeForm.MessageWipeCancelled",
    "WipeForm.SourceChanged",
    "WipeForm.StoppedWriteProtected",
    "WipeForm.WarnOverwrite",
};

class DriveToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureTestApplication();
    Util::Initialize();
    // The shipped branding (the dialogs' captions read the application's
    // names from it), and user settings built from it.
    const char* bin = std::getenv("ZV_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "ZV_BIN_DIR names the program folder";
    if (OEMConfig->FindGroup("Settings") == nullptr) {
      ASSERT_TRUE(OEMConfig->LoadFile(std::string(bin) + "/ZV.OEM"));
    }
    LoadUserConfig();
    savedLanguage_ = *AppLanguage;
    AppLanguage->LoadDefault();
    for (const char* key : kDialogKeys) {
      std::string text = key;
      for (const char* name : kParameterNames) {
        text += std::string(" ") + name + "=$(" + name + ")";
      }
      AppLanguage->SetText(key, text);
    }
    SetKilobytesPerRead(256);
    engine.SetEventHandler(&events);
    previousRunner_ = SetMessageBoxRunner([this](QMessageBox& box) {
      SeenBox seen;
      seen.shown = std::chrono::steady_clock::now();
      seen.icon = box.icon();
      seen.text = box.text().toStdString();
      seen.buttons = box.standardButtons();
      if (box.defaultButton()) seen.defaultButton = box.standardButton(box.defaultButton());
      if (box.escapeButton()) seen.escapeButton = box.standardButton(box.escapeButton());
      boxes.push_back(seen);
      if (answer) return answer(box);
      return box.standardButtons().testFlag(QMessageBox::Yes) ? QMessageBox::Yes
                                                               : QMessageBox::Ok;
    });
    char folderTemplate[] = "/tmp/zv-drivetools-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    folder = folderTemplate;
  }

  void TearDown() override {
    SetMessageBoxRunner(previousRunner_);
    engine.SetEventHandler(nullptr);
    *AppLanguage = savedLanguage_;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    Util::Finalize();
  }

  // The setting "UserOptions/BackupBytesPerRead/<kind>" for every drive kind.
  static void SetKilobytesPerRead(std::int32_t kilobytes) {
    COEMConfigGroup* options = UserConfig->FindGroup("UserOptions");
    if (options == nullptr) options = UserConfig->CreateGroup("UserOptions");
    COEMConfigGroup* group = options->FindGroup("BackupBytesPerRead");
    if (group == nullptr) group = options->CreateGroup("BackupBytesPerRead");
    for (const char* name : {"DefaultHDD", "DefaultCD", "DefaultFloppy", "DefaultRemovable",
                             "DefaultFile", "DefaultOthers"}) {
      COEMConfigValue* value = group->FindValue(name);
      if (value == nullptr) value = group->CreateValue(name);
      value->SetInt(kilobytes);
    }
  }

  // Hands the form this bench's engine, clock and stop signal.
  void Attach(TProgressForm& form) {
    form.Services.engine = &engine;
    form.Services.tickCount = [this] { return tick; };
    form.Services.stopRequested = [this] { return stop; };
  }

  // The text a box shows for key with exactly these parameters.
  static std::string Box(const char* key, const std::string& parameters) {
    return AppLanguage->GetTextWithParams(key, parameters);
  }

  // The texts of the boxes shown so far.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const SeenBox& b : boxes) texts.push_back(b.text);
    return texts;
  }

  // Log texts of one category at level 4.
  std::vector<std::string> Problems(const char* category) const {
    std::vector<std::string> out;
    for (const auto& r : events.events) {
      if (r.op == "Log" && r.category == category && r.level == 4) out.push_back(r.text);
    }
    return out;
  }

  std::string Path(const std::string& name) const { return folder + "/" + name; }

  static std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
  }
  static void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  ZV::CZorvanta engine;
  PumpingEvents events;
  std::vector<SeenBox> boxes;
  std::function<QMessageBox::StandardButton(QMessageBox&)> answer;
  std::uint32_t tick = 1000;
  bool stop = false;
  std::string folder;

 private:
  CLanguage savedLanguage_;
  MessageBoxRunner previousRunner_;
};

}  // namespace drivetools_test
