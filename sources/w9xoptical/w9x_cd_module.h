#pragma once
// C9XCDDataSourceModule: the module of the Windows 9x CD-ROM library. Its
// enumeration makes one source per present CD-ROM drive letter, refreshes
// the sources it keeps and deletes those whose letter is gone or no longer a
// CD-ROM drive.

#include "plugin/data_source_module.h"

class C9XCDDataSourceModule : public CDataSourceModule {
 public:
  C9XCDDataSourceModule() = default;
  // Deletes no source: they stay with the engine.
  ~C9XCDDataSourceModule() override = default;
  // "DS_QUENNL_9XCD".
  const char* GetName() override;
  // True only on Windows 9x: on Linux, while a test has installed the
  // emulated 9x machine.
  bool IsSupported() override;
  // Runs EnumerateDrives with engine; reserved is ignored.
  void EnumerateSources(CZorvanta* engine, int reserved) override;

  // Logs "Added: " and "Deleting: " with each description (level 1).
  void EnumerateDrives(CZorvanta* engine);
};
