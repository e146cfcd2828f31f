// What the backup and wipe dialogs share: the frame's names and sizes, one
// run per showing, refusing to close while running, Escape, the end of the
// session, plain-text labels, a drive removed under a run, and screenshots
// in the middle of a run with the shipped English texts.
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <memory>
#include <stdexcept>

#include "gui/drivetools/backup_form.h"
#include "gui/drivetools/drivetools_test_fixture.h"
#include "gui/drivetools/wipe_form.h"
#include "nt_drive_module.h"
#include "nt_drive_source.h"
#include "tests/support/fake_system_root.h"
#include "tests/support/memory_data_source.h"

namespace drivetools_test {
namespace {

class Dialogs : public DriveToolsTest {
 protected:
  // Each dialog, running on a source of its own: the backup on a memory
  // source, the wipe on a writable one.
  struct Kind {
    const char* name;
    const char* infoLabel;
    bool wipe;
  };
  static constexpr Kind kKinds[] = {{"backup", "LabelBackup", false}, {"wipe", "LabelWipe", true}};

  std::unique_ptr<TProgressForm> Make(const Kind& kind) {
    std::unique_ptr<TProgressForm> form;
    if (kind.wipe) {
      form = std::make_unique<TFormWipe>();
    } else {
      form = std::make_unique<TFormBackup>();
    }
    Attach(*form);
    return form;
  }
  void Execute(const Kind& kind, TProgressForm& form, CDataSource* source) {
    if (kind.wipe) {
      static_cast<TFormWipe&>(form).Execute(source);
    } else {
      static_cast<TFormBackup&>(form).Execute(source, Path("image.zvi"));
    }
  }
};

TEST_F(Dialogs, TheFrameHasTheDesignedControlsAndSizes) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<TProgressForm> form = Make(kind);
    EXPECT_EQ(form->size(), QSize(367, 125));
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowSystemMenuHint));
    auto* info = form->findChild<QLabel*>(kind.infoLabel);
    auto* progress = form->findChild<QLabel*>("LabelProgress");
    auto* gauge = form->findChild<QProgressBar*>("GaugeProgress");
    auto* cancel = form->findChild<QPushButton*>("BtnCancel");
    ASSERT_TRUE(info && progress && gauge && cancel);
    EXPECT_EQ(info->textFormat(), Qt::PlainText);
    EXPECT_EQ(progress->textFormat(), Qt::PlainText);
    EXPECT_EQ(gauge->minimum(), 0);
    EXPECT_EQ(gauge->maximum(), 100);
    EXPECT_EQ(gauge->size(), QSize(353, 21));
    EXPECT_EQ(cancel->size(), QSize(75, 25));
  }
}

// Activations during a run, and boxes closing, start nothing; each Execute
// runs once; while running the dialog refuses to close, Escape presses
// Cancel and the end of the session cancels without a veto.
TEST_F(Dialogs, OneRunPerShowingAndNoWayOutButCancel) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<TProgressForm> form = Make(kind);
    zvtest::MemoryDataSource source(&engine, "<b>MEM</b> & co", 512, 4096);
    source.writable = true;
    bool closedWhileRunning = true;
    int transfers = 0;
    source.onTransfer = [&] {
      ++transfers;
      QEvent activate(QEvent::WindowActivate);
      QCoreApplication::sendEvent(form.get(), &activate);
      if (transfers == 2) {
        closedWhileRunning = form->close();
        form->reject();
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(form->CancelRequested);
      }
      if (transfers == 3) {
        form->WMQueryEndSession();
        EXPECT_TRUE(form->CancelRequested);
        form->CancelRequested = false;
      }
      if (transfers == 4) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &escape);
      }
    };
    // Every box that closes re-activates the dialog.
    answer = [&](QMessageBox& box) {
      QEvent activate(QEvent::WindowActivate);
      QCoreApplication::sendEvent(form.get(), &activate);
      return box.standardButtons().testFlag(QMessageBox::Yes) ? QMessageBox::Yes
                                                               : QMessageBox::Ok;
    };
    Execute(kind, *form, &source);
    EXPECT_FALSE(closedWhileRunning);
    EXPECT_EQ(transfers, 4);
    EXPECT_EQ(form->RunsStarted(), 1);
    EXPECT_TRUE(form->CancelRequested);
    EXPECT_TRUE(form->Finished);
    EXPECT_FALSE(form->isVisible());
    // The label shows the path as it is, markup and all.
    EXPECT_NE(form->LabelInfo->text().toStdString().find("<b>MEM</b> & co"), std::string::npos);

    // Idle, the end of the session changes nothing; a second Execute runs
    // again, from a cleared cancel flag.
    form->CancelRequested = false;
    form->WMQueryEndSession();
    EXPECT_FALSE(form->CancelRequested);
    source.onTransfer = {};
    answer = {};
    Execute(kind, *form, &source);
    EXPECT_EQ(form->RunsStarted(), 2);
    EXPECT_FALSE(form->CancelRequested);
    EXPECT_EQ(source.readLocksHeld + source.writeLocksHeld, 0);
    EXPECT_EQ(source.readLocksTaken, source.readLocksReleased);
    EXPECT_EQ(source.writeLocksTaken, source.writeLocksReleased);
  }
}

TEST_F(Dialogs, ANullSourceShowsNothing) {
  for (const Kind& kind : kKinds) {
    std::unique_ptr<TProgressForm> form = Make(kind);
    Execute(kind, *form, nullptr);
    EXPECT_EQ(form->RunsStarted(), 0);
    EXPECT_TRUE(boxes.empty());
  }
}

// An exception that leaves a run shows its message and closes the dialog;
// the next showing runs again.
TEST_F(Dialogs, AnExceptionThatLeavesARunIsShownAndEndsIt) {
  TFormBackup form;
  Attach(form);
  form.MakeImageSink = []() -> std::unique_ptr<CImageSink> {
    throw std::runtime_error("no image sink");
  };
  zvtest::MemoryDataSource source(&engine, "MEM", 512, 16);
  form.Execute(&source, Path("x.zvi"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "no image sink");
  EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
  EXPECT_TRUE(form.Finished);
  EXPECT_EQ(source.readLocksTaken, 0);
  // While the program is asked to end, no box.
  boxes.clear();
  stop = true;
  form.Execute(&source, Path("x.zvi"));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(form.RunsStarted(), 2);
}

// A drive removed in the middle of a run, and an enumeration from inside
// the pump (a rescan timer firing there): the source stays alive and not
// ready until the run has released it, the run ends aborted, and the next
// enumeration deletes the source.
TEST_F(Dialogs, ADriveRemovedDuringARunOutlivesTheRun) {
  SetKilobytesPerRead(16);
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    boxes.clear();
    zvtest::FakeSystemRoot root;
    root.AddDisk({.name = "sdr", .major = 8, .minor = 48, .diskseq = 3, .sizeBytes = 1 << 20,
                  .removable = true});
    plat::VolumeSystem system = root.System();
    CNTDriveLetterDataSourceModule module(system, std::chrono::minutes(1));
    module.EnumerateSources(&engine, 0);
    CDataSource* drive = engine.FindDataSource("NTDriveLetter_sdr");
    ASSERT_NE(drive, nullptr);
    std::unique_ptr<TProgressForm> form = Make(kind);
    form->System = &system;
    events.seeks = 0;
    events.onSeek = [&](int seek) {
      if (seek != 6) return;
      root.Remove("sdr");
      module.EnumerateSources(&engine, 0);
      EXPECT_EQ(engine.FindDataSource("NTDriveLetter_sdr"), drive);
    };
    Execute(kind, *form, drive);
    events.onSeek = {};
    ASSERT_FALSE(boxes.empty());
    const std::string key =
        kind.wipe ? "WipeForm.MessageAbortedWithErrors" : "BackupForm.MessageAbortedWithErrors";
    EXPECT_EQ(boxes.back().text.rfind(key, 0), 0u) << boxes.back().text;
    EXPECT_EQ(engine.FindDataSource("NTDriveLetter_sdr"), drive);
    EXPECT_FALSE(drive->IsReady());
    module.EnumerateSources(&engine, 0);
    EXPECT_EQ(engine.FindDataSource("NTDriveLetter_sdr"), nullptr);
  }
}

// Both dialogs in the middle of a run, with the shipped English texts.
TEST_F(Dialogs, ScreenshotsInTheMiddleOfARun) {
  const char* bin = std::getenv("ZV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  ASSERT_TRUE(AppLanguage->LoadFile(std::string(bin) + "/LNG/0000.LNG"));
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<TProgressForm> form = Make(kind);
    zvtest::MemoryDataSource source(&engine, "/dev/sdc", 512, 4096);
    source.writable = true;
    source.badBlocks = {700};
    source.badWriteBlocks = {700};
    bool saved = false;
    source.onTransfer = [&] {
      tick += 1700;
      const int transfers = source.readCalls + static_cast<int>(source.writes.size());
      if (transfers != (kind.wipe ? 9 : 24) || saved) return;
      saved = form->grab().save(QString::fromStdString(ScreenPath(kind.wipe ? "wipe.png" : "backup.png")));
    };
    Execute(kind, *form, &source);
    EXPECT_TRUE(saved);
  }
}

}  // namespace
}  // namespace drivetools_test
