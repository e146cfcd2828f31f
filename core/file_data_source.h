#pragma once
// CFileDataSource: a disk-image file (a raw copy of a drive's blocks, such as a
// backup writes) as a read-only data source of 512-byte blocks. The image may
// be a regular file or a block device; it is opened read-only and never
// written. Created by CZorvanta::MountFile, deleted by CZorvanta::UnmountFile.
//
// Named "ZVFileDS_" + the image path exactly as given; logs under
// "ZVCORE.FileDS". It opens the file only in Refresh: before the first
// successful Refresh, and after one that failed, it is not ready and has
// geometry 0/0.

#include <cstdint>
#include <string>

#include "platform/direct_reads.h"
#include "plugin/ds_base.h"
#include "plugin/failed_run_log.h"
#include "plugin/held_reads.h"
#include "plugin/medium_end.h"
#include "plugin/rescue_reads.h"

class CFileDataSource : public CDSBase, public CRescueReads, public CHeldReads, public CMediumEnd {
 public:
  static constexpr std::int64_t kBlockSize = 512;

  // Registers the source (last step); does not open the file.
  CFileDataSource(CZorvanta* engine, const char* path);
  // Unregisters the source while it still answers everything, then closes.
  ~CFileDataSource() override;
  CFileDataSource(const CFileDataSource&) = delete;
  CFileDataSource& operator=(const CFileDataSource&) = delete;

  void GetPath(char* buffer) override;
  std::int64_t GetBlockSize() override { return blockSize_; }
  std::int64_t GetBlockCount() override { return blockCount_; }
  bool IsFormatted() override { return fd_ >= 0; }
  bool IsReady() override { return fd_ >= 0; }
  // Opens the file anew and takes its size; a changed geometry is logged
  // ("Changed: ...") and reported with CZorvanta::DataSourceChanged. The
  // same file or device node again is read on through the descriptors the
  // source has open (a device's cache, which the kernel drops at its last
  // close, holds what a scan read of a drive that may have died since);
  // another one replaces them, closed only once it is open. A file that
  // can no longer be opened closes the source.
  void Refresh() override;
  int GetDriveType() override { return kImageFile; }
  // The raw-disk-image theme icon for the file; always true.
  bool GetIcon(HICON* icon) override;
  // The part of the path after its last "/" (the whole path without one).
  bool GetDisplayName(char* buffer) override;
  int GetLastErrorCode() override { return lastError_; }
  // One positioned read of the whole run; the last, partial block of a file
  // whose size is not a multiple of 512 reads as the file's last bytes and
  // zeros. Reports the position through CZorvanta::DSSeek before and after,
  // and, while the device failed a request less than a second ago, before
  // each of its requests too: a cancel answered there ends the run without
  // another request, failing with error code 0.
  // The image is read through platform/direct_reads.h, a block device as a
  // regular file: through the page cache until a read fails, past it from
  // then on, bad sectors isolated and damaged areas measured (through the
  // cache as asked only where no second descriptor opens).
  bool ReadBlocks(std::int64_t first, std::int64_t count, void* buffer) override;
  // An image is never written: false, nothing changes.
  bool WriteBlocks(std::int64_t, std::int64_t, const void*) override { return false; }
  // Granted while the file is open, as often as asked (claims are counted
  // only for the log below). A new run: what the last one learnt of the
  // device's damage is asked again (a refresh during the run keeps it).
  bool AcquireReadLock() override;
  bool AcquireWriteLock() override { return false; }
  // Ends the claims' failed run of blocks: its line is written now.
  void ReleaseReadLock() override;
  // A backup or a scan going back over what its pass stepped over: each
  // piece of at most kPieceBytes is one request of the file past its
  // read-ahead and its damaged areas (plugin/rescue_reads.h); where no
  // direct descriptor opens, a plain read. Off again when a new run of
  // claims begins.
  void SetRescueReads(bool on) override { rescue_ = on; }
  bool RescueReads() const override { return rescue_; }
  // While on, a read asks the device nothing: it is answered from the
  // pieces held in memory and the pages the system's cache holds
  // (platform/direct_reads.h), or fails at once with ERROR_NOT_READY,
  // without a line (plugin/held_reads.h). Off again when a new run of
  // claims begins.
  void SetHeldOnly(bool on) override { heldOnly_ = on; }
  // While on, a read of a device that failed a request less than a second
  // ago (DirectReads::FailedLately) is answered as SetHeldOnly answers it,
  // as is the rest of a run whose request failed meanwhile. Off again when
  // a new run of claims begins.
  void SetHeldAfterFailure(bool on) override { heldAfterFailure_ = on; }
  // The pieces platform/direct_reads.h holds of the image in memory, and the
  // end of what its last request delivered (also a plain read's, where no
  // direct descriptor opens).
  void LimitHeldMemory(std::int64_t bytes) override { direct_.LimitHeldBytes(bytes); }
  std::int64_t DeliveredEnd() override { return direct_.DeliveredEnd(); }
  void ReleaseWriteLock() override {}
  // The file's size, or where a read met the end of its data before it
  // (a file cut since, a file system that claims more than it holds): the
  // end a new run of claims learns again.
  std::int64_t MediumBytes() override;

  // The Windows error code of the last failed open or size read in Refresh;
  // 0 when the last Refresh succeeded. MountFile reports it.
  int GetOpenErrorCode() const { return openError_; }
  // "UI=<name>, BS=<n>, BC=<n>, R=<bool>, F=<bool>, FN=<path>".
  std::string Describe();

 protected:
  // The byte size of the open image: a regular file's length or a block
  // device's capacity; false with a Windows error code.
  virtual bool ReadImageSize(int fd, std::int64_t* size, int* error);

 private:
  void RefreshState();
  bool ReadRun(std::int64_t first, std::int64_t count, void* buffer);
  // A run of the image, read through DirectReads into out: 0 with *done =
  // bytes when it arrived, 0 with *done untouched when the cached read is to
  // be tried, or a Windows error.
  int ReadPastCache(std::int64_t offset, std::int64_t bytes, std::uint8_t* out, std::int64_t* done);
  void Log(int level, const std::string& text);
  // "Error reading ..." for a failed run of blocks (plugin/failed_run_log.h).
  void LogFailedRead(const CFailedRunLog::Run& run);
  // what + Describe() at level 1.
  void LogState(const char* what);
  void Close();
  // Opens the image and takes its byte size (see Refresh); false with
  // openError_ set, the source closed.
  bool Open(std::int64_t* size);

  std::string path_;
  int fd_ = -1;
  std::int64_t blockSize_ = 0;
  std::int64_t blockCount_ = 0;
  std::int64_t fileSize_ = 0;
  int lastError_ = 0;
  // Where a read met the end of the file's data (-1: none in this run).
  std::int64_t dataEnd_ = -1;
  int openError_ = 0;
  plat::DirectReads direct_;
  // Read claims granted and not yet ended: while one is held, the failed
  // reads of a run make one line, written when the run or the last claim
  // ends; a read outside any claim writes its own at once.
  int readClaims_ = 0;
  bool rescue_ = false;
  bool heldOnly_ = false;
  bool heldAfterFailure_ = false;
  // Why the direct reads made no more requests during the run: a cancel
  // answered in DSSeek, or SetHeldAfterFailure.
  enum class Unasked { kNo, kCancel, kHeld };
  Unasked unasked_ = Unasked::kNo;
  // DirectReads' question before a request of a device that failed lately.
  bool MayAsk(std::int64_t offset);
  CFailedRunLog failedReads_{[this](const CFailedRunLog::Run& run) { LogFailedRead(run); }};
};
