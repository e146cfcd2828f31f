#pragma once
// ZV::CZorvanta: the engine behind the CZorvanta interface. Private to the core
// library: other libraries see only the interface.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "plugin/zorvanta.h"

class CDataSourceModule;

namespace ZV {

class CZorvanta : public ::CZorvanta {
 public:
  CZorvanta();
  // Frees the registries only; registered objects and the handler are left.
  ~CZorvanta() override;

  void Log(const char* category, int level, const char* text) override;
  int GetContentHandlerCount() override;
  CContentHandler* GetContentHandler(int index) override;
  void LoadCHPlugin(const char* path) override;
  int GetPreviewHandlerCount() override;
  CPreviewHandler* GetPreviewHandler(int index) override;
  void LoadPVPlugin(const char* path) override;
  int GetDataSourceCount() override;
  CDataSource* GetDataSource(int index) override;
  CDataSource* FindDataSource(const char* name) override;
  void LoadDSPlugin(const char* path) override;
  void EnumerateSources() override;
  CDataSource* MountFile(const char* imagePath) override;
  void UnmountFile(CDataSource* source) override;
  bool Scan(CDataSource* source) override;
  void SetScanCacheSize(std::uint32_t bytes) override;
  void SetScanReadAhead(std::uint32_t bytes) override;
  void SetEventHandler(CEventHandler* handler) override;
  void RegisterContentHandler(CContentHandler* handler) override;
  void ContentHandlerChanged(CContentHandler* handler) override;
  void UnregisterContentHandler(CContentHandler* handler) override;
  void RegisterPreviewHandler(CPreviewHandler* handler) override;
  void PreviewHandlerChanged(CPreviewHandler* handler) override;
  void UnregisterPreviewHandler(CPreviewHandler* handler) override;
  void AddDataSource(CDataSource* source) override;
  void DataSourceChanged(CDataSource* source) override;
  void RemoveDataSource(CDataSource* source) override;
  void DSSeek(CDataSource* source, std::int64_t offset, bool* cancel) override;
  void SetStartDeclaration(CContentHandler* handler, CStartDeclaration* declaration) override;
  void SetThumbnailer(CPreviewHandler* previewer, CThumbnailer* thumbnailer) override;
  CThumbnailer* GetThumbnailer(CPreviewHandler* previewer) override;
  bool ScanGaveUpDrive(std::int64_t* lastSector) override;
  std::int64_t ScanUnreadableBlocks() override { return ScanUnreadableBlocks_; }
  bool FileRecoveredCut() override { return FileRecoveredCut_; }
  std::int64_t FileRecoveredNotKept(const char** why) override;

  // Engine-only operations.
  virtual void LogWindowsError(int code, const char* text);
  virtual void StreamSeek(CDataSource* source, std::int64_t offset, bool* cancel);

  // For code inside the core library.
  CEventHandler* EventHandler() const { return EventHandler_; }
  std::int64_t ScanReadAhead() const { return ScanReadAhead_; }
  std::int64_t ScanCacheSize() const { return ScanCacheSize_; }
  // How many DSSeek answers so far were a cancel. A source's transfer that a
  // cancel stopped fails with error code 0, as one of a source that is not
  // ready does; a caller tells the two apart by this count moving during the
  // transfer.
  std::uint64_t DSSeekCancels() const { return DSSeekCancels_; }
  const std::map<std::string, CDataSourceModule*>& Modules() const { return Modules_; }
  // The start declaration that handler announced, or null.
  CStartDeclaration* StartDeclaration(CContentHandler* handler) const;
  // What ScanGaveUpDrive answers, set by the scan.
  void SetScanGaveUpDrive(bool gaveUp, std::int64_t lastSector) {
    ScanGaveUp_ = gaveUp;
    ScanGaveUpSector_ = lastSector;
  }
  // What ScanUnreadableBlocks answers, set by the scan.
  void SetScanUnreadableBlocks(std::int64_t blocks) { ScanUnreadableBlocks_ = blocks; }
  // What FileRecoveredCut answers, set by the scan around each delivery.
  void SetFileRecoveredCut(bool cut) { FileRecoveredCut_ = cut; }
  // What FileRecoveredNotKept answers, set by the scan around each
  // delivery (null outside): the bytes so far, and why into *why.
  using NotKeptCount = std::function<std::int64_t(std::string* why)>;
  void SetFileRecoveredNotKept(NotKeptCount count) { NotKeptCount_ = std::move(count); }

  // For tests only: false makes every scan ask every handler at every block,
  // as if none had declared start signatures, so that a test can compare a
  // scan with the dispatch against one without it. Read at scan start.
  void SetStartDispatch(bool enabled) { StartDispatch_ = enabled; }
  bool StartDispatch() const { return StartDispatch_; }

 private:
  // Loads a plugin library of one kind (see loader.cpp).
  struct PluginKind;
  void LoadPlugin(const PluginKind& kind, const char* path);

  // Members in the designed order. std::string's ordering compares bytes as
  // unsigned values, a prefix first: the registries' name order.
  CEventHandler* EventHandler_ = nullptr;
  std::map<std::string, CDataSource*> DataSources_;
  std::map<std::string, CContentHandler*> ContentHandlers_;
  std::map<std::string, CPreviewHandler*> PreviewHandlers_;
  std::map<std::string, CDataSourceModule*> Modules_;
  // 256 KiB runs: on a page-cached medium the scan spends a quarter of its time
  // in 16 KiB reads; above 256 KiB nothing more is gained.
  std::int64_t ScanReadAhead_ = 262144;
  std::int64_t ScanCacheSize_ = 2097152;
  // The image sources that MountFile created: the only ones UnmountFile deletes.
  std::set<CDataSource*> MountedSources_;
  bool StartDispatch_ = true;
  // What objects announced through this project's own operations, by object.
  std::map<CContentHandler*, CStartDeclaration*> StartDeclarations_;
  std::map<CPreviewHandler*, CThumbnailer*> Thumbnailers_;
  std::uint64_t DSSeekCancels_ = 0;
  bool ScanGaveUp_ = false;
  std::int64_t ScanGaveUpSector_ = -1;
  std::int64_t ScanUnreadableBlocks_ = 0;
  bool FileRecoveredCut_ = false;
  NotKeptCount NotKeptCount_;
  std::string NotKeptWhy_;
};

// The engine's own log category.
inline constexpr const char* kCoreCategory = "ZVCORE";

}  // namespace ZV
