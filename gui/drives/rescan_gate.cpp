/*
 * Applies the busy and rescan-pending flags the main window owns: notices and ticks while busy
 * only mark a rescan as owed, and the end of a long operation clears busy and pays that debt once.
 */
#include "gui/drives/rescan_gate.h"

bool DeviceNoticeRescansNow(bool rescanOnNotification, RescanFlags flags) {
  if (!rescanOnNotification) return false;
  if (*flags.busy) {
    *flags.rescanPending = true;
    return false;
  }
  *flags.rescanPending = false;
  return true;
}

bool TimerTickRescansNow(bool rescanEnabled, RescanFlags flags) {
  if (*flags.busy) {
    *flags.rescanPending = true;
    return false;
  }
  return rescanEnabled;
}

LongOperationEnd DecideLongOperationEnd(LongOperation operation, bool stopRequested, RescanFlags flags) {
  *flags.busy = false;
  LongOperationEnd end;
  end.closeWindow = stopRequested;
  // A stopped wipe with a rescan owed still rescans, after closing the window.
  const bool rescanAllowed = !stopRequested || operation == LongOperation::kWipe;
  if (rescanAllowed && *flags.rescanPending) {
    *flags.rescanPending = false;
    end.rescan = true;
  }
  return end;
}
