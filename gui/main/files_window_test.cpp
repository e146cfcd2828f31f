// The recovered-file list's view modes and the preview pane in the main
// window, offscreen, with the branding and language files of the build.

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui/app/program_data_copy.h"
#include "gui/app/spin_until.h"
#include "gui/config/message_box_runner.h"
#include "gui/config/oem_config.h"
#include "gui/config/qt_test_app.h"
#include "gui/config/test_folder.h"
#include "gui/config/util.h"
#include "gui/app/url_opener.h"
#include "gui/files/file_list_views.h"
#include "gui/main/form_main.h"
#include "gui/main/window_test_setup.h"
#include "gui/preview/preview_pane.h"
#include "gui/recovered/file_info.h"
#include "plugin/zorvanta.h"
#include "tests/support/scripted_previewer.h"

namespace {

namespace fs = std::filesystem;

class FilesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(LoadProgramForWindowTest(data.path(), config.path()));
    SetMessageBoxRunner([](QMessageBox&) { return QMessageBox::Ok; });
    TFormMain::SetPluginFolderForTests(ProgramFolderOfBuild());
    new TFormMain();
    FormMain->resize(900, 640);
    FormMain->show();
    ASSERT_TRUE(SpinUntil([] { return !FormMain->Initialising; }));
  }
  void TearDown() override {
    if (FormMain != nullptr) FormMain->Engine->SetEventHandler(nullptr);
  }

  static inline TestFolder data, config;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FilesEnvironment);

QPixmap Square(QSize size, QColor colour) {
  QPixmap pixmap(size);
  pixmap.fill(colour);
  return pixmap;
}

// Rows with the three images in the model's roles, as the saving lists them.
void AddRows(int count) {
  for (int i = 0; i < count; ++i) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString("IMG%1.jpg").arg(i + 1, 4, 10, QChar('0')));
    item->setText(1, QString::number(1000 * (i + 1)));
    item->setIcon(0, QIcon(Square(kSmallIconSize, Qt::darkGreen)));
    item->setData(0, kLargeIconRole, Square(kLargeIconSize, Qt::darkBlue));
    item->setData(0, kThumbnailRole, Square(kThumbnailSize, QColor(220, 20, 30)));
    FormMain->LVFiles->addTopLevelItem(item);
  }
}

std::string Marks() {
  FormMain->LVFilesPopupPopup();
  std::string marks;
  for (QAction* action : FormMain->ViewModeActions) marks += action->isChecked() ? 'x' : '.';
  return marks;
}

TEST(FileListViewModes, ThePopUpSwitchesModesOverOneModelWithItsCheckMarks) {
  FormMain->LVFiles->clear();
  AddRows(7);
  TFileListViews* views = FormMain->FileListViews;
  EXPECT_EQ(FormMain->ViewMode, 4);
  EXPECT_EQ(Marks(), "....x");
  EXPECT_EQ(views->Current(), FormMain->LVFiles);
  EXPECT_TRUE(FormMain->LVFiles->grab().save(QString::fromStdString(ScreenPath("files-details.png"))));

  const struct {
    int mode;
    const char* marks;
    const char* screen;
    int role;
    QSize size;
  } modes[] = {
      {0, "x....", "files-thumbnails.png", kThumbnailRole, kThumbnailSize},
      {1, ".x...", "files-tile.png", Qt::DecorationRole, kSmallIconSize},
      {2, "..x..", "files-icons.png", kLargeIconRole, kLargeIconSize},
      {3, "...x.", "files-list.png", Qt::DecorationRole, kSmallIconSize},
  };
  QListView* items = views->ItemsView();
  for (const auto& m : modes) {
    SCOPED_TRACE(m.screen);
    FormMain->ViewModeActions[m.mode]->trigger();
    EXPECT_EQ(FormMain->ViewMode, m.mode);
    EXPECT_EQ(Marks(), m.marks);
    ASSERT_EQ(views->Current(), items);
    EXPECT_TRUE(items->isVisible());
    EXPECT_EQ(items->geometry(), FormMain->LVFiles->rect());
    EXPECT_EQ(items->model(), FormMain->LVFiles->model());
    EXPECT_EQ(views->ImageRole(), m.role);
    EXPECT_EQ(items->iconSize(), m.size);
    QCoreApplication::processEvents();
    EXPECT_TRUE(FormMain->LVFiles->grab().save(QString::fromStdString(ScreenPath(m.screen))));
  }
  // The thumbnails view draws each item's thumbnail: its colour is on screen.
  FormMain->SetViewMode(0);
  QCoreApplication::processEvents();
  const QImage shown = items->viewport()->grab().toImage();
  const QRect first = items->visualRect(items->model()->index(0, 0));
  bool red = false;
  for (int y = first.top(); y <= first.bottom() && !red; ++y) {
    for (int x = first.left(); x <= first.right() && !red; ++x) {
      red = shown.pixelColor(x, y) == QColor(220, 20, 30);
    }
  }
  EXPECT_TRUE(red);

  // The current mode again changes nothing; thumbnails then icons swaps the
  // large images back; tiles keep the large list that was set.
  FormMain->SetViewMode(0);
  EXPECT_EQ(views->ImageRole(), kThumbnailRole);
  FormMain->SetViewMode(2);
  EXPECT_EQ(views->ImageRole(), kLargeIconRole);
  EXPECT_EQ(FormMain->ViewModes.LargeImages(), LargeImageList::kLargeFileIcons);

  // One selection for every mode.
  FormMain->LVFiles->setCurrentItem(FormMain->LVFiles->topLevelItem(3));
  EXPECT_EQ(items->currentIndex().row(), 3);
  FormMain->SetViewMode(4);
  EXPECT_EQ(views->Current(), FormMain->LVFiles);
  EXPECT_FALSE(items->isVisible());
  EXPECT_EQ(FormMain->LVFiles->currentItem(), FormMain->LVFiles->topLevelItem(3));
  FormMain->LVFiles->clear();
}

TEST(FileListViewModes, WithoutThumbnailSupportTheEntryIsHiddenYetModeZeroWorks) {
  COEMConfigValue* support = OEMConfig->FindValueByPath("Settings/SupportThumbnails");
  ASSERT_NE(support, nullptr);
  support->SetBool(false);
  FormMain->ApplyLanguage();
  EXPECT_FALSE(FormMain->ViewModeActions[0]->isVisible());
  FormMain->SetViewMode(0);
  EXPECT_EQ(FormMain->FileListViews->ImageRole(), kThumbnailRole);
  FormMain->SetViewMode(4);
  support->SetBool(true);
  FormMain->ApplyLanguage();
  EXPECT_TRUE(FormMain->ViewModeActions[0]->isVisible());
}

// Rows with records for files that the test writes, as the saving lists them.
struct SavedFiles {
  std::vector<std::unique_ptr<CFileInfo>> records;

  QTreeWidgetItem* Add(const std::string& path, const std::string& type) {
    auto record = std::make_unique<CFileInfo>();
    record->Path = path;
    record->MimeType = type;
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(fs::path(path).filename().string()));
    item->setData(0, kRecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(record.get())));
    FormMain->LVFiles->addTopLevelItem(item);
    records.push_back(std::move(record));
    return item;
  }
  ~SavedFiles() {
    FormMain->ShowPreview(nullptr);
    FormMain->LVFiles->clear();
  }
};

std::string WriteJpeg(const std::string& folder, const std::string& name, QSize size) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(QColor(220, 20, 30));
  QPainter painter(&picture);
  painter.setBrush(QColor(250, 200, 40));
  painter.drawEllipse(QRect(QPoint(0, 0), size).adjusted(size.width() / 8, size.height() / 8,
                                                          -size.width() / 8, -size.height() / 8));
  painter.end();
  const std::string path = folder + "/" + name;
  EXPECT_TRUE(picture.save(QString::fromStdString(path), "JPEG"));
  return path;
}

void Select(QTreeWidgetItem* item) {
  FormMain->LVFiles->clearSelection();
  FormMain->LVFiles->setCurrentItem(item);
}

TEST(PreviewPane, APictureIsFittedAndAResizeReadsNothingAgain) {
  TestFolder folder;
  SavedFiles files;
  QTreeWidgetItem* big = files.Add(WriteJpeg(folder.path(), "IMG0001.jpg", {1600, 1200}), "image/jpeg");
  QTreeWidgetItem* small = files.Add(WriteJpeg(folder.path(), "IMG0002.jpg", {40, 30}), "image/jpeg");
  QTreeWidgetItem* gone = files.Add(WriteJpeg(folder.path(), "IMG0003.jpg", {64, 48}), "image/jpeg");
  QLabel* image = FormMain->ImagePreview;
  const int made = FormMain->PreviewPane->PreviewsMade();

  Select(big);
  ASSERT_TRUE(image->isVisible());
  const QSize client = image->contentsRect().size();
  const QSize shown = image->pixmap().size();
  EXPECT_TRUE(shown.width() == client.width() || shown.height() == client.height())
      << shown.width() << " x " << shown.height() << " in " << client.width() << " x "
      << client.height();
  EXPECT_LE(shown.width(), client.width());
  EXPECT_LE(shown.height(), client.height());
  EXPECT_EQ(FormMain->PreviewPane->PreviewsMade(), made + 1);
  EXPECT_TRUE(FormMain->grab().save(QString::fromStdString(ScreenPath("preview-image.png"))));

  // Resizes fit the kept picture again without reading or decoding.
  const QSize window = FormMain->size();
  FormMain->resize(window + QSize(200, 160));
  QCoreApplication::processEvents();
  EXPECT_GT(image->pixmap().height(), shown.height());
  FormMain->resize(window);
  QCoreApplication::processEvents();
  EXPECT_EQ(image->pixmap().size(), shown);
  Select(big);
  EXPECT_EQ(FormMain->PreviewPane->PreviewsMade(), made + 1);

  // A smaller picture keeps its size, centred by the control.
  Select(small);
  EXPECT_EQ(image->pixmap().size(), QSize(40, 30));
  EXPECT_EQ(image->alignment(), Qt::AlignCenter);

  // A file deleted after saving: the corrupted-file picture.
  fs::remove(FormMain->RecordOfRow(gone)->Path);
  Select(gone);
  EXPECT_TRUE(image->isVisible());
  EXPECT_EQ(image->pixmap().size(), FormMain->CorruptedFilePicture.size());

  // While a file is being saved the preview waits for the end of the saving.
  FormMain->SavingFile = true;
  Select(small);
  FormMain->SavingFile = false;
  EXPECT_EQ(FormMain->PendingPreview, FormMain->RecordOfRow(small));
  FormMain->PendingPreview = nullptr;
}

TEST(PreviewPane, ATextShowsInTheMemoInTheWindowsFont) {
  TestFolder folder;
  SavedFiles files;
  const std::string path = folder.path() + "/TXT0001.txt";
  std::ofstream(path, std::ios::binary) << "first line\r\nsecond line\n" << std::string(6000, 'x');
  Select(files.Add(path, "text/plain"));
  QPlainTextEdit* memo = FormMain->MemoPreview;
  ASSERT_TRUE(memo->isVisible());
  EXPECT_FALSE(FormMain->ImagePreview->isVisible());
  EXPECT_TRUE(memo->toPlainText().startsWith("first line\nsecond line\nxxx"));
  // 4095 characters, one of them the CR that joined its LF.
  EXPECT_EQ(memo->toPlainText().size(), 4094);
  EXPECT_EQ(memo->font(), FormMain->font());
  EXPECT_TRUE(FormMain->grab().save(QString::fromStdString(ScreenPath("preview-text.png"))));

  // A type that no previewer serves: the preview-unavailable picture.
  Select(files.Add(path, "application/x-nothing-previews"));
  EXPECT_TRUE(FormMain->ImagePreview->isVisible());
  EXPECT_FALSE(memo->isVisible());
  EXPECT_EQ(FormMain->ImagePreview->pixmap().size(), FormMain->PreviewUnavailablePicture.size());
}

TEST(RecoveredFileList, ADoubleClickOpensTheFileUnlessAFileIsBeingSaved) {
  TestFolder folder;
  SavedFiles files;
  const std::string path = folder.path() + "/TXT0001.txt";
  std::ofstream(path) << "to open\n";
  Select(files.Add(path, "text/plain"));
  std::vector<QUrl> opened;
  bool answer = true;
  const UrlOpener previous = SetUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return answer;
  });
  FormMain->LVFilesDblClick();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(path)));

  FormMain->SavingFile = true;
  FormMain->LVFilesDblClick();
  FormMain->SavingFile = false;
  EXPECT_EQ(opened.size(), 1u);

  // No program for the type: nothing shown, one level-3 line in the log.
  std::vector<std::string> lines;
  const auto savedLog = FormMain->EventSink.OnLog;
  FormMain->EventSink.OnLog.Bind([&](const char* category, int level, const char* line) {
    lines.push_back(std::string(category) + " " + std::to_string(level) + " " + line);
  });
  answer = false;
  FormMain->LVFilesDblClick();
  FormMain->EventSink.OnLog = savedLog;
  SetUrlOpener(previous);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "GUI.Main 3 Couldn't open recovered file " + path);
}

// The previewer of a type: the first by name in the engine's order; letter
// case and blanks never match. Shown through the preview of a text file.
TEST(PreviewPane, TheFirstPreviewerByNameServesAType) {
  zvtest::ScriptedPreviewer later("PV_TEST_B", CPreviewHandler::kText, "text/x-test;text/x-other");
  zvtest::ScriptedPreviewer first("PV_TEST_A", CPreviewHandler::kText, "text/x-test");
  zvtest::ScriptedPreviewer spaced("PV_TEST_C", CPreviewHandler::kText, " text/x-blank;TEXT/X-CASE");
  CZorvanta* engine = FormMain->Engine;
  for (CPreviewHandler* p : {static_cast<CPreviewHandler*>(&later),
                             static_cast<CPreviewHandler*>(&first),
                             static_cast<CPreviewHandler*>(&spaced)}) {
    engine->RegisterPreviewHandler(p);
  }
  TestFolder folder;
  const std::string path = folder.path() + "/TXT0001.txt";
  std::ofstream(path) << "words\n";
  {
    SavedFiles files;
    const struct {
      const char* type;
      zvtest::ScriptedPreviewer* served;  // null: the preview-unavailable picture
    } cases[] = {
        {"text/x-test", &first},   {"text/x-other", &later}, {"text/x-blank", nullptr},
        {"text/x-case", nullptr},  {"TEXT/X-TEST", nullptr},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.type);
      const int before[3] = {first.textCalls, later.textCalls, spaced.textCalls};
      Select(files.Add(path, c.type));
      EXPECT_EQ(FormMain->MemoPreview->isVisible(), c.served != nullptr);
      EXPECT_EQ(first.textCalls - before[0], c.served == &first ? 1 : 0);
      EXPECT_EQ(later.textCalls - before[1], c.served == &later ? 1 : 0);
      EXPECT_EQ(spaced.textCalls, before[2]);
    }
  }
  for (CPreviewHandler* p : {static_cast<CPreviewHandler*>(&later),
                             static_cast<CPreviewHandler*>(&first),
                             static_cast<CPreviewHandler*>(&spaced)}) {
    engine->UnregisterPreviewHandler(p);
  }
}

}  // namespace
