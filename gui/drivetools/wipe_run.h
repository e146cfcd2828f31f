#pragma once
// CWipeRun: one wipe of a data source with zeros, from the confirmation to
// the result message, without a widget. Its dialog (TFormWipe) hands in the
// services, the view and the zero buffer it owns. It runs in two steps, so
// that the dialog shows its progress only once the user has said Yes:
// Confirm asks, Write writes.
//
// Before the question is asked: a geometry the run cannot work with is
// refused, and so is a drive that a write claim could not open (mounted, in
// use, read-only or not the user's to write) and a source of another kind
// that refuses its write claim, with the reason; the confirmation names
// the drive (path, display name, kind, size and the disk's maker and model;
// a field the drive does not give, such as the model of a loop device, says
// "Generic.Unknown" rather than nothing), with No as its default and Escape
// answer; after Yes the source is refreshed and must still be the drive
// that was confirmed. Chunks of at most 131072 bytes are written from one zero
// buffer; a failed chunk is neither retried nor split, and counts as written
// only once the source has synced it.

#include <cstdint>
#include <string>
#include <vector>

#include "gui/drivetools/block_run.h"
#include "gui/drivetools/run_progress.h"
#include "gui/drivetools/run_services.h"
#include "platform/volume_system.h"

class CDataSource;

class CWipeRun {
 public:
  static constexpr const char* kCategory = "GUI.Wipe";
  static constexpr std::int64_t kChunkBytes = 131072;

  // zeroBuffer: the dialog's buffer; replaced after the confirmation, kept
  // after the run.
  CWipeRun(CDataSource* source, const RunServices& services, CRunView& view,
           std::vector<std::uint8_t>& zeroBuffer, const bool& cancelRequested,
           const plat::VolumeSystem& system);

  // Everything before the first write: the refusals, the question and,
  // after Yes, that the source is still the drive confirmed. True when the
  // wipe may write; otherwise the box that says why (if any) has been shown
  // and nothing was written.
  bool Confirm();
  // After Confirm answered true: claims write access, writes the zeros and
  // shows the result; returns when the last box (if any) has been shown.
  void Write();
  // Confirm, then Write when it answered true.
  void Run();

  // Writes count zero blocks from first: count on success, 0 on failure or
  // when cancelled.
  std::int64_t WriteBlock(BlockCount count, FirstBlock first);

  // The confirmation's parameter text: TARGET, NAME, KIND, SIZE, MODEL.
  std::string ConfirmationParameters() const;

  std::int64_t Position() const { return position_; }
  std::int64_t Written() const { return written_; }

 private:
  bool Stopped() const { return services_.stopRequested && services_.stopRequested(); }
  void Log(const std::string& text) const;
  void ShowErrorBox(const char* key, const std::string& params);
  // Why the wipe could not write to the source, found without writing and
  // without asking: "" when nothing stands in the way, else the reason for
  // the box, which is also logged.
  std::string WriteRefusal();
  // After Yes: the source refreshed is still the drive that was confirmed.
  bool StillTheConfirmedDrive();
  // The write loop; false when it ended the run itself (write-protected).
  bool WriteLoop();
  void ShowResult();

  CDataSource* source_;
  const RunServices& services_;
  CRunView& view_;
  std::vector<std::uint8_t>& zeroBuffer_;
  const bool& cancel_;
  const plat::VolumeSystem& system_;

  std::string path_;
  std::string displayName_;
  std::int64_t blockSize_ = 0;
  std::int64_t blockCount_ = 0;
  std::int64_t blocksPerWrite_ = 0;
  std::int64_t position_ = 0;
  std::int64_t written_ = 0;
  CSpeedMeter speed_{0};
};
