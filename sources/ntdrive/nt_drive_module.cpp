#include "nt_drive_module.h"

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "nt_drive_source.h"
#include "platform/platform_id.h"
#include "platform/volume_drives.h"
#include "plugin/no_throw.h"
#include "plugin/zorvanta.h"

CNTDriveLetterDataSourceModule::CNTDriveLetterDataSourceModule(const plat::VolumeSystem& system,
                                                               std::chrono::milliseconds probeWait)
    : System_(system), ProbeWait_(probeWait) {}

const char* CNTDriveLetterDataSourceModule::GetName() { return "DS_QUENNL_NTDL"; }

bool CNTDriveLetterDataSourceModule::IsSupported() {
  return plat::GetPlatformId() == plat::kPlatformWin32Nt;
}

void CNTDriveLetterDataSourceModule::EnumerateSources(CZorvanta* engine, int) {
  NoThrow([&] { EnumerateDrives(engine); });
}

void CNTDriveLetterDataSourceModule::EnumerateDrives(CZorvanta* engine) {
  if (plat::GetPlatformId() != plat::kPlatformWin32Nt) return;
  auto log = [&](const std::string& text) { engine->Log(kNTDriveCategory, 1, text.c_str()); };

  // This library's sources among the engine's, by kernel name. Sources of
  // other libraries never match the type, whatever their names.
  std::map<std::string, CNTDriveLetterDataSource*> known;
  for (int i = 0; i < engine->GetDataSourceCount(); ++i) {
    if (auto* s = dynamic_cast<CNTDriveLetterDataSource*>(engine->GetDataSource(i))) {
      known[s->Drive().name] = s;
    }
  }
  std::map<std::string, plat::DriveEntry> present;
  for (plat::DriveEntry& d : plat::ListDrives(System_)) present[d.name] = std::move(d);

  std::vector<std::string> names;
  for (const auto& [name, source] : known) names.push_back(name);
  for (const auto& [name, drive] : present) {
    if (!known.count(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());

  // The probes of every drive to be refreshed start now, side by side: a
  // slow drive then holds the enumeration about as long as one probe's wait,
  // however many there are (a failing disk and each of its partitions).
  std::map<std::string, std::shared_ptr<ntdrive::DriveProbe>> newProbes;
  for (const auto& [name, drive] : present) {
    auto k = known.find(name);
    if (k == known.end()) {
      newProbes[name] = ntdrive::DriveProbe::Start(
          CNTDriveLetterDataSource::FreshProbeInput(System_, drive), ProbeWait_);
    } else if (k->second->Drive().identity == drive.identity) {
      k->second->StartProbe();
    }
  }

  for (const std::string& name : names) {
    auto k = known.find(name);
    auto p = present.find(name);
    CNTDriveLetterDataSource* source = k == known.end() ? nullptr : k->second;
    if (source && (p == present.end() || !(p->second.identity == source->Drive().identity))) {
      // Gone, or another device under the same name: a different drive. A
      // source in use stays until its claims end; a new device under its
      // name waits for the enumeration after that.
      if (KeepWhileClaimed(engine, kNTDriveCategory, source)) continue;
      log("Deleted: " + source->Describe());
      delete source;
      source = nullptr;
    }
    if (p == present.end()) continue;
    if (source) {
      source->Refresh();
    } else {
      auto* added = new CNTDriveLetterDataSource(engine, System_, p->second, ProbeWait_);
      log("Added: " + added->Describe());
      if (auto probe = newProbes.find(name); probe != newProbes.end()) {
        added->AdoptProbe(std::move(probe->second));
      }
      added->Refresh();
    }
  }
}

CDataSourceModule* NTDriveModuleInstance(const plat::VolumeSystem& system) {
  // Destroyed with the library; the sources it made stay with the engine.
  static std::unique_ptr<CNTDriveLetterDataSourceModule> module;
  return NoThrow<CDataSourceModule*>(nullptr, [&]() -> CDataSourceModule* {
    if (!module) module.reset(new (std::nothrow) CNTDriveLetterDataSourceModule(system));
    return module.get();
  });
}
