// The recovered-file list's view modes and the preview pane in the main
// window, offscreen, with the branding and language files of the build.

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/app/program_data_copy.h"
#include "gui/app/spin_until.h"
#include "gui/config/message_box_runner.h"
#include "gui/config/oem_config.h"
#include "gui/config/qt_test_app.h"
#include "gui/config/test_folder.h"
#include "gui/config/util.h"
#include "gui/files/file_list_views.h"
#include "gui/main/form_main.h"
#include "gui/main/window_test_setup.h"
#include "plugin/zorvanta.h"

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

}  // namespace
