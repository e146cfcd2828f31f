#pragma once
// When the drive list rescans: the busy flag of a running scan, backup or
// wipe, the rescan owed to drive changes seen meanwhile, and what the end of
// such a long operation does. The main window keeps the two flags (Busy,
// RescanPending) and asks these functions what to do; none of them rescans
// or closes anything itself.
//
// Three states: idle (a drive change or timer tick rescans at once), busy
// (it is only noted), busy with a rescan owed (nothing more to note). The
// end of the operation clears busy and runs the owed rescan once, unless
// the stop signal says the program is ending.

// The three long operations. They differ only at their end, when the stop
// signal is set: a scan and a backup then skip the owed rescan, a wipe runs
// it all the same.
enum class LongOperation { kScan, kBackup, kWipe };

struct RescanFlags {
  bool* busy;
  bool* rescanPending;
};

// A drive came, went or changed its medium. rescanOnNotification is the
// branding's "Settings/RescanOnNotification". True when the caller must
// rescan now (the owed rescan is then paid as well).
bool DeviceNoticeRescansNow(bool rescanOnNotification, RescanFlags flags);

// A tick of the rescan timer. While busy the tick is owed like a drive
// change: a rescan then would delete sources that a backup or wipe still
// uses. Otherwise true when the Rescan action is enabled.
bool TimerTickRescansNow(bool rescanEnabled, RescanFlags flags);

// What the end of a long operation does, in this order.
struct LongOperationEnd {
  bool closeWindow = false;
  bool rescan = false;
};

// Clears busy and decides the end from the stop signal; an owed rescan that
// runs is no longer owed.
LongOperationEnd DecideLongOperationEnd(LongOperation operation, bool stopRequested, RescanFlags flags);
