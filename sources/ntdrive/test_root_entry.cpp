// The entry point of DS_NTDRIVE_TESTROOT, a test-only build of the library
// (never in the program folder) whose module works on the fake system root
// fixed at build time, so that tests can load the library through the engine
// and enumerate drives that they build.
#include "nt_drive_module.h"

extern "C" __attribute__((visibility("default"))) CDataSourceModule* _GetDSInstance(
    CZorvanta* /*engine: handed to EnumerateSources*/) {
  static const plat::VolumeSystem root = plat::VolumeSystem::FakeRoot(ZV_NTDRIVE_TEST_ROOT);
  return NTDriveModuleInstance(root);
}
