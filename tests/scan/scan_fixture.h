#pragma once
// Shared set-up of the scan tests: an engine with a recording event handler,
// a memory source of 512-byte blocks and helpers to read the record.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/zorvanta.h"
#include "plugin/data_stream.h"
#include "tests/support/memory_data_source.h"
#include "tests/support/recording_event_handler.h"
#include "tests/support/scripted_handler.h"

namespace zvtest {

class ScanTest : public testing::Test {
 protected:
  static constexpr std::int64_t kBs = 512;

  void SetUp() override { engine.SetEventHandler(&events); }

  // A patterned memory source of blocks × 512 bytes, registered with the engine.
  MemoryDataSource& Source(std::int64_t blocks, const std::string& name = "mem") {
    source.reset();  // its name is free again before the new one registers
    source = std::make_unique<MemoryDataSource>(&engine, name, kBs, blocks);
    source->FillPattern();
    return *source;
  }
  ScriptedContentHandler& Handler(const std::string& name, int maxSizeKiB = 131072) {
    handlers.push_back(std::make_unique<ScriptedContentHandler>(&engine, name, maxSizeKiB));
    return *handlers.back();
  }
  // Scans the source with an empty record.
  bool Scan() {
    events.Clear();
    return engine.Scan(source.get());
  }

  // "level:text" of every log line of the engine, in order.
  std::vector<std::string> CoreLog() const {
    std::vector<std::string> out;
    for (const EventRecord& r : events.events)
      if (r.op == "Log" && r.category == "ZVCORE") out.push_back(std::to_string(r.level) + ":" + r.text);
    return out;
  }
  // The operations of the record without StreamSeek and DSSeek, each as
  // "op" or "op:detail", for checking the order of events.
  std::vector<std::string> Events() const {
    std::vector<std::string> out;
    for (const EventRecord& r : events.events) {
      if (r.op == "StreamSeek" || r.op == "DSSeek") continue;
      if (r.op == "Log") out.push_back(std::to_string(r.level) + ":" + r.text);
      else if (r.op == "ScanProgress") out.push_back("ScanProgress:" + std::to_string(r.a));
      else if (r.op == "ScanFinished")
        out.push_back("ScanFinished:" + std::to_string(r.a) + std::to_string(r.b));
      else if (r.op == "FileRecovered") out.push_back("FileRecovered:" + r.text + ":" + std::to_string(r.a));
      else out.push_back(r.op);
    }
    return out;
  }
  // Blocks at which a handler's FindStart was called, in order.
  static std::vector<std::int64_t> StartBlocks(const ScriptedContentHandler& h) {
    std::vector<std::int64_t> out;
    for (const HandlerCall& c : h.CallsOf("FindStart")) out.push_back(c.block);
    return out;
  }
  std::vector<EventRecord> Recovered() const { return events.Of("FileRecovered"); }
  bool HasLine(const std::string& levelAndText) const {
    for (const std::string& l : CoreLog())
      if (l == levelAndText) return true;
    return false;
  }

  ZV::CZorvanta engine;
  RecordingEventHandler events;
  std::unique_ptr<MemoryDataSource> source;
  std::vector<std::unique_ptr<ScriptedContentHandler>> handlers;
};

}  // namespace zvtest
