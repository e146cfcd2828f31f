#pragma once
// CNTDriveLetterDataSource: one drive of the system (a whole disk or a
// partition from /sys/class/block) as a data source of sectors. The kernel
// name stands where Windows has the drive letter: the source of "sdb1" is
// "NTDriveLetter_sdb1", its path /dev/sdb1.
//
// The getters only report fields; Refresh (nt_drive_refresh.cpp) is the one
// place that brings them up to date, through the setters, each of which logs
// its change. The claims and block transfers are in nt_drive_access.cpp.
//
// The source remembers which device it was made for (device number and disk
// sequence number): when another device takes the name, every claim on this
// source fails and the enumeration replaces it with a new source.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "nt_drive_probe.h"
#include "platform/volume_drives.h"
#include "platform/volume_handle.h"
#include "platform/volume_system.h"
#include "plugin/drive_ds_base.h"
#include "plugin/failed_run_log.h"
#include "plugin/held_reads.h"
#include "plugin/rescue_reads.h"

// The log category of every line of the library.
inline constexpr const char* kNTDriveCategory = "DS_NTDRIVE";

class CNTDriveLetterDataSource : public CDriveDSBase, public CRescueReads, public CHeldReads {
 public:
  // The name prefix of every source of this library.
  static constexpr const char* kNamePrefix = "NTDriveLetter_";

  // Announces the source to the engine (last step). It does not look at the
  // drive: the enumeration refreshes it right after. probeWait: how long a
  // Refresh waits for the probe of the medium, from the probe's start.
  CNTDriveLetterDataSource(CZorvanta* engine, const plat::VolumeSystem& system,
                           const plat::DriveEntry& drive,
                           std::chrono::milliseconds probeWait = ntdrive::kProbeAnswerWait);
  // Removes the source from the engine and closes a handle still open; claims
  // still held are dropped.
  ~CNTDriveLetterDataSource() override;

  // Takes the answer of the probe of the medium (starting one when none is
  // out) and waits for it until the probe's deadline. A probe that has not
  // answered by then leaves the fields as they were and is taken by a later
  // Refresh; the first Refresh that finds it late logs one line and, while
  // the source is not ready, tells the engine (its state text changes).
  void Refresh() override;
  bool GetIcon(HICON* icon) override;
  // 997 (I/O pending) while the source is not ready and its probe has not
  // answered in time; 5 (access denied) while the user may not read the
  // device, whatever a transfer attempted meanwhile left; otherwise the last
  // transfer's code.
  int GetLastErrorCode() override;

  // Starts the probe of the medium unless one is out, so that the probes of
  // several drives run side by side before each Refresh waits for its own.
  void StartProbe();
  // What a probe of a source made now for drive is given: the probe that
  // the enumeration starts before it makes the source, handed to it with
  // AdoptProbe (ignored when the source already has a probe out).
  static ntdrive::ProbeInput FreshProbeInput(const plat::VolumeSystem& system,
                                             const plat::DriveEntry& drive);
  void AdoptProbe(std::shared_ptr<ntdrive::DriveProbe> probe);
  // The last Refresh found the probe late, and none has answered since.
  bool ProbePending() const { return ProbePending_; }
  bool ReadBlocks(std::int64_t first, std::int64_t count, void* buffer) override;
  // For a backup going back over what its pass stepped over
  // (plugin/rescue_reads.h); the claim's handle holds it.
  void SetRescueReads(bool on) override { Handle_.SetRescueReads(on); }
  bool RescueReads() const override { return Handle_.RescueReads(); }
  // While on (until the claims' device is closed), a read asks the device
  // nothing (plugin/held_reads.h); a run not held fails without a line.
  void SetHeldOnly(bool on) override { Handle_.SetHeldOnly(on); }
  // While on (until a new run of claims begins), a device that failed a request
  // lately is asked nothing, and a cancel is heard between the requests of
  // one run (plugin/held_reads.h).
  void SetHeldAfterFailure(bool on) override { HeldAfterFailure_ = on; }
  // What the claims' handle holds of the device in memory, bounded for
  // every handle opened from now on; where the device last answered.
  void LimitHeldMemory(std::int64_t bytes) override;
  std::int64_t DeliveredEnd() override { return Handle_.DeliveredEnd(); }
  bool WriteBlocks(std::int64_t first, std::int64_t count, const void* buffer) override;
  bool AcquireReadLock() override;
  bool AcquireWriteLock() override;
  void ReleaseReadLock() override;
  void ReleaseWriteLock() override;

  // Setters for Refresh, in place of the base's: false when the value is
  // already held; otherwise one level-1 line showing the old and the new
  // value, then the value stored.
  bool SetBlockSize(std::int64_t value);
  bool SetBlockCount(std::int64_t value);
  bool SetLabel(const char* value);
  bool SetReady(bool value);
  bool SetFormatted(bool value);
  bool SetPartitionCount(int value);
  bool SetDriveType(int value);

  // The drive the source was made for (its identity never changes).
  const plat::DriveEntry& Drive() const { return Drive_; }
  bool HoldsClaim() const override { return ReadLockCount > 0 || WriteLockCount > 0; }
  bool HandleOpen() const { return Handle_.IsOpen(); }
  bool HandleWritable() const { return Handle_.Writable(); }
  // The last Refresh found that the user may not read the device: its mode
  // refuses the user, or the open was refused (access denied).
  bool AccessDenied() const { return AccessDenied_; }

  // Open claims; the handle is open exactly while either is above 0, and
  // read-write while WriteLockCount is.
  int ReadLockCount = 0;
  int WriteLockCount = 0;

 private:
  void Log(int level, const std::string& text);
  // Opens the device for a claim and keeps the open's code in OpenError_;
  // logs "Error opening ..." on failure, except an access refusal that is
  // already known.
  bool OpenHandle(bool forWriting, plat::VolumeHandle* handle);
  // The common steps of ReadBlocks and WriteBlocks.
  bool TransferBlocks(bool write, std::int64_t first, std::int64_t count, void* readBuffer,
                      const void* writeBuffer);

  // Before each request of a run to a device that failed lately: asks the
  // engine (DSSeek) whether to go on; false for a cancel or, with
  // HeldAfterFailure_ on, to answer from what is held instead.
  bool MayAsk(std::int64_t offset);
  // A read of what the handle holds of the device only.
  std::uint32_t ReadHeld(std::int64_t offset, std::int64_t length, void* buffer);
  bool HeldAfterFailure_ = false;
  enum class Unasked { kNo, kCancel, kHeld };
  Unasked Unasked_ = Unasked::kNo;

  plat::VolumeSystem System_;
  plat::DriveEntry Drive_;
  plat::VolumeHandle Handle_;
  // The bound LimitHeldMemory set (-1: none).
  std::int64_t HeldBytes_ = -1;
  // Notes whether the user may read the device; a change into "denied" is
  // logged once (level 3) with the remedy. True when it changed.
  bool SetAccessDenied(bool denied);

  // One "Error reading" line per failed run of blocks, written when the run
  // ends or the last claim does (plugin/failed_run_log.h).
  void LogFailedRead(const CFailedRunLog::Run& run);
  CFailedRunLog FailedReads_{[this](const CFailedRunLog::Run& run) { LogFailedRead(run); }};
  ntdrive::ProbeInput ProbeInputNow() const;

  std::string DevicePath_;
  std::chrono::milliseconds ProbeWait_;
  // The probe out or answered and not yet taken; it may outlive the source.
  std::shared_ptr<ntdrive::DriveProbe> Probe_;
  bool ProbePending_ = false;
  bool AccessDenied_ = false;
  // The code of the last open of the device (0 when it opened).
  std::uint32_t OpenError_ = 0;
};
