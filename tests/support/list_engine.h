/*
 * Stands in for the engine by answering its content-handler and previewer lookups from two vectors
 * the test fills, recording log lines, the scan cache and read-ahead sizes, and the start
 * declaration and thumbnailer attached to each object in maps. Every other engine call does
 * nothing or answers zero, false or null. The registry vectors change only when the test edits
 * them, so register, change and unregister notifications leave the lists as they are.
 */
#pragma once
// An engine stand-in that holds plain lists of content handlers and
// previewers, for tests of code that walks the engine's registries (handler
// selection, previewer lookup). Objects are added by the test, in the order
// the engine would list them; it owns none. Log lines are recorded, and
// what objects announce is kept as the engine keeps it.

#include <map>
#include <string>
#include <vector>

#include "plugin/zorvanta.h"

namespace zvtest {

class ListEngine : public CZorvanta {
 public:
  std::vector<CContentHandler*> handlers;
  std::vector<CPreviewHandler*> previewers;
  std::vector<std::string> logLines;  // category + " " + level + " " + text
  std::uint32_t cacheSize = 0;
  std::uint32_t readAhead = 0;
  std::map<CContentHandler*, CStartDeclaration*> declarations;
  std::map<CPreviewHandler*, CThumbnailer*> thumbnailers;

  void Log(const char* category, int level, const char* text) override {
    // The level is written in decimal, so Log("scan", 2, "done") records "scan 2 done".
    logLines.push_back(std::string(category) + " " + std::to_string(level) + " " + text);
  }
  int GetContentHandlerCount() override { return static_cast<int>(handlers.size()); }
  CContentHandler* GetContentHandler(int i) override {
    // Negative or past-the-end indices answer nullptr rather than failing.
    return i >= 0 && i < GetContentHandlerCount() ? handlers[static_cast<std::size_t>(i)] : nullptr;
  }
  void LoadCHPlugin(const char*) override {}
  int GetPreviewHandlerCount() override { return static_cast<int>(previewers.size()); }
  CPreviewHandler* GetPreviewHandler(int i) override {
    return i >= 0 && i < GetPreviewHandlerCount() ? previewers[static_cast<std::size_t>(i)]
                                                   : nullptr;
  }
  void LoadPVPlugin(const char*) override {}
  // No data sources are ever listed or found, and mounting never succeeds.
  int GetDataSourceCount() override { return 0; }
  CDataSource* GetDataSource(int) override { return nullptr; }
  CDataSource* FindDataSource(const char*) override { return nullptr; }
  void LoadDSPlugin(const char*) override {}
  void EnumerateSources() override {}
  CDataSource* MountFile(const char*) override { return nullptr; }
  void UnmountFile(CDataSource*) override {}
  bool Scan(CDataSource*) override { return false; }
  // Only the last value set is kept, for tests to check what the code under test asked for.
  void SetScanCacheSize(std::uint32_t bytes) override { cacheSize = bytes; }
  void SetScanReadAhead(std::uint32_t bytes) override { readAhead = bytes; }
  void SetEventHandler(CEventHandler*) override {}
  // Registration calls are ignored; the handler and previewer lists are exactly what the test put
  // in.
  void RegisterContentHandler(CContentHandler*) override {}
  void ContentHandlerChanged(CContentHandler*) override {}
  void UnregisterContentHandler(CContentHandler*) override {}
  void RegisterPreviewHandler(CPreviewHandler*) override {}
  void PreviewHandlerChanged(CPreviewHandler*) override {}
  void UnregisterPreviewHandler(CPreviewHandler*) override {}
  void AddDataSource(CDataSource*) override {}
  void DataSourceChanged(CDataSource*) override {}
  void RemoveDataSource(CDataSource*) override {}
  void DSSeek(CDataSource*, std::int64_t, bool*) override {}
  void SetStartDeclaration(CContentHandler* handler, CStartDeclaration* declaration) override {
    // A null declaration erases the handler's entry, so the map only ever holds non-null
    // declarations.
    if (declaration != nullptr)
      declarations[handler] = declaration;
    else
      declarations.erase(handler);
  }
  void SetThumbnailer(CPreviewHandler* previewer, CThumbnailer* thumbnailer) override {
    // Same rule as start declarations: null removes, so GetThumbnailer answers nullptr for it
    // afterwards.
    if (thumbnailer != nullptr)
      thumbnailers[previewer] = thumbnailer;
    else
      thumbnailers.erase(previewer);
  }
  CThumbnailer* GetThumbnailer(CPreviewHandler* previewer) override {
    auto it = thumbnailers.find(previewer);
    return it == thumbnailers.end() ? nullptr : it->second;
  }
  bool ScanGaveUpDrive(std::int64_t*) override { return false; }
  std::int64_t ScanUnreadableBlocks() override { return 0; }
  // Answers whatever the test stored in fileRecoveredCut.
  bool FileRecoveredCut() override { return fileRecoveredCut; }
  std::int64_t FileRecoveredNotKept(const char**) override { return 0; }
  bool fileRecoveredCut = false;  // what FileRecoveredCut answers
};

}  // namespace zvtest
