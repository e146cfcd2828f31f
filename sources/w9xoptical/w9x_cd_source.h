#pragma once
// C9XCDDataSource: one CD-ROM drive letter of a Windows 9x system as a
// read-only data source of disc sectors, named after its letter ("E_9XCD").
//
// Sectors are read one at a time through the INT2F.VXD device, whose handle
// the source holds for its whole life; the first 16 sectors of a disc (the
// system area) read as zeros without a device call. Geometry and label come
// from the file-system queries in Refresh. The source takes no locks: a read
// claim always succeeds, a write claim and every write fail.

#include <cstdint>
#include <string>

#include "platform/w9x_device.h"
#include "plugin/drive_ds_base.h"

// The log category of every line of the library.
inline constexpr const char* kW9XOpticalCategory = "DS_W9XOPTICAL";

class C9XCDDataSource : public CDriveDSBase {
 public:
  static constexpr const char* kNameSuffix = "_9XCD";
  // Sectors below this one read as zeros.
  static constexpr std::uint32_t kSystemAreaSectors = 16;

  // Opens the INT2F.VXD device (a failure leaves no handle, silently) and
  // registers the source with the engine. letter: 'A'..'Z'.
  C9XCDDataSource(CZorvanta* engine, char letter);
  // Unregisters the source, then closes the device.
  ~C9XCDDataSource() override;

  void Refresh() override;
  bool GetIcon(HICON* icon) override;
  // Reads count sectors from first, one device call per sector; false at the
  // first sector that fails (earlier ones are in the buffer). No position
  // reports, no cancel.
  bool ReadBlocks(std::int64_t first, std::int64_t count, void* buffer) override;
  // Always false; nothing else happens.
  bool WriteBlocks(std::int64_t first, std::int64_t count, const void* buffer) override;
  bool AcquireReadLock() override;
  bool AcquireWriteLock() override;
  void ReleaseReadLock() override;
  void ReleaseWriteLock() override;

  char Letter() const { return Letter_; }
  bool HasDevice() const { return Device_ != 0; }
  // Read claims are only counted, so that the enumeration keeps a source in
  // use.
  bool HoldsClaim() const override { return ReadClaims_ > 0; }

 private:
  void Log(const std::string& text);

  char Letter_;
  int ReadClaims_ = 0;
  plat::w9x::DeviceHandle Device_ = 0;
};
