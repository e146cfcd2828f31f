// The recovered-file list's view modes and the preview pane in the main
// window, offscreen, with the branding and language files of the build.

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QCloseEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gui/app/program_data_copy.h"
#include "gui/app/wait_until.h"
#include "gui/app/url_opener.h"
#include "gui/config/message_box_runner.h"
#include "gui/config/oem_config.h"
#include "gui/config/qt_test_app.h"
#include "gui/config/test_folder.h"
#include "gui/config/util.h"
#include "gui/files/file_list_views.h"
#include "gui/main/form_main.h"
#include "gui/main/window_test_setup.h"
#include "gui/preview/preview_pane.h"
#include "gui/recovered/file_info.h"
#include "gui/recovered/recovered_files.h"
#include "plugin/content_handler.h"
#include "plugin/zorvanta.h"
#include "tests/support/fake_plugins.h"
#include "tests/support/memory_stream.h"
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
    ASSERT_TRUE(WaitUntil("the end of the start-up", [] { return !FormMain->Initialising; }));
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

// Each name has the room it needs in its item, beside a small image or
// under a large one, with the style's margins: none is shortened.
void ExpectNamesWhole(const QListView* items) {
  const int image = items->iconSize().width();
  const int margin = items->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, items) + 1;
  const int around = image < kLargeIconSize.width() ? image + 4 * margin : 2 * margin;
  for (int row = 0; row < items->model()->rowCount(); ++row) {
    const QModelIndex index = items->model()->index(row, 0);
    const int text = items->fontMetrics().horizontalAdvance(index.data().toString());
    EXPECT_GE(items->visualRect(index).width(), text + around) << row;
  }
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
    ExpectNamesWhole(items);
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

  // No program for the type: the user is told which file could not be
  // opened, and the log has one level-3 line.
  std::vector<std::string> lines;
  const auto savedLog = FormMain->EventSink.OnLog;
  FormMain->EventSink.OnLog.Bind([&](const char* category, int level, const char* line) {
    lines.push_back(std::string(category) + " " + std::to_string(level) + " " + line);
  });
  std::vector<std::string> boxes;
  const MessageBoxRunner previousBoxes = SetMessageBoxRunner([&](QMessageBox& box) {
    boxes.push_back(box.text().toStdString());
    return QMessageBox::Ok;
  });
  answer = false;
  FormMain->LVFilesDblClick();
  SetMessageBoxRunner(previousBoxes);
  FormMain->EventSink.OnLog = savedLog;
  SetUrlOpener(previous);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "GUI.Main 3 Couldn't open recovered file " + path);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind(path + " could not be opened: no program for files of its type", 0),
            0u)
      << boxes[0];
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

// The sizes of the fitting table, each JPEG at its own 64 KiB boundary of a
// zero-filled image, and where each lies in its 64 x 64 thumbnail.
struct PictureCase {
  QSize size;
  QRect thumbnail;
};
const PictureCase kPictures[] = {
    {{40, 30}, {12, 17, 40, 30}},  {{640, 480}, {0, 8, 64, 48}}, {{480, 640}, {8, 0, 48, 64}},
    {{64, 32}, {0, 16, 64, 32}},   {{100, 100}, {0, 0, 64, 64}},
};
constexpr std::size_t kSpacing = 64 * 1024;

QByteArray Jpeg(QSize size) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(QColor(220, 20, 30));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(picture.save(&buffer, "JPEG", 95));
  return bytes;
}

// Scans an image of the pictures through the engine with only the JPEG
// handler enabled; the window saves and lists each file. The new rows.
std::vector<QTreeWidgetItem*> ScanPictures(const std::string& folder) {
  std::string image((std::size(kPictures) + 1) * kSpacing, '\0');
  std::size_t at = kSpacing;
  for (const PictureCase& c : kPictures) {
    const QByteArray jpeg = Jpeg(c.size);
    image.replace(at, static_cast<std::size_t>(jpeg.size()), jpeg.constData(),
                  static_cast<std::size_t>(jpeg.size()));
    at += kSpacing;
  }
  const std::string path = folder + "/pictures.img";
  std::ofstream(path, std::ios::binary) << image;
  CZorvanta* engine = FormMain->Engine;
  std::vector<bool> enabled;
  for (int i = 0; i < engine->GetContentHandlerCount(); ++i) {
    CContentHandler* handler = engine->GetContentHandler(i);
    enabled.push_back(handler->IsEnabled());
    handler->SetEnabled(std::string(handler->GetMimeTypes()).find("image/jpeg") != std::string::npos);
  }
  const int before = FormMain->LVFiles->topLevelItemCount();
  CDataSource* source = engine->MountFile(path.c_str());
  EXPECT_NE(source, nullptr);
  if (source != nullptr) {
    engine->Scan(source);
    engine->UnmountFile(source);
  }
  for (int i = 0; i < engine->GetContentHandlerCount(); ++i) {
    engine->GetContentHandler(i)->SetEnabled(enabled[static_cast<std::size_t>(i)]);
  }
  std::vector<QTreeWidgetItem*> rows;
  for (int i = before; i < FormMain->LVFiles->topLevelItemCount(); ++i) {
    rows.push_back(FormMain->LVFiles->topLevelItem(i));
  }
  return rows;
}

// The bounding box of the pixels that differ clearly from the background.
QRect PictureArea(const QImage& thumbnail, QColor background) {
  QRect area;
  for (int y = 0; y < thumbnail.height(); ++y) {
    for (int x = 0; x < thumbnail.width(); ++x) {
      const QColor c = thumbnail.pixelColor(x, y);
      if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
              std::abs(c.blue() - background.blue()) > 60) {
        area |= QRect(x, y, 1, 1);
      }
    }
  }
  return area;
}

TEST(RecoveredFileList, ThumbnailsMadeForTheScansFilesFollowTheFittingTable) {
  TestFolder folder;
  const std::string saved = folder.path() + "/saved";
  COEMConfigValue* saveDir = UserConfig->FindValueByPath("UserOptions/SaveDir/Value");
  ASSERT_NE(saveDir, nullptr);
  const std::string savedBefore = saveDir->GetString();
  saveDir->SetString(saved);
  const std::vector<QTreeWidgetItem*> rows = ScanPictures(folder.path());
  // A type without an image previewer, delivered as a scan delivers it.
  zvtest::FakeContentHandler textHandler(nullptr, "CH_TEST_TYPED", "text/plain", "txt");
  const std::string words = "plain words\n";
  zvtest::MemoryStream window(std::vector<std::uint8_t>(words.begin(), words.end()));
  const int textRow = FormMain->LVFiles->topLevelItemCount();
  FormMain->OnFileRecovered(&textHandler, &window);
  saveDir->SetString(savedBefore);
  // The thumbnails are made after the files are listed, at idle time.
  ASSERT_TRUE(WaitUntil("the thumbnails and properties made at idle time",
                        [] { return FormMain->RecoveredFiles->DetailsPending() == 0; }));
  ASSERT_EQ(rows.size(), std::size(kPictures));
  ASSERT_EQ(FormMain->LVFiles->topLevelItemCount(), textRow + 1);
  const QColor background = FormMain->LVFiles->palette().color(QPalette::Base);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PictureCase& c = kPictures[i];
    SCOPED_TRACE(testing::Message() << c.size.width() << " x " << c.size.height());
    const QPixmap thumbnail = rows[i]->data(0, kThumbnailRole).value<QPixmap>();
    ASSERT_EQ(thumbnail.size(), QSize(64, 64));
    EXPECT_EQ(PictureArea(thumbnail.toImage(), background), c.thumbnail);
    EXPECT_EQ(rows[i]->data(0, kLargeIconRole).value<QPixmap>().size(), QSize(32, 32));
  }
  // Its 32 x 32 icon at (16, 16) on the list's background.
  const QImage icon =
      FormMain->LVFiles->topLevelItem(textRow)->data(0, kThumbnailRole).value<QPixmap>().toImage();
  ASSERT_EQ(icon.size(), QSize(64, 64));
  EXPECT_EQ(icon.pixelColor(0, 0), background);
  EXPECT_EQ(icon.pixelColor(63, 63), background);
  // (Without an icon for the type, the style's plain file icon.) An icon
  // is drawn, and only inside its square.
  const QRect iconArea = PictureArea(icon, background);
  EXPECT_FALSE(iconArea.isNull()) << "no icon was drawn";
  EXPECT_TRUE(QRect(16, 16, 32, 32).contains(iconArea))
      << iconArea.x() << "," << iconArea.y() << " " << iconArea.width() << " x "
      << iconArea.height();
  FormMain->SetViewMode(0);
  QCoreApplication::processEvents();
  ExpectNamesWhole(FormMain->FileListViews->ItemsView());
  EXPECT_TRUE(FormMain->LVFiles->grab().save(QString::fromStdString(ScreenPath("files-thumbnails.png"))));
  FormMain->SetViewMode(4);
  FormMain->ShowPreview(nullptr);
  FormMain->ClearFileList();
}

// The close query empties the preview when the window may close, and keeps it
// when the close is refused. The window is shown again afterwards, as the
// other tests of this process want it.
TEST(PreviewPane, AnAllowedCloseEmptiesThePreviewARefusedOneKeepsIt) {
  TestFolder folder;
  SavedFiles files;
  Select(files.Add(WriteJpeg(folder.path(), "IMG0001.jpg", {40, 30}), "image/jpeg"));
  ASSERT_TRUE(FormMain->ImagePreview->isVisible());

  FormMain->ActionExit->setEnabled(false);
  QCloseEvent refused;
  QCoreApplication::sendEvent(FormMain, &refused);
  EXPECT_FALSE(refused.isAccepted());
  EXPECT_TRUE(FormMain->ImagePreview->isVisible());

  // The close frees the records of listed rows; these rows' records are the
  // test's own, so the rows go first. The preview keeps its own copy.
  FormMain->LVFiles->clear();
  ASSERT_TRUE(FormMain->ImagePreview->isVisible());
  FormMain->ActionExit->setEnabled(true);
  QCloseEvent allowed;
  QCoreApplication::sendEvent(FormMain, &allowed);
  EXPECT_TRUE(allowed.isAccepted());
  EXPECT_FALSE(FormMain->ImagePreview->isVisible());
  EXPECT_FALSE(FormMain->MemoPreview->isVisible());
  FormMain->show();
  FormMain->Initialising = false;
}

}  // namespace
