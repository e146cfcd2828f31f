// The main window's small actions: Options, About, Exit, Help, and the key
// that shows the debug window.

#include <QAction>
#include <QPointer>
#include <QUrl>

#include "gui/about/form_about.h"
#include "gui/app/dialog_runner.h"
#include "gui/app/gui_log.h"
#include "gui/app/url_opener.h"
#include "gui/config/language.h"
#include "gui/config/message_box.h"
#include "gui/config/util.h"
#include "gui/debug/form_debug.h"
#include "gui/main/form_main.h"
#include "gui/main/help_file.h"
#include "gui/main/options_hooks.h"

// Ctrl+Alt+D also matches with other modifiers held, since only those two flags are tested.
bool IsDebugWindowKey(int key, Qt::KeyboardModifiers modifiers) {
  return key == Qt::Key_D && modifiers.testFlag(Qt::ControlModifier) &&
         modifiers.testFlag(Qt::AltModifier);
}

// Returns true only when the key showed the debug window; otherwise the key goes on, also when no
// debug window exists.
bool TFormMain::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (!IsDebugWindowKey(key, modifiers) || FormDebug == nullptr) return false;
  FormDebug->show();
  FormDebug->raise();
  return true;
}

// The options dialog runs first, so the drive list's filter and the language changes it made are
// applied right after it closes.
void TFormMain::ActionOptionsExecute() {
  RunShowOptions();
  RefreshDataSourceList();
  ApplyLanguage();
  RunDialogsApplyLanguage();
}

void TFormMain::ActionAboutExecute() {
  // The About window is made on first use and kept for later calls.
  if (FormAbout == nullptr) FormAbout = new TFormAbout(this);
  RunDialog(*FormAbout);
}

void TFormMain::ActionExitExecute() { close(); }

void TFormMain::ActionHelpExecute() {
  const std::string name = OEMConfig->GetValueByPath("Settings/HelpFileName")->GetString();
  std::string why;
  if (const std::optional<std::string> file = ResolveHelpFile(GetDataDir(), name, &why)) {
    // Without a browser the desktop cannot show the guide: the user is told
    // where it is, to open it another way.
    QPointer<TFormMain> window(this);
    const std::string guide = *file;
    OpenUrl(QUrl::fromLocalFile(QString::fromStdString(guide)),
            [window, guide](bool opened, const std::string&) {
              if (opened || window == nullptr) return;
              ShowInfo(AppLanguage->GetTextWithParams("MainForm.MessageHelpNotOpened",
                                                      "FILE=" + guide + "\n"),
                       window->font());
            });
    return;
  }
  // Reached only when no help file resolved; why holds the reason.
  LogMain(4, "Help file not opened: " + why);
  ShowInfo(AppLanguage->GetTextWithParams("MainForm.MessageNoHelpFile", "FILE=" + name + "\n"), font());
}
