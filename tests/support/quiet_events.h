#pragma once
// A CEventHandler whose callbacks do nothing and answer "go on", for tests
// and benchmarks that override only what they record (header-only, so a
// benchmark uses it without the test library).

#include <cstdint>

#include "plugin/event_handler.h"

namespace zvtest {

class QuietEvents : public CEventHandler {
 public:
  void Log(const char*, int, const char*) override {}
  void DataSourceAdded(CDataSource*) override {}
  void DataSourceRemoved(CDataSource*) override {}
  void DataSourceChanged(CDataSource*) override {}
  void ContentHandlerAdded(CContentHandler*) override {}
  void ContentHandlerRemoved(CContentHandler*) override {}
  void ContentHandlerChanged(CContentHandler*) override {}
  void DSSeek(CDataSource*, std::int64_t, bool*) override {}
  void StreamSeek(CDataSource*, std::int64_t, bool*) override {}
  void ScanProgress(std::int64_t, std::int64_t, bool*) override {}
  void ScanFinished(bool, bool, int) override {}
  void FileRecovered(CContentHandler*, CDataStream*) override {}
};

}  // namespace zvtest
