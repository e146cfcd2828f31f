// The main window and its small windows in this process, offscreen: the
// branding and language files are copies in a data folder of the test's
// own, the plugins come from the program folder of the build, and every box
// and dialog is answered by a runner.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/about/form_about.h"
#include "gui/app/dialog_runner.h"
#include "gui/app/file_dialog_runner.h"
#include "gui/app/program_data_copy.h"
#include "gui/app/wait_until.h"
#include "gui/app/url_opener.h"
#include "gui/config/message_box_runner.h"
#include "gui/config/qt_test_app.h"
#include "gui/config/test_folder.h"
#include "gui/config/test_screens.h"
#include "gui/config/util.h"
#include "gui/debug/form_debug.h"
#include "gui/main/form_main.h"
#include "gui/main/texts_whole.h"
#include "gui/main/window_test_setup.h"
#include "gui/splash/form_splash.h"
#include "plugin/zorvanta.h"
#include "tests/support/log_capture.h"

namespace {

namespace fs = std::filesystem;

// A failed save is a non-fatal expectation, so the test goes on past a screenshot that could not
// be written.
void Screenshot(QWidget* widget, const char* name) {
  EXPECT_TRUE(widget->grab().save(QString::fromStdString(ScreenPath(name))));
}

// What the runners saw.
struct Answers {
  // The texts of the message boxes, in the order they were shown.
  std::vector<std::string> boxes;
  // Every URL handed to the opener, as a string, whether or not it could be shown.
  std::vector<QString> opened;
  // What the file-dialog runner returns. Tests set it before a save and reset it after, so later
  // dialogs get no name.
  std::optional<QString> saveAs;
  // True when the last file dialog left DontConfirmOverwrite off.
  bool confirmOverwrite = false;
};

// The program's configuration and one started main window for the test.
class WindowEnvironment : public ::testing::Environment {
 public:
  // The order matters. The program data and runners come first, so boxes shown during start-up are
  // answered. The plugin folder is set before the window exists. The splash's visibility is read
  // before the main window shows.
  void SetUp() override {
    ASSERT_TRUE(LoadProgramForWindowTest(data.path(), config.path()));
    // Every box is recorded and answered with Ok, Yes/No boxes included.
    SetMessageBoxRunner([](QMessageBox& box) {
      answers.boxes.push_back(box.text().toStdString());
      return QMessageBox::Ok;
    });
    // The opener reports success, so the help and about actions believe the URL was shown.
    SetUrlOpener([](const QUrl& url) {
      answers.opened.push_back(url.toString());
      return true;
    });
    // Besides giving the stored answer, the runner notes whether the dialog would ask before
    // overwriting.
    SetFileDialogRunner([](QFileDialog& dialog) {
      answers.confirmOverwrite = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
      return answers.saveAs;
    });
    // The dialog is shown so it lays out, and reported accepted without a modal loop.
    SetDialogRunner([](QDialog& dialog) {
      dialog.show();
      return int(QDialog::Accepted);
    });
    // Set before the window is made, so its plugins come from the build's program folder.
    TFormMain::SetPluginFolderForTests(ProgramFolderOfBuild());
    // The pointer is not kept here: the tests reach the window afterwards only through FormMain.
    new TFormMain();
    FormAbout = new TFormAbout();
    // Recorded now because the splash closes itself after its time, long before the Splash test
    // runs.
    splashShown = FormSplash->isVisible();
    if (splashShown) Screenshot(FormSplash, "splash.png");
    FormMain->show();
    // Fatal if Initialising never clears. Every later test relies on a finished start-up.
    ASSERT_TRUE(WaitUntil("the end of the start-up", [] { return !FormMain->Initialising; }));
  }

  // The plugins unregister while the process ends, after Qt's own objects
  // are gone: the windows must not hear of it.
  void TearDown() override {
    // Guarded because FormMain may be null when this runs.
    if (FormMain != nullptr) FormMain->Engine->SetEventHandler(nullptr);
  }

  // Static members live for the whole process and can be used by the runners' capture-less
  // lambdas.
  static inline TestFolder data, config;
  static inline Answers answers;
  static inline bool splashShown = false;
};

// Registering at namespace scope makes gtest run SetUp once before the first test. Gtest owns the
// environment object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);
// A short name for the runners' record, used by the tests below.
Answers& answers = WindowEnvironment::answers;

// Only a key press is sent, synchronously, with no release. The handlers under test react to the
// press.
void SendKey(QWidget* to, int key, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(to, &press);
}

TEST(MainWindowLayout, RowHasTheDesignedButtonsWithLogoAndHelpAtTheRight) {
  TFormMain* form = FormMain;
  // Read from the pixmap so the expectations follow whatever logo the branding supplies.
  const int logoWidth = form->ImageUpgrade->pixmap().width();
  EXPECT_EQ(form->SBOptions->geometry(), QRect(4, 4, 60, 75));
  EXPECT_EQ(form->SBExit->geometry(), QRect(516, 4, 60, 75));
  EXPECT_EQ(form->ImageUpgrade->parentWidget(), form->PanelTop);
  // The logo sits 5 pixels from the panel's right edge. Help is 60 wide and 5 pixels to the logo's
  // left.
  EXPECT_EQ(form->ImageUpgrade->x(), form->PanelTop->width() - logoWidth - 5);
  EXPECT_EQ(form->SBHelp->x(), form->ImageUpgrade->x() - 60 - 5);
  // The designed smallest width, and what the left column's texts added.
  EXPECT_EQ(form->minimumWidth(), 660 + logoWidth + 10 + form->TextGrowth().leftColumn);
  EXPECT_EQ(form->SBOptions->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_EQ(form->SBOptions->defaultAction(), form->ActionOptions);
  EXPECT_EQ(form->SBOptions->text().toStdString(), "Options");
  // Every caption is shown whole: long ones over two lines, none elided.
  for (QToolButton* b : {form->SBRescan, form->SBFormat, form->SBWipe, form->SBBackup,
                         form->SBOpenFile, form->SBCloseFile}) {
    // Joining the lines with spaces must give the action's text back. Wrapping only turns spaces
    // into line breaks and drops no word.
    const QStringList lines = b->text().split('\n');
    EXPECT_EQ(lines.join(' '), b->defaultAction()->text());
    // Each line must fit inside the button with 8 pixels to spare.
    for (const QString& line : lines)
      EXPECT_LE(b->fontMetrics().horizontalAdvance(line), b->width() - 8) << line.toStdString();
  }
  // Rescan's caption needs exactly one break on the button, while its action text in menus has
  // none.
  EXPECT_EQ(form->SBRescan->text().count('\n'), 1);
  EXPECT_EQ(form->ActionRescan->text().count('\n'), 0) << "menus keep one line";
  Screenshot(form, "main-horizontal.png");

  // Kept so the window is left at its starting size for the tests that follow.
  const QSize starting = form->size();
  // After widening, the logo and Help follow the right edge, while Exit keeps its designed place.
  form->resize(900, 650);
  EXPECT_EQ(form->ImageUpgrade->x(), 900 - logoWidth - 5);
  EXPECT_EQ(form->SBHelp->x(), 900 - logoWidth - 5 - 65);
  EXPECT_EQ(form->SBExit->x(), 516);
  form->resize(starting);
}

// A second window takes the engine's events while it lives.
class SecondWindowEnds : public ::testing::Test {
 protected:
  // Puts the main window's own sink back after each test of this fixture, so later engine events
  // reach FormMain again.
  void TearDown() override { FormMain->Engine->SetEventHandler(&FormMain->EventSink); }
};

TEST_F(SecondWindowEnds, ColumnStacksTheButtonsWithHelpAtTheFootAndTheLogoBelow) {
  // Style 1 gives the column layout that the geometry below expects.
  BrandingChange style("Settings/UIStyle", 1);
  TFormMain form;
  const QSize logo = form.ImageUpgrade->pixmap().size();
  // The branded width of 75, or what the widest caption needs.
  const int width = 75 + form.TextGrowth().toolColumn;
  // The designed column height of 554, plus what the file-type list needs.
  const int height = 554 + form.TextGrowth().height;
  EXPECT_EQ(form.PanelTop->geometry(), QRect(0, 0, width + 8, height));
  // Buttons step down by 54, a 50-pixel button and a 4-pixel gap: Options at 4, Rescan at 58.
  EXPECT_EQ(form.SBOptions->geometry(), QRect(4, 4, width, 50));
  EXPECT_EQ(form.SBRescan->geometry(), QRect(4, 58, width, 50));
  EXPECT_EQ(form.SBHelp->geometry(), QRect(4, height - 54, width, 50));
  // Ten button steps of 54 plus 8.
  EXPECT_EQ(form.minimumHeight(), 10 * 54 + 8);
  EXPECT_EQ(form.ImageUpgrade->parentWidget(), form.PanelBottom);
  // In this style the logo moves to the bottom panel, 5 pixels from its right edge and 4 from its
  // top.
  EXPECT_EQ(form.ImageUpgrade->geometry(), QRect(QPoint(form.PanelBottom->width() - logo.width() - 5, 4), logo));
  EXPECT_EQ(form.SBStartScan->y(), 8);
  EXPECT_EQ(form.LabelDrives->y(), 75 + 16);
  EXPECT_EQ(form.LBDataSources->y(), 75 + 16 + 17);
  EXPECT_EQ(form.LVFiles->y(), logo.height() + 8);
  EXPECT_EQ(form.LabelFiles->y(), logo.height() + 8 - 17);
  // The preview starts 8 pixels below the file list and ends 8 pixels above the gauge.
  EXPECT_EQ(form.PanelPreview->y(), form.LVFiles->geometry().bottom() + 1 + 8);
  EXPECT_EQ(form.PanelPreview->geometry().bottom() + 1, form.GaugeProgress->y() - 8);
  form.show();
  Screenshot(&form, "main-vertical.png");

  // Taller than the start: Help keeps 54 from the bottom, and Exit keeps its ninth step at 4 + 8 *
  // 54 = 436.
  form.resize(form.width(), 700);
  EXPECT_EQ(form.SBHelp->y(), 700 - 54);
  EXPECT_EQ(form.SBExit->y(), 4 + 8 * 54);
  // The gauge keeps its distance from the bottom: 700 - 554 + 524 = 670.
  EXPECT_EQ(form.GaugeProgress->y(), 700 - 554 + 524);
}

// At the window's starting size, in the application's font, in both styles
// of the tool bar: no file type's name, search group, heading or tool
// caption is shortened, and the file-type list shows a useful number of
// whole lines.
TEST_F(SecondWindowEnds, EveryTextShowsWholeAtTheStartingSize) {
  for (const int style : {0, 1}) {
    SCOPED_TRACE("tool-bar style " + std::to_string(style));
    BrandingChange change("Settings/UIStyle", style);
    TFormMain form;
    form.show();
    // Lets the shown window lay out before its texts are measured.
    QApplication::processEvents();

    ExpectEveryTextWhole(form);

    QListWidget* types = form.CLBFileTypes;
    // The screenshot is taken in the row style only.
    if (style == 0) {
      // The widest name in view.
      int widest = 0;
      // The row with the largest size-hint width wins. The search starts at row 1 because widest
      // begins at row 0.
      for (int row = 1; row < types->count(); ++row) {
        if (types->sizeHintForIndex(types->model()->index(row, 0)).width() >
            types->sizeHintForIndex(types->model()->index(widest, 0)).width()) {
          widest = row;
        }
      }
      // Centred so the screenshot shows the widest name in view.
      types->scrollToItem(types->item(widest), QAbstractItemView::PositionAtCenter);
      Screenshot(types, "file-types.png");
    }
  }
}

// A larger font, as a language's "Font.Size" gives, makes the window wider
// and taller as far as its texts need; the font of the start gives the
// window of the start back.
TEST_F(SecondWindowEnds, ALargerFontGrowsTheWindowAndTheFontOfTheStartGivesItBack) {
  TFormMain form;
  form.show();
  QApplication::processEvents();
  const QSize starting = form.size();
  const QSize smallest = form.minimumSize();
  const QFont original = form.font();
  QFont larger = original;
  // Half again the point size, as a language's larger font would give.
  larger.setPointSizeF(original.pointSizeF() * 1.5);
  form.setFont(larger);
  // ApplyLanguage after setFont makes the window fit itself to the new font.
  form.ApplyLanguage();
  QApplication::processEvents();
  EXPECT_GT(form.width(), starting.width());
  EXPECT_GT(form.height(), starting.height());
  EXPECT_GT(form.minimumWidth(), smallest.width());
  ExpectFileTypesWhole(form.CLBFileTypes);

  // Going back must restore exactly the starting size and minimum. The fit follows the texts and
  // does not pile up across calls.
  form.setFont(original);
  form.ApplyLanguage();
  QApplication::processEvents();
  EXPECT_EQ(form.size(), starting);
  EXPECT_EQ(form.minimumSize(), smallest);
  ExpectFileTypesWhole(form.CLBFileTypes);
}

// From its creation to the end of the start-up the drive list is empty:
// nothing that needs a drive is offered meanwhile.
TEST_F(SecondWindowEnds, BeforeTheStartUpNothingThatNeedsADriveIsEnabled) {
  // Created but neither shown nor waited for, so it is checked before any start-up has run.
  TFormMain form;
  EXPECT_EQ(form.LBDataSources->count(), 0);
  for (QAction* action : {form.ActionStartScan, form.ActionCancelScan, form.ActionFormat,
                          form.ActionWipe, form.ActionBackup, form.ActionCloseFile}) {
    EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
  }
  // Opening an image and leaving need no drive, so they stay offered.
  EXPECT_TRUE(form.ActionOpenFile->isEnabled());
  EXPECT_TRUE(form.ActionExit->isEnabled());
}

TEST(MainWindow, CtrlAltDShowsTheDebugWindowAndNothingElseDoes) {
  // Hidden first so an earlier test's open debug window cannot pass the cases.
  FormDebug->hide();
  struct Case {
    Qt::KeyboardModifiers modifiers;
    int key;
    bool shows;
  } cases[] = {
      {Qt::ControlModifier, Qt::Key_D, false},
      {Qt::AltModifier, Qt::Key_D, false},
      {Qt::NoModifier, Qt::Key_D, false},
      {Qt::ControlModifier | Qt::AltModifier, Qt::Key_E, false},
      {Qt::ControlModifier | Qt::AltModifier, Qt::Key_D, true},
  };
  for (const Case& c : cases) {
    // Hidden before each case, so each case is judged by its own key alone.
    FormDebug->hide();
    // Sent to a child, the drive list, so the shortcut must work while focus is inside the window.
    SendKey(FormMain->LBDataSources, c.key, c.modifiers);
    EXPECT_EQ(FormDebug->isVisible(), c.shows) << c.key << " " << c.modifiers;
  }
  FormDebug->hide();
}

TEST(MainWindow, UncaughtExceptionIsLoggedAndDroppedBeforeTheEngineIsKnown) {
  const int before = FormDebug->LB->count();
  // A standard exception is logged with its class name and what() text.
  FormMain->OnUncaughtException(std::make_exception_ptr(std::out_of_range("index 7")));
  ASSERT_EQ(FormDebug->LB->count(), before + 1);
  EXPECT_EQ(FormDebug->LB->item(before)->text().toStdString(),
            "[GUI.Main] Uncaught exception: Class 'std::out_of_range', Message 'index 7'");
  // A type outside the standard exceptions is logged as class 'Exception' with an empty message.
  struct Odd {};
  FormMain->OnUncaughtException(std::make_exception_ptr(Odd{}));
  EXPECT_EQ(FormDebug->LB->item(before + 1)->text().toStdString(),
            "[GUI.Main] Uncaught exception: Class 'Exception', Message ''");

  // With Engine null nothing is logged, as the unchanged count shows. The engine is put back at
  // once for later tests and TearDown.
  CZorvanta* engine = FormMain->Engine;
  FormMain->Engine = nullptr;
  FormMain->OnUncaughtException(std::make_exception_ptr(std::runtime_error("lost")));
  FormMain->Engine = engine;
  EXPECT_EQ(FormDebug->LB->count(), before + 2);
}

TEST(MainWindow, HelpOpensTheGuideOfTheProgramFolder) {
  answers.opened.clear();
  answers.boxes.clear();
  const std::string bin = ProgramFolderOfBuild();
  ::setenv("U3_APP_DATA_PATH", bin.c_str(), 1);
  FormMain->ActionHelp->trigger();
  ::setenv("U3_APP_DATA_PATH", WindowEnvironment::data.path().c_str(), 1);
  // The opened URL is the file URL of the canonical path.
  const std::string guide = fs::canonical(fs::path(bin) / "ZVHELP.html").string();
  EXPECT_EQ(answers.opened, std::vector<QString>{QUrl::fromLocalFile(QString::fromStdString(guide)).toString()});
  EXPECT_TRUE(answers.boxes.empty());
}

// Without a browser for it the desktop shows nothing: the user is told
// where the guide is.
TEST(MainWindow, AGuideThatNoProgramShowsIsTold) {
  answers.boxes.clear();
  const std::string bin = ProgramFolderOfBuild();
  // An opener that reports failure stands for a desktop with no browser. The previous opener is
  // restored after the action.
  const UrlOpener previous = SetUrlOpener([](const QUrl&) { return false; });
  ::setenv("U3_APP_DATA_PATH", bin.c_str(), 1);
  FormMain->ActionHelp->trigger();
  ::setenv("U3_APP_DATA_PATH", WindowEnvironment::data.path().c_str(), 1);
  SetUrlOpener(previous);
  const std::string guide = fs::canonical(fs::path(bin) / "ZVHELP.html").string();
  ASSERT_EQ(answers.boxes.size(), 1u);
  // rfind from position 0 is a starts-with check, since the message goes on after this text.
  EXPECT_EQ(answers.boxes[0].rfind("The help file " + guide + " could not be shown: no web browser",
                                   0),
            0u)
      << answers.boxes[0];
}

TEST(MainWindow, MissingHelpFileIsToldAndNothingIsOpened) {
  answers.opened.clear();
  answers.boxes.clear();
  // A fresh folder with no guide in it.
  TestFolder empty;
  ::setenv("U3_APP_DATA_PATH", empty.path().c_str(), 1);
  const std::string before = fs::current_path().string();
  FormMain->ActionHelp->trigger();
  ::setenv("U3_APP_DATA_PATH", WindowEnvironment::data.path().c_str(), 1);
  EXPECT_TRUE(answers.opened.empty());
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_NE(answers.boxes[0].find("ZVHELP.html"), std::string::npos) << answers.boxes[0];
  // Looking for the guide must leave the process's current directory where it was.
  EXPECT_EQ(fs::current_path().string(), before);
}

// A settings file that is there but cannot be read: the program starts with
// the defaults and keeps the file; the user is told once, in the window,
// which file and why, and the log says it once.
TEST(MainWindow, ASettingsFileThatCannotBeReadIsToldOnceInTheWindow) {
  const std::string path = GetDataDir() + "ZV.CFG";
  const std::string aside = path + ".aside";
  // The real settings file is moved aside and moved back after the test.
  if (std::filesystem::exists(path)) std::filesystem::rename(path, aside);
  // A directory under the settings file's name is there but is not a regular file.
  ASSERT_TRUE(std::filesystem::create_directory(path));
  answers.boxes.clear();
  std::vector<std::string> logged;
  {
    // Log lines are captured only inside this block.
    zvtest::DebugOutputCapture capture;
    LoadUserConfig();
    // The start-up again, as at a new start of the program: it saves the
    // options, and every change of the search group saves them again.
    FormMain->Initialising = true;
    QCoreApplication::postEvent(FormMain, new QEvent(QEvent::Type(1125)));
    ASSERT_TRUE(WaitUntil("the start-up posted again", [] { return !FormMain->Initialising; }));
    // Two changes that each save. The checks below still expect one box and one log line.
    FormMain->CBSearchForChange();
    FormMain->CBSearchForChange();
    for (const std::string& line : capture.lines) {
      if (line.find(path) != std::string::npos) logged.push_back(line);
    }
  }
  // The directory goes, the real file comes back and is loaded again for the tests after this one.
  std::filesystem::remove(path);
  if (std::filesystem::exists(aside)) std::filesystem::rename(aside, path);
  LoadUserConfig();
  EXPECT_EQ(logged.size(), 1u) << ::testing::PrintToString(logged);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0], "Your settings in " + path +
                                  " could not be read: it is not a regular file. The program runs "
                                  "with the default settings, and that file is kept as it is: "
                                  "changes to the options are not stored until it can be read "
                                  "again at a later start.");
}

TEST(DebugWindow, ListsPluginLoadingAndFollowsOnlyFromTheLastLine) {
  bool loaded = false;
  // Starts-with check on each stored line.
  for (const std::string& line : FormDebug->Lines())
    if (line.rfind("[ZVCORE] Loaded module ", 0) == 0) loaded = true;
  EXPECT_TRUE(loaded);
  FormDebug->show();
  Screenshot(FormDebug, "debug.png");

  QListWidget* lb = FormDebug->LB;
  // With the last row selected, each new line moves the selection to the new last row, whatever
  // the level.
  lb->setCurrentRow(lb->count() - 1);
  FormDebug->AddLogLine("ZVCORE", 1, "one");
  EXPECT_EQ(lb->currentRow(), lb->count() - 1);
  FormDebug->AddLogLine("ZVCORE", 5, "two");
  EXPECT_EQ(lb->currentRow(), lb->count() - 1);
  EXPECT_EQ(lb->item(lb->count() - 1)->text().toStdString(), "[ZVCORE] two");
  // With another row selected, new lines leave the selection where it is.
  lb->setCurrentRow(0);
  FormDebug->AddLogLine("ZVCORE", 1, "three");
  EXPECT_EQ(lb->currentRow(), 0);
  FormDebug->hide();
}

TEST(DebugWindow, HeldLinesAreKeptAndShowInOneGoFollowedAsOneLine) {
  TFormDebug window;
  QListWidget* lb = window.LB;
  window.AddLogLine("A", 1, "shown at once");
  ASSERT_EQ(lb->count(), 1);
  EXPECT_EQ(lb->currentRow(), 0);
  // While held, lines reach Lines() at once but are not listed.
  window.HoldLines(true);
  window.AddLogLine("B", 1, "held");
  // A non-ASCII byte passes through Lines() unchanged.
  window.AddLogLine("C", 1, "held too \xE9");
  EXPECT_EQ(lb->count(), 1);
  EXPECT_EQ(window.Lines(),
            (std::vector<std::string>{"[A] shown at once", "[B] held", "[C] held too \xE9"}));
  // Lists the held lines in one go. The selection was on the last row, so it follows to the new
  // last row.
  window.ShowLines();  // an event pass of the scan
  ASSERT_EQ(lb->count(), 3);
  EXPECT_EQ(lb->currentRow(), 2);  // the last line was selected: the selection follows
  EXPECT_EQ(lb->item(1)->text().toStdString(), "[B] held");
  lb->setCurrentRow(0);
  window.AddLogLine("D", 1, "held");
  // Does nothing while the window is hidden: the count stays 3.
  window.ShowLinesIfVisible();  // an event pass while the window is hidden
  EXPECT_EQ(lb->count(), 3);
  // Releasing lists the rest only once events are processed, not during the call.
  window.HoldLines(false);  // the scan's end lists the rest once events are processed
  EXPECT_EQ(lb->count(), 3);
  QCoreApplication::processEvents();
  ASSERT_EQ(lb->count(), 4);
  EXPECT_EQ(lb->currentRow(), 0);  // elsewhere: it stays
  window.AddLogLine("E", 1, "at once again");
  EXPECT_EQ(lb->count(), 5);
  // Shown, the window lists held lines in each pass.
  window.HoldLines(true);
  window.AddLogLine("F", 1, "held while shown");
  // Once shown, ShowLinesIfVisible lists both lines held before and after the show.
  window.show();
  window.AddLogLine("G", 1, "held while shown");
  window.ShowLinesIfVisible();
  EXPECT_EQ(lb->count(), 7);
  window.HoldLines(false);
  window.hide();
  EXPECT_EQ(window.Lines().size(), 7u);
}

TEST(DebugWindow, SavesEveryLineWithCrLfThroughTheSaveDialog) {
  TestFolder out;
  TFormDebug window;
  window.AddLogLine("A", 1, "first");
  window.AddLogLine("B", 4, "second \xE9");
  answers.saveAs = QString::fromStdString(out.path() + "/log.log");
  // The click opens the save dialog, which the runner answers with saveAs.
  window.Button1Click();
  EXPECT_TRUE(answers.confirmOverwrite);
  // Every line ends in CR LF, the last one included.
  EXPECT_EQ(ReadAll(out.path() + "/log.log"), "[A] first\r\n[B] second \xE9\r\n");
  EXPECT_EQ(window.SD->defaultSuffix(), "log");
  EXPECT_EQ(window.SD->nameFilters(), (QStringList{"Log files (*.log)", "All files (*)"}));

  // A window with no lines still writes a file, empty.
  TFormDebug empty;
  answers.saveAs = QString::fromStdString(out.path() + "/empty.log");
  empty.Button1Click();
  EXPECT_TRUE(fs::exists(out.path() + "/empty.log"));
  EXPECT_EQ(ReadAll(out.path() + "/empty.log"), "");
  // Reset so later dialogs get no name.
  answers.saveAs.reset();
}

TEST(DebugWindow, FailedSaveKeepsTheOldFileAndBecomesAnUncaughtExceptionLine) {
  TestFolder out;
  const std::string path = out.path() + "/keep.log";
  // The old content that a failed save must leave in place.
  std::ofstream(path) << "old";
  ::chmod(out.path().c_str(), 0500);
  answers.saveAs = QString::fromStdString(path);
  const int before = FormDebug->LB->count();
  FormDebug->Button1Click();
  ::chmod(out.path().c_str(), 0700);
  answers.saveAs.reset();
  // Checked only after the folder is restored. Root can write into the read-only folder, so the
  // outcome below would not hold.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root writes into a read-only folder";
  }
  EXPECT_EQ(ReadAll(path), "old");
  ASSERT_GT(FormDebug->LB->count(), before);
  // Only the first 58 characters are compared, since the message that follows depends on the
  // system's reason.
  EXPECT_EQ(FormDebug->LB->item(FormDebug->LB->count() - 1)->text().left(58).toStdString(),
            "[GUI.Main] Uncaught exception: Class 'EFCreateError', Mess");
}

TEST(DebugWindow, SaveIntoAMissingFolderBecomesAnUncaughtExceptionLine) {
  TestFolder out;
  // The folder "missing" is never made, so the file cannot be created.
  answers.saveAs = QString::fromStdString(out.path() + "/missing/x.log");
  const int before = FormDebug->LB->count();
  FormDebug->Button1Click();
  answers.saveAs.reset();
  ASSERT_EQ(FormDebug->LB->count(), before + 1);
  EXPECT_TRUE(FormDebug->LB->item(before)->text().startsWith(
      "[GUI.Main] Uncaught exception: Class 'EFCreateError', Message 'Cannot create file"));
}

TEST(Splash, ShowsItsPictureAndClosesAfterItsTime) {
  EXPECT_TRUE(WindowEnvironment::splashShown);
  EXPECT_FALSE(FormSplash->Image->pixmap().isNull());
  // Waits for the splash's own timer to close it.
  EXPECT_TRUE(
      WaitUntil("the splash window closing itself", [] { return !FormSplash->isVisible(); }));
}

TEST(About, HiddenPictureDecodes) {
  const QImage picture = TFormAbout::HiddenPicture();
  EXPECT_EQ(picture.size(), QSize(417, 401));
}

TEST(About, ShowsTheBrandingAndOpensOnlyWebAddresses) {
  answers.opened.clear();
  FormMain->ActionAbout->trigger();
  ASSERT_TRUE(FormAbout->isVisible());
  EXPECT_FALSE(FormAbout->Image->pixmap().isNull());
  EXPECT_EQ(FormAbout->LabelURL->text().toStdString(), "https://www.quennel-labs.example/zorvanta");
  // The about box is as wide as its picture.
  EXPECT_EQ(FormAbout->width(), FormAbout->Image->pixmap().width());
  Screenshot(FormAbout, "about.png");
  // The web address shows whole, inside the panel and clear of the button.
  EXPECT_FALSE(FormAbout->BtnOK->geometry().intersects(FormAbout->LabelURL->geometry()));
  EXPECT_GE(FormAbout->LabelURL->width(), FormAbout->LabelURL->sizeHint().width());
  EXPECT_TRUE(FormAbout->PanelBottom->rect().contains(FormAbout->LabelURL->geometry()));
  EXPECT_TRUE(FormAbout->PanelBottom->rect().contains(FormAbout->BtnOK->geometry()));

  const QColor highlight = FormAbout->palette().color(QPalette::Highlight);
  QEvent enter(QEvent::Enter);
  // Entering the address turns it red, and leaving gives back the palette's highlight colour.
  QApplication::sendEvent(FormAbout->LabelURL, &enter);
  EXPECT_EQ(FormAbout->LabelURL->palette().color(QPalette::WindowText), QColor(Qt::red));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(FormAbout->LabelURL, &leave);
  EXPECT_EQ(FormAbout->LabelURL->palette().color(QPalette::WindowText), highlight);

  FormAbout->LabelURLClick();
  EXPECT_EQ(answers.opened, std::vector<QString>{"https://www.quennel-labs.example/zorvanta"});
  // A file URL, a bare path and an ftp address each open nothing.
  for (const char* address : {"file:///etc/passwd", "/usr/bin/xterm", "ftp://example.org/"}) {
    answers.opened.clear();
    FormAbout->LabelURL->setText(address);
    FormAbout->LabelURLClick();
    EXPECT_TRUE(answers.opened.empty()) << address;
  }
  FormAbout->hide();
}

TEST(About, FirstHiddenSequenceShowsThePictureForFifteenTicks) {
  FormAbout->show();
  const QSize about = FormAbout->Image->pixmap().size();
  // Without Alt nothing happens.
  for (int key : {Qt::Key_F, Qt::Key_O, Qt::Key_X}) SendKey(FormAbout, key, Qt::ShiftModifier);
  EXPECT_EQ(FormAbout->CountDown(), 0);
  for (int key : {Qt::Key_F, Qt::Key_O, Qt::Key_X})
    SendKey(FormAbout, key, Qt::ShiftModifier | Qt::AltModifier);
  // With Alt the countdown starts at 15 and the picture is swapped to 417 by 401.
  EXPECT_EQ(FormAbout->CountDown(), 15);
  EXPECT_EQ(FormAbout->Image->pixmap().size(), QSize(417, 401));
  const QImage hidden = FormAbout->Image->pixmap().toImage();
  // Stopped so ticks come only from the direct Timer1Timer calls.
  FormAbout->Timer1->stop();
  // Fourteen ticks leave a count of 1 and the picture unchanged. The fifteenth brings the about
  // picture back.
  for (int i = 0; i < 14; ++i) FormAbout->Timer1Timer();
  EXPECT_EQ(FormAbout->CountDown(), 1);
  EXPECT_EQ(FormAbout->Image->pixmap().toImage(), hidden);
  FormAbout->Timer1Timer();
  EXPECT_EQ(FormAbout->CountDown(), 0);
  EXPECT_NE(FormAbout->Image->pixmap().toImage(), hidden);

  // Showing the box again puts the about picture back at once.
  for (int key : {Qt::Key_F, Qt::Key_O, Qt::Key_X})
    SendKey(FormAbout, key, Qt::ShiftModifier | Qt::AltModifier);
  FormAbout->hide();
  FormAbout->show();
  EXPECT_EQ(FormAbout->CountDown(), 0);
  EXPECT_NE(FormAbout->Image->pixmap().toImage(), hidden);
  EXPECT_EQ(FormAbout->Image->pixmap().size(), about);
  // Restarted for whatever shows the box next.
  FormAbout->Timer1->start();
  FormAbout->hide();
}

TEST(About, SecondHiddenSequenceShowsTheCreditLine) {
  answers.boxes.clear();
  FormAbout->show();
  // The second sequence shows exactly one box whose text contains "Zorvanta".
  for (int key : {Qt::Key_C, Qt::Key_U, Qt::Key_B})
    SendKey(FormAbout, key, Qt::ShiftModifier | Qt::AltModifier);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_NE(answers.boxes[0].find("Zorvanta"), std::string::npos);
  FormAbout->hide();
}

}  // namespace
