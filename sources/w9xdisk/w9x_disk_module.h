#pragma once
// C9XDiskDataSourceModule: the module of the Windows 9x disk library. Its
// enumeration makes one source per present drive letter that is neither a
// CD-ROM drive (left to the CD-ROM library), a network drive nor a letter
// without a root directory, refreshes the sources it keeps and deletes those
// whose letter is gone.

#include "plugin/data_source_module.h"

class C9XDiskDataSourceModule : public CDataSourceModule {
 public:
  C9XDiskDataSourceModule() = default;
  // Deletes no source: they stay with the engine.
  ~C9XDiskDataSourceModule() override = default;
  // "DS_QUENNL_9XD".
  const char* GetName() override;
  // True only on Windows 9x: on Linux, while a test has installed the
  // emulated 9x machine.
  bool IsSupported() override;
  // Runs EnumerateDrives with engine; reserved is ignored.
  void EnumerateSources(CZorvanta* engine, int reserved) override;

  // Logs "Added: " and "Deleted: " with each description (level 1).
  void EnumerateDrives(CZorvanta* engine);
};
