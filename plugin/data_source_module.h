#pragma once
// CDataSourceModule: the one object of each data-source library, returned by
// its _GetDSInstance. The engine keeps it in its module registry under
// GetName and never deletes it. The order of the operations is the contract.

class CZorvanta;

class CDataSourceModule {
 public:
  // Deletes none of the sources the module created; the engine never calls it.
  virtual ~CDataSourceModule() {}
  // The fixed module name, for example "DS_QUENNL_NTDL".
  virtual const char* GetName() = 0;
  // True when the module works on the running system.
  virtual bool IsSupported() = 0;
  // Creates a source for each new drive, deletes those of drives that have
  // gone and refreshes the others. reserved is 0 and not read.
  virtual void EnumerateSources(CZorvanta* engine, int reserved) = 0;
};
