#pragma once
// A CEventHandler that records every call with its arguments, in order.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugin/event_handler.h"

namespace zvtest {

struct EventRecord {
  std::string op;             // operation name, e.g. "DataSourceAdded"
  std::string category;       // Log
  int level = 0;              // Log
  std::string text;           // Log text; for object events the object's name
  const void* object = nullptr;  // the source or handler passed
  std::int64_t a = 0;         // offset / block / completed
  std::int64_t b = 0;         // block count / cancelled
  std::string extra;          // per-event detail (see the .cpp)
};

class RecordingEventHandler : public CEventHandler {
 public:
  void Log(const char* category, int level, const char* text) override;
  void DataSourceAdded(CDataSource* source) override;
  void DataSourceRemoved(CDataSource* source) override;
  void DataSourceChanged(CDataSource* source) override;
  void ContentHandlerAdded(CContentHandler* handler) override;
  void ContentHandlerRemoved(CContentHandler* handler) override;
  void ContentHandlerChanged(CContentHandler* handler) override;
  void DSSeek(CDataSource* source, std::int64_t offset, bool* cancel) override;
  void StreamSeek(CDataSource* source, std::int64_t offset, bool* cancel) override;
  void ScanProgress(std::int64_t block, std::int64_t blockCount, bool* cancel) override;
  void ScanFinished(bool completed, bool cancelled, int reserved) override;
  void FileRecovered(CContentHandler* handler, CDataStream* file) override;

  // Everything recorded, in call order.
  std::vector<EventRecord> events;

  // Records of one operation only.
  std::vector<EventRecord> Of(const std::string& op) const;
  // "[category] text" of every Log call.
  std::vector<std::string> LogLines() const;
  // Log texts at one level.
  std::vector<std::string> LogTexts(int level) const;
  void Clear() { events.clear(); }

  // Cancel answers: the flag written on each seek/progress call. A hook gets
  // the call's record and may decide; otherwise *cancel is set to cancelAll.
  bool cancelAll = false;
  std::function<bool(const EventRecord&)> cancelWhen;
  // The bytes of each recovered file (read through the window during the call).
  bool captureFiles = true;
  std::vector<std::string> recoveredBytes;
  // Called during FileRecovered with the live handler and window.
  std::function<void(CContentHandler*, CDataStream*)> onFileRecovered;

 private:
  void AnswerCancel(const EventRecord& r, bool* cancel);
};

}  // namespace zvtest
