// The deferred start-up (message 1125) and plugin discovery.

#include <QAction>
#include <QListWidget>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdint>

#include "gui/app/debug_argument.h"
#include "gui/app/gui_log.h"
#include "gui/config/language.h"
#include "gui/config/message_box.h"
#include "gui/config/settings_store.h"
#include "gui/config/util.h"
#include "gui/debug/form_debug.h"
#include "gui/main/form_main.h"
#include "gui/main/options_hooks.h"
#include "gui/scan/tick_clock.h"
#include "plugin/plugin_discovery.h"
#include "plugin/zorvanta.h"

namespace {

std::string& PluginFolderOverride() {
  static std::string folder;
  return folder;
}

}  // namespace

void TFormMain::SetPluginFolderForTests(const std::string& folder) { PluginFolderOverride() = folder; }

std::string TFormMain::PluginFolder() {
  return PluginFolderOverride().empty() ? zv::ProgramFolder() : PluginFolderOverride();
}

void TFormMain::BindEventSink() {
  EventSink.OnLog.Bind(FormDebug, &TFormDebug::AddLogLine);
  EventSink.OnDataSourceAdded.Bind(this, &TFormMain::OnDataSourceAdded);
  EventSink.OnDataSourceRemoved.Bind(this, &TFormMain::OnDataSourceRemoved);
  EventSink.OnDataSourceChanged.Bind(this, &TFormMain::OnDataSourceChanged);
  EventSink.OnContentHandlerAdded.Bind(this, &TFormMain::OnContentHandlerAdded);
  EventSink.OnContentHandlerRemoved.Bind(this, &TFormMain::OnContentHandlerRemoved);
  EventSink.OnContentHandlerChanged.Bind(this, &TFormMain::OnContentHandlerChanged);
  EventSink.OnDSSeek.Bind(this, &TFormMain::OnScanPoll);
  EventSink.OnStreamSeek.Bind(this, &TFormMain::OnScanPosition);
  // The position display reads the clock on one report in every gate's worth.
  EventSink.PassStreamSeekEvery(CCallGate::kScanCallsPerClockRead);
  EventSink.OnScanProgress.Bind(this, &TFormMain::OnScanProgress);
  EventSink.OnScanFinished.Bind(this, &TFormMain::OnScanFinished);
  EventSink.OnFileRecovered.Bind(this, &TFormMain::OnFileRecovered);
}

zv::PluginLoadReport TFormMain::LoadPlugins() {
  const std::string folder = PluginFolder();
  if (folder.empty()) return {};
  return zv::LoadPlugins(Engine, folder, "GUI.Main");
}

void TFormMain::TellPluginsMissing(const zv::PluginLoadReport& plugins) {
  const std::string folder = PluginFolder();
  std::string text;
  const auto add = [&text](const std::string& part) {
    text += (text.empty() ? "" : "\n\n") + part;
  };
  if (Engine->GetContentHandlerCount() == 0) {
    add(AppLanguage->GetTextWithParams(
        "MainForm.MessageNoContentHandler",
        "REASON=" + zv::WhyNoneLoaded(plugins, zv::PluginKind::kContentHandler, folder) + "\n"));
  }
  // A machine may have no drive to list; the drive library that would list
  // them missing or refused is a reason to tell.
  const zv::PluginSearch& drives = plugins.Of(zv::PluginKind::kDataSource);
  if (LBDataSources->count() == 0 && (drives.found == 0 || !drives.refused.empty())) {
    add(AppLanguage->GetTextWithParams(
        "MainForm.MessageNoDriveLibrary",
        "REASON=" + zv::WhyNoneLoaded(plugins, zv::PluginKind::kDataSource, folder) + "\n"));
  }
  if (text.empty()) return;
  add(AppLanguage->GetText("MainForm.MessagePluginsLog"));
  ShowMessageDlg(text, mtError, mbOK, font());
}

void TFormMain::DeferredStartup() {
  BindEventSink();
  if (DebugStart) FormDebug->show();
  const zv::PluginLoadReport plugins = LoadPlugins();
  Engine->EnumerateSources();
  RunLoadOptions();
  RunSaveOptions();
  ApplyLanguage();
  for (QAction* action : {ActionStartScan, ActionCancelScan, ActionFormat, ActionWipe, ActionBackup}) {
    action->setEnabled(false);
  }
  BuildFileTypeList();
  CBSearchForChange();
  const bool firstStart = Initialising;
  if (Initialising) {
    Initialising = false;
    const std::int64_t seconds = OEMConfig->GetValueByPath("Settings/RescanInterval")->GetInt();
    // A negative interval is taken as none; a huge one as the longest a
    // timer holds.
    if (seconds > 0) {
      Timer->start(static_cast<int>(std::min<std::int64_t>(seconds * 1000, INT_MAX)));
    }
    OpenDeviceMonitor();
  }
  // From here the message loop is idle: the stop watch and the drive
  // notices run. Until now they waited for the steps above, which on a
  // loaded machine take seconds.
  LogMain(1, "Start-up complete: " + std::to_string(Engine->GetContentHandlerCount()) +
                 " content handlers, " + std::to_string(Engine->GetPreviewHandlerCount()) +
                 " previewers, " + std::to_string(LBDataSources->count()) + " drives listed");
  // Options changed from now on would be lost without a word: the user is
  // told once, when the window is up (the load has logged it). So are lists
  // left empty by plugins that were not loaded.
  if (firstStart) {
    TellPluginsMissing(plugins);
    if (const UnreadStore* unread = UnreadSettingsStore()) {
      ShowInfo(AppLanguage->GetTextWithParams(
                   "MainForm.MessageSettingsUnread",
                   "FILE=" + unread->path + "\nREASON=" + unread->reason + "\n"),
               font());
    }
  }
}
