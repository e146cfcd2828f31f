#pragma once
// CBackupRun: one backup of a data source into a disk-image file, from the
// read claim to the result message, without a widget. Its dialog
// (TFormBackup) hands in the services, the view and the image sink.
//
// The image is raw blocks in block order, no header: block i of B bytes at
// i × B, every block that was not read as zeros, block count × B bytes when
// complete. It opens again through the engine's disk-image source as
// 512-byte blocks.
//
// Chunks are read whole; a run that fails is split in halves down to single
// blocks, and a block that still fails is zeros in the image. A chunk that
// reads nothing makes the run ask whether the drive is still there, once
// per run of such chunks with the same error. A run that
// fails right behind a block given up is read block by block while its
// blocks fail, then as a run again from the first good one. A chunk's good
// blocks count only once its write has succeeded, and the image is synced
// before any result: a run with any failed write, sync or close ends
// "AbortedWithErrors", never "Completed". A chunk that read nothing from a
// drive that is then found gone is not written: the image ends at the
// position the result names. An image that ended early or failed is renamed
// to its name + ".partial" and the result names it; one that could not be
// created gives only the box that says why.
//
// A drive that answers no read for a long stretch is probed ahead
// (plugin/unreadable_stretch.h): when a probe reads, the stretch is a
// damaged area and the run reads on through it (its blocks zeros in the
// image, counted among the errors); when none reads up to the drive's end,
// the drive is given up: the run ends after that chunk, keeps the image as
// ".partial" and says which drive it was and the last sector it delivered
// ("BackupForm.MessageDriveUnresponsive").
//
// Once the pass has reached the drive's end, the run goes back over the
// blocks it gave up (gui/drivetools/stepped_over.h) with the source's rescue
// reads (plugin/rescue_reads.h): inside a damaged area the source failed them
// without asking the device, and a readable island there would stay zeros.
// Each of them is asked for at most once; what reads is written into the
// image at its place and counts as read. Cancel and the stop signal end the
// going back at once and keep the image, which is whole by then (the result
// is that of a pass with errors); a drive that no longer reads a block it
// delivered before (checked after every kFailedBeforeCheck failed requests
// in a row) is dying, and ends it at once. A source without rescue reads
// is not gone back over: its ordinary reads would fail inside its areas.
// Going back may take a failed read per block (tens of minutes on a drive
// that retries each): meanwhile the progress text says so
// ("BackupForm.LabelGoingBack": the blocks to go back over, tried and read)
// as it starts and at least every kGoingBackShownMs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/drivetools/block_run.h"
#include "gui/drivetools/image_file.h"
#include "gui/drivetools/run_progress.h"
#include "gui/drivetools/run_services.h"
#include "gui/drivetools/stepped_over.h"
#include "platform/volume_system.h"
#include "plugin/unreadable_stretch.h"

class CDataSource;

class CBackupRun {
 public:
  static constexpr const char* kCategory = "GUI.Backup";
  // Bounds of the "bytes per read" setting, in kilobytes of 1024 bytes.
  static constexpr std::int32_t kDefaultKilobytes = 256;
  static constexpr std::int32_t kMaxKilobytes = 8192;
  static constexpr std::int64_t kLargestChunk = std::int64_t{kMaxKilobytes} * 1024;
  // Going back: failed requests in a row after which the drive is asked for
  // a block it delivered before.
  static constexpr std::int64_t kFailedBeforeCheck = 64;
  // Going back: the progress text is renewed after a block once this many
  // milliseconds have passed since it was last shown.
  static constexpr std::uint32_t kGoingBackShownMs = 1000;

  // The setting value as the run uses it: 0 becomes 256; above 8192 as an
  // unsigned number (every negative value too) becomes 8192.
  static std::int32_t BoundedKilobytes(std::int32_t setting);
  // Blocks per read: at least 1, so that a chunk always moves forward.
  static std::int64_t BlocksPerRead(std::int32_t kilobytes, std::int64_t blockSize);
  // The settings value "UserOptions/BackupBytesPerRead/" + the kind's name
  // ("DefaultHDD", ...); a missing value ends the program as every required
  // setting does.
  static std::int32_t KilobytesSetting(int driveType);

  // cancelRequested: the dialog's cancel flag, read at every check.
  CBackupRun(CDataSource* source, std::string imagePath, const RunServices& services,
             CRunView& view, CImageSink& sink, const bool& cancelRequested,
             const plat::VolumeSystem& system);

  // Runs the whole backup; returns when the result (if any) has been shown.
  void Run();

  // Reads count blocks from first into buffer, splitting failed runs; the
  // number read (0 to count). The buffer always receives count blocks: read
  // data or zeros.
  std::int64_t ReadBlock(void* buffer, FirstBlock first, BlockCount count);

  // What the run ended with, for the dialog and its tests.
  std::int64_t Position() const { return position_; }
  std::int64_t GoodBlocks() const { return good_; }

 private:
  bool Stopped() const { return services_.stopRequested && services_.stopRequested(); }
  void Log(const std::string& text) const;
  // Refusals before anything is claimed or created; true when the run may go on.
  bool CheckBeforeClaim();
  void CopyLoop();
  void Copy(std::vector<std::uint8_t>& buffer);
  void ShowProgress();
  // Goes back over the blocks the pass gave up (see the top).
  void GoBack();
  // One block going back, into the image at its place.
  CSteppedOver::Read ReadAgain(std::int64_t block, std::vector<std::uint8_t>& bytes);
  // The progress text while going back.
  void ShowGoingBack();
  void FinishImage();
  void ShowResult();
  // After a failed read that ended before block next: the stretch's probe
  // ahead, when it is due.
  void CheckAhead(std::int64_t next);
  // "sector N" for the last sector the drive delivered, or "no sector".
  std::string LastSectorText() const;
  // The box of a failed create, write, sync or close (not while stopping).
  void ReportImageError(const char* key, int error);

  CDataSource* source_;
  std::string imagePath_;
  const RunServices& services_;
  CRunView& view_;
  CImageSink& sink_;
  const bool& cancel_;
  const plat::VolumeSystem& system_;

  std::string path_;  // the source's path
  std::int64_t blockSize_ = 0;
  std::int64_t blockCount_ = 0;
  std::int64_t blocksPerRead_ = 0;
  std::int64_t position_ = 0;
  std::int64_t good_ = 0;
  bool created_ = false;
  bool imageFailed_ = false;  // a write, sync or close failed
  CSpeedMeter speed_{0};
  CUnreadableStretch stretch_;
  std::vector<std::uint8_t> probe_;  // the blocks of a probe ahead
  std::int64_t givenUp_ = -1;  // the last block given up
  CSteppedOver steppedOver_;   // every block given up
  // Cancel came during the pass (during the going back it only ends that).
  bool cancelledPass_ = false;
  bool passEnded_ = false;
  std::int64_t failedInRow_ = 0;  // going back
  // Going back: the blocks to go back over, those asked for and those read,
  // and the tick count when the progress text was last shown.
  std::int64_t backBlocks_ = 0;
  std::int64_t backTried_ = 0;
  std::int64_t backRead_ = 0;
  std::uint32_t backShownAt_ = 0;
  bool dying_ = false;            // going back found the drive dying
  // In a run of chunks that read nothing: the error code the drive was
  // refreshed for at its start.
  std::optional<int> failedRunCode_;
  std::string keptAs_;  // the ".partial" name the image was kept under
};
