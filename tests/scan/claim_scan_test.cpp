// What the scan does with the blocks inside a file delivered whole: handlers
// whose declared start is strong evidence are still asked there, and what
// they find is delivered by the usual rules; weak starts are not asked there;
// nothing found outside the claim changes. A weak start inside a file whose
// end is open belongs to that file when the file goes on past it. And an
// open scan whose end its handler cannot find ends no further than the
// handler's "MaxSize".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugin/start_signature.h"
#include "tests/scan/scan_fixture.h"

namespace zvtest {
namespace {

using Blocks = std::vector<std::int64_t>;

// A handler's strong start, and the bytes that pass it.
const char kStubMagic[] = "STUB";
const char kPictMagic[] = "PICT";

class ClaimTest : public ScanTest {
 protected:
  // A handler declaring one start signature, with those bytes put at the
  // blocks given.
  ScriptedContentHandler& Declaring(const std::string& name, const char* magic, const Blocks& at) {
    ScriptedContentHandler& h = Handler(name);
    h.signatures = {zv::TextSignature(magic)};
    for (std::int64_t b : at) source->Put(b * kBs, magic);
    return h;
  }
  // Each delivery as "handler [start, end)", located by its bytes.
  std::vector<std::string> Deliveries() const {
    std::vector<std::string> out;
    const std::string medium = source->Slice(0, static_cast<std::int64_t>(source->Bytes().size()));
    for (const EventRecord& r : Recovered()) {
      const std::string& bytes = r.extra;
      const std::int64_t start = static_cast<std::int64_t>(medium.find(bytes));
      out.push_back(r.text + " [" + std::to_string(start) + ", " +
                    std::to_string(start + static_cast<std::int64_t>(bytes.size())) + ")");
    }
    return out;
  }
  static Blocks Without(Blocks blocks, std::int64_t from, std::int64_t to) {
    std::erase_if(blocks, [&](std::int64_t b) { return b >= from && b <= to; });
    return blocks;
  }
  static Blocks All(std::int64_t count) {
    Blocks out;
    for (std::int64_t b = 0; b < count; ++b) out.push_back(b);
    return out;
  }
};

struct InnerCase {
  const char* name;
  std::int64_t outerEndBlock;  // the outer file claims blocks 3 .. outerEndBlock - 1
};

class FileInsideAClaim : public ClaimTest, public testing::WithParamInterface<InnerCase> {};

// S delivers a file at block 2 whose header claims up to outerEndBlock: a
// stub claiming far more than it holds, or a true file with a picture at one
// of its block starts. P's pictures inside (one whole, one open) come back
// too; the outer file is delivered as it would be alone.
TEST_P(FileInsideAClaim, IsDeliveredByTheUsualRules) {
  const std::int64_t outerEnd = GetParam().outerEndBlock * kBs;
  for (bool dispatch : {true, false}) {
    SCOPED_TRACE(dispatch);
    handlers.clear();
    Source(64);
    engine.SetStartDispatch(dispatch);
    ScriptedContentHandler& p = Declaring("P", kPictMagic, {8, 12});
    ScriptedContentHandler& s = Declaring("S", kStubMagic, {2});
    ScriptedContentHandler& w = Handler("W");  // declares nothing: a weak start
    s.starts[2] = {true, true, 2 * kBs, outerEnd};
    p.starts[8] = {true, true, 8 * kBs, 8 * kBs + 700};
    p.starts[12] = {true, true, 12 * kBs, -1};
    p.ends = {{true, 300}};
    w.starts[5] = {true, true, 5 * kBs, 5 * kBs + 10};  // never asked
    EXPECT_TRUE(Scan());
    EXPECT_EQ(Deliveries(), (std::vector<std::string>{"S [1024, " + std::to_string(outerEnd) + ")",
                                                      "P [4096, 4796)", "P [6144, 6444)"}));
    ASSERT_EQ(p.CallsOf("FindEnd").size(), 1u);
    EXPECT_EQ(p.CallsOf("FindEnd")[0].bytes, source->Slice(6144, 64 * kBs))
        << "the open scan inside the claim ends where the scan does";
    EXPECT_EQ(StartBlocks(w), Without(All(64), 2, GetParam().outerEndBlock - 1));
    EXPECT_TRUE(HasLine("2:Block 8 recognized by P"));
  }
}

INSTANTIATE_TEST_SUITE_P(Claims, FileInsideAClaim,
                         testing::Values(InnerCase{"stub_claiming_too_much", 48},
                                         InnerCase{"true_file", 20}),
                         [](const testing::TestParamInfo<InnerCase>& info) {
                           return std::string(info.param.name);
                         });

struct StartCase {
  const char* name;
  std::vector<CStartSignature> declared;
  std::string bytes;  // put at the blocks' first byte
  bool strong;        // asked inside a claim
};

class StartInsideAClaim : public ClaimTest, public testing::WithParamInterface<StartCase> {};

// S claims blocks 3 to 19; H's declared start stands at block 5 inside the
// claim and at block 30 behind it.
TEST_P(StartInsideAClaim, IsAskedOnlyWhenStrong) {
  const StartCase& c = GetParam();
  for (bool dispatch : {true, false}) {
    SCOPED_TRACE(dispatch);
    handlers.clear();
    Source(40);
    engine.SetStartDispatch(dispatch);
    ScriptedContentHandler& h = Handler("H");
    h.signatures = c.declared;
    for (std::int64_t b : {5, 30}) source->Put(b * kBs, c.bytes);
    ScriptedContentHandler& s = Declaring("S", kStubMagic, {2});
    s.starts[2] = {true, true, 2 * kBs, 20 * kBs};
    EXPECT_TRUE(Scan());
    const Blocks asked = StartBlocks(h);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 5), c.strong ? 1 : 0);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 30), 1) << "asked behind the claim";
    for (std::int64_t b : asked) EXPECT_TRUE(b < 3 || b == 5 || b >= 20) << b;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Declarations, StartInsideAClaim,
    testing::Values(
        StartCase{"four_bytes", {zv::TextSignature("GIF8")}, "GIF89a", true},
        StartCase{"four_bytes_further_in", {zv::TextSignature("moov", 4)}, "\1\2\3\4moov", true},
        StartCase{"three_bytes_at_the_first_byte",
                  {zv::BytesSignature({0xFF, 0xD8, 0xFF}, 0, 96)},
                  "\xFF\xD8\xFF\xE0",
                  true},
        StartCase{"three_bytes_later_in_their_range",
                  {zv::BytesSignature({0xFF, 0xD8, 0xFF}, 0, 96)},
                  std::string(20, 'x') + "\xFF\xD8\xFF\xE0",
                  false},
        StartCase{"three_bytes_further_in", {zv::TextSignature("ABC", 1)}, "xABC", false},
        StartCase{"two_bytes", {zv::TextSignature("BM")}, "BM", false},
        StartCase{"frame_sync",
                  {zv::MaskedSignature({0xFF, 0xE0}, {0xFF, 0xE0}, 0, 127)},
                  "\xFF\xFB\x90\x64",
                  false},
        StartCase{"byte_set",
                  {zv::ByteSetSignature({{0x20, 0x7E}}, 0, 31)},
                  "Plain words that anyone could write.",
                  false},
        StartCase{"unicode_mark", {zv::BytesSignature({0xFF, 0xFE})}, "\xFF\xFE", false},
        StartCase{"nothing_declared", {}, "anything", false}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// What is found behind a claim is the same whether or not something was
// found inside it: here a missing-start search after the claim still starts
// from the claiming file's end, not from the end of the picture inside.
TEST_F(ClaimTest, NothingOutsideAClaimChanges) {
  std::vector<std::string> outside[2];
  std::vector<std::string> windows[2];
  for (int inner : {0, 1}) {
    SCOPED_TRACE(inner);
    handlers.clear();
    Source(40);
    ScriptedContentHandler& p = Declaring("P", kPictMagic, {8, 15});
    ScriptedContentHandler& s = Declaring("S", kStubMagic, {2});
    ScriptedContentHandler& w = Handler("W");
    s.starts[2] = {true, true, 2 * kBs, 20 * kBs};
    if (inner) {
      p.starts[8] = {true, true, 8 * kBs, 8 * kBs + 500};
      p.starts[15] = {true, true, 15 * kBs, -1};
      p.ends = {{true, 200}};
    }
    w.starts[25] = {true, true, -1, 25 * kBs + 100};
    w.starts[30] = {true, true, 30 * kBs, 32 * kBs};
    EXPECT_TRUE(Scan());
    for (const std::string& d : Deliveries())
      if (d[0] != 'P') outside[inner].push_back(d);
    for (const HandlerCall& call : w.CallsOf("FindMissingStart"))
      windows[inner].push_back(call.bytes);
    EXPECT_EQ(StartBlocks(w), Without(Without(All(40), 2, 19), 31, 31))
        << "W is asked at every block behind the claim but inside its own file";
    EXPECT_EQ(Recovered().size(), inner ? 5u : 3u);
  }
  EXPECT_EQ(outside[1], outside[0]);
  EXPECT_EQ(outside[0],
            (std::vector<std::string>{"S [1024, 10240)", "W [10240, 12900)", "W [15360, 16384)"}));
  EXPECT_EQ(windows[1], windows[0]);
}

struct OwnRestCase {
  const char* name;
  std::int64_t laterEnd;  // S's answer at block 6
  bool delivered;
};

class OwnRest : public ClaimTest, public testing::WithParamInterface<OwnRestCase> {};

// S delivers [1024, 20480) at block 2; its signature stands again at blocks 6
// and 9 inside (a later pack of a stream, a later member of an archive).
TEST_P(OwnRest, IsNotDeliveredAgain) {
  const OwnRestCase& c = GetParam();
  Source(48);
  ScriptedContentHandler& s = Declaring("S", kStubMagic, {2, 6, 9});
  s.starts[2] = {true, true, 2 * kBs, 40 * kBs};
  s.starts[6] = {true, true, 6 * kBs, c.laterEnd};
  s.starts[9] = {true, true, 9 * kBs, 40 * kBs};
  EXPECT_TRUE(Scan());
  std::vector<std::string> expected{"S [1024, 20480)"};
  if (c.delivered) {
    expected.push_back("S [3072, " + std::to_string(c.laterEnd) + ")");
  }
  EXPECT_EQ(Deliveries(), expected);
  const Blocks asked = StartBlocks(s);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 9), c.delivered ? 1 : 0)
      << "after the rest of its own file S is not asked again inside it";
  EXPECT_EQ(
      HasLine("2:S found the rest of its file ending at 20480 at block 6 - not delivered again"),
      !c.delivered);
}

INSTANTIATE_TEST_SUITE_P(Answers, OwnRest,
                         testing::Values(OwnRestCase{"same_end", 40 * 512, false},
                                         OwnRestCase{"own_end", 4000, true}),
                         [](const testing::TestParamInfo<OwnRestCase>& info) {
                           return std::string(info.param.name);
                         });

struct WeakCase {
  const char* name;
  std::vector<WindowAnswer> ends;  // O's FindEnd answers, in call order
  std::vector<std::string> delivered;
  std::vector<std::int64_t> weakAsked;  // blocks 6..13 at which W is asked
};

class WeakStartInOpenFile : public ClaimTest, public testing::WithParamInterface<WeakCase> {};

// O opens a file at block 2 (a strong start, no end); W, whose start is weak,
// finds files at blocks 6 (to block 9) and 12; P's picture at block 30 is a
// strong start.
TEST_P(WeakStartInOpenFile, BelongsToItWhenItGoesOnPastIt) {
  const WeakCase& c = GetParam();
  for (bool dispatch : {true, false}) {
    SCOPED_TRACE(dispatch);
    handlers.clear();
    Source(40);
    engine.SetStartDispatch(dispatch);
    ScriptedContentHandler& o = Declaring("O", "OPEN", {2});
    ScriptedContentHandler& p = Declaring("P", kPictMagic, {30});
    ScriptedContentHandler& w = Handler("W");
    o.starts[2] = {true, true, 2 * kBs, -1};
    o.ends = {c.ends.begin(), c.ends.end()};
    w.starts[6] = {true, true, 6 * kBs, 9 * kBs};
    w.starts[12] = {true, true, 12 * kBs, 13 * kBs + 10};
    p.starts[30] = {true, true, 30 * kBs, 31 * kBs};
    EXPECT_TRUE(Scan());
    EXPECT_EQ(Deliveries(), c.delivered);
    const std::vector<HandlerCall> ends = o.CallsOf("FindEnd");
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends[0].bytes, source->Slice(1024, 7 * kBs))
        << "the first search for O's end takes in W's block";
    EXPECT_EQ(ends.size(), c.ends.size()) << "O's end is not searched again inside it";
    Blocks asked;
    for (std::int64_t b : StartBlocks(w))
      if (b >= 6 && b <= 13) asked.push_back(b);
    EXPECT_EQ(asked, c.weakAsked);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WeakStartInOpenFile,
    testing::Values(
        // O's end lies before W's block: O ends there, W's files are files.
        WeakCase{"ended_before",
                 {{true, 1536}},
                 {"O [1024, 2560)", "W [3072, 4608)", "W [6144, 6666)", "P [15360, 15872)"},
                 {6, 9, 10, 11, 12}},
        // O's end is found nowhere: finished at W's block, as at any start.
        WeakCase{"ends_nowhere",
                 {{false, -1}, {false, -1}},
                 {"O [1024, 3072)", "W [3072, 4608)", "W [6144, 6666)", "P [15360, 15872)"},
                 {6, 9, 10, 11, 12}},
        // O's handler ends it at the first window's end (a record running
        // past it), which says only that O goes on; then, having read the
        // retry window to the medium's end, past the medium's end: the
        // medium's end cut O, and W's files lie inside what its handler
        // read. P's strong start finishes O where no end is found any more.
        WeakCase{"runs_past_each_window",
                 {{true, 2560}, {true, 19457}, {false, -1}, {false, -1}},
                 {"O [1024, 15360)", "P [15360, 15872)"},
                 {6, 9, 10, 11, 12}},
        // O ends at block 12 (found in the retry window): W's first file lies
        // inside O; its second lies behind O's end and finishes O.
        WeakCase{"ends_between",
                 {{false, -1}, {true, 5120}, {true, 5120}},
                 {"O [1024, 6144)", "W [6144, 6666)", "P [15360, 15872)"},
                 {6, 9, 10, 11, 12}},
        // O ends at block 22: both of W's files lie inside it; P's picture
        // finishes it where its handler found its end, without searching it
        // again.
        WeakCase{"ends_behind_both",
                 {{false, -1}, {true, 10240}},
                 {"O [1024, 11264)", "P [15360, 15872)"},
                 {6, 9, 10, 11, 12}}),
    [](const testing::TestParamInfo<WeakCase>& info) { return std::string(info.param.name); });

struct LimitCase {
  const char* name;
  int maxSizeKiB;
  bool ownMaxSize;            // false: the handler has no "MaxSize"
  bool finishedInLoop;        // else at the end of the medium
  std::int64_t deliveredEnd;  // the open scan starts at 1024
};

class OpenScanWithoutEnd : public ClaimTest, public testing::WithParamInterface<LimitCase> {};

// A picture header at block 2 whose end its handler never finds: finished at
// B's file at block 60, or at the end of the 64-block medium.
TEST_P(OpenScanWithoutEnd, EndsNoFurtherThanItsMaxSize) {
  const LimitCase& c = GetParam();
  Source(64);
  ScriptedContentHandler& a = Handler("A", c.maxSizeKiB);
  if (!c.ownMaxSize) a.IntProps.erase("MaxSize");
  a.starts[2] = {true, true, 2 * kBs, -1};
  ScriptedContentHandler& b = Handler("B");
  if (c.finishedInLoop) b.starts[60] = {true, true, 60 * kBs, 61 * kBs};
  EXPECT_TRUE(Scan());
  ASSERT_FALSE(Recovered().empty());
  EXPECT_EQ(Recovered()[0].text, "A");
  EXPECT_EQ(Recovered()[0].extra, source->Slice(1024, c.deliveredEnd));
  const std::int64_t here = c.finishedInLoop ? 60 * kBs : 64 * kBs;
  EXPECT_EQ(HasLine("2:A file at 1024 ends at its MaxSize, " + std::to_string(c.deliveredEnd)),
            c.deliveredEnd < here);
}

INSTANTIATE_TEST_SUITE_P(Limits, OpenScanWithoutEnd,
                         testing::Values(LimitCase{"in_loop_cut", 4, true, true, 1024 + 4096},
                                         LimitCase{"in_loop_within", 64, true, true, 60 * 512},
                                         LimitCase{"at_end_cut", 8, true, false, 1024 + 8192},
                                         LimitCase{"at_end_within", 64, true, false, 64 * 512},
                                         LimitCase{"at_end_exactly", 31, true, false, 64 * 512},
                                         LimitCase{"none_gets_32_mib", 0, false, false, 64 * 512}),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
struct SearchedCase {
  const char* name;
  bool ownStart;                    // block 20 holds O's start, else P's
  std::vector<WindowAnswer> ends;   // O's FindEnd answers, in call order
  std::vector<std::string> delivered;
};

class WindowSearchedInVain : public ClaimTest, public testing::WithParamInterface<SearchedCase> {};

// O opens files at blocks 2 and 10; the first one's end is found in neither
// search (a file cut short), so the rest of the medium holds no end of O's
// kind for it. The file at block 10 is searched across the retry window
// again when another handler's start at block 20 finishes it (its end may
// lie behind that start), not when O's own start does.
TEST_P(WindowSearchedInVain, IsSearchedAgainOnlyForAnotherHandlersStart) {
  const SearchedCase& c = GetParam();
  Source(40);
  ScriptedContentHandler& o = Declaring("O", "OPEN", c.ownStart ? Blocks{2, 10, 20} : Blocks{2, 10});
  ScriptedContentHandler& p = Declaring("P", kPictMagic, c.ownStart ? Blocks{} : Blocks{20});
  o.starts[2] = {true, true, 2 * kBs, -1};
  o.starts[10] = {true, true, 10 * kBs, -1};
  if (c.ownStart) {
    o.starts[20] = {true, true, 20 * kBs, -1};
  } else {
    p.starts[20] = {true, true, 20 * kBs, 20 * kBs + 700};
  }
  o.ends = {c.ends.begin(), c.ends.end()};
  EXPECT_TRUE(Scan());
  EXPECT_EQ(Deliveries(), c.delivered);
  EXPECT_EQ(o.CallsOf("FindEnd").size(), c.ends.size());
  EXPECT_EQ(HasLine("2:O couldn't find end of file at 5120 - its end was sought up to 20480 already"),
            c.ownStart);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, WindowSearchedInVain,
    testing::Values(
        SearchedCase{"another_handlers_start",
                     false,
                     {{false, -1}, {false, -1}, {false, -1}, {true, 10240}},
                     {"O [1024, 5120)", "O [5120, 15360)", "P [10240, 10940)"}},
        SearchedCase{"its_own_start",
                     true,
                     {{false, -1}, {false, -1}, {false, -1}, {true, 2560}},
                     {"O [1024, 5120)", "O [5120, 10240)", "O [10240, 12800)"}}),
    [](const testing::TestParamInfo<SearchedCase>& info) { return std::string(info.param.name); });

}  // namespace zvtest
