/*
 * Keeps one C9XCDDataSource per CD-ROM drive letter. EnumerateSources wraps EnumerateDrives in
 * NoThrow so no exception leaves the module. EnumerateDrives returns at once off Windows 9x, then
 * passes the logical-drive mask and a per-letter test to SyncDriveLetterSources, with "Deleting"
 * as the word for its log lines.
 */
#include "w9x_cd_module.h"

#include <string>

#include "platform/platform_id.h"
#include "platform/w9x_device.h"
#include "plugin/no_throw.h"
#include "plugin/zorvanta.h"
#include "w9x_cd_source.h"

namespace w9x = plat::w9x;

const char* C9XCDDataSourceModule::GetName() { return "DS_QUENNL_9XCD"; }

bool C9XCDDataSourceModule::IsSupported() {
  return plat::GetPlatformId() == plat::kPlatformWin32Windows;
}

void C9XCDDataSourceModule::EnumerateSources(CZorvanta* engine, int) {
  NoThrow([&] { EnumerateDrives(engine); });
}

void C9XCDDataSourceModule::EnumerateDrives(CZorvanta* engine) {
  if (plat::GetPlatformId() != plat::kPlatformWin32Windows) return;
  // Bits 26 to 31 name no letter; the system never sets them.
  std::uint32_t present = w9x::GetLogicalDrives();
  SyncDriveLetterSources<C9XCDDataSource>(
      engine, kW9XOpticalCategory, "Deleting", [&](char letter, int index) {
        // A letter qualifies only when its bit is set in the mask and its root path reports a
        // CD-ROM drive. For example, a CD-ROM letter missing from the mask is skipped, as F is in
        // the module test.
        return (present & (1u << index)) != 0 &&
               w9x::GetDriveTypeA((std::string(1, letter) + ":\\").c_str()) == w9x::kDriveCdRom;
      });
}
