// The event sink forwards what the engine calls, across the library
// boundary, to the bound targets only.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/app/fake_event_engine.h"
#include "gui/app/uncaught_exception.h"
#include "gui/app/zv_event_handler.h"

namespace {

// Distinct addresses for the opaque objects of the calls.
struct ObjectPool {
  // Each byte's address stands for one opaque object; the objects are never dereferenced.
  char bytes[16] = {};
  // Real flags, so the tests can see whether the sink writes through the cancel pointers.
  bool cancels[3] = {};
  fake_engine::Objects Objects() {
    auto at = [this](int i) { return static_cast<void*>(bytes + i); };
    // Indices 0 to 9 fill the Objects fields in declaration order: o0 to o4 are the sources, o5 to
    // o8 the handlers and o9 the file, with c0 to c2 as the cancel flags.
    return {static_cast<CDataSource*>(at(0)),      static_cast<CDataSource*>(at(1)),
            static_cast<CDataSource*>(at(2)),      static_cast<CDataSource*>(at(3)),
            static_cast<CDataSource*>(at(4)),      static_cast<CContentHandler*>(at(5)),
            static_cast<CContentHandler*>(at(6)),  static_cast<CContentHandler*>(at(7)),
            static_cast<CContentHandler*>(at(8)),  static_cast<CDataStream*>(at(9)),
            &cancels[0],                           &cancels[1],
            &cancels[2]};
  }
  // Which object a pointer is, by its place in the pool.
  std::string Name(const void* p) const {
    for (int i = 0; i < 16; ++i)
      if (p == bytes + i) return "o" + std::to_string(i);
    for (int i = 0; i < 3; ++i)
      if (p == cancels + i) return "c" + std::to_string(i);
    // A pointer outside the pool prints as "?", so a wrong argument shows up in the recorded line.
    return "?";
  }
};

// Binds every target of the sink to a recorder that writes the call down.
void BindAll(CZVEventHandler& sink, const ObjectPool& pool, std::vector<std::string>& calls) {
  // Each recorder appends one line to calls, so the vector keeps the order in which the sink
  // forwarded the calls.
  auto record = [&calls](std::ostringstream& line) { calls.push_back(line.str()); };
  auto n = [&pool](const void* p) { return pool.Name(p); };
  sink.OnLog.Bind([=](const char* c, int l, const char* t) {
    std::ostringstream s;
    s << "Log " << c << " " << l << " " << t;
    record(s);
  });
  auto one = [=](const char* what) {
    // A generic lambda, so one maker serves both the CDataSource* and the CContentHandler*
    // targets.
    return [=](auto* p) {
      std::ostringstream s;
      s << what << " " << n(p);
      record(s);
    };
  };
  sink.OnDataSourceAdded.Bind(one("DataSourceAdded"));
  sink.OnDataSourceRemoved.Bind(one("DataSourceRemoved"));
  sink.OnDataSourceChanged.Bind(one("DataSourceChanged"));
  sink.OnContentHandlerAdded.Bind(one("ContentHandlerAdded"));
  sink.OnContentHandlerRemoved.Bind(one("ContentHandlerRemoved"));
  sink.OnContentHandlerChanged.Bind(one("ContentHandlerChanged"));
  auto seek = [=](const char* what) {
    // DSSeek and StreamSeek have the same shape, so one maker builds both recorders.
    return [=](CDataSource* p, std::int64_t offset, bool* cancel) {
      std::ostringstream s;
      s << what << " " << n(p) << " " << offset << " " << n(cancel);
      record(s);
    };
  };
  sink.OnDSSeek.Bind(seek("DSSeek"));
  sink.OnStreamSeek.Bind(seek("StreamSeek"));
  sink.OnScanProgress.Bind([=](std::int64_t block, std::int64_t count, bool* cancel) {
    std::ostringstream s;
    s << "ScanProgress " << block << " " << count << " " << n(cancel);
    record(s);
  });
  sink.OnScanFinished.Bind([=](bool completed, bool cancelled, int reserved) {
    std::ostringstream s;
    // The stream prints bools as 1 and 0, which is why the expected line reads "1 0".
    s << "ScanFinished " << completed << " " << cancelled << " " << reserved;
    record(s);
  });
  sink.OnFileRecovered.Bind([=](CContentHandler* h, CDataStream* f) {
    std::ostringstream s;
    s << "FileRecovered " << n(h) << " " << n(f);
    record(s);
  });
}

TEST(EventSink, BoundSinkForwardsEveryCallWithItsArgumentsInOrder) {
  using namespace fake_engine;
  ObjectPool pool;
  const fake_engine::Objects objects = pool.Objects();
  CZVEventHandler sink;
  std::vector<std::string> calls;
  BindAll(sink, pool, calls);

  // Drives the sink through the engine's interface, in slot order.
  ZvFakeEngineFireEvents(&sink, &objects);

  // Built from the fake engine's own constants, so changing them does not break the comparison.
  const std::vector<std::string> expected = {
      "Log FakeCategory 3 fake log text",
      "DataSourceAdded o0",
      "DataSourceRemoved o1",
      "DataSourceChanged o2",
      "ContentHandlerAdded o5",
      "ContentHandlerRemoved o6",
      "ContentHandlerChanged o7",
      "DSSeek o3 " + std::to_string(kDSSeekOffset) + " c0",
      "StreamSeek o4 " + std::to_string(kStreamSeekOffset) + " c1",
      "ScanProgress " + std::to_string(kBlock) + " " + std::to_string(kBlockCount) + " c2",
      "ScanFinished 1 0 " + std::to_string(kReserved),
      "FileRecovered o8 o9",
  };
  EXPECT_EQ(calls, expected);
}

TEST(EventSink, UnboundSinkIgnoresEveryCallAndLeavesCancelFlags) {
  ObjectPool pool;
  // Set to true first: if they stay true, the unbound sink did not write them.
  pool.cancels[0] = pool.cancels[1] = pool.cancels[2] = true;
  const fake_engine::Objects objects = pool.Objects();
  CZVEventHandler sink;
  ZvFakeEngineFireEvents(&sink, &objects);
  EXPECT_TRUE(pool.cancels[0] && pool.cancels[1] && pool.cancels[2]);
  // A sink starts with no target bound.
  EXPECT_FALSE(sink.OnLog.IsBound());
}

TEST(EventSink, PartlyBoundSinkForwardsOnlyTheBoundOperations) {
  ObjectPool pool;
  const fake_engine::Objects objects = pool.Objects();
  CZVEventHandler sink;
  std::vector<std::string> seen;
  sink.OnScanFinished.Bind([&](bool, bool, int) { seen.push_back("ScanFinished"); });
  sink.OnDataSourceRemoved.Bind([&](CDataSource*) { seen.push_back("DataSourceRemoved"); });
  ZvFakeEngineFireEvents(&sink, &objects);
  // The order follows the engine's slot order, not the order of binding.
  EXPECT_EQ(seen, (std::vector<std::string>{"DataSourceRemoved", "ScanFinished"}));
}

TEST(EventSink, ExceptionOfATargetStopsAtTheSinkAndReachesTheHandler) {
  ObjectPool pool;
  const fake_engine::Objects objects = pool.Objects();
  CZVEventHandler sink;
  int after = 0;
  // The throwing target comes first, so the later FileRecovered call shows that delivery goes on
  // after the exception.
  sink.OnDataSourceAdded.Bind([](CDataSource*) { throw std::runtime_error("bad source"); });
  sink.OnFileRecovered.Bind([&](CContentHandler*, CDataStream*) { ++after; });
  std::vector<std::string> reported;
  // The previous handler is put back right after the call, because this handler captures the local
  // vector by reference.
  UncaughtExceptionHandler previous = SetUncaughtExceptionHandler([&](std::exception_ptr e) {
    const ExceptionDescription d = DescribeException(e);
    reported.push_back(d.className + ": " + d.message);
  });
  ZvFakeEngineFireEvents(&sink, &objects);
  SetUncaughtExceptionHandler(previous);
  // DescribeException names the standard type and carries its what() text.
  EXPECT_EQ(reported, (std::vector<std::string>{"std::runtime_error: bad source"}));
  EXPECT_EQ(after, 1);  // the engine's later calls still arrive
}

TEST(EventSink, MethodTargetsReachTheirObject) {
  struct Window {
    std::vector<std::int64_t> blocks;
    void OnScanProgress(std::int64_t block, std::int64_t, bool* cancel) {
      blocks.push_back(block);
      *cancel = true;
    }
  } window;
  CZVEventHandler sink;
  sink.OnScanProgress.Bind(&window, &Window::OnScanProgress);
  bool cancel = false;
  // Called through the base interface, as the engine calls it, with 7 as the block and 9 as the
  // count.
  static_cast<CEventHandler&>(sink).ScanProgress(7, 9, &cancel);
  EXPECT_EQ(window.blocks, std::vector<std::int64_t>{7});
  // The bound method writes through the cancel pointer it is given.
  EXPECT_TRUE(cancel);
}

TEST(EventSink, StreamSeekPassesTheFirstOfEveryNCallsAndLeavesTheOthersAlone) {
  CZVEventHandler sink;
  std::vector<std::int64_t> offsets;
  sink.OnStreamSeek.Bind([&](CDataSource*, std::int64_t offset, bool* cancel) {
    offsets.push_back(offset);
    *cancel = true;
  });
  auto& engineSide = static_cast<CEventHandler&>(sink);
  // With 3, the calls with offsets 0 to 7 pass at 0, 3 and 6; the other five leave their cancel
  // flag false.
  sink.PassStreamSeekEvery(3);
  int untouched = 0;
  for (std::int64_t offset = 0; offset < 8; ++offset) {
    bool cancel = false;
    engineSide.StreamSeek(nullptr, offset, &cancel);
    if (!cancel) ++untouched;
  }
  EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, 3, 6}));
  EXPECT_EQ(untouched, 5);
  // A new interval starts over with a call that passes; 0 means every call.
  offsets.clear();
  // Setting an interval starts counting again, and 0 lets every call through.
  sink.PassStreamSeekEvery(0);
  bool cancel = false;
  engineSide.StreamSeek(nullptr, 10, &cancel);
  engineSide.StreamSeek(nullptr, 11, &cancel);
  EXPECT_EQ(offsets, (std::vector<std::int64_t>{10, 11}));
  // The other callbacks are never thinned out.
  std::vector<std::int64_t> blocks;
  sink.OnScanProgress.Bind(
      [&](std::int64_t block, std::int64_t, bool*) { blocks.push_back(block); });
  // The large interval applies only to StreamSeek, so all three ScanProgress calls arrive.
  sink.PassStreamSeekEvery(64);
  for (std::int64_t block = 0; block < 3; ++block) engineSide.ScanProgress(block, 3, &cancel);
  EXPECT_EQ(blocks, (std::vector<std::int64_t>{0, 1, 2}));
}

TEST(UncaughtException, DescribesStandardAndOtherExceptions) {
  struct Odd {};
  EXPECT_EQ(DescribeException(std::make_exception_ptr(std::out_of_range("index 9"))).className,
            "std::out_of_range");
  const ExceptionDescription odd = DescribeException(std::make_exception_ptr(Odd{}));
  // A type that is not a standard exception is reported as "Exception" with an empty message.
  EXPECT_EQ(odd.className, "Exception");
  EXPECT_EQ(odd.message, "");
}

}  // namespace
