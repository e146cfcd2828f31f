#pragma once
// CNTDriveLetterDataSourceModule: the module of the drive library. Its
// enumeration makes one source per drive of the system (volume_drives.h),
// refreshes the sources it keeps and deletes those whose device has gone or
// whose name another device has taken.

#include <chrono>

#include "nt_drive_probe.h"
#include "platform/volume_system.h"
#include "plugin/data_source_module.h"

class CNTDriveLetterDataSourceModule : public CDataSourceModule {
 public:
  // system: the root the drives are found under; the library's entry point
  // always passes the running system's.
  // probeWait: how long a Refresh of its sources waits for the probe of a
  // medium (nt_drive_probe.h).
  explicit CNTDriveLetterDataSourceModule(
      const plat::VolumeSystem& system,
      std::chrono::milliseconds probeWait = ntdrive::kProbeAnswerWait);

  // Deletes no source: they stay with the engine.
  ~CNTDriveLetterDataSourceModule() override = default;
  // "DS_QUENNL_NTDL".
  const char* GetName() override;
  // True on the NT family, which the running system is.
  bool IsSupported() override;
  // Runs EnumerateDrives with engine; reserved is ignored.
  void EnumerateSources(CZorvanta* engine, int reserved) override;

  // Creates, refreshes and deletes this library's sources registered with
  // the engine, logging "Added: " and "Deleted: " with each description.
  // The probes of every drive it refreshes start together before the first
  // Refresh waits, so that slow drives hold it about a second in all.
  void EnumerateDrives(CZorvanta* engine);

 private:
  plat::VolumeSystem System_;
  std::chrono::milliseconds ProbeWait_;
};

// The library's one module, as its entry point hands it out: made by the
// first call (for that call's system), the same object for every
// later call, destroyed when the library leaves the process. Null only when
// it could not be made; the next call tries again.
CDataSourceModule* NTDriveModuleInstance(const plat::VolumeSystem& system);
