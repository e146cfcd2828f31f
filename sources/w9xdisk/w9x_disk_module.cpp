/*
 * Registers the Windows 9x disk library with the engine. On enumeration it hands
 * SyncDriveLetterSources a per-letter test that decides whether a letter gets a C9XDiskDataSource.
 * EnumerateSources wraps the work in NoThrow so no exception leaves the module.
 */
#include "w9x_disk_module.h"

#include <string>

#include "platform/platform_id.h"
#include "platform/w9x_device.h"
#include "plugin/no_throw.h"
#include "plugin/zorvanta.h"
#include "w9x_disk_source.h"

namespace w9x = plat::w9x;

const char* C9XDiskDataSourceModule::GetName() { return "DS_QUENNL_9XD"; }

bool C9XDiskDataSourceModule::IsSupported() {
  return plat::GetPlatformId() == plat::kPlatformWin32Windows;
}

void C9XDiskDataSourceModule::EnumerateSources(CZorvanta* engine, int) {
  NoThrow([&] { EnumerateDrives(engine); });
}

void C9XDiskDataSourceModule::EnumerateDrives(CZorvanta* engine) {
  if (plat::GetPlatformId() != plat::kPlatformWin32Windows) return;
  // Bits 26 to 31 name no letter; the system never sets them.
  std::uint32_t present = w9x::GetLogicalDrives();
  SyncDriveLetterSources<C9XDiskDataSource>(
      engine, kW9XDiskCategory, "Deleted", [&](char letter, int index) {
        // A letter qualifies only if its bit in the GetLogicalDrives mask is set; index 2 (C), for
        // example, tests bit 0x4.
        if ((present & (1u << index)) == 0) return false;
        std::uint32_t type = w9x::GetDriveTypeA((std::string(1, letter) + ":\\").c_str());
        return type != w9x::kDriveNoRootDir && type != w9x::kDriveRemote &&
               type != w9x::kDriveCdRom;
      });
}
