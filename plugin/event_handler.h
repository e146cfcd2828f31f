#pragma once
// CEventHandler: the engine's callbacks into the GUI. The order of the
// operations is the contract between libraries. Every call is synchronous, in
// the engine's (the GUI's main) thread. The engine never deletes the handler.

#include <cstdint>

class CContentHandler;
class CDataSource;
class CDataStream;

class CEventHandler {
 public:
  virtual ~CEventHandler() {}

  // One log entry; the texts are valid only during the call.
  virtual void Log(const char* category, int level, const char* text) = 0;
  // The source has entered the registry (FindDataSource already finds it).
  virtual void DataSourceAdded(CDataSource* source) = 0;
  // The source has left the registry; it still answers GetName.
  virtual void DataSourceRemoved(CDataSource* source) = 0;
  virtual void DataSourceChanged(CDataSource* source) = 0;
  virtual void ContentHandlerAdded(CContentHandler* handler) = 0;
  // The handler is still in the registry during this call.
  virtual void ContentHandlerRemoved(CContentHandler* handler) = 0;
  virtual void ContentHandlerChanged(CContentHandler* handler) = 0;
  // A data source reached a byte offset while reading or writing; the handler
  // writes its cancel flag into *cancel.
  virtual void DSSeek(CDataSource* source, std::int64_t offset, bool* cancel) = 0;
  // The scan's stream handed out the block at that byte offset; the handler
  // may leave *cancel as it was.
  virtual void StreamSeek(CDataSource* source, std::int64_t offset, bool* cancel) = 0;
  // The scan is at block index of count.
  virtual void ScanProgress(std::int64_t block, std::int64_t blockCount, bool* cancel) = 0;
  // Once, when a scan that got past locking ends; reserved is not read.
  virtual void ScanFinished(bool completed, bool cancelled, int reserved) = 0;
  // One found file: a window positioned at 0, valid only during the call.
  virtual void FileRecovered(CContentHandler* handler, CDataStream* file) = 0;
};
