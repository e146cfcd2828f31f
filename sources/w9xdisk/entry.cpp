// The library's entry point: one module for the process, whatever engine
// later calls pass.
#include <memory>
#include <new>

#include "plugin/no_throw.h"
#include "w9x_disk_module.h"

namespace {
// Destroyed when the library leaves the process; the sources stay.
std::unique_ptr<C9XDiskDataSourceModule> gModule;
}  // namespace

extern "C" __attribute__((visibility("default"))) CDataSourceModule* _GetDSInstance(
    CZorvanta* /*engine: handed to EnumerateSources*/) {
  return NoThrow<CDataSourceModule*>(nullptr, [&]() -> CDataSourceModule* {
    if (!gModule) gModule.reset(new (std::nothrow) C9XDiskDataSourceModule());
    return gModule.get();
  });
}
