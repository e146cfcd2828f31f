// The drive list and the drive actions of the main window, offscreen: the
// branding and language files are copies in a data folder of the test's
// own, the only plugin is the drive library of the build, device events
// come through a pipe-backed monitor, and every box and dialog is answered
// by a runner.

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gui/app/file_dialog_runner.h"
#include "gui/app/program_data_copy.h"
#include "gui/app/wait_until.h"
#include "gui/config/file_type_icons.h"
#include "gui/config/language.h"
#include "gui/config/message_box_runner.h"
#include "gui/config/qt_test_app.h"
#include "gui/config/test_folder.h"
#include "gui/config/test_screens.h"
#include "gui/config/util.h"
#include "gui/drives/disk_image_dialogs.h"
#include "gui/drives/drive_order.h"
#include "gui/drives/drive_rules.h"
#include "gui/drives/pipe_device_monitor.h"
#include "gui/drivetools/backup_form.h"
#include "gui/drivetools/run_progress.h"
#include "gui/drivetools/wipe_form.h"
#include "gui/main/drawn_texts.h"
#include "gui/main/form_main.h"
#include "gui/main/window_test_setup.h"
#include "nt_drive_module.h"
#include "nt_drive_source.h"
#include "plugin/zorvanta.h"
#include "tests/support/device_gate.h"
#include "tests/support/fake_drive_source.h"
#include "tests/support/fake_system_root.h"
#include "tests/support/loop_device.h"
#include "tests/support/memory_data_source.h"
#include "tests/support/partition_tables.h"

namespace {

namespace fs = std::filesystem;
using zvtest::FakeDriveSource;


// What the runners saw, and what the file dialogs answer.
struct Answers {
  std::vector<std::string> boxes;
  std::optional<QString> chosenFile;
  int fileDialogs = 0;
  // Runs while a file dialog is open (the event loop turns there).
  std::function<void()> duringFileDialog;
  // Runs while a message box is open.
  std::function<void()> duringBox;
};

class DriveWindowEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(LoadProgramForWindowTest(data.path(), config.path()));
    fs::create_symlink(fs::path(ProgramFolderOfBuild()) / "DS_NTDRIVE.so",
                       fs::path(plugins.path()) / "DS_NTDRIVE.so");
    // Questions (a wipe's confirmation) are answered Yes.
    SetMessageBoxRunner([](QMessageBox& box) {
      answers.boxes.push_back(box.text().toStdString());
      if (answers.duringBox) answers.duringBox();
      return box.standardButtons().testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
    SetFileDialogRunner([](QFileDialog&) {
      ++answers.fileDialogs;
      if (answers.duringFileDialog) answers.duringFileDialog();
      return answers.chosenFile;
    });
    SetDeviceMonitorFactory([] { return events->MakeMonitor(); });
    TFormMain::SetStopSignalForTests([] { return stop; });
    TFormMain::SetPluginFolderForTests(plugins.path());
    new TFormMain();
    FormBackup = new TFormBackup(FormMain);
    FormBackup->Services.engine = FormMain->Engine;
    FormBackup->Services.stopRequested = [] { return stop; };
    FormWipe = new TFormWipe(FormMain);
    FormWipe->Services.engine = FormMain->Engine;
    FormWipe->Services.stopRequested = [] { return stop; };
    FormMain->show();
    ASSERT_TRUE(WaitUntil("the end of the start-up", [] { return !FormMain->Initialising; }));
    // Every log line of the engine passes here on its way to the debug
    // window; the rescans are counted by the modules' enumeration lines.
    FormMain->EventSink.OnLog.Bind([](const char* category, int, const char* text) {
      if (std::string(text).rfind("Scanning sources with ", 0) == 0) ++enumerationLines;
      (void)category;
    });
  }

  void TearDown() override {
    if (FormMain != nullptr) FormMain->Engine->SetEventHandler(nullptr);
  }

  static inline TestFolder data, config, plugins;
  static inline Answers answers;
  static inline CPipeDeviceEvents* events = new CPipeDeviceEvents();
  static inline bool stop = false;
  static inline int enumerationLines = 0;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DriveWindowEnvironment);
Answers& answers = DriveWindowEnvironment::answers;

CZorvanta* Engine() { return FormMain->Engine; }

QListWidgetItem* Line(const std::string& name) {
  const auto found = FormMain->LBDataSources->findItems(QString::fromStdString(name),
                                                        Qt::MatchExactly | Qt::MatchCaseSensitive);
  return found.isEmpty() ? nullptr : found.front();
}

void Select(const std::string& name) {
  QListWidgetItem* line = Line(name);
  ASSERT_NE(line, nullptr) << name;
  FormMain->LBDataSources->setCurrentItem(line);
}

DriveActionStates WindowStates() {
  DriveActionStates states;
  states.backup = FormMain->ActionBackup->isEnabled();
  states.startScan = FormMain->ActionStartScan->isEnabled();
  states.format = FormMain->ActionFormat->isEnabled();
  states.wipe = FormMain->ActionWipe->isEnabled();
  states.closeFile = FormMain->ActionCloseFile->isEnabled();
  return states;
}

// The enumeration lines of one rescan (one per drive module).
int LinesPerRescan() {
  const int before = DriveWindowEnvironment::enumerationLines;
  FormMain->ActionRescan->trigger();
  const int lines = DriveWindowEnvironment::enumerationLines - before;
  EXPECT_GT(lines, 0);
  return lines;
}

// A user settings flag changed for one test.
class UserFlag {
 public:
  UserFlag(COEMConfig* tree, const char* path, bool value) : value_(tree->FindValueByPath(path)) {
    saved_ = value_->GetBool();
    value_->SetBool(value);
  }
  ~UserFlag() { value_->SetBool(saved_); }

 private:
  COEMConfigValue* value_;
  bool saved_ = false;
};

// The texts that a source's line shows: its display name (none where it
// has none), its kind and its state.
QStringList LineTexts(CDataSource* source) {
  char buffer[1025] = {};
  QStringList texts;
  if (source->GetDisplayName(buffer) && buffer[0] != '\0') texts << QString::fromUtf8(buffer);
  texts << QString::fromStdString(AppLanguage->GetText(DriveKindKey(source->GetDriveType())));
  texts << QString::fromStdString(DriveStatusText(source, *AppLanguage));
  return texts;
}

// The texts that the list's delegate draws on a line, where they are drawn;
// runs of one text in different fonts are joined.
std::vector<DrawnText> DrawnLine(QListWidget* list, int row) {
  DrawnTextRecorder device(*list, list->viewport()->size());
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.widget = list;
  option.font = list->font();
  option.rect = list->visualItemRect(list->item(row));
  {
    QPainter painter(&device);
    list->itemDelegate()->paint(&painter, option, list->model()->index(row, 0));
  }
  std::vector<DrawnText> texts;
  for (DrawnText& run : device.Take()) {
    if (!texts.empty() && std::abs(texts.back().rect.top() - run.rect.top()) < 0.5 &&
        std::abs(texts.back().rect.right() - run.rect.left()) < 0.5) {
      texts.back().text += run.text;
      texts.back().rect |= run.rect;
    } else {
      texts.push_back(std::move(run));
    }
  }
  return texts;
}

// Every line shows its name, kind and state whole, inside the line as far
// as the list shows it and none over another; only an image's path wider
// than the list is shortened, in the middle. A line is the designed 32
// pixels where its texts take two rows, and higher where they take three.
void ExpectEveryLineDrawnWhole(QListWidget* list) {
  for (int row = 0; row < list->count(); ++row) {
    const std::string name = list->item(row)->text().toStdString();
    SCOPED_TRACE(name);
    CDataSource* source = Engine()->FindDataSource(name.c_str());
    if (source == nullptr) {
      EXPECT_TRUE(DrawnLine(list, row).empty());
      continue;
    }
    const QStringList whole = LineTexts(source);
    // A state wider than the line is drawn on rows of its own, broken at
    // its spaces: its pieces are one text.
    std::vector<DrawnText> texts = DrawnLine(list, row);
    while (texts.size() > static_cast<std::size_t>(whole.size()) && texts.size() >= 2) {
      DrawnText last = texts.back();
      texts.pop_back();
      EXPECT_GT(last.rect.top(), texts.back().rect.top()) << last.text.toStdString();
      texts.back().text += " " + last.text;
      texts.back().rect |= last.rect;
    }
    const std::vector<DrawnText>& drawn = texts;
    ASSERT_EQ(drawn.size(), static_cast<std::size_t>(whole.size()));
    const QRectF line = list->visualItemRect(list->item(row)).intersected(list->viewport()->rect());
    std::set<int> rowTops;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      const DrawnText& text = drawn[i];
      const QString& expected = whole[static_cast<int>(i)];
      if (i == 0 && source->GetDriveType() == CDataSource::kImageFile && text.text != expected) {
        const QStringList ends = text.text.split(QChar(0x2026));
        ASSERT_EQ(ends.size(), 2) << text.text.toStdString();
        EXPECT_TRUE(expected.startsWith(ends[0]) && expected.endsWith(ends[1]) &&
                    !ends[0].isEmpty() && !ends[1].isEmpty())
            << text.text.toStdString();
      } else {
        EXPECT_EQ(text.text.toStdString(), expected.toStdString());
      }
      EXPECT_TRUE(line.contains(text.rect)) << text.text.toStdString();
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_FALSE(text.rect.intersects(drawn[j].rect))
            << text.text.toStdString() << " over " << drawn[j].text.toStdString();
      }
      rowTops.insert(qRound(text.rect.top()));
    }
    EXPECT_EQ(line.height() == 32, rowTops.size() <= 2) << line.height();
  }
}

// The tooltip that the list shows over a line, or nothing.
QString ToolTipOver(QListWidget* list, const std::string& name) {
  QListWidgetItem* line = Line(name);
  if (line == nullptr) return "(no line)";
  const QPoint at = list->visualItemRect(line).center();
  QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(list->viewport(), &help);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

TEST(DriveList, LinesOfEveryStateAreDrawnAndTheScreenshotSaved) {
  FakeDriveSource noMedia(Engine(), "Fake_a_card_reader");
  noMedia.ready = false;
  noMedia.lastError = 21;
  noMedia.displayName = "/dev/sdc";
  FakeDriveSource noAccess(Engine(), "Fake_b_disk");
  noAccess.ready = false;
  noAccess.lastError = kAccessDeniedError;
  noAccess.driveType = CDataSource::kFixed;
  noAccess.displayName = "/dev/sda";
  FakeDriveSource unformatted(Engine(), "Fake_c_stick");
  unformatted.formatted = false;
  unformatted.blockCount = 2000000;
  unformatted.displayName = "/dev/sdd";
  FakeDriveSource floppy(Engine(), "Fake_d_floppy");
  floppy.driveType = CDataSource::kFloppy;
  floppy.displayName = "/dev/fd0 HOLIDAY";
  // An image is named by its path, far longer than the list is wide.
  const std::string imagePath =
      "/home/someone/Pictures/Recovered card images/holiday-card-2026-12-14-before-formatting.img";
  FakeDriveSource image(Engine(), imagePath);
  image.driveType = CDataSource::kImageFile;
  image.blockCount = 131072;  // 64 MiB: "[ 67.1 MB ]"
  image.displayName = imagePath;
  FakeDriveSource nameless(Engine(), "Fake_e_nameless");
  nameless.displayNameFails = true;
  nameless.driveType = CDataSource::kOther;
  // A state wider than the room beside the icon, as a loop device of
  // 256 MiB shows it: "[ 268.4 MB (unformatted) ]".
  FakeDriveSource loop(Engine(), "Fake_g_loop");
  loop.formatted = false;
  loop.blockCount = 524288;
  loop.driveType = CDataSource::kFixed;
  loop.displayName = "/dev/loop7";
  for (const char* name : {"Fake_a_card_reader", "Fake_b_disk", "Fake_c_stick", "Fake_d_floppy",
                           "Fake_e_nameless", "Fake_g_loop"}) {
    EXPECT_NE(Line(name), nullptr) << name;
  }
  // The list keeps its own order by name, numbers by value, whatever order
  // sources came in and whatever drives the machine has beside the fakes
  // (NTDriveLetter_loop2 before NTDriveLetter_loop10).
  QStringList names;
  for (int i = 0; i < FormMain->LBDataSources->count(); ++i) {
    names << FormMain->LBDataSources->item(i)->text();
  }
  for (int i = 1; i < names.size(); ++i) {
    EXPECT_TRUE(DriveNameBefore(names[i - 1], names[i]))
        << names[i - 1].toStdString() << " before " << names[i].toStdString();
  }
  QStringList fakes = names.filter(QRegularExpression("^Fake_"));
  EXPECT_EQ(fakes.join(' ').toStdString(),
            "Fake_a_card_reader Fake_b_disk Fake_c_stick Fake_d_floppy Fake_e_nameless "
            "Fake_g_loop");
  EXPECT_EQ(FormMain->LBDataSources->visualItemRect(Line("Fake_b_disk")).height(), 32);

  // A line whose name the engine does not know is drawn as nothing, and
  // selecting it allows nothing.
  FormMain->LBDataSources->addItem("Fake_f_forgotten");
  Select("Fake_f_forgotten");
  EXPECT_EQ(WindowStates(), DriveActionStates{});
  Select("Fake_c_stick");
  // Tall enough for every line.
  QListWidget* list = FormMain->LBDataSources;
  int linesHeight = 2 * list->frameWidth();
  for (int i = 0; i < list->count(); ++i) linesHeight += list->sizeHintForRow(i);
  list->resize(list->width(), std::max(260, linesHeight));
  list->scrollToTop();
  QCoreApplication::processEvents();
  // Every line within the list's width, so that the size or state at its
  // right end shows; no horizontal scrolling.
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
  for (int i = 0; i < list->count(); ++i) {
    EXPECT_LE(list->visualItemRect(list->item(i)).right(), list->viewport()->rect().right())
        << list->item(i)->text().toStdString();
  }
  ExpectEveryLineDrawnWhole(list);
  EXPECT_TRUE(
      FormMain->LBDataSources->grab().save(QString::fromStdString(ScreenPath("drives.png"))));
  // The image's path, shortened on its line, shows whole in its tooltip; a
  // line that shows its texts whole has none.
  EXPECT_EQ(ToolTipOver(list, "Fake_c_stick").toStdString(), "");
  EXPECT_EQ(ToolTipOver(list, imagePath).toStdString(), imagePath);
  QToolTip::hideText();
  // A state that comes to fit beside the kind gives the line back its two
  // rows, and one that no longer fits takes the third again.
  for (const bool formatted : {true, false}) {
    unformatted.formatted = formatted;
    Engine()->DataSourceChanged(&unformatted);
    QCoreApplication::processEvents();
    ExpectEveryLineDrawnWhole(list);
  }
  delete Line("Fake_f_forgotten");
  FormMain->LBDataSources->resize(FormMain->LBDataSources->width(), 190);
}

// A line of the list as the delegate draws it, unselected.
QImage RenderedLine(QListWidget* list, int row) {
  // Drawn at the origin in the line's size, so that a line the list holds
  // out of view (host drives that come and go add lines) draws all the same.
  const QRect rect(QPoint(0, 0), list->visualItemRect(list->item(row)).size());
  QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.widget = list;
  option.font = list->font();
  option.rect = rect;
  option.state &= ~QStyle::State_Selected;
  {
    QPainter painter(&image);
    list->itemDelegate()->paint(&painter, option, list->model()->index(row, 0));
  }
  return image;
}

// The icon cell of a line that shows the icon of a theme name, drawn as the
// delegate draws it on the list's background.
QImage KindIconCell(QListWidget* list, const char* iconName) {
  QImage cell(32, 32, QImage::Format_ARGB32_Premultiplied);
  cell.fill(list->palette().brush(QPalette::Normal, QPalette::Base).color());
  HICON handle = plat::CreateIconHandle(iconName);
  const QIcon icon = IconFromHandle(handle);
  plat::DestroyIcon(handle);
  QPainter painter(&cell);
  icon.paint(&painter, QRect(0, 0, 32, 32), Qt::AlignLeft | Qt::AlignTop);
  return cell;
}

// Counts the times a file is opened or read (inotify).
class FileOpenWatch {
 public:
  explicit FileOpenWatch(const std::string& path) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~FileOpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return fd_ >= 0 && watch_ >= 0; }
  int Events() {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return count;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        ++count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_ = -1;
  int watch_ = -1;
};

// A disk image whose first bytes are a picture: the list shows the icon of
// its kind, drawn from nothing of the image, and neither opens nor reads
// the image to draw it.
// Names that differ in a number are listed by its value: loop devices as
// the system counts them, not "loop12" before "loop2".
TEST(DriveList, NumbersInNamesAreListedByValue) {
  std::vector<std::unique_ptr<FakeDriveSource>> drives;
  for (const char* name : {"Fake_loop12", "Fake_loop2", "Fake_loop1", "Fake_loop100", "Fake_loop3"}) {
    drives.push_back(std::make_unique<FakeDriveSource>(Engine(), name));
  }
  QStringList listed;
  for (int i = 0; i < FormMain->LBDataSources->count(); ++i) {
    const QString name = FormMain->LBDataSources->item(i)->text();
    if (name.startsWith("Fake_loop")) listed << name;
  }
  EXPECT_EQ(listed.join(' ').toStdString(),
            "Fake_loop1 Fake_loop2 Fake_loop3 Fake_loop12 Fake_loop100");
  // A rescan's refresh keeps the order.
  FormMain->RefreshDataSourceList();
  EXPECT_LT(FormMain->LBDataSources->row(Line("Fake_loop2")),
            FormMain->LBDataSources->row(Line("Fake_loop12")));
}

// The lines that the list shows whole from its top.
int WholeLinesShown(QListWidget* list) {
  list->scrollToTop();
  QCoreApplication::processEvents();
  int whole = 0;
  for (int row = 0; row < list->count(); ++row) {
    if (list->viewport()->rect().contains(list->visualItemRect(list->item(row)))) ++whole;
  }
  return whole;
}

// A taller window than the designed one shows more drives, not only more
// file types: the two lists share what it grows by, the controls between
// them move down by the drive list's part, and none lies over another.
// Back at its size, the window is as it was.
TEST(DriveList, TheListGrowsWithTheWindow) {
  std::vector<std::unique_ptr<FakeDriveSource>> drives;
  for (const char* name : {"Fake_loop12", "Fake_loop2", "Fake_loop1", "Fake_loop10", "Fake_loop3",
                           "Fake_loop11", "Fake_loop0"}) {
    drives.push_back(std::make_unique<FakeDriveSource>(Engine(), name));
    drives.back()->displayName = std::string("/dev/") + (name + 5);
  }
  TFormMain& window = *FormMain;
  const QSize designed = window.size();
  const std::vector<QWidget*> column{window.LabelDrives,     window.LBDataSources,
                                     window.SBStartScan,     window.LabelSearchFor,
                                     window.CBSearchFor,     window.LabelFileTypes,
                                     window.CLBFileTypes};
  std::vector<QRect> before;
  for (QWidget* w : column) before.push_back(w->geometry());
  const int linesBefore = WholeLinesShown(window.LBDataSources);
  window.resize(designed + QSize(0, 400));
  QCoreApplication::processEvents();
  EXPECT_EQ(window.LBDataSources->height(), before[1].height() + 200);
  EXPECT_EQ(window.CLBFileTypes->height(), before[6].height() + 200);
  EXPECT_EQ(window.LBDataSources->y(), before[1].y());
  for (std::size_t i = 2; i < column.size(); ++i) {
    EXPECT_EQ(column[i]->y(), before[i].y() + 200) << column[i]->objectName().toStdString();
  }
  for (std::size_t i = 0; i + 1 < column.size(); ++i) {
    EXPECT_LT(column[i]->geometry().bottom(), column[i + 1]->y())
        << column[i]->objectName().toStdString();
  }
  EXPECT_LT(window.CLBFileTypes->geometry().bottom(), window.LabelFileCount->y());
  // At least four more whole lines show (a line takes 32 pixels, or 48
  // where its texts need three rows), as far as the machine has drives.
  EXPECT_GE(WholeLinesShown(window.LBDataSources),
            std::min(window.LBDataSources->count(), linesBefore + 4));
  EXPECT_TRUE(window.grab().save(QString::fromStdString(ScreenPath("drive-list-tall-window.png"))));
  window.resize(designed);
  QCoreApplication::processEvents();
  for (std::size_t i = 0; i < column.size(); ++i) {
    EXPECT_EQ(column[i]->geometry(), before[i]) << column[i]->objectName().toStdString();
  }
}

TEST(DriveList, AnImageThatBeginsWithAPictureShowsTheImageKindsIconAndIsNotRead) {
  QImage picture(32, 32, QImage::Format_RGB32);
  picture.fill(QColor(255, 0, 255));
  QByteArray png;
  QBuffer buffer(&png);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(picture.save(&buffer, "PNG"));
  TestFolder folder;
  const std::string image = folder.path() + "/picture-first.img";
  {
    std::ofstream out(image, std::ios::binary);
    out.write(png.constData(), png.size());
    out << std::string(64 * 1024 - static_cast<std::size_t>(png.size()), '\0');
  }
  CDataSource* mounted = Engine()->MountFile(image.c_str());
  ASSERT_NE(mounted, nullptr);
  const std::string name = mounted->GetName();
  FakeDriveSource drive(Engine(), "Fake_card_with_image");
  drive.displayName = "/dev/sdc1 HOLIDAY";
  drive.iconName = "drive-removable-media";
  drive.blockCount = 3854336;
  QListWidget* list = FormMain->LBDataSources;
  ASSERT_NE(Line(name), nullptr);
  ASSERT_NE(Line("Fake_card_with_image"), nullptr);
  list->clearSelection();
  list->scrollToItem(Line(name));
  QCoreApplication::processEvents();

  FileOpenWatch watch(image);
  ASSERT_TRUE(watch.Ok());
  const QImage line = RenderedLine(list, list->row(Line(name)));
  const QImage screen = list->grab().toImage();
  EXPECT_EQ(watch.Events(), 0) << "the image was opened or read to draw its line";

  const QImage cell = line.copy(0, 0, 32, 32).convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(cell, KindIconCell(list, "application-x-raw-disk-image").convertToFormat(QImage::Format_ARGB32));
  int pictureColoured = 0;
  for (int y = 0; y < cell.height(); ++y) {
    for (int x = 0; x < cell.width(); ++x) {
      if (cell.pixel(x, y) == picture.pixel(0, 0)) ++pictureColoured;
    }
  }
  EXPECT_EQ(pictureColoured, 0);
  // The drive's line shows its kind's icon as well.
  const QImage driveCell = RenderedLine(list, list->row(Line("Fake_card_with_image")))
                               .copy(0, 0, 32, 32)
                               .convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(driveCell, KindIconCell(list, "drive-removable-media").convertToFormat(QImage::Format_ARGB32));
  EXPECT_NE(driveCell, cell);

  // The user's view: the list with the image and the drive.
  EXPECT_TRUE(screen.save(QString::fromStdString(ScreenPath("drives-image-and-drive.png"))));
  Engine()->UnmountFile(Engine()->FindDataSource(name.c_str()));
  EXPECT_EQ(Line(name), nullptr);
}

TEST(DriveList, AFloppyIsListedOnlyWithItsFlagAnImageAlways) {
  UserFlag noFloppies(UserConfig, "UserOptions/ListFloppy/Value", false);
  UserFlag noDisks(UserConfig, "UserOptions/ListHDD/Value", false);
  FakeDriveSource floppy(Engine(), "Fake_floppy");
  floppy.driveType = CDataSource::kFloppy;
  Engine()->DataSourceChanged(&floppy);
  FakeDriveSource image(Engine(), "Fake_image");
  image.driveType = CDataSource::kImageFile;
  Engine()->DataSourceChanged(&image);
  EXPECT_EQ(Line("Fake_floppy"), nullptr);
  EXPECT_NE(Line("Fake_image"), nullptr);
  FormMain->ActionRescan->trigger();
  FormMain->RefreshDataSourceList();
  EXPECT_EQ(Line("Fake_floppy"), nullptr);
  EXPECT_NE(Line("Fake_image"), nullptr);
  {
    UserFlag floppies(UserConfig, "UserOptions/ListFloppy/Value", true);
    FormMain->RefreshDataSourceList();
    EXPECT_NE(Line("Fake_floppy"), nullptr);
  }
  FormMain->RefreshDataSourceList();
  EXPECT_EQ(Line("Fake_floppy"), nullptr);
}

TEST(DriveList, TheSelectedSourceDecidesTheActionsAndItsRemovalDisablesAll) {
  const int kinds[] = {0, 1, 2, 3, 4, 5};
  for (int kind : kinds) {
    for (bool ready : {true, false}) {
      for (std::int64_t blocks : {0, 100}) {
        auto source = std::make_unique<FakeDriveSource>(Engine(), "Fake_table");
        source->driveType = kind;
        source->ready = ready;
        source->blockCount = blocks;
        Engine()->DataSourceChanged(source.get());
        Select("Fake_table");
        EXPECT_EQ(WindowStates(), DriveActionStatesFor(source.get()))
            << kind << ready << blocks;
        source.reset();
        EXPECT_EQ(Line("Fake_table"), nullptr);
        EXPECT_EQ(FormMain->SelectedDataSource(), nullptr);
        EXPECT_EQ(WindowStates(), DriveActionStates{}) << kind << ready << blocks;
      }
    }
  }
  FormMain->LBDataSources->clearSelection();
  FormMain->LBDataSourcesClick();
  EXPECT_EQ(WindowStates(), DriveActionStates{});
}

TEST(DiskImages, OpenSelectsTheImageCloseRemovesItAndASecondOpenIsRefused) {
  TestFolder folder;
  const std::string image = folder.path() + "/card.ZVI";
  std::ofstream(image, std::ios::binary) << std::string(64 * 512, '\0');
  answers.chosenFile = QString::fromStdString(image);
  answers.boxes.clear();
  FormMain->ActionOpenFile->trigger();
  EXPECT_TRUE(answers.boxes.empty());
  const std::string name = "ZVFileDS_" + image;
  ASSERT_NE(Line(name), nullptr);
  EXPECT_TRUE(Line(name)->isSelected());
  EXPECT_EQ(WindowStates(), (DriveActionStates{false, true, false, false, true}));
  // The open dialog as it was shown.
  EXPECT_EQ(FormMain->OD->objectName(), "OD");
  EXPECT_EQ(FormMain->OD->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(FormMain->OD->defaultSuffix(), "ZVI");
  EXPECT_EQ(FormMain->OD->nameFilters(),
            (QStringList{"Disk Images (*.ZVI *.zvi)",
                         "Raw disk images (*.img *.dd *.raw *.iso *.bin)", "All files (*)"}));

  const std::string remembered = folder.path() + "/";
  EXPECT_EQ(UserConfig->GetValueByPath("UIState/DiskImageDir")->GetString(), remembered);
  // Saved: a restart reads it back.
  LoadUserConfig();
  EXPECT_EQ(UserConfig->GetValueByPath("UIState/DiskImageDir")->GetString(), remembered);

  FormMain->ActionOpenFile->trigger();
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0], AppLanguage->GetText("Generic.WindowsError80"));

  Select(name);
  FormMain->ActionCloseFile->trigger();
  EXPECT_EQ(Line(name), nullptr);
  EXPECT_EQ(Engine()->FindDataSource(name.c_str()), nullptr);
  EXPECT_EQ(WindowStates(), DriveActionStates{});
  answers.chosenFile.reset();
}

// The open dialog as a user works it, shown for real: the raw images of
// other programs are offered beside the program's own, and a name typed
// with the completion list's help and Return opens the image and leaves no
// list of the dialog over the main window.
TEST(DiskImages, TheOpenDialogOffersRawImagesAndLeavesNoCompletionListBehind) {
  TestFolder folder;
  const QStringList raw{"disk.img", "sdb.dd", "stick.raw", "install.iso", "card.bin"};
  for (const QString& name : raw + QStringList{"card.ZVI", "notes.txt"}) {
    std::ofstream(folder.path() + "/" + name.toStdString(), std::ios::binary)
        << std::string(64 * 512, '\0');
  }
  UserConfig->GetValueByPath("UIState/DiskImageDir")->SetString(folder.path() + "/");
  const FileDialogRunner previous = SetFileDialogRunner({});
  answers.boxes.clear();
  // The steps of the user, one per tick while the dialog is up; one that
  // does not come about within the bound closes the dialog as a cancel.
  int step = 0;
  QStringList shown;
  QElapsedTimer waited;
  waited.start();
  QTimer user;
  user.setInterval(20);
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    if (waited.elapsed() > kEventWaitMilliseconds) {
      ADD_FAILURE() << "gave up waiting in the open dialog at step " << step;
      dialog->reject();
      return;
    }
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* files = dialog->findChild<QListView*>("listView");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(files, nullptr);
    // Keys go where a user's would: to the completion list while it shows.
    QWidget* keys = QApplication::activePopupWidget() != nullptr ? QApplication::activePopupWidget()
                                                                 : static_cast<QWidget*>(name);
    const int before = step;
    if (step == 0) {
      dialog->selectNameFilter(dialog->nameFilters().value(1));
      step = 1;
    } else if (step == 1 && files->model()->rowCount(files->rootIndex()) >= raw.size()) {
      for (int row = 0; row < raw.size(); ++row) {
        shown << files->model()->index(row, 0, files->rootIndex()).data().toString();
      }
      EXPECT_TRUE(dialog->grab().save(QString::fromStdString(ScreenPath("open-image-dialog.png"))));
      QTest::keyClicks(name, "dis");
      step = 2;
    } else if (step == 2 && QApplication::activePopupWidget() != nullptr) {
      QTest::keyClicks(keys, "k.img");
      step = 3;
    } else if (step == 3) {
      QTest::keyClick(keys, Qt::Key_Return);
      step = 4;
    }
    if (step != before) waited.restart();
  });
  user.start();
  FormMain->ActionOpenFile->trigger();
  user.stop();
  SetFileDialogRunner(previous);
  EXPECT_EQ(step, 4);
  shown.sort();
  QStringList expected = raw;
  expected.sort();
  EXPECT_EQ(shown.join(' ').toStdString(), expected.join(' ').toStdString());
  EXPECT_TRUE(answers.boxes.empty());
  const std::string name = "ZVFileDS_" + folder.path() + "/disk.img";
  EXPECT_NE(Line(name), nullptr);
  // Nothing of the dialog stays up, now or after the events that follow.
  QCoreApplication::processEvents();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(window->isVisible() && window->windowType() == Qt::Popup)
        << window->metaObject()->className();
  }
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  if (Line(name) != nullptr) {
    Select(name);
    FormMain->ActionCloseFile->trigger();
  }
}

TEST(DiskImages, WhatIsNoImageIsRefusedWithItsReasonAndNotListed) {
  TestFolder folder;
  const std::string fifo = folder.path() + "/pipe.ZVI";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = folder.path() + "/gone.ZVI";
  struct Case {
    std::string path;
    int code;
  };
  const Case cases[] = {{folder.path(), 87}, {fifo, 87}, {missing, 2}};
  for (const Case& c : cases) {
    answers.boxes.clear();
    answers.chosenFile = QString::fromStdString(c.path);
    const int lines = FormMain->LBDataSources->count();
    FormMain->ActionOpenFile->trigger();
    ASSERT_EQ(answers.boxes.size(), 1u) << c.path;
    EXPECT_EQ(answers.boxes[0], WindowsErrorText(*AppLanguage, c.code)) << c.path;
    EXPECT_EQ(FormMain->LBDataSources->count(), lines) << c.path;
  }
  answers.chosenFile.reset();
  // A cancelled dialog opens nothing and shows nothing.
  answers.boxes.clear();
  FormMain->ActionOpenFile->trigger();
  EXPECT_TRUE(answers.boxes.empty());
}

TEST(WindowsErrorTexts, LanguageEntryElseTheSystemsWordsElseTheNumber) {
  ASSERT_FALSE(AppLanguage->HasText("Generic.WindowsError109"));
  CLanguage language;
  language.SetText("Generic.WindowsError80", "already open");
  EXPECT_EQ(WindowsErrorText(language, 80), "already open");
  language.SetText("Generic.WindowsError5", "no access");
  EXPECT_EQ(WindowsErrorText(language, 5), "no access");
  // Broken pipe: the shipped language has no entry for it.
  EXPECT_EQ(WindowsErrorText(language, 109), std::strerror(EPIPE));
  // A code of no errno of its own: words of its own.
  EXPECT_EQ(WindowsErrorText(language, 31), "A device attached to the system is not functioning");
  EXPECT_EQ(WindowsErrorText(language, 987654), "Windows error 987654");
}

// Turns the event loop until the window has read what the pipe holds.
void DeliverDeviceEvents(int count, const char* action = "add") {
  for (int i = 0; i < count; ++i) DriveWindowEnvironment::events->Inject(action, "sdz");
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

TEST(Rescans, ThreeArrivalsWhileBusyGiveOneRescanAtTheEnd) {
  const int perRescan = LinesPerRescan();
  struct Case {
    LongOperation operation;
    bool notifications;
    bool stop;
    int rescans;
  };
  const Case cases[] = {
      {LongOperation::kScan, true, false, 1},
      {LongOperation::kBackup, true, false, 1},
      {LongOperation::kWipe, true, false, 1},
      {LongOperation::kBackup, false, false, 0},
      {LongOperation::kScan, true, true, 0},
      {LongOperation::kBackup, true, true, 0},
      {LongOperation::kWipe, true, true, 1},
  };
  for (const Case& c : cases) {
    COEMConfigValue* flag = OEMConfig->FindValueByPath("Settings/RescanOnNotification");
    flag->SetBool(c.notifications);
    FormMain->Busy = true;
    FormMain->RescanPending = false;
    const int before = DriveWindowEnvironment::enumerationLines;
    DeliverDeviceEvents(3);
    EXPECT_EQ(DriveWindowEnvironment::enumerationLines, before);
    DriveWindowEnvironment::stop = c.stop;
    FormMain->EndLongOperation(c.operation);
    DriveWindowEnvironment::stop = false;
    EXPECT_FALSE(FormMain->Busy);
    EXPECT_EQ(DriveWindowEnvironment::enumerationLines - before, c.rescans * perRescan)
        << static_cast<int>(c.operation) << c.notifications << c.stop;
    flag->SetBool(true);
    FormMain->RescanPending = false;
    if (!FormMain->isVisible()) {
      // The stop closed the window; the next cases want it as it was.
      FormMain->show();
      FormMain->Initialising = false;
    }
  }
}

TEST(Rescans, ANoticeWhileIdleRescansAtOnceAndForeignEventsAreNoNotice) {
  const int perRescan = LinesPerRescan();
  int before = DriveWindowEnvironment::enumerationLines;
  DeliverDeviceEvents(1, "change");
  EXPECT_EQ(DriveWindowEnvironment::enumerationLines - before, perRescan);
  before = DriveWindowEnvironment::enumerationLines;
  DeliverDeviceEvents(1, "bind");
  EXPECT_EQ(DriveWindowEnvironment::enumerationLines, before);
}

TEST(Rescans, ATimerTickWhileBusyRescansNothingUntilTheEnd) {
  const int perRescan = LinesPerRescan();
  FormMain->Busy = true;
  const int before = DriveWindowEnvironment::enumerationLines;
  FormMain->TimerTimer();
  FormMain->TimerTimer();
  EXPECT_EQ(DriveWindowEnvironment::enumerationLines, before);
  FormMain->EndLongOperation(LongOperation::kWipe);
  EXPECT_EQ(DriveWindowEnvironment::enumerationLines - before, perRescan);
  FormMain->TimerTimer();
  EXPECT_EQ(DriveWindowEnvironment::enumerationLines - before, 2 * perRescan);
}

// The rescan timer's own tick reaches the rescan; while busy the tick is
// owed and paid once at the end of the operation.
TEST(Rescans, TheTimersOwnTickRescansAndWhileBusyIsOwedUntilTheEnd) {
  const int perRescan = LinesPerRescan();
  QTimer* timer = FormMain->Timer;
  ASSERT_NE(timer, nullptr);
  int before = DriveWindowEnvironment::enumerationLines;
  timer->start(1);
  EXPECT_TRUE(WaitUntil("a rescan by the timer",
                        [&] { return DriveWindowEnvironment::enumerationLines > before; }));
  timer->stop();
  EXPECT_EQ((DriveWindowEnvironment::enumerationLines - before) % perRescan, 0);

  FormMain->Busy = true;
  FormMain->RescanPending = false;
  before = DriveWindowEnvironment::enumerationLines;
  timer->start(1);
  EXPECT_TRUE(WaitUntil("the timer's rescan owed", [] { return FormMain->RescanPending; }));
  timer->stop();
  EXPECT_EQ(DriveWindowEnvironment::enumerationLines, before);
  FormMain->EndLongOperation(LongOperation::kBackup);
  EXPECT_EQ(DriveWindowEnvironment::enumerationLines - before, perRescan);
  EXPECT_FALSE(FormMain->RescanPending);
}

// While a backup or wipe runs, events of the list (a source added, changed
// or removed, the drive in use changed) offer no drive action; at the end
// the selected source decides them again. Nothing else that would change
// the drive list or end the program is enabled while the run works, as
// during a scan; the dialog's Cancel is, until the run has ended: at the end
// message, with the gauge full, it is disabled.
TEST(DriveActions, SourceEventsDuringABackupOrWipeOfferNoDriveAction) {
  const auto enabledOfTheWindow = [] {
    std::string marks;
    for (QAction* action :
         {FormMain->ActionOptions, FormMain->ActionRescan, FormMain->ActionOpenFile,
          FormMain->ActionExit, FormMain->ActionCancelScan}) {
      marks += action->isEnabled() ? 'x' : '.';
    }
    marks += FormMain->LBDataSources->isEnabled() ? 'x' : '.';
    return marks;
  };
  for (const bool wipe : {false, true}) {
    SCOPED_TRACE(wipe ? "wipe" : "backup");
    TestFolder folder;
    zvtest::MemoryDataSource drive(Engine(), "Fake_in_use", 512, 4096);
    drive.driveType = CDataSource::kRemovable;
    drive.writable = true;
    auto other = std::make_unique<FakeDriveSource>(Engine(), "Fake_other_ready");
    TProgressForm* dialog = wipe ? static_cast<TProgressForm*>(FormWipe) : FormBackup;
    int checks = 0;
    std::vector<std::string> whileWorking;
    std::vector<bool> cancelWhileWorking;
    std::vector<std::string> atTheEnd;
    answers.duringBox = [&] {
      if (!dialog->RunActive() || dialog->GaugeProgress->value() < 100) return;  // the question
      atTheEnd.push_back(enabledOfTheWindow() + (dialog->BtnCancel->isEnabled() ? " x" : " ."));
      EXPECT_TRUE(dialog->grab().save(
          QString::fromStdString(ScreenPath(wipe ? "wipe-ended.png" : "backup-ended.png"))));
    };
    drive.onTransfer = [&] {
      if (!FormMain->Busy) return;
      ++checks;
      whileWorking.push_back(enabledOfTheWindow());
      cancelWhileWorking.push_back(dialog->BtnCancel->isEnabled());
      if (checks == 1) {
        Engine()->DataSourceChanged(&drive);
        EXPECT_EQ(WindowStates(), DriveActionStates{});
        FakeDriveSource added(Engine(), "Fake_arrived");
        EXPECT_EQ(WindowStates(), DriveActionStates{});
        Engine()->DataSourceChanged(other.get());
        EXPECT_EQ(WindowStates(), DriveActionStates{});
        FormMain->LBDataSourcesClick();
        EXPECT_EQ(WindowStates(), DriveActionStates{});
      } else if (checks == 2) {
        other.reset();
        EXPECT_EQ(WindowStates(), DriveActionStates{});
      }
    };
    Engine()->DataSourceChanged(&drive);
    Select("Fake_in_use");
    const DriveActionStates idle = WindowStates();
    ASSERT_TRUE(idle.backup && idle.wipe);
    answers.chosenFile = QString::fromStdString(folder.path() + "/in-use.ZVI");
    answers.boxes.clear();
    const int backups = FormBackup->RunsStarted();
    const int wipes = FormWipe->RunsStarted();
    if (wipe) {
      FormMain->ActionWipe->trigger();
    } else {
      FormMain->ActionBackup->trigger();
    }
    answers.chosenFile.reset();
    answers.duringBox = nullptr;
    EXPECT_GE(checks, 2);
    EXPECT_EQ(FormBackup->RunsStarted() - backups, wipe ? 0 : 1);
    EXPECT_EQ(FormWipe->RunsStarted() - wipes, wipe ? 1 : 0);
    EXPECT_FALSE(FormMain->Busy);
    EXPECT_EQ(WindowStates(), idle);
    // Options, Rescan, Open File, Exit, Cancel Scan, the drive list.
    for (const std::string& marks : whileWorking) EXPECT_EQ(marks, "......");
    for (const bool cancel : cancelWhileWorking) EXPECT_TRUE(cancel);
    EXPECT_EQ(atTheEnd, std::vector<std::string>{"...... ."});
    EXPECT_EQ(enabledOfTheWindow(), "xxxx.x");
  }
}

TEST(Rescans, ABackupOfASmallDriveOwesTheArrivalsDuringItUntilItEnds) {
  const int perRescan = LinesPerRescan();
  TestFolder folder;
  zvtest::MemoryDataSource drive(Engine(), "Fake_small_drive", 512, 64);
  drive.driveType = CDataSource::kRemovable;
  int before = 0;
  bool busySeen = false;
  drive.onTransfer = [&] {
    if (!FormMain->Busy || busySeen) return;
    busySeen = true;
    DeliverDeviceEvents(3);
    EXPECT_EQ(DriveWindowEnvironment::enumerationLines, before);
  };
  Engine()->DataSourceChanged(&drive);
  Select("Fake_small_drive");
  ASSERT_TRUE(FormMain->ActionBackup->isEnabled());
  answers.chosenFile = QString::fromStdString(folder.path() + "/small.ZVI");
  before = DriveWindowEnvironment::enumerationLines;
  FormMain->ActionBackup->trigger();
  answers.chosenFile.reset();
  EXPECT_TRUE(busySeen);
  EXPECT_FALSE(FormMain->Busy);
  EXPECT_EQ(DriveWindowEnvironment::enumerationLines - before, perRescan);
  EXPECT_EQ(fs::file_size(folder.path() + "/small.ZVI"), 64u * 512u);
  EXPECT_EQ(UserConfig->GetValueByPath("UIState/DiskImageDir")->GetString(), folder.path() + "/");
}

TEST(Rescans, ANoticeDuringAWipeRescansOnceAfterTheWipeDialogCloses) {
  const int perRescan = LinesPerRescan();
  zvtest::MemoryDataSource drive(Engine(), "Fake_wipe_me", 512, 32);
  drive.driveType = CDataSource::kRemovable;
  drive.writable = true;
  drive.Put(0, std::string(512 * 32, 'x'));
  int before = 0;
  bool busySeen = false;
  drive.onTransfer = [&] {
    if (!FormMain->Busy || busySeen) return;
    busySeen = true;
    DeliverDeviceEvents(1, "remove");
    EXPECT_EQ(DriveWindowEnvironment::enumerationLines, before);
  };
  Engine()->DataSourceChanged(&drive);
  Select("Fake_wipe_me");
  ASSERT_TRUE(FormMain->ActionWipe->isEnabled());
  before = DriveWindowEnvironment::enumerationLines;
  FormMain->ActionWipe->trigger();
  EXPECT_TRUE(busySeen);
  EXPECT_FALSE(FormMain->Busy);
  EXPECT_EQ(DriveWindowEnvironment::enumerationLines - before, perRescan);
  EXPECT_EQ(drive.Slice(0, 512 * 32), std::string(512 * 32, '\0'));
}

TEST(Backup, ASourceThatGoesWhileTheSaveDialogIsOpenIsNotBackedUp) {
  TestFolder folder;
  auto drive = std::make_unique<zvtest::MemoryDataSource>(Engine(), "Fake_pulled_out", 512, 8);
  drive->driveType = CDataSource::kRemovable;
  Engine()->DataSourceChanged(drive.get());
  Select("Fake_pulled_out");
  ASSERT_TRUE(FormMain->ActionBackup->isEnabled());
  const int runs = FormBackup->RunsStarted();
  answers.chosenFile = QString::fromStdString(folder.path() + "/pulled.ZVI");
  answers.duringFileDialog = [&] { drive.reset(); };
  FormMain->ActionBackup->trigger();
  answers.duringFileDialog = nullptr;
  answers.chosenFile.reset();
  EXPECT_EQ(FormBackup->RunsStarted(), runs);
  EXPECT_FALSE(FormMain->Busy);
  EXPECT_FALSE(fs::exists(folder.path() + "/pulled.ZVI"));
  EXPECT_EQ(WindowStates(), DriveActionStates{});
}

// The path of some block device of this system (only looked at, never
// opened), or empty.
std::string AnyBlockDevice() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev", ec)) {
    struct stat status {};
    if (::stat(entry.path().c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
      return entry.path().string();
    }
  }
  return {};
}

class PathChange {
 public:
  explicit PathChange(const std::string& path) {
    if (const char* old = std::getenv("PATH")) saved_ = old;
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathChange() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

TEST(Format, TheDiskToolGetsTheBlockDeviceAsOneArgumentOrTheBoxShows) {
  const std::string device = AnyBlockDevice();
  if (device.empty()) GTEST_SKIP() << "no block device in /dev to hand to the format tool";
  TestFolder tools;
  const std::string record = tools.path() + "/arguments";
  const std::string script = tools.path() + "/gnome-disks";
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                        << record << ".part && /bin/mv " << record << ".part " << record << "\n";
  ::chmod(script.c_str(), 0755);

  FakeDriveSource drive(Engine(), "Fake_format_me");
  drive.path = device;
  Engine()->DataSourceChanged(&drive);
  Select("Fake_format_me");
  ASSERT_TRUE(FormMain->ActionFormat->isEnabled());
  answers.boxes.clear();
  {
    PathChange path(tools.path());
    FormMain->ActionFormat->trigger();
  }
  EXPECT_TRUE(WaitUntil("the arguments the disk tool wrote", [&] { return fs::exists(record); }));
  EXPECT_EQ(ReadAll(record), "--block-device\n" + device + "\n--format-device\n");
  EXPECT_TRUE(answers.boxes.empty());
  EXPECT_FALSE(FormMain->Busy);

  // Not a block device: nothing at all.
  fs::remove(record);
  drive.path = script;
  {
    PathChange path(tools.path());
    FormMain->ActionFormat->trigger();
  }
  EXPECT_TRUE(answers.boxes.empty());

  // No tool installed: the box says so.
  drive.path = device;
  TestFolder empty;
  {
    PathChange path(empty.path());
    FormMain->ActionFormat->trigger();
  }
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0], AppLanguage->GetText("MainForm.MessageNoFormatTool"));
  EXPECT_FALSE(fs::exists(record));
}

// The longest pause between the ticks of a timer of the window's thread,
// which ticks every 50 ms while the window answers events.
class PauseWatch {
 public:
  PauseWatch() {
    QObject::connect(&ticker_, &QTimer::timeout, [this] { Tick(); });
    ticker_.start(50);
    clock_.start();
  }
  qint64 Longest() {
    Tick();
    return longest_;
  }

 private:
  void Tick() {
    const qint64 now = clock_.elapsed();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  QTimer ticker_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

// A drive whose device holds every probe (a failing disk whose reads take
// seconds, or never end): its enumeration and the events around it leave the
// window answering within about a second, the drive is listed as not
// answering meanwhile, and its line shows the medium once the probe answers.
TEST(SlowDrives, ADeviceThatHoldsItsProbeKeepsNoEventWaitingAndItsLineFollowsTheAnswer) {
  zvtest::FakeSystemRoot root;
  // The device holds a probe for half a minute unless released: a window
  // that waited for it would pause that long.
  constexpr int kHeldMilliseconds = 30000;
  // The probe's transfers may outlive the test when it fails (kept where a
  // leak check sees them).
  static auto* gate = new zvtest::DeviceGate(std::chrono::milliseconds(kHeldMilliseconds));
  static auto* io = new zvtest::ScriptedBlockIo();
  io->beforeOpen = [](const std::string&) { gate->Pass(); };
  root.AddDisk({.name = "zvslow", .major = 259, .minor = 77, .diskseq = 9, .sizeBytes = 1474560,
                .removable = true});
  root.WriteImage("zvslow", 0, zvtest::FakeSystemRoot::FatFloppyImage("SLOW"));
  // The library's module on the fake root, with the shipped wait.
  CNTDriveLetterDataSourceModule module(root.System(io));
  const std::string name = "NTDriveLetter_zvslow";

  PauseWatch pauses;
  bool enumerated = false;
  QTimer::singleShot(0, [&] {
    module.EnumerateSources(Engine(), 0);
    enumerated = true;
  });
  ASSERT_TRUE(WaitUntil("the end of the enumeration", [&] { return enumerated; }));
  // Events keep coming: the list is drawn, a rescan of the window runs.
  ASSERT_NE(Line(name), nullptr);
  CDataSource* slow = Engine()->FindDataSource(name.c_str());
  ASSERT_NE(slow, nullptr);
  EXPECT_EQ(DriveStatusText(slow, *AppLanguage),
            "[ " + AppLanguage->GetText("Generic.NotAnswering") + " ]");
  Select(name);
  EXPECT_EQ(WindowStates(), DriveActionStates{});
  ExpectEveryLineDrawnWhole(FormMain->LBDataSources);
  QElapsedTimer spin;
  spin.start();
  // The window turns its events for a while, the device still holding.
  SpinUntil([&] { return spin.elapsed() > 1500; }, 60000);
  EXPECT_TRUE(gate->Holding()) << "the device was released before the test let it go";
  EXPECT_EQ(gate->Arrivals(), 1) << "the poll started a probe of its own";
  EXPECT_LT(pauses.Longest(), kHeldMilliseconds / 3)
      << "the window stopped answering while the device held the probe";
  EXPECT_TRUE(FormMain->TimerProbe->isActive());

  // The device answers: the line shows the medium, the poll stops.
  gate->Release();
  const std::string medium = "[ " + AppLanguage->FormatSize(1474560) + " ]";
  EXPECT_TRUE(WaitUntil("the line to show the medium after the probe answered",
                        [&] { return DriveStatusText(slow, *AppLanguage) == medium; }))
      << DriveStatusText(slow, *AppLanguage);
  EXPECT_TRUE(WaitUntil("the end of the poll", [] { return !FormMain->TimerProbe->isActive(); }));
  EXPECT_EQ(WindowStates(), DriveActionStatesFor(slow));
  delete slow;
  EXPECT_EQ(Line(name), nullptr);
}

// A card's whole disk with an MBR that lists a FAT32 and a FAT16 partition,
// a GPT disk, and an empty disk, through the drive library on a fake root:
// the whole disks with a table say how many partitions it lists, the empty
// one is unformatted, and the partitions show their sizes.
TEST(DriveList, AWholeDiskWithPartitionsSaysSoAndTheScreenshotIsSaved) {
  zvtest::FakeSystemRoot root;
  constexpr std::int64_t kSectors = 524288;  // 256 MiB
  root.AddDisk({.name = "zvcard", .major = 259, .minor = 80, .diskseq = 21,
                .sizeBytes = kSectors * 512, .removable = true});
  root.WriteImage("zvcard", 0, zvtest::MbrDisk({{2048, 262144, 0x0C}, {264192, 260096, 0x06}}));
  root.AddPartition("zvcard", {.name = "zvcard1", .major = 259, .minor = 81, .sizeBytes = 262144 * 512}, 1, 2048);
  root.AddPartition("zvcard", {.name = "zvcard2", .major = 259, .minor = 82, .sizeBytes = 260096 * 512}, 2, 264192);
  root.WriteImage("zvcard1", 0, zvtest::FakeSystemRoot::FatFloppyImage("PHOTOS"));
  root.WriteImage("zvcard2", 0, zvtest::FakeSystemRoot::FatFloppyImage("MUSIC"));
  root.AddDisk({.name = "zvgpt", .major = 259, .minor = 90, .diskseq = 22,
                .sizeBytes = kSectors * 512});
  root.WriteImage("zvgpt", 0, zvtest::GptDisk(kSectors, {{2048, 520192}}));
  root.AddDisk({.name = "zvnew", .major = 259, .minor = 100, .diskseq = 23,
                .sizeBytes = kSectors * 512});
  root.WriteImage("zvnew", 0, std::vector<std::uint8_t>(4096, 0));
  CNTDriveLetterDataSourceModule module(root.System());
  bool enumerated = false;
  QTimer::singleShot(0, [&] {
    module.EnumerateSources(Engine(), 0);
    enumerated = true;
  });
  ASSERT_TRUE(WaitUntil("the end of the enumeration", [&] { return enumerated; }));
  const std::string size = AppLanguage->FormatSize(kSectors * 512);
  const struct {
    const char* name;
    std::string state;
  } lines[] = {
      {"NTDriveLetter_zvcard", "[ " + size + " (2 partitions) ]"},
      {"NTDriveLetter_zvcard1", "[ " + AppLanguage->FormatSize(262144 * 512) + " ]"},
      {"NTDriveLetter_zvcard2", "[ " + AppLanguage->FormatSize(260096 * 512) + " ]"},
      {"NTDriveLetter_zvgpt", "[ " + size + " (1 partition) ]"},
      {"NTDriveLetter_zvnew", "[ " + size + " (unformatted) ]"},
  };
  std::vector<CDataSource*> sources;
  for (const auto& line : lines) {
    CDataSource* source = Engine()->FindDataSource(line.name);
    ASSERT_NE(source, nullptr) << line.name;
    ASSERT_NE(Line(line.name), nullptr) << line.name;
    sources.push_back(source);
    EXPECT_EQ(DriveStatusText(source, *AppLanguage), line.state) << line.name;
  }
  QListWidget* list = FormMain->LBDataSources;
  const int height = list->height();
  int linesHeight = 2 * list->frameWidth();
  for (int i = 0; i < list->count(); ++i) linesHeight += list->sizeHintForRow(i);
  list->resize(list->width(), std::max(260, linesHeight));
  list->scrollToItem(Line("NTDriveLetter_zvcard"), QAbstractItemView::PositionAtTop);
  QCoreApplication::processEvents();
  ExpectEveryLineDrawnWhole(list);
  EXPECT_TRUE(list->grab().save(QString::fromStdString(ScreenPath("drives-partitioned.png"))));
  for (CDataSource* source : sources) delete source;
  EXPECT_EQ(Line("NTDriveLetter_zvcard"), nullptr);
  list->resize(list->width(), height);
}

TEST(RealDrives, ALoopDeviceAppearsAfterAnArrival) {
  TestFolder folder;
  const std::string image = folder.path() + "/loop.img";
  std::ofstream(image, std::ios::binary) << std::string(1 << 20, '\0');
  zvtest::LoopDevice loop(image);
  if (!loop.Ok()) GTEST_SKIP() << "no loop device: " << loop.Error();
  // Where no monitor runs (as here, with the pipe), the arrival is injected.
  DeliverDeviceEvents(1, "add");
  EXPECT_TRUE(WaitUntil("the loop device's line",
                        [&] { return Line("NTDriveLetter_" + loop.Name()) != nullptr; }));
}

}  // namespace
