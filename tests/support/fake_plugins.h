#pragma once
// Minimal plugin objects for registry tests. Unlike real plugins they do not
// register themselves; tests call the registry operations explicitly.

#include <cstdint>
#include <string>

#include "plugin/content_handler_base.h"
#include "plugin/data_source_module.h"
#include "plugin/ds_base.h"
#include "plugin/preview_handler.h"
#include "plugin/plugin.h"

namespace zvtest {

// A data source with a name and nothing behind it.
class FakeDataSource : public CDSBase {
 public:
  FakeDataSource(CZorvanta* engine, std::string name);
  void GetPath(char* buffer) override;
  std::int64_t GetBlockSize() override { return 512; }
  std::int64_t GetBlockCount() override { return 0; }
  bool IsFormatted() override { return false; }
  bool IsReady() override { return false; }
  void Refresh() override {}
  int GetDriveType() override { return kOther; }
  bool GetIcon(HICON* icon) override;
  bool GetDisplayName(char* buffer) override;
  int GetLastErrorCode() override { return 0; }
  bool ReadBlocks(std::int64_t, std::int64_t, void*) override { return false; }
  bool WriteBlocks(std::int64_t, std::int64_t, const void*) override { return false; }
  bool AcquireReadLock() override { return false; }
  bool AcquireWriteLock() override { return false; }
  void ReleaseReadLock() override {}
  void ReleaseWriteLock() override {}
};

// A content handler whose searches find nothing.
class FakeContentHandler : public CContentHandlerBase {
 public:
  FakeContentHandler(CZorvanta* engine, std::string name, const std::string& mimeTypes = "x/fake",
                     const std::string& extensions = "FAKE");
  using CContentHandlerBase::GetSizeLimits;
  using CContentHandlerBase::SetTypes;
  bool FindStart(CDataStream*, std::int64_t, bool*, std::int64_t*, std::int64_t*) override {
    return false;
  }
  bool FindEnd(CDataStream*, std::int64_t, std::int64_t*) override { return false; }
  bool FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) override { return false; }
};

// A preview handler that previews nothing.
class FakePreviewHandler : public CPreviewHandler, public CPlugin {
 public:
  FakePreviewHandler(CZorvanta* engine, std::string name);
  ZV_FORWARD_PLUGIN_OPERATIONS
  const char* GetMimeTypes() override { return "x/fake"; }
  bool GetBitmap(const char*, CDataStream*, HBITMAP*) override { return false; }
  bool GetInfo(const char*, CDataStream*, char*) override { return false; }
  bool GetText(const char*, CDataStream*, char*, int*) override { return false; }
  bool GetLines(const char*, CDataStream*, char*, int*) override { return false; }
  int GetKind() override { return kText; }
};

// A data-source module with a fixed answer to IsSupported that counts its
// enumerations.
class FakeModule : public CDataSourceModule {
 public:
  FakeModule(std::string name, bool supported) : name_(std::move(name)), supported_(supported) {}
  const char* GetName() override { return name_.c_str(); }
  bool IsSupported() override { return supported_; }
  void EnumerateSources(CZorvanta*, int) override { ++enumerations; }
  int enumerations = 0;

 private:
  std::string name_;
  bool supported_;
};

}  // namespace zvtest
