#pragma once
// A drive whose every answer is a field the test sets: kind, readiness,
// formatting, geometry, last error, path and display name. It holds no
// medium; its transfers fail with 21 (not ready) and its claims are refused.
// Given an engine it registers like a real source (last step of the
// constructor) and unregisters when destroyed; without one it stands alone,
// for rules that only ask a source.

#include <cstdint>
#include <string>

#include "plugin/ds_base.h"

namespace zvtest {

class FakeDriveSource : public CDSBase {
 public:
  FakeDriveSource(CZorvanta* engine, std::string name);
  ~FakeDriveSource() override;

  int driveType = kRemovable;
  bool ready = true;
  bool formatted = true;
  std::int64_t blockSize = 512;
  std::int64_t blockCount = 2880;
  int lastError = 0;
  std::string path;         // GetPath; the name when empty
  std::string displayName;  // GetDisplayName; the name when empty
  bool displayNameFails = false;
  std::string iconName;     // GetIcon's theme name; no icon when empty

  void GetPath(char* buffer) override;
  std::int64_t GetBlockSize() override { return blockSize; }
  std::int64_t GetBlockCount() override { return blockCount; }
  bool IsFormatted() override { return formatted; }
  bool IsReady() override { return ready; }
  void Refresh() override {}
  int GetDriveType() override { return driveType; }
  bool GetIcon(HICON* icon) override;
  bool GetDisplayName(char* buffer) override;
  int GetLastErrorCode() override { return lastError; }
  bool ReadBlocks(std::int64_t, std::int64_t, void*) override { return false; }
  bool WriteBlocks(std::int64_t, std::int64_t, const void*) override { return false; }
  bool AcquireReadLock() override { return false; }
  bool AcquireWriteLock() override { return false; }
  void ReleaseReadLock() override {}
  void ReleaseWriteLock() override {}

 private:
  bool registered_ = false;
};

}  // namespace zvtest
