// The drive list LBDataSources: its lines follow the engine's sources and
// the kind filter, the selected line decides the drive actions, and
// rescans come from the Rescan action, the rescan timer and the device
// monitor. A rescan that falls into a scan, backup or wipe is owed until
// the operation's end (rescan_gate.h).

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QSocketNotifier>
#include <QTimer>
#include <vector>

#include "gui/app/gui_log.h"
#include "gui/app/u3_app_control.h"
#include "gui/config/util.h"
#include "gui/drives/device_monitor.h"
#include "gui/drives/drive_list_delegate.h"
#include "gui/drives/drive_order.h"
#include "gui/drives/drive_rules.h"
#include "gui/main/form_main.h"
#include "plugin/data_source.h"
#include "plugin/held_reads.h"
#include "plugin/zorvanta.h"

namespace {

std::function<bool()>& StopSignalOverride() {
  static std::function<bool()> stopSignal;
  return stopSignal;
}

bool RescanOnNotification() {
  return OEMConfig->GetValueByPath("Settings/RescanOnNotification")->GetBool();
}

// How often the drives whose probe has not answered are asked again: a
// late answer shows within a quarter of a second.
constexpr int kProbePollMilliseconds = 250;

bool KindListed(CDataSource* source) {
  return IsDriveTypeListed(source->GetDriveType(), DriveListFilter::FromUserConfig());
}

}  // namespace

void TFormMain::SetStopSignalForTests(std::function<bool()> stopSignal) {
  StopSignalOverride() = std::move(stopSignal);
}

bool TFormMain::StopRequested() const {
  return StopSignalOverride() ? StopSignalOverride()() : AppControl.StopRequested();
}

void TFormMain::SetUpDriveControls() {
  // Lines keep the order of their names, numbers by value (drive_order.h).
  LBDataSources->setSortingEnabled(true);
  // A line whose texts do not fit its two rows takes a third.
  LBDataSources->setUniformItemSizes(false);
  LBDataSources->setSelectionMode(QAbstractItemView::SingleSelection);
  LBDataSources->setItemDelegate(new TDriveListDelegate(
      [this](const QString& name) {
        return Engine != nullptr ? Engine->FindDataSource(name.toUtf8().constData()) : nullptr;
      },
      LBDataSources));
  connect(LBDataSources, &QListWidget::itemSelectionChanged, this, &TFormMain::LBDataSourcesClick);
  connect(ActionRescan, &QAction::triggered, this, &TFormMain::ActionRescanExecute);
  connect(Timer, &QTimer::timeout, this, &TFormMain::TimerTimer);
  TimerProbe = new QTimer(this);
  TimerProbe->setObjectName("TimerProbe");
  TimerProbe->setInterval(kProbePollMilliseconds);
  connect(TimerProbe, &QTimer::timeout, this, &TFormMain::PollAwaitedProbes);
  SetUpDriveActions();
}

CDataSource* TFormMain::SelectedDataSource() {
  const QList<QListWidgetItem*> selected = LBDataSources->selectedItems();
  if (selected.isEmpty() || Engine == nullptr) return nullptr;
  return Engine->FindDataSource(selected.front()->text().toUtf8().constData());
}

void TFormMain::LBDataSourcesClick() {
  // While a scan, backup or wipe runs, no drive action is offered, whatever
  // event of the list asks: each would act on a source the running operation
  // may be using (closing a scanned image ends the program). The list's
  // changes are recomputed when the operation ends (EndLongOperation).
  const DriveActionStates states =
      Busy ? DriveActionStates{} : DriveActionStatesFor(SelectedDataSource());
  ActionBackup->setEnabled(states.backup);
  ActionStartScan->setEnabled(states.startScan);
  ActionFormat->setEnabled(states.format);
  ActionWipe->setEnabled(states.wipe);
  ActionCloseFile->setEnabled(states.closeFile);
}

QListWidgetItem* TFormMain::FindDataSourceLine(const std::string& name) const {
  const QList<QListWidgetItem*> found = LBDataSources->findItems(
      QString::fromStdString(name), Qt::MatchExactly | Qt::MatchCaseSensitive);
  return found.isEmpty() ? nullptr : found.front();
}

void TFormMain::DeleteDataSourceLine(QListWidgetItem* item) {
  if (item->isSelected()) {
    LBDataSources->clearSelection();
    LBDataSources->setCurrentItem(nullptr);
  }
  delete item;
}

void TFormMain::RefreshDataSourceList() {
  const DriveListFilter filter = DriveListFilter::FromUserConfig();
  for (int row = LBDataSources->count() - 1; row >= 0; --row) {
    QListWidgetItem* item = LBDataSources->item(row);
    CDataSource* source = Engine->FindDataSource(item->text().toUtf8().constData());
    if (source == nullptr || !IsDriveTypeListed(source->GetDriveType(), filter)) {
      DeleteDataSourceLine(item);
    }
  }
  const int count = Engine->GetDataSourceCount();
  for (int i = 0; i < count; ++i) {
    CDataSource* source = Engine->GetDataSource(i);
    if (source == nullptr || !IsDriveTypeListed(source->GetDriveType(), filter)) continue;
    if (FindDataSourceLine(source->GetName()) == nullptr) {
      LBDataSources->addItem(new TDriveListItem(QString::fromStdString(source->GetName())));
    }
  }
  LBDataSourcesClick();
  WatchAwaitedProbes();
}

void TFormMain::OnDataSourceAdded(CDataSource* source) {
  // A name already listed is not listed twice: a line stands for a name.
  if (KindListed(source) && FindDataSourceLine(source->GetName()) == nullptr) {
    LBDataSources->addItem(new TDriveListItem(QString::fromStdString(source->GetName())));
  }
  LBDataSourcesClick();
  WatchAwaitedProbes();
}

void TFormMain::OnDataSourceRemoved(CDataSource* source) {
  if (QListWidgetItem* item = FindDataSourceLine(source->GetName())) DeleteDataSourceLine(item);
  LBDataSourcesClick();
}

void TFormMain::OnDataSourceChanged(CDataSource* source) {
  const bool listed = KindListed(source);
  if (QListWidgetItem* item = FindDataSourceLine(source->GetName())) {
    if (listed) {
      // Its new texts may want another height.
      LBDataSources->doItemsLayout();
    } else {
      DeleteDataSourceLine(item);
    }
  } else if (listed) {
    LBDataSources->addItem(new TDriveListItem(QString::fromStdString(source->GetName())));
  }
  LBDataSourcesClick();
  WatchAwaitedProbes();
}

void TFormMain::WatchAwaitedProbes() {
  if (TimerProbe == nullptr || TimerProbe->isActive() || Engine == nullptr) return;
  for (int row = 0; row < LBDataSources->count(); ++row) {
    if (AwaitsProbe(Engine->FindDataSource(LBDataSources->item(row)->text().toUtf8().constData()))) {
      TimerProbe->start();
      return;
    }
  }
}

void TFormMain::PollAwaitedProbes() {
  if (Busy || Engine == nullptr) return;
  // By name: a refresh that takes an answer changes the list.
  std::vector<QByteArray> awaiting;
  for (int row = 0; row < LBDataSources->count(); ++row) {
    const QByteArray name = LBDataSources->item(row)->text().toUtf8();
    if (AwaitsProbe(Engine->FindDataSource(name.constData()))) awaiting.push_back(name);
  }
  if (awaiting.empty()) {
    TimerProbe->stop();
    return;
  }
  for (const QByteArray& name : awaiting) {
    if (CDataSource* source = Engine->FindDataSource(name.constData())) source->Refresh();
  }
}

void TFormMain::ActionRescanExecute() { Engine->EnumerateSources(); }

void TFormMain::TimerTimer() {
  if (TimerTickRescansNow(ActionRescan->isEnabled(), {&Busy, &RescanPending})) {
    ActionRescan->trigger();
  }
}

void TFormMain::HandleDeviceChange(const std::vector<plat::BlockDeviceEvent>& events) {
  if (!IsDriveNotice(events)) return;
  if (DeviceNoticeRescansNow(RescanOnNotification(), {&Busy, &RescanPending})) {
    Engine->EnumerateSources();
  }
}

void TFormMain::EndLongOperation(LongOperation operation) {
  const LongOperationEnd end =
      DecideLongOperationEnd(operation, StopRequested(), {&Busy, &RescanPending});
  // The drive events held back while busy apply now.
  LBDataSourcesClick();
  if (end.closeWindow) close();
  if (end.rescan) Engine->EnumerateSources();
}

void TFormMain::OnScanPoll(CDataSource* source, std::int64_t, bool* cancel) {
  if (ScanRunning) {
    // A scan reads the source around every block run, and the saving of
    // each file reads it again; processing events (and so drawing the list)
    // on each of those reads made the scan's display cost grow with the
    // files found. During a scan it shares the scan's one event pass, at
    // most ten a second; the cancel flag is still answered on every call.
    ProcessScanEvents();
  } else {
    QCoreApplication::processEvents();
  }
  *cancel = CancelAnswer();
  // From the user's cancel on, a failing drive is asked nothing more, also
  // while the cancel waits for the file being saved (plugin/held_reads.h).
  if (CancelRequested && ScanRunning)
    if (auto* held = dynamic_cast<CHeldReads*>(source)) held->SetHeldAfterFailure(true);
}

bool TFormMain::CancelAnswer() {
  if (!CancelRequested) return false;
  return CopyCancel.Answer(true, CopyCancel.Copying() && StopRequested());
}

void TFormMain::OpenDeviceMonitor() {
  if (deviceMonitorOpened_) return;
  deviceMonitorOpened_ = true;
  deviceMonitor_ = OpenWatchableDeviceMonitor(LogMain);
  if (deviceMonitor_ == nullptr) return;
  deviceNotifier_ =
      new QSocketNotifier(deviceMonitor_->Descriptor(), QSocketNotifier::Read, this);
  connect(deviceNotifier_, &QSocketNotifier::activated, this, &TFormMain::ReadDeviceEvents);
}

void TFormMain::ReadDeviceEvents() {
  if (deviceMonitor_ == nullptr) return;
  HandleDeviceChange(deviceMonitor_->ReadEvents());
}
