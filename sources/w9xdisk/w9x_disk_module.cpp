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
  auto log = [&](const std::string& text) { engine->Log(kW9XDiskCategory, 1, text.c_str()); };
  std::uint32_t present = w9x::GetLogicalDrives();
  // Bits 26 to 31 name no letter; the system never sets them.
  for (int i = 0; i < 26; ++i) {
    char letter = static_cast<char>('A' + i);
    std::string name = std::string(1, letter) + C9XDiskDataSource::kNameSuffix;
    std::string root = std::string(1, letter) + ":\\";
    std::uint32_t type = w9x::GetDriveTypeA(root.c_str());
    // A source of another library that took the name is not this library's
    // to refresh or delete.
    CDataSource* registered = engine->FindDataSource(name.c_str());
    auto* source = dynamic_cast<C9XDiskDataSource*>(registered);
    if (registered && !source) continue;
    bool suitable = type != w9x::kDriveNoRootDir && type != w9x::kDriveRemote &&
                    type != w9x::kDriveCdRom && (present & (1u << i)) != 0;
    if (suitable) {
      if (!source) {
        source = new C9XDiskDataSource(engine, letter);
        log("Added: " + source->Describe());
      }
      source->Refresh();
    } else if (source) {
      log("Deleted: " + source->Describe());
      delete source;
    }
  }
}
