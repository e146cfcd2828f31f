#pragma once
// CDataSource: a drive or disk image as a run of equal-size blocks. The order
// of the operations is the contract between libraries: the sixteen of
// CPluginBase, then the sixteen medium operations below.
//
// The name (GetName) identifies the source for its whole life and is its
// registry key. A source registers itself with CZorvanta::AddDataSource as the
// last step of its constructor and unregisters with RemoveDataSource first in
// its destructor. Whoever created a source deletes it.

#include <cstdint>

#include "platform/handles.h"
#include "plugin/plugin_base.h"

class CDataSource : public CPluginBase {
 public:
  // Drive kinds of GetDriveType.
  static constexpr int kFixed = 0;
  static constexpr int kCdRom = 1;
  static constexpr int kFloppy = 2;
  static constexpr int kRemovable = 3;
  static constexpr int kImageFile = 4;
  static constexpr int kOther = 5;

  // The source's path into a 1024-byte buffer: the device for drives, the
  // image file's path for images.
  virtual void GetPath(char* buffer) = 0;
  // Bytes per block and number of blocks; 0 without usable media.
  virtual std::int64_t GetBlockSize() = 0;
  virtual std::int64_t GetBlockCount() = 0;
  virtual bool IsFormatted() = 0;
  // The medium is present and readable.
  virtual bool IsReady() = 0;
  // Re-reads the medium's state; a change is logged ("Changed: ...") and
  // reported with CZorvanta::DataSourceChanged.
  virtual void Refresh() = 0;
  // 0 fixed, 1 CD-ROM, 2 floppy, 3 removable, 4 image file, 5 other.
  virtual int GetDriveType() = 0;
  // A new icon handle that the caller owns (plat::DestroyIcon); false with
  // *icon = null when there is none.
  virtual bool GetIcon(HICON* icon) = 0;
  // The drive list's line text into a 1024-byte buffer.
  virtual bool GetDisplayName(char* buffer) = 0;
  // Windows error code of the last failed transfer; 0 when the last one
  // began and did not fail (a cancelled transfer leaves 0).
  virtual int GetLastErrorCode() = 0;
  // Reads count blocks from first into buffer (count × block size bytes).
  // True only when every byte is there; after false the buffer is unusable.
  // Reports its position through CZorvanta::DSSeek before and after.
  virtual bool ReadBlocks(std::int64_t first, std::int64_t count, void* buffer) = 0;
  // Writes count blocks; false from sources that cannot write.
  virtual bool WriteBlocks(std::int64_t first, std::int64_t count, const void* buffer) = 0;
  // Access claims, in pairs: every true Acquire is ended by one Release.
  virtual bool AcquireReadLock() = 0;
  virtual bool AcquireWriteLock() = 0;
  virtual void ReleaseReadLock() = 0;
  virtual void ReleaseWriteLock() = 0;
};
