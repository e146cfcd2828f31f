// The failed-run log: the requests of a scan or backup isolating damaged
// areas give one line per run of unreadable blocks.
#include "plugin/failed_run_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One request: its first block, block count, and 0 when it read or the
// error code it failed with. {-1, 0, 0}: the owner's claims end.
struct Request {
  std::int64_t first;
  std::int64_t count;
  int code;
  bool steppedOver = false;  // failed without a request, in a damaged area
};
constexpr Request kEnd{-1, 0, 0};

std::vector<std::string> Lines(const std::vector<Request>& requests) {
  std::vector<std::string> lines;
  CFailedRunLog log([&](const CFailedRunLog::Run& run) {
    lines.push_back(std::to_string(run.first) + "+" + std::to_string(run.count) + ":" +
                    std::to_string(run.code) + (run.steppedOver ? " stepped over" : ""));
  });
  for (const Request& r : requests) {
    if (r.first < 0 && r.count == 0) {
      log.Finish();
    } else if (r.code == 0) {
      log.Read(r.first, r.count);
    } else {
      log.Failed(r.first, r.count, r.code, 512, r.steppedOver);
    }
  }
  return lines;
}

// Single-block requests from first to end, failing with code (0: reading).
std::vector<Request> Singles(std::int64_t first, std::int64_t end, int code,
                             bool steppedOver = false) {
  std::vector<Request> out;
  for (std::int64_t b = first; b < end; ++b) out.push_back({b, 1, code, steppedOver});
  return out;
}

std::vector<Request> Join(std::initializer_list<std::vector<Request>> parts) {
  std::vector<Request> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(FailedRunLog, OneLinePerRunOfUnreadableBlocks) {
  struct Case {
    const char* what;
    std::vector<Request> requests;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"a scan's run with a good head found by halving, an area over two runs, and the rest",
       Join({{{0, 64, 23},
              {0, 32, 23},
              {0, 16, 0},
              {16, 16, 23},
              {16, 8, 0},
              {24, 4, 0},
              {28, 2, 23}},
             Singles(28, 64, 23),
             {{64, 64, 23}, {64, 32, 23}},
             Singles(64, 100, 23),
             {{100, 1, 0}, {101, 27, 0}, {128, 64, 0}}}),
       {"28+72:23"}},
      {"a backup's halving down to two blocks in one chunk",
       {{0, 32, 23},
        {0, 16, 23},
        {0, 8, 23},
        {0, 4, 0},
        {4, 4, 23},
        {4, 2, 23},
        {4, 1, 0},
        {5, 1, 23},
        {6, 2, 0},
        {8, 8, 0},
        {16, 16, 23},
        {16, 8, 23},
        {16, 4, 0},
        {20, 4, 23},
        {20, 2, 23},
        {20, 1, 23},
        {21, 1, 0},
        {22, 2, 0},
        {24, 8, 0}},
       {"5+1:23", "20+1:23"}},
      {"a run still failing when the claim ends, and a new one after it",
       Join({Singles(10, 20, 23), {kEnd}, Singles(20, 22, 23), {kEnd}, {kEnd}}),
       {"10+10:23", "20+2:23"}},
      {"a failure elsewhere starts a new run",
       {{10, 1, 23}, {11, 1, 23}, {50, 1, 23}, kEnd},
       {"10+2:23", "50+1:23"}},
      {"another error code starts a new run",
       {{10, 1, 23}, {11, 1, 21}, kEnd},
       {"10+1:23", "11+1:21"}},
      {"a run read again after it was written is not written again",
       {{10, 1, 23},
        {11, 1, 23},
        {12, 1, 0},
        {8, 8, 23},
        {8, 2, 0},
        {10, 1, 23},
        {11, 1, 23},
        {12, 4, 0},
        {11, 2, 23},
        kEnd},
       {"10+2:23"}},
      {"a run that fails before the tail of the last one was read names no block of that tail",
       Join({{{0, 64, 23},
              {0, 32, 0},
              {32, 16, 23},
              {32, 8, 0},
              {40, 4, 23},
              {40, 2, 23},
              {40, 1, 23},
              {64, 64, 23},
              {64, 32, 0},
              {96, 16, 23},
              {96, 4, 0},
              {100, 1, 23},
              {101, 1, 0},
              {41, 1, 0},
              {42, 22, 0},
              {102, 26, 0}},
             {kEnd}}),
       {"40+1:23", "100+1:23"}},
      {"a request over a run's end after the run was written is explained by it",
       Join({Singles(10, 14, 23), {{14, 50, 0}, {8, 12, 23}, {8, 2, 0}}, {kEnd}}),
       {"10+4:23"}},
      {"a failed request that no reader isolated is written when the claims end, less what "
       "was read at its edges",
       {{0, 64, 23}, {0, 16, 0}, {60, 4, 0}, kEnd},
       {"16+44:23"}},
      {"the next claim reports its runs again",
       {{10, 1, 23}, {11, 1, 0}, kEnd, {10, 1, 23}, kEnd},
       {"10+1:23", "10+1:23"}},
      {"a read going back leaves the run pending",
       {{10, 1, 23}, {0, 5, 0}, {11, 1, 23}, kEnd},
       {"10+2:23"}},
      {"a failure that read in full afterwards (a passing fault) keeps its request's extent",
       {{0, 32, 23}, {0, 16, 0}, {16, 16, 0}},
       {"0+32:23"}},
      {"probes ahead of a long run, failing and then reading, leave it one run",
       Join({Singles(10, 20, 23),
             {{40, 2, 23}, {80, 2, 23}, {150, 2, 0}},
             Singles(20, 100, 23),
             {{100, 50, 0}, kEnd}}),
       {"10+90:23"}},
      {"probes ahead of a run that all failed, the reader giving up inside it, are part of it",
       Join({Singles(10, 20, 23), {{40, 2, 23}, {80, 2, 23}, {160, 2, 23}, kEnd}}),
       {"10+10:23"}},
      {"a failure behind a block read behind the run is a run of its own",
       Join({Singles(10, 20, 23), {{40, 2, 0}, {80, 2, 23}, kEnd}}),
       {"10+10:23", "80+2:23"}},
      {"a request of no blocks is written as it came",
       {{10, 1, 23}, {70, 0, 87}},
       {"10+1:23", "70+0:87"}},
      {"a reader going back inside a run named, failing at blocks far apart, names none again",
       Join({Singles(0, 100, 23), {{100, 1, 0}, {10, 1, 23}, {50, 1, 23}, {80, 1, 23},
                                   {95, 1, 23}, kEnd}}),
       {"0+100:23"}},
      {"an area measured: the blocks that failed when read, then the ones stepped over",
       Join({Singles(0, 16, 23), Singles(16, 100, 23, true), {{100, 1, 0}, kEnd}}),
       {"0+16:23", "16+84:23 stepped over"}},
      {"a failed probe among the blocks stepped over is part of them, the run named once",
       Join({Singles(0, 16, 23), Singles(16, 40, 23, true), {{40, 1, 23}},
             Singles(41, 60, 23, true), {{60, 1, 0}, {30, 1, 23}, kEnd}}),
       {"0+16:23", "16+44:23 stepped over"}},
      {"a run stepped over from its first block, its head read later",
       Join({Singles(50, 80, 23, true), {{40, 12, 0}, {80, 1, 0}, kEnd}}),
       {"52+28:23 stepped over"}},
      {"an extent at the end of the numbers does not overflow",
       {{INT64_MAX - 1, 4, 87}, kEnd},
       {std::to_string(INT64_MAX - 1) + "+1:87"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Lines(c.requests), c.lines);
  }
}

}  // namespace
