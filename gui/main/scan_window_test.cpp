// Scanning through the main window, offscreen, in this process: the real
// engine and the plugins of the build's program folder, a disk image opened
// with Open File, every box and dialog answered by the runners. Saving is
// also driven directly through OnFileRecovered with scripted handlers and
// memory windows, for the faults that a real scan cannot be made to show.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/app/file_dialog_runner.h"
#include "gui/app/program_data_copy.h"
#include "gui/app/wait_until.h"
#include "gui/config/message_box_runner.h"
#include "gui/config/qt_test_app.h"
#include "gui/config/test_folder.h"
#include "gui/config/util.h"
#include "gui/drives/drive_rules.h"
#include "gui/files/file_list_views.h"
#include "gui/filetypes/file_type_list.h"
#include "gui/main/form_main.h"
#include "gui/main/texts_whole.h"
#include "gui/main/window_test_setup.h"
#include "gui/recovered/recovered_files.h"
#include "gui/recovered/save_folder.h"
#include "gui/scan/tick_clock.h"
#include "platform/volume_system.h"
#include "plugin/zorvanta.h"
#include "handlers/jpeg/jpeg_fixture.h"
#include "tests/e2e/made_medium.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/support/fake_drive_source.h"
#include "tests/support/full_file_system.h"
#include "tests/support/fake_plugins.h"
#include "tests/support/fake_system_root.h"
#include "tests/support/list_engine.h"
#include "tests/support/failing_device.h"
#include "tests/support/memory_stream.h"
#include "tests/support/shared_corpus.h"
#include "tests/support/short_read_stream.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Relative names of the regular files below folder, sorted.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The boxes the runner answered.
std::vector<std::string> boxes;
std::optional<QString> openAnswer;
// The answer to a box that asks Yes or No.
QMessageBox::StandardButton questionAnswer = QMessageBox::No;

class ScanEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("U3_APP_DATA_PATH", data.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    CopyProgramData(data.path());
    EnsureTestApplication();
    Util::Initialize();
    ASSERT_TRUE(LoadOEMConfig());
    LoadUserConfig();
    SetMessageBoxRunner([](QMessageBox& box) {
      boxes.push_back(box.text().toStdString());
      return box.standardButtons().testFlag(QMessageBox::Yes) ? questionAnswer : QMessageBox::Ok;
    });
    SetFileDialogRunner([](QFileDialog&) { return openAnswer; });
    TFormMain::SetPluginFolderForTests(ProgramFolderOfBuild());
    new TFormMain();
    FormMain->show();
    ASSERT_TRUE(WaitUntil("the end of the start-up", [] { return !FormMain->Initialising; }));
  }
  void TearDown() override {
    if (FormMain != nullptr) FormMain->Engine->SetEventHandler(nullptr);
  }

  static inline TestFolder data, config;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ScanEnvironment);

COEMConfigValue* UserValue(const char* path) {
  COEMConfigValue* value = UserConfig->FindValueByPath(path);
  EXPECT_NE(value, nullptr) << path;
  return value;
}

// A user setting changed for one test.
class SettingChange {
 public:
  SettingChange(const char* path, const std::string& text) : value_(UserValue(path)) {
    saved_ = value_->GetString();
    value_->SetString(text);
  }
  SettingChange(const char* path, int number) : value_(UserValue(path)), kind_(kNumber) {
    savedNumber_ = value_->GetInt();
    value_->SetInt(number);
  }
  SettingChange(const char* path, bool flag) : value_(UserValue(path)), kind_(kFlag) {
    savedNumber_ = value_->GetBool();
    value_->SetBool(flag);
  }
  ~SettingChange() {
    if (kind_ == kNumber) value_->SetInt(savedNumber_);
    else if (kind_ == kFlag) value_->SetBool(savedNumber_);
    else value_->SetString(saved_);
  }

 private:
  enum Kind { kText, kNumber, kFlag };
  COEMConfigValue* value_;
  Kind kind_ = kText;
  std::string saved_;
  int savedNumber_ = 0;
};

// Selects the search group of that name, as a user picks it.
void PickSearchGroup(const std::string& name, TFormMain& window = *FormMain) {
  const std::vector<SearchGroupEntry> entries = ListSearchGroups(*OEMConfig);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name != name) continue;
    window.CBSearchFor->setCurrentIndex(static_cast<int>(i));
    window.CBSearchForChange();
    return;
  }
  ADD_FAILURE() << "no search group " << name;
}

// Opens an image through Open File and leaves its line selected.
bool OpenImage(const std::string& path, TFormMain& window = *FormMain) {
  openAnswer = QString::fromStdString(path);
  window.ActionOpenFile->trigger();
  openAnswer.reset();
  return window.SelectedDataSource() != nullptr;
}

// Closes the image of the selected line.
void CloseImage(TFormMain& window = *FormMain) {
  if (window.ActionCloseFile->isEnabled()) window.ActionCloseFile->trigger();
}

// An image of random bytes (no handler finds anything in it).
std::string RandomImage(const TestFolder& folder, std::size_t bytes) {
  std::string data(bytes, '\0');
  std::mt19937 random(7);
  for (char& c : data) c = static_cast<char>(random());
  const std::string path = folder.path() + "/random.img";
  WriteFile(path, data);
  return path;
}

TEST(ScanThroughTheWindow, RecoversTheCorpusMediumAsZvscanDoes) {
  const fs::path corpus = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
  if (corpus.empty()) GTEST_SKIP() << "no sample corpus (../shared/corpus): medium not built";
  const fs::path tools = corpus.parent_path() / "tools";
  TestFolder work;
  const std::string medium = work.path() + "/medium";
  const std::string why =
      zvtest::MakeCorpusMedium(corpus, {"--raw", "--size", "64", "--seed", "25"}, medium);
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string image = medium + "/medium.img";

  // zvscan with every handler, for the figures to match.
  const std::string zvscanOut = work.path() + "/zvscan";
  const zvtest::ZvscanRun scanned = zvtest::RunZvscan({image, zvscanOut});
  ASSERT_EQ(scanned.status, 0) << scanned.errors;
  const zvtest::ZvscanRun zvscanScore = zvtest::RunProgram(
      (tools / "score-recovery").string(), {medium + "/manifest.tsv", zvscanOut});
  ASSERT_EQ(zvscanScore.status, 0);

  const std::string saveDir = work.path() + "/saved";
  fs::create_directory(saveDir);
  SettingChange folder("UserOptions/SaveDir/Value", saveDir);
  ASSERT_TRUE(OpenImage(image));
  PickSearchGroup("AllFiles");
  boxes.clear();
  std::vector<int> gauge;
  auto watch = QObject::connect(FormMain->GaugeProgress, &QProgressBar::valueChanged,
                                [&gauge](int value) { gauge.push_back(value); });
  // The window as the end message finds it: the last sector read and the
  // full gauge, which Start Scan empties once the message is answered.
  int gaugeAtTheEnd = -1;
  bool sectorAtTheEnd = false;
  MessageBoxRunner previous;
  previous = SetMessageBoxRunner([&](QMessageBox& box) {
    gaugeAtTheEnd = FormMain->GaugeProgress->value();
    sectorAtTheEnd = !FormMain->EditCurrentSector->text().isEmpty();
    EXPECT_TRUE(FormMain->grab().save(QString::fromStdString(ScreenPath("scan-end.png"))));
    return previous(box);
  });
  FormMain->ActionStartScan->trigger();
  SetMessageBoxRunner(previous);
  QObject::disconnect(watch);
  EXPECT_EQ(gaugeAtTheEnd, 100);
  EXPECT_TRUE(sectorAtTheEnd);

  const std::vector<std::string> saved = FilesBelow(saveDir);
  const int files = static_cast<int>(saved.size());
  const zvtest::ZvscanRun programScore = zvtest::RunProgram(
      (tools / "score-recovery").string(), {medium + "/manifest.tsv", saveDir});
  ASSERT_EQ(programScore.status, 0);
  ASSERT_FALSE(programScore.lines.empty());
  EXPECT_EQ(programScore.lines.back(), zvscanScore.lines.back());  // "exact N/M"
  EXPECT_EQ(files, static_cast<int>(FilesBelow(zvscanOut).size()));
  std::printf("window: %s with %d files; zvscan: %s\n", programScore.lines.back().c_str(), files,
              zvscanScore.lines.back().c_str());

  // Named per type in category folders.
  EXPECT_TRUE(std::count(saved.begin(), saved.end(), "Images/IMG0001.jpg") == 1);
  for (const std::string& name : saved) {
    const fs::path p(name);
    EXPECT_EQ(std::distance(p.begin(), p.end()), 2) << name;  // category/file
    const std::string stem = p.stem().string();
    EXPECT_TRUE(stem.size() >= 7 && std::isdigit(static_cast<unsigned char>(stem.back()))) << name;
  }
  EXPECT_EQ(FormMain->EditFileCount->text().toInt(), files);
  EXPECT_EQ(FormMain->LVFiles->topLevelItemCount(), files);
  EXPECT_EQ(FormMain->RecoveredFiles->ILThumbnails.Count(), files);
  EXPECT_EQ(FormMain->RecoveredFiles->ILLargeFileIcons.Count(), files);
  EXPECT_EQ(FormMain->RecoveredFiles->ILSmallFileIcons.Count(), files);
  // Thumbnails and properties are made at idle time once the scan has
  // returned: each thumbnail at its row's index of the image list, the
  // photos with pictures of their own (not all the one icon of their type).
  ASSERT_TRUE(WaitUntil("the thumbnails and properties made at idle time",
                        [] { return FormMain->RecoveredFiles->DetailsPending() == 0; }));
  EXPECT_FALSE(FormMain->RecoveredFiles->IdleWorkRunning());
  EXPECT_EQ(FormMain->RecoveredFiles->ILThumbnails.Count(), files);
  std::set<qint64> photoThumbnails;
  int photoProperties = 0;
  for (int row = 0; row < FormMain->LVFiles->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = FormMain->LVFiles->topLevelItem(row);
    const CFileInfo* record = TRecoveredFiles::RecordOf(item);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FormMain->RecoveredFiles->ILThumbnails.At(record->ThumbnailIndex).cacheKey(),
              item->data(0, kThumbnailRole).value<QPixmap>().cacheKey());
    if (record->MimeType != "image/jpeg") continue;
    photoThumbnails.insert(item->data(0, kThumbnailRole).value<QPixmap>().cacheKey());
    if (!item->text(2).isEmpty()) ++photoProperties;
  }
  EXPECT_GT(photoThumbnails.size(), 1u);
  EXPECT_GT(photoProperties, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "The scan of " + image + " is complete. " + std::to_string(files) +
                          " files were recovered. They are in the folder " + saveDir + ".");
  ASSERT_FALSE(gauge.empty());
  EXPECT_EQ(gauge.back(), 0);
  EXPECT_NE(std::find(gauge.begin(), gauge.end(), 100), gauge.end());
  EXPECT_EQ(FormMain->GaugeProgress->value(), 0);
  EXPECT_TRUE(FormMain->ActionStartScan->isEnabled());
  EXPECT_FALSE(FormMain->ActionCancelScan->isEnabled());
  ExpectEveryTextWhole(*FormMain);
  FormMain->LVFiles->scrollToBottom();
  EXPECT_TRUE(FormMain->grab().save(QString::fromStdString(ScreenPath("scan-done.png"))));
  CloseImage();
}

// Calls inside the progress callback, then lets the window go on with it.
class ProgressHook {
 public:
  explicit ProgressHook(std::function<void()> inside) {
    FormMain->EventSink.OnScanProgress.Bind(
        [inside](std::int64_t block, std::int64_t count, bool* cancel) {
          inside();
          FormMain->OnScanProgress(block, count, cancel);
        });
  }
  ~ProgressHook() { FormMain->EventSink.OnScanProgress.Bind(FormMain, &TFormMain::OnScanProgress); }
};

TEST(ScanThroughTheWindow, CancelFromInsideACallbackEndsTheScanAsCancelled) {
  TestFolder work;
  const std::string image = RandomImage(work, 4 << 20);
  SettingChange folder("UserOptions/SaveDir/Value", work.path() + "/saved");
  ASSERT_TRUE(OpenImage(image));
  PickSearchGroup("AllFiles");
  boxes.clear();
  std::vector<int> gauge;
  auto watch = QObject::connect(FormMain->GaugeProgress, &QProgressBar::valueChanged,
                                [&gauge](int value) { gauge.push_back(value); });
  int calls = 0;
  {
    ProgressHook hook([&calls] {
      if (++calls == 2) FormMain->ActionCancelScan->trigger();
      EXPECT_FALSE(FormMain->ActionExit->isEnabled());
      EXPECT_FALSE(FormMain->LBDataSources->isEnabled());
    });
    FormMain->ActionStartScan->trigger();
  }
  QObject::disconnect(watch);
  EXPECT_GE(calls, 2);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "The scan of " + image + " was cancelled. 0 files were recovered.");
  EXPECT_EQ(std::find(gauge.begin(), gauge.end(), 100), gauge.end());
  EXPECT_EQ(FormMain->GaugeProgress->value(), 0);
  EXPECT_TRUE(FormMain->EditCurrentSector->text().isEmpty());
  for (QAction* action : {FormMain->ActionOptions, FormMain->ActionRescan, FormMain->ActionOpenFile,
                          FormMain->ActionExit, FormMain->ActionStartScan}) {
    EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
  }
  EXPECT_FALSE(FormMain->ActionCancelScan->isEnabled());
  EXPECT_TRUE(FormMain->LBDataSources->isEnabled());
  EXPECT_TRUE(FormMain->CLBFileTypes->isEnabled());
  EXPECT_FALSE(FormMain->Busy);
  CloseImage();
}

// Closing the window during a scan says why it stays and offers to cancel
// the scan: No lets the scan run to its end; Yes cancels it, the end box
// still counts the files saved, and the window closes then.
TEST(ScanThroughTheWindow, ClosingDuringAScanAsksAndClosesOnceTheCancelledScanHasEnded) {
  TestFolder work;
  const std::string image = RandomImage(work, 4 << 20);
  SettingChange folder("UserOptions/SaveDir/Value", work.path() + "/saved");
  const std::string question = "The scan of " + image +
                               " is still running. Cancel it and close the program once it has "
                               "stopped? The files found so far stay saved.";
  const struct {
    QMessageBox::StandardButton answer;
    const char* end;
    bool closed;
  } cases[] = {
      {QMessageBox::No, "complete", false},
      {QMessageBox::Yes, "cancelled", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closed ? "Yes" : "No");
    ASSERT_TRUE(OpenImage(image));
    PickSearchGroup("AllFiles");
    boxes.clear();
    questionAnswer = c.answer;
    int calls = 0;
    bool closeRefused = false;
    {
      ProgressHook hook([&] {
        if (++calls == 2) closeRefused = !FormMain->close();
      });
      FormMain->ActionStartScan->trigger();
    }
    questionAnswer = QMessageBox::No;
    EXPECT_TRUE(closeRefused);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], question);
    EXPECT_EQ(boxes[1].substr(0, 12), "The scan of ");
    EXPECT_NE(boxes[1].find(c.end), std::string::npos) << boxes[1];
    EXPECT_EQ(FormMain->isVisible(), !c.closed);
    EXPECT_FALSE(FormMain->CloseAfterScan);
    EXPECT_FALSE(FormMain->Busy);
    if (c.closed) {
      FormMain->show();
      FormMain->Initialising = false;
    }
    CloseImage();
  }
}

// Random bytes with one bitmap of bitmapBytes bytes at 1 MiB: the bitmap
// handler reports it whole from its header, so the window's copy is the first
// read of most of its bytes.
std::string BitmapImage(const TestFolder& folder, std::size_t bitmapBytes, std::string* bitmap) {
  std::mt19937 random(11);
  const auto randomBytes = [&random](std::size_t n) {
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
  };
  std::string bmp = randomBytes(bitmapBytes);
  const auto put32 = [&bmp](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<std::uint32_t>(bitmapBytes));
  put32(6, 0);
  put32(10, 54);
  put32(14, 40);
  put32(18, 16);            // width
  put32(22, 16);            // height
  put32(26, 1 | 24 << 16);  // one plane, 24 bits per pixel
  put32(30, 0);             // no compression
  *bitmap = bmp;
  const std::string path = folder.path() + "/bitmap.img";
  WriteFile(path, randomBytes(1 << 20) + bmp + randomBytes(1 << 20));
  return path;
}

// An image of count small bitmaps, one every 8 KiB, with zeros between.
std::string BitmapsImage(const TestFolder& folder, int count, const std::string& name) {
  std::string bitmap;
  BitmapImage(folder, 54 + 16 * 16 * 3, &bitmap);
  std::string image;
  for (int i = 0; i < count; ++i) {
    std::string block = bitmap;
    block.resize(8192, '\0');
    image += block;
  }
  const std::string path = folder.path() + "/" + name;
  WriteFile(path, image);
  return path;
}

// Whether a picture of the list holds anything but the list's background
// (the colour of its last corner).
bool ShowsMoreThanBackground(const QImage& drawn) {
  if (drawn.isNull()) return false;
  const QRgb background = drawn.pixel(drawn.width() - 1, drawn.height() - 1);
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      if (drawn.pixel(x, y) != background) return true;
    }
  }
  return false;
}

// Whether the file list's view draws anything but its background, as it
// draws itself now.
bool ListShowsARow() {
  QAbstractItemView* view = FormMain->FileListViews->Current();
  return ShowsMoreThanBackground(view->viewport()->grab().toImage());
}

// The same on the screen: what the window's event passes last drew there,
// not drawn anew.
bool ScreenShowsARow() {
  QWidget* area = FormMain->FileListViews->Current()->viewport();
  const QPoint at = area->mapTo(FormMain, QPoint(0, 0));
  return ShowsMoreThanBackground(
      FormMain->screen()
          ->grabWindow(FormMain->winId(), at.x(), at.y(), area->width(), area->height())
          .toImage());
}

// The list during a scan, after each event pass of the window: the rows
// found so far are drawn in the Thumbnails view as in the details, whether
// the list was emptied while scrolled down or keeps the rows of the scan
// before (which keep their names). Each pass draws them on the screen
// itself: a row added since the pass before must not leave the Thumbnails
// view drawn empty until the view lays its rows out again.
TEST(ScanThroughTheWindow, TheListDrawsTheRowsFoundWhileTheScanRuns) {
  TestFolder work;
  const std::string image = BitmapsImage(work, 400, "bitmaps.img");
  SettingChange folder("UserOptions/SaveDir/Value", work.path() + "/saved");
  SettingChange clear("UserOptions/ClearFileList/Value", true);
  const struct {
    const char* what;
    std::uint8_t viewMode;
    bool clearList;
    const char* screen;
  } passes[] = {
      {"thumbnails, an empty list", 0, true, "scan-thumbnails-running.png"},
      {"thumbnails, the rows before kept, scrolled to their end", 0, false,
       "scan-thumbnails-rows-kept.png"},
      {"thumbnails, the list emptied while scrolled down", 0, true,
       "scan-thumbnails-list-emptied.png"},
      {"details, the list emptied while scrolled down", 4, true, "scan-details-list-emptied.png"},
  };
  for (const auto& pass : passes) {
    SCOPED_TRACE(pass.what);
    UserValue("UserOptions/ClearFileList/Value")->SetBool(pass.clearList);
    FormMain->SetViewMode(pass.viewMode);
    FormMain->FileListViews->Current()->scrollToBottom();
    QCoreApplication::processEvents();
    ASSERT_TRUE(OpenImage(image));
    PickSearchGroup("AllFiles");
    const int kept = pass.clearList ? 0 : FormMain->LVFiles->topLevelItemCount();
    int checks = 0;
    int screenChecks = 0;
    {
      // A clock that a second passes on at each read: every gated progress
      // report makes an event pass, as a scan slower than this one does.
      static std::uint32_t now = 0x40000000u;
      const TickSource clock = SetTickSource([] { return now += 1000; });
      ProgressHook hook([&] {
        // A count of 20 new files shown: the pass that showed it drew as many rows.
        if (screenChecks == 0 && FormMain->EditFileCount->text().toInt() >= kept + 20) {
          ++screenChecks;
          EXPECT_TRUE(ScreenShowsARow()) << FormMain->EditFileCount->text().toStdString();
          EXPECT_TRUE(FormMain->screen()
                          ->grabWindow(FormMain->winId())
                          .save(QString::fromStdString(ScreenPath(
                              (std::string("on-screen-") + pass.screen).c_str()))));
        }
        const int rows = FormMain->LVFiles->topLevelItemCount();
        if (rows < kept + 20 || checks > 0) return;
        ++checks;
        QCoreApplication::processEvents();
        EXPECT_TRUE(ListShowsARow()) << rows << " rows";
        // An emptied list starts again at its top, not scrolled as far as
        // the rows before it were: the first rows found show.
        QAbstractItemView* view = FormMain->FileListViews->Current();
        if (kept == 0) {
          EXPECT_EQ(view->visualRect(view->model()->index(0, 0)).top(), 0);
          EXPECT_EQ(view->verticalScrollBar()->value(), 0);
        }
        for (int row = 0; row < kept; ++row) {
          EXPECT_FALSE(FormMain->LVFiles->topLevelItem(row)->text(0).isEmpty()) << row;
        }
        EXPECT_TRUE(FormMain->grab().save(QString::fromStdString(ScreenPath(pass.screen))));
      });
      FormMain->ActionStartScan->trigger();
      SetTickSource(clock);
    }
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(screenChecks, 1);
    EXPECT_EQ(FormMain->LVFiles->topLevelItemCount(), kept + 400);
    CloseImage();
  }
  FormMain->SetViewMode(4);
  FormMain->ClearFileList();
}

// Cancel Scan while the window copies a found file: the file is finished
// first and the scan ends after it. Only the stop signal cuts the copy, and
// the cut file is removed and not counted. Never is a file of zeros saved,
// listed or counted.
TEST(ScanThroughTheWindow, ACancelDuringACopySavesTheWholeFileOrNone) {
  struct Case {
    const char* what;
    bool stopSignal;
    bool saved;
  } cases[] = {{"Cancel Scan", false, true}, {"stop signal", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder work;
    std::string bitmap;
    const std::string image = BitmapImage(work, 3 << 20, &bitmap);
    const std::string saveFolder = work.path() + "/saved";
    SettingChange folder("UserOptions/SaveDir/Value", saveFolder);
    SettingChange clear("UserOptions/ClearFileList/Value", true);
    ASSERT_TRUE(OpenImage(image));
    PickSearchGroup("Photos");
    boxes.clear();
    bool stop = false;
    int copyPolls = 0;
    TFormMain::SetStopSignalForTests([&stop] { return stop; });
    // The second report of the source during the copy: after the first run
    // that the copy reads from the image.
    FormMain->EventSink.OnDSSeek.Bind([&](CDataSource* source, std::int64_t offset, bool* cancel) {
      if (FormMain->SavingFile && ++copyPolls == 2) {
        stop = c.stopSignal;
        FormMain->ActionCancelScan->trigger();
      }
      FormMain->OnScanPoll(source, offset, cancel);
    });
    FormMain->EventSink.OnFileRecovered.Bind([&stop](CContentHandler* handler, CDataStream* file) {
      FormMain->OnFileRecovered(handler, file);
      stop = false;  // the window stays for the end message and the next case
    });
    FormMain->ActionStartScan->trigger();
    FormMain->EventSink.OnDSSeek.Bind(FormMain, &TFormMain::OnScanPoll);
    FormMain->EventSink.OnFileRecovered.Bind(FormMain, &TFormMain::OnFileRecovered);
    TFormMain::SetStopSignalForTests(nullptr);
    EXPECT_GE(copyPolls, 2);
    const std::vector<std::string> saved =
        fs::exists(saveFolder) ? FilesBelow(saveFolder) : std::vector<std::string>();
    const int files = c.saved ? 1 : 0;
    ASSERT_EQ(saved.size(), static_cast<std::size_t>(files));
    if (c.saved) {
      EXPECT_TRUE(ReadAll(saveFolder + "/" + saved[0]) == bitmap);
    }
    EXPECT_EQ(FormMain->LVFiles->topLevelItemCount(), files);
    EXPECT_EQ(FormMain->RecoveredFileCount, files);
    EXPECT_EQ(FormMain->EditFileCount->text().toInt(), files);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The scan of " + image + " was cancelled. " + std::to_string(files) +
                            " files were recovered." +
                            (files > 0 ? " They are in the folder " + saveFolder + "." : ""));
    FormMain->ClearFileList();
    CloseImage();
  }
}

TEST(ScanThroughTheWindow, TheEndMessageNamesTheSourceWhoseLineWentAway) {
  TestFolder work;
  const std::string image = RandomImage(work, 1 << 20);
  SettingChange folder("UserOptions/SaveDir/Value", work.path() + "/saved");
  ASSERT_TRUE(OpenImage(image));
  PickSearchGroup("AllFiles");
  CDataSource* source = FormMain->SelectedDataSource();
  boxes.clear();
  {
    ProgressHook hook([source] {
      if (FormMain->LBDataSources->count() > 0) FormMain->OnDataSourceRemoved(source);
    });
    FormMain->ActionStartScan->trigger();
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(image), std::string::npos) << boxes[0];
  FormMain->RefreshDataSourceList();
  FormMain->Engine->UnmountFile(FormMain->Engine->FindDataSource(FormMain->ScanSourceName.c_str()));
}

// A source that answers no read for a long stretch while it stays (its file
// cut short after the first MiB) is given up by the engine: the end message
// names it and the last sector it delivered, and Progress and "Current
// sector" show where the scan stopped, not a full gauge.
TEST(ScanThroughTheWindow, TheEndMessageOfAGivenUpDriveNamesItsLastSector) {
  TestFolder work;
  const std::string image = RandomImage(work, 24 << 20);
  SettingChange folder("UserOptions/SaveDir/Value", work.path() + "/saved");
  ASSERT_TRUE(OpenImage(image));
  PickSearchGroup("AllFiles");
  boxes.clear();
  std::int64_t lastBlock = -1;
  std::int64_t blockCount = 0;
  int gaugeAtTheEnd = -1;
  std::string sectorAtTheEnd;
  MessageBoxRunner previous;
  previous = SetMessageBoxRunner([&](QMessageBox& box) {
    gaugeAtTheEnd = FormMain->GaugeProgress->value();
    sectorAtTheEnd = FormMain->EditCurrentSector->text().toStdString();
    EXPECT_TRUE(FormMain->grab().save(QString::fromStdString(ScreenPath("scan-given-up.png"))));
    return previous(box);
  });
  bool cut = false;
  FormMain->EventSink.OnScanProgress.Bind(
      [&](std::int64_t block, std::int64_t count, bool* cancel) {
        if (!cut) fs::resize_file(image, 1 << 20);
        cut = true;
        lastBlock = block;
        blockCount = count;
        FormMain->OnScanProgress(block, count, cancel);
      });
  FormMain->ActionStartScan->trigger();
  FormMain->EventSink.OnScanProgress.Bind(FormMain, &TFormMain::OnScanProgress);
  SetMessageBoxRunner(previous);
  ASSERT_EQ(boxes.size(), 1u);
  // The scan went on past the last sector delivered, through the stretch
  // that it waited for, and stopped well before the image's end.
  ASSERT_EQ(blockCount, 24 << 11);
  ASSERT_GT(lastBlock, 2047);
  ASSERT_LT(lastBlock, blockCount - 1);
  EXPECT_EQ(gaugeAtTheEnd, static_cast<int>(lastBlock * 100 / blockCount));
  EXPECT_LT(gaugeAtTheEnd, 100);
  // "Current sector" names where the scan ended, as the message does.
  EXPECT_EQ(sectorAtTheEnd, "2047");
  EXPECT_EQ(FormMain->GaugeProgress->value(), 0);
  EXPECT_EQ(boxes[0].rfind("The scan of " + image +
                               " stopped: the drive has answered no read for a long stretch. The "
                               "last sector it delivered is 2047. ",
                           0),
            0u)
      << boxes[0];
  CloseImage();
}

// A scan of photos on a failing file system, one of them holding 4,096 bytes
// (9 sectors) that cannot be read: its handler reads the whole photo before
// the window saves it, from the scan's caches. The end message names that
// photo with the 4,608 bytes it misses; the saved photo holds zeros there.
TEST(ScanThroughTheWindow, TheEndMessageNamesThePhotoHoldingUnreadableBytes) {
  TestFolder work;
  std::vector<std::uint8_t> medium(64 << 10, 0);
  std::vector<jpegtest::Bytes> photos;
  std::vector<std::size_t> offsets;
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    jpegtest::JpegLayout layout;
    layout.dataBytes = 600'000;
    layout.seed = seed;
    photos.push_back(jpegtest::BuildJpeg(layout));
    offsets.push_back(medium.size());
    medium.insert(medium.end(), photos.back().begin(), photos.back().end());
    medium.resize((medium.size() + 4095) / 4096 * 4096 + 4096, 0);
  }
  medium.resize(4 << 20, 0);
  const std::int64_t bad = static_cast<std::int64_t>(offsets[1]) + 200'100;
  zvtest::FailingDevice device(work.path(), medium, {{bad, bad + 4096}});
  if (!device.Ok()) GTEST_SKIP() << device.Error();
  const std::string saveDir = work.path() + "/saved";
  SettingChange folder("UserOptions/SaveDir/Value", saveDir);
  ASSERT_TRUE(OpenImage(device.ImagePath()));
  PickSearchGroup("Photos");
  boxes.clear();
  std::string sectorAtTheEnd;
  MessageBoxRunner previous;
  previous = SetMessageBoxRunner([&](QMessageBox& box) {
    sectorAtTheEnd = FormMain->EditCurrentSector->text().toStdString();
    return previous(box);
  });
  FormMain->ActionStartScan->trigger();
  SetMessageBoxRunner(previous);
  // The scan read the medium to its end, then went back over what it could
  // not read: "Current sector" names where it ended, the medium's last.
  EXPECT_EQ(sectorAtTheEnd, std::to_string((4 << 20) / 512 - 1));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("\n\nOne of the recovered files holds parts that could not be read, saved "
                          "as zeros: Images/IMG0002.jpg (4608 bytes missing)."),
            std::string::npos)
      << boxes[0];
  std::string damaged(photos[1].begin(), photos[1].end());
  std::fill(damaged.begin() + (bad / 512 * 512 - static_cast<std::int64_t>(offsets[1])),
            damaged.begin() + ((bad + 4096 + 511) / 512 * 512 - static_cast<std::int64_t>(offsets[1])),
            '\0');
  EXPECT_TRUE(ReadAll(saveDir + "/Images/IMG0002.jpg") == damaged);
  EXPECT_TRUE(ReadAll(saveDir + "/Images/IMG0001.jpg") ==
              std::string(photos[0].begin(), photos[0].end()));
  FormMain->ClearFileList();
  CloseImage();
}

// The five drive actions of the window, as a string of five marks
// (Backup, Start Scan, Format, Wipe, Close File).
std::string DriveActionMarks() {
  std::string marks;
  for (QAction* action : {FormMain->ActionBackup, FormMain->ActionStartScan, FormMain->ActionFormat,
                          FormMain->ActionWipe, FormMain->ActionCloseFile}) {
    marks += action->isEnabled() ? 'x' : '.';
  }
  return marks;
}

// Events of the drive list during a scan (the scanned image changed, its
// file cut short so that reads fail and the engine refreshes it, a drive
// arriving and going) offer no drive action: only Cancel stays enabled.
// After the scan the selected source decides them again.
TEST(ScanThroughTheWindow, SourceEventsDuringAScanOfferNoDriveActionButCancel) {
  TestFolder work;
  const std::string image = RandomImage(work, 4 << 20);
  SettingChange folder("UserOptions/SaveDir/Value", work.path() + "/saved");
  ASSERT_TRUE(OpenImage(image));
  PickSearchGroup("AllFiles");
  CDataSource* source = FormMain->SelectedDataSource();
  ASSERT_NE(source, nullptr);
  const std::string idle = DriveActionMarks();
  ASSERT_EQ(idle, ".x..x");
  boxes.clear();
  int calls = 0;
  std::vector<std::string> seen;
  {
    ProgressHook hook([&] {
      ++calls;
      if (calls == 1) {
        FormMain->Engine->DataSourceChanged(source);
        zvtest::FakeDriveSource arrived(FormMain->Engine, "Fake_arrived_during_scan");
        seen.push_back(DriveActionMarks());
        fs::resize_file(image, 1 << 20);
      }
      seen.push_back(DriveActionMarks());
      EXPECT_TRUE(FormMain->ActionCancelScan->isEnabled());
      if (calls == 2) {
        EXPECT_TRUE(FormMain->grab().save(
            QString::fromStdString(ScreenPath("scan-running-after-drive-events.png"))));
      }
    });
    FormMain->ActionStartScan->trigger();
  }
  ASSERT_GE(calls, 2);
  for (const std::string& marks : seen) EXPECT_EQ(marks, ".....");
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(FormMain->Busy);
  EXPECT_FALSE(FormMain->ActionCancelScan->isEnabled());
  EXPECT_EQ(FormMain->SelectedDataSource(), source);
  const DriveActionStates after = DriveActionStatesFor(source);
  const std::string expected = {after.backup ? 'x' : '.', after.startScan ? 'x' : '.',
                                after.format ? 'x' : '.', after.wipe ? 'x' : '.',
                                after.closeFile ? 'x' : '.'};
  EXPECT_EQ(DriveActionMarks(), expected);
  EXPECT_TRUE(after.closeFile);
  CloseImage();
}

// Records the log lines that reach the window while it lives.
class LogHook {
 public:
  LogHook() : saved_(FormMain->EventSink.OnLog) {
    FormMain->EventSink.OnLog.Bind([this](const char* category, int level, const char* text) {
      lines.push_back(std::string(category) + " " + std::to_string(level) + " " + text);
    });
  }
  ~LogHook() { FormMain->EventSink.OnLog = saved_; }
  bool Has(const std::string& start) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  }
  std::vector<std::string> lines;

 private:
  TEventTarget<const char*, int, const char*> saved_;
};

TEST(ScanThroughTheWindow, NothingCheckedShowsTheBoxAfterTheEngineSettingsAndKeepsTheList) {
  TestFolder work;
  ASSERT_TRUE(OpenImage(RandomImage(work, 1 << 20)));
  PickSearchGroup("AllFiles");
  // A stored cache size that does not fit 32 bits, whatever the memory class.
  std::vector<std::unique_ptr<SettingChange>> caches;
  for (const char* key : {"DefaultBelow64", "DefaultBelow128", "DefaultBelow256", "DefaultBelow512",
                          "Default512Above"}) {
    caches.push_back(std::make_unique<SettingChange>(
        (std::string("UserOptions/ScanCacheSize/") + key).c_str(), 5000));
  }
  SettingChange clear("UserOptions/ClearFileList/Value", true);
  // The Custom selection with every check taken away.
  PickSearchGroup("Custom");
  for (int i = 0; i < FormMain->CLBFileTypes->count(); ++i) {
    FormMain->CLBFileTypes->item(i)->setCheckState(Qt::Unchecked);
  }
  new QTreeWidgetItem(FormMain->LVFiles, QStringList{"kept row"});
  const int rows = FormMain->LVFiles->topLevelItemCount();
  // A read-ahead of this drive kind that no other setting gives.
  SettingChange readAhead("UserOptions/ScanReadAhead/DefaultFile", 48);
  LogHook log;
  bool readAheadBeforeTheBox = false;
  MessageBoxRunner previous;
  previous = SetMessageBoxRunner([&](QMessageBox& box) {
    readAheadBeforeTheBox = log.Has("ZVCORE 1 Setting ScanReadAhead to 49152");
    return previous(box);
  });
  boxes.clear();
  FormMain->ActionStartScan->trigger();
  SetMessageBoxRunner(previous);
  EXPECT_EQ(boxes, std::vector<std::string>{"Please select at least one file type to search for."});
  EXPECT_EQ(FormMain->LVFiles->topLevelItemCount(), rows);
  EXPECT_TRUE(log.Has("GUI.Main 3 Scan cache size of 5000 MB bounded to "));
  // The engine got the bounded size: 4095 MiB or half the machine's memory.
  const auto line = std::find_if(log.lines.begin(), log.lines.end(), [](const std::string& l) {
    return l.find("Setting ScanCacheSize to ") != std::string::npos;
  });
  ASSERT_NE(line, log.lines.end());
  const std::uint64_t bytes = std::stoull(line->substr(line->rfind(' ') + 1));
  EXPECT_GT(bytes, 0u);
  EXPECT_LE(bytes, 4095ull << 20);
  EXPECT_TRUE(readAheadBeforeTheBox) << "the read-ahead is set before the box as well";
  delete FormMain->LVFiles->takeTopLevelItem(rows - 1);
  PickSearchGroup("AllFiles");
  CloseImage();
}

// A handler whose type and extension the test sets; its searches find nothing.
class TypedHandler : public zvtest::FakeContentHandler {
 public:
  TypedHandler(const std::string& type, const std::string& extension)
      : FakeContentHandler(nullptr, "CH_TEST_TYPED", type, extension) {}
  bool knowsType = true;
  bool GetMimeType(CDataStream* file, char* buffer) override {
    return knowsType && FakeContentHandler::GetMimeType(file, buffer);
  }
};

// A previewer of one type that throws where nothing guards it.
class ThrowingPreviewer : public zvtest::FakePreviewHandler {
 public:
  explicit ThrowingPreviewer(CZorvanta* engine) : FakePreviewHandler(engine, "PV_TEST_THROWS") {}
  const char* GetMimeTypes() override { return "image/x-test-throws"; }
  int GetKind() override { throw std::runtime_error("previewer failed"); }
};

zvtest::MemoryStream WindowOf(const std::string& bytes) {
  return zvtest::MemoryStream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

ssize_t FailingWrite(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

// OnFileRecovered driven directly, as the engine would, into a fresh folder.
class Saving : public ::testing::Test {
 protected:
  void SetUp() override {
    FormMain->ClearFileList();
    FormMain->RecoveredFiles->StartScan();
    FormMain->RecoveredFileCount = 0;
    boxes.clear();
  }
  void TearDown() override {
    FormMain->RecoveredFiles->Writer().SetWriteFunction(::write);
    FormMain->ClearFileList();
  }
  void Deliver(CContentHandler* handler, CDataStream* window) {
    FormMain->OnFileRecovered(handler, window);
  }
  int Rows() const { return FormMain->LVFiles->topLevelItemCount(); }

  TestFolder folder;
  SettingChange saveDir{"UserOptions/SaveDir/Value", folder.path()};
  TypedHandler jpeg{"image/jpeg", "JPG"};
  std::string images = folder.path() + "/Images";
};

TEST_F(Saving, AnExistingFileStaysUntouchedAndAFolderOfTheNameIsSkipped) {
  fs::create_directories(images + "/IMG0002.jpg");
  WriteFile(images + "/IMG0001.jpg", "someone's photo");
  zvtest::MemoryStream first = WindowOf("first"), second = WindowOf("second");
  Deliver(&jpeg, &first);
  Deliver(&jpeg, &second);
  EXPECT_EQ(ReadAll(images + "/IMG0001.jpg"), "someone's photo");
  EXPECT_EQ(ReadAll(images + "/IMG0003.jpg"), "first");
  EXPECT_EQ(ReadAll(images + "/IMG0004.jpg"), "second");
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(FormMain->LVFiles->topLevelItem(0)->text(0).toStdString(), "IMG0003.jpg");
  EXPECT_EQ(FormMain->LVFiles->topLevelItem(0)->text(1).toStdString(), "5");
  const CFileInfo* record = TRecoveredFiles::RecordOf(FormMain->LVFiles->topLevelItem(1));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Path, images + "/IMG0004.jpg");
  EXPECT_EQ(record->MimeType, "image/jpeg");
  EXPECT_EQ(record->Number, 2);
  EXPECT_EQ(record->ThumbnailIndex, 1);
  EXPECT_EQ(record->LargeIconIndex, 1);
  EXPECT_EQ(record->SmallIconIndex, 1);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Saving, AFailureInListingKeepsTheSavedFile) {
  ThrowingPreviewer previewer(nullptr);
  FormMain->Engine->RegisterPreviewHandler(&previewer);
  TypedHandler odd("image/x-test-throws", "tst");
  zvtest::MemoryStream window = WindowOf("kept bytes");
  LogHook log;
  Deliver(&odd, &window);
  FormMain->Engine->UnregisterPreviewHandler(&previewer);
  EXPECT_EQ(ReadAll(images + "/IMG0001.tst"), "kept bytes");
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(FormMain->RecoveredFiles->ILThumbnails.Count(), 0);  // the lists stay in step
  EXPECT_TRUE(log.Has("GUI.Main 4 Recovered file " + images +
                      "/IMG0001.tst was saved but could not be listed: previewer failed"));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Saving, FailingWritesLeaveNoPartialFileAndGiveOneBoxPerScan) {
  FormMain->RecoveredFiles->Writer().SetWriteFunction(FailingWrite);
  const int countBefore = FormMain->EditFileCount->text().toInt();
  for (int i = 0; i < 3; ++i) {
    zvtest::MemoryStream window = WindowOf("bytes that cannot be written");
    Deliver(&jpeg, &window);
  }
  EXPECT_TRUE(FilesBelow(folder.path()).empty());
  EXPECT_EQ(Rows(), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "The recovered file " + images + "/IMG0001.jpg could not be saved: " +
                          std::strerror(ENOSPC) +
                          ". Files found later in this scan that cannot be saved either are only "
                          "counted.");
  EXPECT_EQ(FormMain->RecoveredFiles->FilesNotSaved(), 3);
  EXPECT_EQ(FormMain->EditFileCount->text().toInt(), countBefore + 3);  // still counted
  EXPECT_EQ(FormMain->RecoveredFileCount, 3);
  // The next scan shows its first failure again.
  FormMain->RecoveredFiles->StartScan();
  zvtest::MemoryStream window = WindowOf("again");
  Deliver(&jpeg, &window);
  EXPECT_EQ(boxes.size(), 2u);
}

// A file the scan ended where no end was found (CZorvanta::FileRecoveredCut
// during the delivery) is told cut in its properties; another is not.
TEST_F(Saving, AFileEndedWhereNoEndWasFoundIsToldCutInItsProperties) {
  static zvtest::ListEngine engine;  // the list keeps it as its engine
  for (const bool cut : {true, false}) {
    engine.fileRecoveredCut = cut;
    zvtest::MemoryStream window = WindowOf(cut ? "the first 2 GiB of a movie" : "a whole photo");
    FormMain->RecoveredFiles->Deliver(&engine, &jpeg, &window, cut ? 1 : 2,
                                      ReadRecoveredFileSettings());
  }
  ASSERT_EQ(Rows(), 2);
  for (int row = 0; row < 2; ++row) {
    const CFileInfo* record = TRecoveredFiles::RecordOf(FormMain->LVFiles->topLevelItem(row));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Cut, row == 0);
    EXPECT_EQ(FormMain->LVFiles->topLevelItem(row)->text(2).toStdString(),
              row == 0 ? "(may be cut: its end was not found)" : "");
  }
}

TEST_F(Saving, AWindowThatReadsShortWritesZerosNotTheLastFilesBytes) {
  zvtest::MemoryStream full = WindowOf(std::string(3000, 'A'));
  const std::string cutBytes(3000, 'B');
  zvtest::ShortReadStream cut(std::vector<std::uint8_t>(cutBytes.begin(), cutBytes.end()), 1000);
  Deliver(&jpeg, &full);
  Deliver(&jpeg, &cut);
  EXPECT_EQ(ReadAll(images + "/IMG0002.jpg"), std::string(1000, 'B') + std::string(2000, '\0'));
}

TEST_F(Saving, FallbacksForNoTypeNoExtensionAndNoPrefix) {
  TypedHandler noType("image/jpeg", "JPG");
  noType.knowsType = false;
  TypedHandler noExtension("image/x-nothing", "");
  TypedHandler noPrefix("model/stl", "STL");
  zvtest::MemoryStream window = WindowOf("x");
  LogHook log;
  Deliver(&noType, &window);
  Deliver(&noExtension, &window);
  Deliver(&noPrefix, &window);
  EXPECT_EQ(FilesBelow(folder.path()),
            (std::vector<std::string>{"FILE0001.xxx", "Generic.CategoryDir_model/FILE0001.stl",
                                      "Images/IMG0001.xxx"}));
  EXPECT_TRUE(log.Has("GUI.Main 4 Content handler CH_TEST_TYPED couldn't get mimetype"));
  EXPECT_TRUE(log.Has("GUI.Main 4 Couldn't get extension for mime type image/x-nothing"));
  EXPECT_TRUE(log.Has("GUI.Main 3 Couldn't get prefix for mime class model"));
  EXPECT_EQ(Rows(), 3);
}

TEST_F(Saving, KeptRowsStayWhileTheNextScanCountsFromZero) {
  SettingChange keep("UserOptions/ClearFileList/Value", false);
  zvtest::MemoryStream window = WindowOf("earlier find");
  Deliver(&jpeg, &window);
  ASSERT_EQ(Rows(), 1);
  TestFolder work;
  ASSERT_TRUE(OpenImage(RandomImage(work, 1 << 20)));
  PickSearchGroup("AllFiles");
  FormMain->ActionStartScan->trigger();
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(FormMain->RecoveredFileCount, 0);
  EXPECT_EQ(FormMain->EditFileCount->text().toStdString(), "1");
  SettingChange clear("UserOptions/ClearFileList/Value", true);
  FormMain->ActionStartScan->trigger();
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(FormMain->EditFileCount->text().isEmpty());
  EXPECT_TRUE(fs::exists(images + "/IMG0001.jpg"));  // the saved file stays
  CloseImage();
}

// A small JPEG of one colour, as a camera's file would come from a scan.
std::string JpegBytes() {
  QImage picture(120, 90, QImage::Format_RGB32);
  picture.fill(QColor(20, 160, 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(picture.save(&buffer, "JPEG", 90));
  return bytes.toStdString();
}

QPixmap ThumbnailOf(int row) {
  return FormMain->LVFiles->topLevelItem(row)->data(0, kThumbnailRole).value<QPixmap>();
}

TEST_F(Saving, ThumbnailsAndPropertiesComeAfterTheListingAndTheirWorkStopsWithTheList) {
  TRecoveredFiles& files = *FormMain->RecoveredFiles;
  const std::string photo = JpegBytes();
  // During a scan: listed with the type's icon and no properties; the event
  // pass makes for the rows on screen what the details view shows, the
  // properties, and leaves the thumbnail.
  files.StartScan();
  zvtest::MemoryStream first = WindowOf(photo);
  Deliver(&jpeg, &first);
  ASSERT_EQ(Rows(), 1);
  const qint64 icon = ThumbnailOf(0).cacheKey();
  EXPECT_TRUE(FormMain->LVFiles->topLevelItem(0)->text(2).isEmpty());
  EXPECT_EQ(files.DetailsPending(), 2u);
  EXPECT_FALSE(files.IdleWorkRunning());  // not while the scan runs
  QCoreApplication::processEvents();
  files.MakeShownDetails();
  EXPECT_FALSE(FormMain->LVFiles->topLevelItem(0)->text(2).isEmpty());
  EXPECT_EQ(ThumbnailOf(0).cacheKey(), icon);
  EXPECT_EQ(files.DetailsPending(), 1u);
  // In the thumbnail view the thumbnail is what the rows on screen get.
  zvtest::MemoryStream second = WindowOf(photo);
  Deliver(&jpeg, &second);
  FormMain->SetViewMode(0);
  QCoreApplication::processEvents();
  files.MakeShownDetails(10);
  FormMain->SetViewMode(4);
  EXPECT_NE(ThumbnailOf(0).cacheKey(), icon);
  EXPECT_NE(ThumbnailOf(1).cacheKey(), icon);
  EXPECT_TRUE(FormMain->LVFiles->topLevelItem(1)->text(2).isEmpty());
  EXPECT_EQ(files.DetailsPending(), 1u);
  // After the scan the rest is made at idle time, into the rows' own places.
  files.ScanEnded();
  EXPECT_TRUE(files.IdleWorkRunning());
  ASSERT_TRUE(WaitUntil("the thumbnails and properties made at idle time",
                        [&files] { return files.DetailsPending() == 0; }));
  EXPECT_FALSE(files.IdleWorkRunning());
  EXPECT_FALSE(FormMain->LVFiles->topLevelItem(1)->text(2).isEmpty());
  for (int row = 0; row < 2; ++row) {
    const CFileInfo* record = TRecoveredFiles::RecordOf(FormMain->LVFiles->topLevelItem(row));
    EXPECT_EQ(files.ILThumbnails.At(record->ThumbnailIndex).cacheKey(),
              ThumbnailOf(row).cacheKey());
  }
  EXPECT_EQ(files.ILThumbnails.Count(), 2);
  EXPECT_EQ(files.ILSmallFileIcons.Count(), 2);
  // A new scan stops the idle work, which goes on after it.
  zvtest::MemoryStream third = WindowOf(photo);
  Deliver(&jpeg, &third);
  EXPECT_TRUE(files.IdleWorkRunning());
  files.StartScan();
  EXPECT_FALSE(files.IdleWorkRunning());
  EXPECT_EQ(files.DetailsPending(), 2u);
  files.ScanEnded();
  EXPECT_TRUE(files.IdleWorkRunning());
  // Clearing the list (as a new scan and the window's close do) ends it.
  FormMain->ClearFileList();
  EXPECT_FALSE(files.IdleWorkRunning());
  EXPECT_EQ(files.DetailsPending(), 0u);
  EXPECT_EQ(files.ILThumbnails.Count(), 0);
}

TEST(ScanThrottle, PositionAndProgressShowAtMostOncePerFiftyMilliseconds) {
  static std::uint32_t now = 0;
  const TickSource saved = SetTickSource([] { return now; });
  // Far from any earlier timestamp of this process.
  now = 0x40000000u;
  zvtest::FakeDataSource source(nullptr, "fake");
  bool cancel = false;
  const auto position = [&](std::int64_t offset) {
    FormMain->OnScanPosition(&source, offset, &cancel);
  };
  // The progress callback reads the clock once per gate's worth of calls,
  // as the engine makes them per block: one round of calls reads it once.
  const auto progress = [&](std::int64_t block) {
    for (std::uint32_t i = 0; i < CCallGate::kScanCallsPerClockRead; ++i) {
      FormMain->OnScanProgress(block, 100, &cancel);
    }
  };
  FormMain->CancelRequested = false;
  position(512 * 10);
  const QString shown = FormMain->EditCurrentSector->text();
  EXPECT_EQ(shown, "10");
  FormMain->CancelRequested = true;
  now += 49;
  cancel = false;
  position(512 * 20);
  EXPECT_EQ(FormMain->EditCurrentSector->text(), shown);  // within 50 ms: unchanged ...
  EXPECT_FALSE(cancel);                                    // ... and *cancel untouched
  now += 1;
  position(512 * 20);
  EXPECT_EQ(FormMain->EditCurrentSector->text(), "20");
  EXPECT_TRUE(cancel);

  now += 1000;
  cancel = false;
  FormMain->CancelRequested = false;
  progress(10);
  EXPECT_EQ(FormMain->GaugeProgress->value(), 10);
  FormMain->CancelRequested = true;
  now += 10;
  FormMain->OnScanProgress(50, 100, &cancel);
  EXPECT_TRUE(cancel);  // *cancel is written on every call ...
  progress(50);
  EXPECT_EQ(FormMain->GaugeProgress->value(), 10);  // ... yet within 50 ms the gauge stays
  now += 40;
  progress(50);
  EXPECT_EQ(FormMain->GaugeProgress->value(), 50);

  // The source's seek callback, called around every read, processes events
  // during a scan at most once per 100 ms, as the position and progress
  // callbacks do, yet answers *cancel on every call; outside a scan (a
  // backup, a wipe) on every call.
  bool ran = false;
  const auto post = [&ran] {
    ran = false;
    QMetaObject::invokeMethod(
        FormMain, [&ran] { ran = true; }, Qt::QueuedConnection);
  };
  FormMain->ScanRunning = true;
  now += 1000;
  FormMain->CancelRequested = false;
  post();
  FormMain->OnScanPoll(&source, 0, &cancel);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(cancel);
  post();
  now += 99;
  FormMain->CancelRequested = true;
  FormMain->OnScanPoll(&source, 512, &cancel);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(cancel);
  now += 1;
  FormMain->OnScanPoll(&source, 1024, &cancel);
  EXPECT_TRUE(ran);
  FormMain->ScanRunning = false;
  post();
  FormMain->OnScanPoll(&source, 1024, &cancel);
  EXPECT_TRUE(ran);

  FormMain->CancelRequested = false;
  FormMain->GaugeProgress->setValue(0);
  FormMain->EditCurrentSector->clear();
  SetTickSource(saved);
}


// Selects the line of a source, as a click does.
void SelectLine(const char* name) {
  const QList<QListWidgetItem*> lines =
      FormMain->LBDataSources->findItems(name, Qt::MatchExactly);
  ASSERT_EQ(lines.size(), 1) << name;
  FormMain->LBDataSources->setCurrentItem(lines.front());
  lines.front()->setSelected(true);
}

TEST(ScanThroughTheWindow, ASaveFolderOnTheScannedDiskIsRefusedBeforeAnythingChanges) {
  TestFolder work;
  // On the fake root the save folder's real file system stands as sdq1, a
  // partition of the fake disk sdq; sdr is another disk.
  zvtest::FakeSystemRoot root;
  const dev_t under = root.AdoptFileSystemOf(work.path(), "sdq1", makedev(259, 951));
  root.AddDisk({.name = "sdq", .major = 259, .minor = 950, .sizeBytes = 1 << 20});
  root.AddPartition(
      "sdq", {.name = "sdq1", .major = major(under), .minor = minor(under), .sizeBytes = 1 << 19},
      1, 2048);
  root.AddPartition("sdq", {.name = "sdq2", .major = 259, .minor = 952, .sizeBytes = 1 << 18}, 2,
                    4096);
  root.AddDisk({.name = "sdr", .major = 259, .minor = 960, .sizeBytes = 1 << 20});
  const plat::VolumeSystem system = root.System();
  TFormMain::SetVolumeSystemForTests(&system);
  // A folder that does not exist yet lies where its nearest parent does.
  const std::string saveDir = work.path() + "/not/yet";
  SettingChange folder("UserOptions/SaveDir/Value", saveDir);
  PickSearchGroup("AllFiles");
  std::vector<bool> enabled;
  for (int i = 0; i < FormMain->Engine->GetContentHandlerCount(); ++i) {
    enabled.push_back(FormMain->Engine->GetContentHandler(i)->IsEnabled());
  }
  new QTreeWidgetItem(FormMain->LVFiles, QStringList{"earlier row"});
  const int rows = FormMain->LVFiles->topLevelItemCount();
  for (const char* path : {"/dev/sdq2", "/dev/sdq", "/dev/sdq1"}) {
    SCOPED_TRACE(path);
    zvtest::FakeDriveSource drive(FormMain->Engine, "Fake_scanned_disk");
    drive.path = path;
    SelectLine("Fake_scanned_disk");
    ASSERT_TRUE(FormMain->ActionStartScan->isEnabled());
    LogHook log;
    boxes.clear();
    FormMain->ActionStartScan->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The folder for recovered files, " + saveDir +
                            ", lies on the disk being scanned (" + path +
                            "). Saving files there could overwrite the very data you want back. "
                            "Choose a folder on another disk under Options and start the scan "
                            "again.");
    EXPECT_FALSE(log.Has("ZVCORE")) << "the engine's settings were not touched";
    EXPECT_FALSE(fs::exists(work.path() + "/not"));
    EXPECT_EQ(FormMain->LVFiles->topLevelItemCount(), rows);
    for (int i = 0; i < FormMain->Engine->GetContentHandlerCount(); ++i) {
      EXPECT_EQ(FormMain->Engine->GetContentHandler(i)->IsEnabled(), enabled[i]);
    }
    EXPECT_TRUE(FormMain->ActionStartScan->isEnabled());
    EXPECT_FALSE(FormMain->Busy);
  }
  // A disk of its own is scanned (and refused later, by the engine's claim).
  zvtest::FakeDriveSource other(FormMain->Engine, "Fake_other_disk");
  other.path = "/dev/sdr";
  other.lastError = 32;
  SelectLine("Fake_other_disk");
  boxes.clear();
  FormMain->ActionStartScan->trigger();
  EXPECT_EQ(boxes, std::vector<std::string>{"The scan of /dev/sdr could not start: The file is in "
                                            "use by another program."});
  TFormMain::SetVolumeSystemForTests(nullptr);
  delete FormMain->LVFiles->takeTopLevelItem(rows - 1);
}

// A save folder that cannot take files, or a folder below it that is not
// the user's own, is refused at Start Scan with the folder and the reason,
// before the list, the handlers or the engine's settings change.
TEST(ScanThroughTheWindow, ASaveFolderThatCannotTakeFilesIsRefusedBeforeTheScan) {
  TestFolder work;
  WriteFile(work.path() + "/plain", "a file, not a folder");
  fs::create_directories(work.path() + "/theirs");
  fs::create_directories(work.path() + "/linked");
  fs::create_directory_symlink(work.path() + "/theirs", work.path() + "/linked/Images");
  fs::create_directories(work.path() + "/open/Images");
  fs::permissions(work.path() + "/open/Images", fs::perms::all);
  const struct {
    std::string saveDir;
    std::string folder;
    std::string reason;
  } cases[] = {
      {work.path() + "/plain/saved", work.path() + "/plain/saved", std::strerror(ENOTDIR)},
      {work.path() + "/linked/", work.path() + "/linked/Images",
       "it is a link to another place, not a folder of your own"},
      {work.path() + "/open", work.path() + "/open/Images",
       "other users may write into it and could read the recovered files"},
  };
  TestFolder imageFolder;
  ASSERT_TRUE(OpenImage(RandomImage(imageFolder, 1 << 20)));
  PickSearchGroup("AllFiles");
  SettingChange categorized("UserOptions/SaveCategorized/Value", true);
  new QTreeWidgetItem(FormMain->LVFiles, QStringList{"earlier row"});
  const int rows = FormMain->LVFiles->topLevelItemCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saveDir);
    SettingChange folder("UserOptions/SaveDir/Value", c.saveDir);
    LogHook log;
    boxes.clear();
    FormMain->ActionStartScan->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Recovered files cannot be saved in the folder " + c.folder + ": " +
                            c.reason +
                            ". Nothing was scanned. Choose another folder under Options and start "
                            "the scan again.");
    EXPECT_FALSE(log.Has("ZVCORE")) << "the engine's settings were not touched";
    EXPECT_EQ(FormMain->LVFiles->topLevelItemCount(), rows);
    EXPECT_TRUE(FormMain->ActionStartScan->isEnabled());
    EXPECT_FALSE(FormMain->Busy);
  }
  EXPECT_TRUE(fs::is_empty(work.path() + "/theirs"));
  delete FormMain->LVFiles->takeTopLevelItem(rows - 1);
  CloseImage();
}

// A save folder on a file system with no room left (a filled tmpfs that
// this thread alone sees), or one still to be made there, is refused at
// Start Scan as a folder that cannot take files, with the system's reason.
TEST(ScanThroughTheWindow, ASaveFolderOnAFullDiskIsRefusedBeforeTheScan) {
  TestFolder work;
  const std::string full = work.path() + "/full";
  fs::create_directories(full);
  if (const std::string why = zvtest::MountFullFileSystem(full); !why.empty())
    GTEST_SKIP() << "no full file system here: " << why;
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{full};
  TestFolder imageFolder;
  ASSERT_TRUE(OpenImage(RandomImage(imageFolder, 1 << 20)));
  PickSearchGroup("AllFiles");
  for (const std::string& saveDir : {full, full + "/saved/"}) {
    SCOPED_TRACE(saveDir);
    SettingChange folder("UserOptions/SaveDir/Value", saveDir);
    LogHook log;
    boxes.clear();
    MessageBoxRunner previous;
    previous = SetMessageBoxRunner([&](QMessageBox& box) {
      box.show();
      EXPECT_TRUE(box.grab().save(QString::fromStdString(ScreenPath("save-folder-full.png"))));
      box.hide();
      return previous(box);
    });
    FormMain->ActionStartScan->trigger();
    SetMessageBoxRunner(previous);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Recovered files cannot be saved in the folder " +
                            WithoutFinalSlashes(saveDir) + ": " + std::strerror(ENOSPC) +
                            ". Nothing was scanned. Choose another folder under Options and start "
                            "the scan again.");
    EXPECT_FALSE(log.Has("ZVCORE")) << "the engine's settings were not touched";
    EXPECT_FALSE(FormMain->Busy);
  }
  EXPECT_FALSE(fs::exists(full + "/saved"));
  CloseImage();
}

TEST_F(Saving, AFolderThatCannotBeMadeIsNamedAsAFolderWithTheSystemsReason) {
  WriteFile(folder.path() + "/plain", "a file, not a folder");
  SettingChange into("UserOptions/SaveDir/Value", folder.path() + "/plain/saved/");
  zvtest::MemoryStream window = WindowOf("bytes");
  Deliver(&jpeg, &window);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Recovered files cannot be put into the folder " + folder.path() +
                          "/plain/saved: " + std::strerror(ENOTDIR) +
                          ". Files found later in this scan that cannot be saved either are only "
                          "counted.");
}

// The end message counts as recovered the files that are in the folder,
// and gives the others with the reason.
TEST_F(Saving, TheEndMessageCountsTheFilesSavedAndSaysWhyTheOthersAreNot) {
  SettingChange into("UserOptions/SaveDir/Value", folder.path() + "/");
  for (int i = 0; i < 3; ++i) {
    if (i == 2) FormMain->RecoveredFiles->Writer().SetWriteFunction(FailingWrite);
    zvtest::MemoryStream window = WindowOf("bytes");
    Deliver(&jpeg, &window);
  }
  boxes.clear();
  FormMain->ScanSourcePath = "/dev/sdz";
  FormMain->OnScanFinished(true, false, 0);
  EXPECT_EQ(FilesBelow(folder.path()).size(), 2u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "The scan of /dev/sdz is complete. 2 files were recovered. They are in the "
                      "folder " + folder.path() + ".\n\n1 more files were found but could not "
                      "be saved: " + std::strerror(ENOSPC) + ".");
}

// A window of which no byte can be read holds nothing of the drive's: it is
// not saved, the box says so, and the end message counts it as not saved.
TEST_F(Saving, AWindowOfWhichNoByteCouldBeReadIsNotSaved) {
  SettingChange into("UserOptions/SaveDir/Value", folder.path() + "/");
  zvtest::MemoryStream whole = WindowOf("bytes"), none = WindowOf(std::string(5000, 'x'));
  none.shortFrom = 0;
  Deliver(&jpeg, &whole);
  Deliver(&jpeg, &none);
  EXPECT_EQ(FilesBelow(folder.path()), std::vector<std::string>{"Images/IMG0001.jpg"});
  EXPECT_EQ(Rows(), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "The recovered file " + images + "/IMG0002.jpg could not be saved: none "
                      "of its bytes could be read. Files found later in this scan that cannot be "
                      "saved either are only counted.");
  boxes.clear();
  FormMain->ScanSourcePath = "/dev/sdz";
  FormMain->OnScanFinished(false, false, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "The scan of /dev/sdz has ended, but parts of the drive could not be read "
                      "or the drive was removed. 1 files were recovered. They are in the folder " +
                          folder.path() + ".\n\n1 more files were found but could not be saved: "
                          "none of its bytes could be read.");
}

// Photos, one of them made of 4 chunks of which the second and the last
// cannot be read in part: the end message names each file that holds bytes
// that could not be read, with their count, past the first ten only counted.
TEST_F(Saving, TheEndMessageNamesEachFileHoldingUnreadableBytes) {
  SettingChange into("UserOptions/SaveDir/Value", folder.path() + "/");
  for (int i = 1; i <= 13; ++i) {
    zvtest::MemoryStream window = WindowOf(std::string(4 << 20, 'p'));
    if (i != 1) window.unreadable.push_back({(1 << 20) + 100, (1 << 20) + 100 + i * 512});
    if (i == 2) window.unreadable.push_back({(4 << 20) - 512, 4 << 20});
    Deliver(&jpeg, &window);
  }
  EXPECT_EQ(Rows(), 13);
  boxes.clear();
  FormMain->ScanSourcePath = "/dev/sdz";
  FormMain->OnScanFinished(false, false, 0);
  ASSERT_EQ(boxes.size(), 1u);
  std::string named;
  for (int i = 2; i <= 11; ++i) {
    named += std::string(i > 2 ? ", " : "") + "Images/IMG" + (i < 10 ? "000" : "00") +
             std::to_string(i) + ".jpg (" + std::to_string(i * 512 + (i == 2 ? 512 : 0)) +
             " bytes missing)";
  }
  EXPECT_EQ(boxes[0], "The scan of /dev/sdz has ended, but parts of the drive could not be read "
                      "or the drive was removed. 13 files were recovered. They are in the folder " +
                          folder.path() + ".\n\n12 of the recovered files hold parts that could "
                          "not be read, saved as zeros: " + named + " and 2 more.");
}

// Random bytes with two photos and a bitmap, each at the start of a sector.
std::string FewFilesImage(const TestFolder& folder) {
  std::string bitmap;
  std::string bytes = ReadAll(BitmapImage(folder, 64 << 10, &bitmap));
  const std::string photo = JpegBytes();
  for (const std::size_t at : {std::size_t{64} << 10, std::size_t{320} << 10}) {
    bytes.replace(at, photo.size(), photo);
  }
  const std::string path = folder.path() + "/few-files.img";
  WriteFile(path, bytes);
  return path;
}

// When the scan ends, "Current sector" shows where the scan ended: the
// medium's last sector for a scan that read it through, whatever the saves
// of the files it found read last, and not the last position that the
// thinned position reports brought to the display. (After going back over
// unreadable blocks, and on a drive given up: the tests of those scans.)
TEST(ScanThroughTheWindow, TheCurrentSectorAtTheEndIsWhereTheScanEnded) {
  TestFolder work;
  // 2047 sectors: no multiple of the sink's 64 nor of a read run.
  const std::string random = RandomImage(work, 2047 * 512);
  const std::string few = FewFilesImage(work);
  const struct {
    const char* what;
    std::string image;
    bool filesFound;
  } cases[] = {
      {"nothing found", random, false},
      {"a few files", few, true},
  };
  SettingChange folder("UserOptions/SaveDir/Value", work.path() + "/saved");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OpenImage(c.image));
    PickSearchGroup("AllFiles");
    const std::int64_t lastSector = static_cast<std::int64_t>(fs::file_size(c.image) / 512) - 1;
    std::string shownAtTheEnd;
    MessageBoxRunner previous;
    previous = SetMessageBoxRunner([&](QMessageBox& box) {
      shownAtTheEnd = FormMain->EditCurrentSector->text().toStdString();
      if (c.filesFound)
        EXPECT_TRUE(
            FormMain->grab().save(QString::fromStdString(ScreenPath("scan-end-sector.png"))));
      return previous(box);
    });
    boxes.clear();
    FormMain->ActionStartScan->trigger();
    SetMessageBoxRunner(previous);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(FormMain->RecoveredFileCount > 0, c.filesFound);
    EXPECT_EQ(shownAtTheEnd, std::to_string(lastSector));
    EXPECT_TRUE(FormMain->EditCurrentSector->text().isEmpty());
    FormMain->ClearFileList();
    CloseImage();
  }
}

// The main window in the column style of the tool bar, after a scan that
// found files: while the end message is up, and once it is answered, every
// label, caption, file type, heading and status figure is drawn whole.
TEST(ScanThroughTheWindow, TheColumnStyleShowsEveryTextWholeAfterAScan) {
  TestFolder work;
  const std::string image = FewFilesImage(work);
  const std::string saveDir = work.path() + "/saved";
  SettingChange folder("UserOptions/SaveDir/Value", saveDir);
  BrandingChange style("Settings/UIStyle", 1);
  {
    TFormMain window;
    window.show();
    ASSERT_TRUE(WaitUntil("the end of the start-up", [&window] { return !window.Initialising; }));
    ASSERT_TRUE(OpenImage(image, window));
    PickSearchGroup("AllFiles", window);
    boxes.clear();
    bool atTheEnd = false;
    MessageBoxRunner previous;
    previous = SetMessageBoxRunner([&](QMessageBox& box) {
      SCOPED_TRACE("at the end message");
      atTheEnd = true;
      EXPECT_EQ(window.GaugeProgress->value(), 100);
      EXPECT_FALSE(window.EditCurrentSector->text().isEmpty());
      ExpectEveryTextWhole(window);
      EXPECT_TRUE(window.grab().save(QString::fromStdString(ScreenPath("scan-end-vertical.png"))));
      box.show();
      EXPECT_TRUE(box.grab().save(QString::fromStdString(ScreenPath("scan-end-message.png"))));
      box.hide();
      return previous(box);
    });
    window.ActionStartScan->trigger();
    SetMessageBoxRunner(previous);
    EXPECT_TRUE(atTheEnd);

    const int files = static_cast<int>(FilesBelow(saveDir).size());
    EXPECT_GE(files, 3);
    EXPECT_EQ(window.EditFileCount->text().toInt(), files);
    EXPECT_EQ(window.LVFiles->topLevelItemCount(), files);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The scan of " + image + " is complete. " + std::to_string(files) +
                            " files were recovered. They are in the folder " + saveDir + ".");
    ASSERT_TRUE(WaitUntil("the thumbnails and properties made at idle time",
                          [&window] { return window.RecoveredFiles->DetailsPending() == 0; }));
    {
      SCOPED_TRACE("after the end message");
      ExpectEveryTextWhole(window);
    }
    EXPECT_TRUE(window.grab().save(QString::fromStdString(ScreenPath("scan-done-vertical.png"))));
    CloseImage(window);
  }
  FormMain->Engine->SetEventHandler(&FormMain->EventSink);
}

}  // namespace
