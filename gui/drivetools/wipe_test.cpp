// The wipe through its dialog, offscreen: a writable memory source with
// failing blocks, and the drive library on a fake system root whose image
// files stand for the device nodes.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>

#include "gui/config/other_user.h"
#include "gui/drivetools/drivetools_test_fixture.h"
#include "gui/drivetools/wipe_form.h"
#include "gui/drivetools/wipe_run.h"
#include "nt_drive_source.h"
#include "tests/support/fake_system_root.h"
#include "tests/support/memory_data_source.h"

namespace drivetools_test {
namespace {

using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;

std::string Params(std::initializer_list<std::pair<const char*, std::string>> list) {
  std::string text;
  for (const auto& [name, value] : list) text += std::string(name) + "=" + value + "\n";
  return text;
}

// The confirmation's text for a memory source of that geometry.
std::string Confirmation(const std::string& name, std::int64_t bytes) {
  return AppLanguage->GetTextWithParams(
      "WipeForm.WarnOverwrite",
      Params({{"TARGET", name},
              {"NAME", name},
              {"KIND", AppLanguage->GetText("Generic.OtherDriveType")},
              {"SIZE", AppLanguage->FormatSize(static_cast<std::uint64_t>(bytes))},
              {"MODEL", AppLanguage->GetText("Generic.Unknown")}}));
}

// The box that refuses a wipe before the question, with its reason.
std::string Refusal(const std::string& target, const std::string& reason) {
  return AppLanguage->GetTextWithParams("WipeForm.CantGetWriteAccessBecause",
                                        Params({{"TARGET", target}, {"REASON", reason}}));
}

// Records what a run shows; answers every question with answer.
class RecordingView : public CRunView {
 public:
  void ShowProgress(const std::string&) override {}
  void ShowGauge(int) override {}
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void ShowInformation(const std::string& text) override { errors.push_back(text); }
  bool ConfirmWarning(const std::string&) override {
    ++questions;
    return answer;
  }
  std::vector<std::string> errors;
  int questions = 0;
  bool answer = false;
};

class Wipe : public DriveToolsTest {
 protected:
  void Run(CDataSource* source) {
    form = std::make_unique<TFormWipe>();
    Attach(*form);
    form->Execute(source);
  }
  std::unique_ptr<TFormWipe> form;
};

// Runs of 131072 bytes: 256 blocks of 512 bytes, 64 of 2048; the last run
// holds what is left.
TEST_F(Wipe, ChunksOfAtMost128KiB) {
  const struct {
    std::int64_t blockSize;
    std::int64_t blockCount;
    Runs writes;
  } cases[] = {
      {512, 600, {{0, 256}, {256, 256}, {512, 88}}},
      {2048, 150, {{0, 64}, {64, 64}, {128, 22}}},
      {131072, 2, {{0, 1}, {1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blockSize);
    boxes.clear();
    zvtest::MemoryDataSource source(&engine, "W", c.blockSize, c.blockCount);
    source.writable = true;
    std::fill(source.Bytes().begin(), source.Bytes().end(), 0xFF);
    Run(&source);
    EXPECT_EQ(source.writes, c.writes);
    EXPECT_TRUE(std::all_of(source.Bytes().begin(), source.Bytes().end(),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{
                  Confirmation("W", c.blockSize * c.blockCount),
                  Box("WipeForm.MessageCompleted",
                      Params({{"TARGET", "W"}, {"DESTINATION", ""},
                              {"TOTAL", std::to_string(c.blockCount)}}))}));
    EXPECT_EQ(form->GaugeProgress->value(), 100);
    // The check before the question, then the run.
    EXPECT_EQ(source.writeLocksTaken, 2);
    EXPECT_EQ(source.writeLocksReleased, 2);
    EXPECT_EQ(form->ZeroBuffer.size(), 131072u);
  }
}

// The table of faults and answers: what was written, the boxes, the log
// and a balanced claim.
TEST_F(Wipe, CaseTable) {
  struct Row {
    const char* what;
    std::int64_t blockCount;
    std::function<void(zvtest::MemoryDataSource&)> arrange;
    Runs writes;
    std::vector<std::string> boxes;  // after the confirmation
    std::vector<std::string> log;    // level-4 "GUI.Wipe" lines
    int claims;                      // write claims taken (and released), the check included
  };
  auto at = [](std::int64_t block, int code) {
    return [block, code](zvtest::MemoryDataSource& s) {
      s.badWriteBlocks = {block};
      s.writeErrorCode = code;
    };
  };
  const Row rows[] = {
      {"one failing chunk: its blocks count as errors, the wipe goes on", 1024, at(300, 1117),
       {{0, 256}, {256, 256}, {512, 256}, {768, 256}},
       {Box("WipeForm.MessageCompletedWithErrors",
            Params({{"TARGET", "W"}, {"POS", "1024"}, {"TOTAL", "1024"}, {"ERRORS", "256"}}))},
       {"Wipe: Error writing to 256 with length 256"}, 2},
      {"write-protected at the first chunk: one box, no result", 1024, at(0, 19), {{0, 256}},
       {Box("WipeForm.CantGetWriteAccess", Params({{"TARGET", "W"}}))},
       {"Wipe: Error writing to 0 with length 256"}, 2},
      {"write-protected after two chunks: the box says part was overwritten", 1024, at(600, 19),
       {{0, 256}, {256, 256}, {512, 256}},
       {Box("WipeForm.StoppedWriteProtected",
            Params({{"TARGET", "W"}, {"POS", "512"}, {"TOTAL", "1024"}}))},
       {"Wipe: Error writing to 512 with length 256",
        "Wipe: Stopped by a write-protected medium at block 512 after 512 blocks were "
        "overwritten"},
       2},
      {"the medium removed: the failing chunk finds it not ready", 1024,
       [](zvtest::MemoryDataSource& s) {
         s.badWriteBlocks = {300};
         s.onTransfer = [&s] {
           if (s.writes.size() == 2) s.loseOnRefresh = true;
         };
       },
       {{0, 256}, {256, 256}},
       {Box("WipeForm.MessageAbortedWithErrors",
            Params({{"TARGET", "W"}, {"POS", "512"}, {"TOTAL", "1024"}, {"ERRORS", "768"}}))},
       {"Wipe: Error writing to 256 with length 256"}, 2},
      {"Cancel during chunk 3", 1024,
       [this](zvtest::MemoryDataSource& s) {
         s.onTransfer = [this, &s] {
           if (s.writes.size() == 3) form->BtnCancel->click();
         };
       },
       {{0, 256}, {256, 256}, {512, 256}},
       {Box("WipeForm.MessageWipeCancelled",
            Params({{"TARGET", "W"}, {"TOTAL", "1024"}, {"ERRORS", "256"}}))},
       {}, 2},
      {"the write claim refused after Yes", 1024,
       [this](zvtest::MemoryDataSource& s) {
         answer = [&s](QMessageBox& box) {
           if (!box.standardButtons().testFlag(QMessageBox::Yes)) return QMessageBox::Ok;
           s.writable = false;
           return QMessageBox::Yes;
         };
       },
       {}, {Box("WipeForm.CantGetWriteAccess", Params({{"TARGET", "W"}}))}, {}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    boxes.clear();
    events.Clear();
    zvtest::MemoryDataSource source(&engine, "W", 512, row.blockCount);
    source.writable = true;
    if (row.arrange) row.arrange(source);
    Run(&source);
    std::vector<std::string> expected = {Confirmation("W", 512 * row.blockCount)};
    expected.insert(expected.end(), row.boxes.begin(), row.boxes.end());
    EXPECT_EQ(BoxTexts(), expected);
    EXPECT_EQ(source.writes, row.writes);
    EXPECT_EQ(Problems("GUI.Wipe"), row.log);
    EXPECT_EQ(source.writeLocksTaken, row.claims);
    EXPECT_EQ(source.writeLocksReleased, row.claims);
    EXPECT_EQ(source.writeLocksHeld, 0);
    EXPECT_TRUE(form->Finished);
  }
}

// The stop signal during a run: the chunk being written is finished, the
// loop ends after it, the claim is released and no box follows the
// confirmation.
TEST_F(Wipe, TheStopSignalEndsTheRunAfterTheCurrentChunkWithoutABox) {
  zvtest::MemoryDataSource source(&engine, "W", 512, 1024);
  source.writable = true;
  std::fill(source.Bytes().begin(), source.Bytes().end(), 0xFF);
  source.onTransfer = [&] {
    if (source.writes.size() == 2) stop = true;
  };
  Run(&source);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{Confirmation("W", 512 * 1024)});
  EXPECT_EQ(source.writes, (Runs{{0, 256}, {256, 256}}));
  EXPECT_TRUE(std::all_of(source.Bytes().begin(), source.Bytes().begin() + 512 * 512,
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(source.Bytes().begin() + 512 * 512, source.Bytes().end(),
                          [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(source.writeLocksTaken, 2);
  EXPECT_EQ(source.writeLocksReleased, 2);
  EXPECT_EQ(source.writeLocksHeld, 0);
  EXPECT_TRUE(form->Finished);
  EXPECT_FALSE(form->isVisible());
}

// A run shorter than five seconds ends on its average speed, not on 0 B/s:
// 512 KiB in four writes of 0.1 s.
TEST_F(Wipe, TheLastProgressShowsTheRunsAverageSpeed) {
  zvtest::MemoryDataSource source(&engine, "W", 512, 1024);
  source.writable = true;
  source.onTransfer = [&] { tick += 100; };
  Run(&source);
  EXPECT_EQ(form->LabelProgress->text().toStdString(),
            Box("WipeForm.LabelWipeProgress",
                Params({{"POS", AppLanguage->FormatSize(512 * 1024)},
                        {"TOTAL", AppLanguage->FormatSize(512 * 1024)},
                        {"SPEED", AppLanguage->FormatSize(512 * 1024 * 1000 / 400)},
                        {"ERRORS", "0"}})));
}

// A drive that a write claim could not open (mounted, or its whole disk
// mounted) is refused before the question: no confirmation, no claim.
TEST_F(Wipe, AMountedDriveIsRefusedBeforeTheConfirmation) {
  for (const char* mounted : {"sdw1", "sdw"}) {
    SCOPED_TRACE(mounted);
    boxes.clear();
    events.Clear();
    zvtest::FakeSystemRoot root;
    root.AddDisk({.name = "sdw", .major = 8, .minor = 32, .diskseq = 4, .sizeBytes = 1 << 20});
    root.AddPartition("sdw", {.name = "sdw1", .major = 8, .minor = 33, .sizeBytes = 1 << 19}, 1,
                      2048);
    root.Mount(mounted, "/media/card");
    root.WriteImage("sdw", 0, std::vector<std::uint8_t>(1 << 20, 0xFF));
    plat::VolumeSystem system = root.System();
    auto* drive = new CNTDriveLetterDataSource(&engine, system, *plat::ReadDrive(system, "sdw"),
                                               std::chrono::minutes(1));
    drive->Refresh();
    ASSERT_TRUE(drive->IsReady());
    form = std::make_unique<TFormWipe>();
    Attach(*form);
    form->System = &system;
    form->Execute(drive);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                              Refusal("/dev/sdw", AppLanguage->GetText("WipeForm.DriveInUse"))});
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(Problems("GUI.Wipe"),
              std::vector<std::string>{
                  "Wipe: Refused /dev/sdw: the drive is mounted or in use (error 32)"});
    EXPECT_FALSE(drive->HoldsClaim());
    EXPECT_EQ(root.ReadImage("sdw"), std::vector<std::uint8_t>(1 << 20, 0xFF));
    delete drive;
  }
}

// A source of another kind that refuses its write claim is refused before
// the question, with the reason: no confirmation, no claim held, nothing
// written.
TEST_F(Wipe, ASourceThatRefusesItsWriteClaimIsRefusedBeforeTheConfirmation) {
  zvtest::MemoryDataSource source(&engine, "W", 512, 64);
  source.writable = false;
  std::fill(source.Bytes().begin(), source.Bytes().end(), 0xFF);
  Run(&source);
  const std::string reason = AppLanguage->GetText("WipeForm.SourceNotWritable");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{Refusal("W", reason)});
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(Problems("GUI.Wipe"), std::vector<std::string>{"Wipe: Refused W: " + reason});
  EXPECT_EQ(source.writeLocksHeld, 0);
  EXPECT_TRUE(source.writes.empty());
  EXPECT_TRUE(form->Finished);
}

// A drive of the system that the user may not write (its node is read-only
// to them), or whose device is read-only, is refused before the question
// with the system's reason; the drive is untouched. The check runs in a
// child process, as another user where the test runs as root (root may
// write any node).
TEST_F(Wipe, ADriveThatCannotBeWrittenIsRefusedBeforeTheConfirmation) {
  const struct {
    const char* what;
    bool readOnlyDevice;  // else the node's mode forbids writing
    std::string reason;
    std::string logged;
  } cases[] = {
      {"no right to write", false, std::string(std::strerror(EACCES)) + ".",
       std::string("Wipe: Refused /dev/sdw: ") + std::strerror(EACCES) + " (error 5)"},
      {"read-only device", true, AppLanguage->GetText("Generic.WindowsError19"),
       "Wipe: Refused /dev/sdw: the medium is write-protected (error 19)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::FakeSystemRoot root;
    root.AddDisk({.name = "sdw",
                  .major = 8,
                  .minor = 32,
                  .diskseq = 4,
                  .sizeBytes = 1 << 20,
                  .readOnly = c.readOnlyDevice});
    root.WriteImage("sdw", 0, std::vector<std::uint8_t>(1 << 20, 0xFF));
    ASSERT_EQ(::chmod(root.Path().c_str(), 0755), 0);
    if (!c.readOnlyDevice) {
      ASSERT_EQ(::chmod(root.NodePath("sdw").c_str(), 0444), 0);
    }
    plat::VolumeSystem system = root.System();
    CNTDriveLetterDataSource drive(&engine, system, *plat::ReadDrive(system, "sdw"),
                                   std::chrono::minutes(1));
    drive.Refresh();
    ASSERT_TRUE(drive.IsReady());
    events.Clear();
    const int result = RunInChild([&] {
      RecordingView view;
      RunServices services;
      services.engine = &engine;
      services.tickCount = [] { return 0u; };
      std::vector<std::uint8_t> zeros;
      const bool cancel = false;
      CWipeRun(&drive, services, view, zeros, cancel, system).Run();
      int failures = 0;
      if (view.questions != 0) failures |= 1;
      if (view.errors != std::vector<std::string>{Refusal("/dev/sdw", c.reason)}) failures |= 2;
      if (Problems("GUI.Wipe") != std::vector<std::string>{c.logged}) failures |= 4;
      return failures;
    });
    // 1: asked, 2: not the one box with the reason, 4: not logged once,
    // 10: could not become another user.
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(drive.HoldsClaim());
    EXPECT_EQ(root.ReadImage("sdw"), std::vector<std::uint8_t>(1 << 20, 0xFF));
  }
}

// The confirmation: a warning whose default and Escape answer is No; any
// answer but Yes writes nothing and holds no claim (the one taken as the
// check before the question is given back at once).
TEST_F(Wipe, OnlyYesWipes) {
  const struct {
    const char* what;
    std::function<QMessageBox::StandardButton(QMessageBox&)> answer;
  } cases[] = {
      {"No", [](QMessageBox&) { return QMessageBox::No; }},
      {"Escape", [](QMessageBox& box) { return box.standardButton(box.escapeButton()); }},
      {"Enter", [](QMessageBox& box) { return box.standardButton(box.defaultButton()); }},
      {"closed", [](QMessageBox&) { return QMessageBox::NoButton; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    answer = c.answer;
    zvtest::MemoryDataSource source(&engine, "W", 512, 64);
    source.writable = true;
    Run(&source);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(boxes[0].defaultButton, QMessageBox::No);
    EXPECT_EQ(boxes[0].escapeButton, QMessageBox::No);
    EXPECT_EQ(source.writeLocksTaken, 1);
    EXPECT_EQ(source.writeLocksReleased, 1);
    EXPECT_TRUE(source.writes.empty());
    EXPECT_TRUE(form->Finished);
    // The progress window never opened.
    EXPECT_EQ(form->RunsStarted(), 0);
  }
}

// What the user sees, with the shipped English texts, on a drive that tells
// no model (as a loop device): first the question alone, each of its fields
// with a value; the progress window opens only after Yes, and says then that
// the drive is being overwritten. A refusal, No, and a drive changed while
// asked never open it. Screenshots of the question and of the progress.
TEST_F(Wipe, TheQuestionComesFirstAndTheProgressWindowOnlyAfterYes) {
  const char* bin = std::getenv("ZV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  ASSERT_TRUE(AppLanguage->LoadFile(std::string(bin) + "/LNG/0000.LNG"));
  const auto progressOnScreen = [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (dynamic_cast<TProgressForm*>(w) != nullptr && w->isVisible()) return true;
    }
    return false;
  };
  const struct {
    const char* what;
    bool yes;
    bool mounted;     // refused before the question
    bool changes;     // the drive changes while the question is open
    bool progress;    // the progress window opens
  } cases[] = {
      {"Yes", true, false, false, true},
      {"No", false, false, false, false},
      {"refused before the question", true, true, false, false},
      {"changed while asked", true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    zvtest::FakeSystemRoot root;
    const std::int64_t size = 1 << 20;
    root.AddDisk({.name = "loop7", .major = 7, .minor = 7, .diskseq = 9, .sizeBytes = size});
    if (c.mounted) root.Mount("loop7", "/media/stick");
    root.WriteImage("loop7", 0, std::vector<std::uint8_t>(static_cast<std::size_t>(size), 0xFF));
    plat::VolumeSystem system = root.System();
    CNTDriveLetterDataSource drive(&engine, system, *plat::ReadDrive(system, "loop7"),
                                   std::chrono::minutes(1));
    drive.Refresh();
    ASSERT_TRUE(drive.IsReady());
    form = std::make_unique<TFormWipe>();
    Attach(*form);
    form->System = &system;
    bool onScreenAtABox = false;
    bool onScreenAtTheQuestion = false;
    std::string question;
    answer = [&](QMessageBox& box) {
      onScreenAtABox = onScreenAtABox || progressOnScreen();
      if (!box.standardButtons().testFlag(QMessageBox::Yes)) return QMessageBox::Ok;
      question = box.text().toStdString();
      onScreenAtTheQuestion = progressOnScreen();
      if (c.yes && !c.changes) {
        box.show();  // laid out as the user sees it
        EXPECT_TRUE(box.grab().save(QString::fromStdString(ScreenPath("wipe-question.png"))));
        box.hide();
      }
      if (c.changes) root.SetMedium("loop7", size / 2);
      return c.yes ? QMessageBox::Yes : QMessageBox::No;
    };
    int writesSeen = 0;
    bool savedProgress = false;
    events.seeks = 0;
    events.onSeek = [&](int) {
      if (!form->RunActive()) return;
      ++writesSeen;
      tick += 1700;
      EXPECT_TRUE(form->isVisible());
      // The question was answered before the first write.
      EXPECT_FALSE(question.empty());
      if (writesSeen == 4 && !savedProgress) {
        savedProgress = form->grab().save(QString::fromStdString(ScreenPath("wipe-progress.png")));
      }
    };
    form->Execute(&drive);
    events.onSeek = {};
    if (c.mounted) {
      EXPECT_TRUE(question.empty());
    } else {
      ASSERT_FALSE(question.empty());
      // No field of the question is left empty: "Model:" says unknown.
      std::istringstream lines(question);
      for (std::string line; std::getline(lines, line);) {
        const std::size_t last = line.find_last_not_of(" \t");
        if (last != std::string::npos) {
          EXPECT_NE(line[last], ':') << line;
        }
      }
      EXPECT_NE(question.find("Model: " + AppLanguage->GetText("Generic.Unknown")),
                std::string::npos)
          << question;
    }
    EXPECT_FALSE(onScreenAtTheQuestion) << "the question came with the progress window";
    EXPECT_FALSE(onScreenAtABox && !c.progress) << "a box came with the progress window";
    EXPECT_EQ(form->RunsStarted(), c.progress ? 1 : 0);
    EXPECT_EQ(writesSeen > 0, c.progress);
    if (c.progress) {
      EXPECT_TRUE(savedProgress);
      EXPECT_EQ(form->LabelInfo->text().toStdString(),
                AppLanguage->GetTextWithParams("WipeForm.LabelWipeInformation",
                                               "TARGET=/dev/loop7\n"));
    } else if (!c.changes) {  // a changed medium is a new image
      const std::vector<std::uint8_t> image = root.ReadImage("loop7");
      EXPECT_FALSE(image.empty());
      EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](std::uint8_t b) { return b == 0xFF; }));
    }
    EXPECT_FALSE(drive.HoldsClaim());
  }
}

// After Yes the source must still be the drive that was confirmed.
TEST_F(Wipe, ASourceChangedWhileTheBoxWasOpenIsRefused) {
  const struct {
    const char* what;
    std::function<void(zvtest::MemoryDataSource&)> change;
  } cases[] = {
      {"another medium", [](zvtest::MemoryDataSource& s) { s.displayName = "W OTHERCARD"; }},
      {"not ready", [](zvtest::MemoryDataSource& s) { s.ready = false; }},
      {"lost on refresh", [](zvtest::MemoryDataSource& s) { s.loseOnRefresh = true; }},
      {"another size", [](zvtest::MemoryDataSource& s) { s.reportedBlockCount = 32; }},
      {"another block size", [](zvtest::MemoryDataSource& s) { s.reportedBlockSize = 2048; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    zvtest::MemoryDataSource source(&engine, "W", 512, 64);
    source.writable = true;
    answer = [&](QMessageBox& box) {
      if (box.standardButtons().testFlag(QMessageBox::Yes)) {
        c.change(source);
        return QMessageBox::Yes;
      }
      return QMessageBox::Ok;
    };
    Run(&source);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text,
              Box("WipeForm.SourceChanged", Params({{"TARGET", "W"}, {"NAME", "W"}})));
    EXPECT_EQ(boxes[1].icon, QMessageBox::Critical);
    EXPECT_EQ(source.writeLocksTaken, 1);
    EXPECT_EQ(source.writeLocksReleased, 1);
    EXPECT_TRUE(source.writes.empty());
  }
}

// Geometries the run cannot work with are refused before the confirmation.
TEST_F(Wipe, UnusableGeometriesAreRefusedBeforeTheConfirmation) {
  for (auto [size, count] : {std::pair<std::int64_t, std::int64_t>{0, 8}, {512, 0}, {262144, 4},
                             {4096, INT64_MAX / 2048}}) {
    SCOPED_TRACE(std::to_string(size) + " x " + std::to_string(count));
    boxes.clear();
    events.Clear();
    zvtest::MemoryDataSource source(&engine, "W", 512, 1);
    source.writable = true;
    source.reportedBlockSize = size;
    source.reportedBlockCount = count;
    Run(&source);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                              Box("WipeForm.CantGetWriteAccess", Params({{"TARGET", "W"}}))});
    EXPECT_EQ(Problems("GUI.Wipe"), std::vector<std::string>{
                                        "Wipe: Refused W: block size " + std::to_string(size) +
                                        ", block count " + std::to_string(count)});
    EXPECT_EQ(source.writeLocksTaken, 0);
  }
}

// The drive library on a fake root: a disk whose image is 0xFF throughout
// is zeros afterwards at the same length; the confirmation names the drive
// with its kind, size and model.
TEST_F(Wipe, ADriveOfTheFakeRootIsZeroedAndNamedInTheConfirmation) {
  for (std::uint32_t sector : {512u, 2048u}) {
    SCOPED_TRACE(sector);
    boxes.clear();
    zvtest::FakeSystemRoot root;
    const std::int64_t size = 1 << 20;
    root.AddDisk({.name = "sdw", .major = 8, .minor = 32, .diskseq = 4, .sizeBytes = size,
                  .logicalBlockSize = sector});
    root.SetModel("sdw", "ACME    ", "Card Reader\n");
    root.WriteImage("sdw", 0, std::vector<std::uint8_t>(static_cast<std::size_t>(size), 0xFF));
    plat::VolumeSystem system = root.System();
    auto* drive = new CNTDriveLetterDataSource(&engine, system, *plat::ReadDrive(system, "sdw"),
                                               std::chrono::minutes(1));
    drive->Refresh();
    ASSERT_TRUE(drive->IsReady());
    form = std::make_unique<TFormWipe>();
    Attach(*form);
    form->System = &system;
    form->Execute(drive);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text,
              AppLanguage->GetTextWithParams(
                  "WipeForm.WarnOverwrite",
                  Params({{"TARGET", "/dev/sdw"},
                          {"NAME", "/dev/sdw"},
                          {"KIND", AppLanguage->GetText("Generic.HardDisk")},
                          {"SIZE", "1.0 MB"},
                          {"MODEL", "ACME Card Reader"}})));
    EXPECT_EQ(boxes[1].text, Box("WipeForm.MessageCompleted",
                                 Params({{"TARGET", "/dev/sdw"}, {"DESTINATION", ""},
                                         {"TOTAL", std::to_string(size / sector)}})));
    EXPECT_EQ(root.ReadImage("sdw"), std::vector<std::uint8_t>(static_cast<std::size_t>(size), 0));
    EXPECT_FALSE(drive->HoldsClaim());
    delete drive;
  }
}

}  // namespace
}  // namespace drivetools_test
