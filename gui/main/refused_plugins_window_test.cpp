// The main window started from a program folder of another user (built as
// oneself, then started as root), offscreen: the plugins are refused, as
// they should be, and the window says once why its drive and file-type
// lists are empty. The program folder holds links to the drive library and
// two handlers of the build.

#include <unistd.h>

#include <QAction>
#include <QListWidget>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/app/wait_until.h"
#include "gui/config/language.h"
#include "gui/config/message_box_runner.h"
#include "gui/config/test_folder.h"
#include "gui/main/form_main.h"
#include "gui/main/window_test_setup.h"
#include "plugin/zorvanta.h"

namespace {

namespace fs = std::filesystem;

// A user id that no account of the machine needs to have.
constexpr uid_t kOtherUser = 4321;

TEST(RefusedPlugins, TheWindowSaysOnceWhyItsListsAreEmpty) {
  TestFolder data, config, program;
  for (const char* name : {"DS_NTDRIVE.so", "CH_DIB.so", "CH_JFIF.so"}) {
    fs::create_symlink(fs::path(ProgramFolderOfBuild()) / name, fs::path(program.path()) / name);
  }
  if (::chown(program.path().c_str(), kOtherUser, kOtherUser) != 0) {
    GTEST_SKIP() << "giving the program folder to another user (chown) is not permitted: "
                 << std::strerror(errno);
  }
  ASSERT_TRUE(LoadProgramForWindowTest(data.path(), config.path()));
  std::vector<std::string> boxes;
  SetMessageBoxRunner([&boxes](QMessageBox& box) {
    boxes.push_back(box.text().toStdString());
    box.show();  // laid out as the user sees it
    box.grab().save(QString::fromStdString(ScreenPath("plugins_refused_box.png")));
    box.hide();
    return QMessageBox::Ok;
  });
  TFormMain::SetPluginFolderForTests(program.path());
  new TFormMain();
  FormMain->show();
  ASSERT_TRUE(WaitUntil("the end of the start-up", [] { return !FormMain->Initialising; }));

  EXPECT_EQ(FormMain->Engine->GetContentHandlerCount(), 0);
  EXPECT_EQ(FormMain->CLBFileTypes->count(), 0);
  EXPECT_EQ(FormMain->LBDataSources->count(), 0);
  const std::string refused =
      "REASON=not loading plugins from " + program.path() + ": it belongs to user id 4321\n";
  const std::string told =
      AppLanguage->GetTextWithParams("MainForm.MessageNoContentHandler", refused) + "\n\n" +
      AppLanguage->GetTextWithParams("MainForm.MessageNoDriveLibrary", refused) + "\n\n" +
      AppLanguage->GetText("MainForm.MessagePluginsLog");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], told);
  EXPECT_TRUE(FormMain->grab().save(QString::fromStdString(ScreenPath("plugins_refused.png"))));

  // Once: refreshing the drives lists nothing again, without a word.
  FormMain->ActionRescan->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(FormMain->LBDataSources->count(), 0);
  EXPECT_EQ(boxes.size(), 1u);
  FormMain->Engine->SetEventHandler(nullptr);
  SetMessageBoxRunner(nullptr);
}

}  // namespace
