// The library's entry point. The module it hands out always works on the
// running system's root "/": nothing from outside selects another.
#include <memory>
#include <new>

#include "nt_drive_module.h"
#include "plugin/no_throw.h"

namespace {
// Destroyed when the library leaves the process; the sources stay.
std::unique_ptr<CNTDriveLetterDataSourceModule> gModule;
}  // namespace

extern "C" __attribute__((visibility("default"))) CDataSourceModule* _GetDSInstance(
    CZorvanta* engine) {
  return NoThrow<CDataSourceModule*>(nullptr, [&]() -> CDataSourceModule* {
    if (!gModule) {
      gModule.reset(new (std::nothrow)
                        CNTDriveLetterDataSourceModule(engine, plat::VolumeSystem::Host()));
    }
    return gModule.get();
  });
}
