// The library's entry point. Its module always works on the running system's
// root "/": nothing from outside selects another.
#include "nt_drive_module.h"

extern "C" __attribute__((visibility("default"))) CDataSourceModule* _GetDSInstance(
    CZorvanta* /*engine: handed to EnumerateSources*/) {
  return NTDriveModuleInstance(plat::VolumeSystem::Host());
}
