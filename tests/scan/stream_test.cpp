// The data-source stream (read-ahead runs, single-block fallback, zeros and
// the sticky error flag, cancel) and stream windows.
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ds_stream.h"
#include "core/subset_stream.h"
#include "core/zorvanta.h"
#include "plugin/rescue_reads.h"
#include "tests/support/memory_data_source.h"
#include "tests/support/recording_event_handler.h"

namespace zvtest {
namespace {

using ZV::CSubsetStream;
using ZV::CZVDSStream;
using Reads = std::vector<std::pair<std::int64_t, std::int64_t>>;

class Stream : public testing::Test {
 protected:
  void SetUp() override { engine.SetEventHandler(&events); }

  CZVDSStream& Make(std::int64_t blocks, std::int64_t cacheBytes = 2097152,
                    std::int64_t readAhead = 16384) {
    stream.reset();
    source = std::make_unique<MemoryDataSource>(&engine, "mem", 512, blocks);
    source->FillPattern();
    stream = std::make_unique<CZVDSStream>(&engine, source.get(), cacheBytes, readAhead);
    events.Clear();
    return *stream;
  }
  std::string ReadAt(CDataStream& s, std::int64_t position, std::int64_t count,
                     std::int64_t* result = nullptr) {
    std::string out(static_cast<std::size_t>(count), 'x');
    s.SetPosition(position);
    std::int64_t got = s.Read(count, out.data());
    if (result) *result = got;
    return out;
  }
  std::vector<std::int64_t> Seeks() const {
    std::vector<std::int64_t> out;
    for (const EventRecord& r : events.Of("StreamSeek")) out.push_back(r.a);
    return out;
  }
  std::string Block(std::int64_t block) {
    std::string out(512, 'x');
    EXPECT_TRUE(stream->ReadBlock(block, out.data()));
    return out;
  }

  ZV::CZorvanta engine;
  RecordingEventHandler events;
  std::unique_ptr<MemoryDataSource> source;
  std::unique_ptr<CZVDSStream> stream;
};

TEST_F(Stream, ReadsAlignedRunsOnceAndReportsEveryBlock) {
  Make(1000);
  EXPECT_EQ(Block(100), source->Slice(51200, 51712));
  EXPECT_EQ(Block(101), source->Slice(51712, 52224));
  EXPECT_EQ(source->reads, (Reads{{96, 32}}));
  EXPECT_EQ(Seeks(), (std::vector<std::int64_t>{51200, 51712}));
}

TEST_F(Stream, LastRunIsCutAtTheBlockCount) {
  Make(100);
  EXPECT_EQ(Block(97), source->Slice(97 * 512, 98 * 512));
  EXPECT_EQ(source->reads, (Reads{{96, 4}}));
}

TEST_F(Stream, FailedRunIsNotReadAgainForItsBlocks) {
  Make(1000);
  source->badBlocks = {110};
  EXPECT_EQ(Block(100), source->Slice(51200, 51712));
  EXPECT_EQ(Block(101), source->Slice(51712, 52224));
  // The run's good head, learnt by halving, holds both blocks.
  EXPECT_EQ(source->reads, (Reads{{96, 32}, {96, 16}, {96, 8}, {104, 4}, {108, 2}}));
  EXPECT_FALSE(stream->HasReadError()) << "every block asked for was read";
  // Another run failing makes the first one worth trying again.
  source->badBlocks = {110, 140};
  Block(130);
  source->badBlocks.clear();
  Block(102);
  EXPECT_EQ(source->reads.back(), (std::pair<std::int64_t, std::int64_t>{96, 32}));
}

// Read in order, a run that failed has its good head learnt by halving
// (reads of 16, 8, 4 and 2 blocks here), then costs one source read per
// block only up to the first block that reads right behind an unreadable
// one: the rest of the run is asked for as one read again, once per run.
// When that read fails too, the block is read once more (the source's last
// error is then that of the block handed out) and the rest block by block as
// before.
TEST_F(Stream, AFailedRunIsAskedForAsOneReadAgainBehindItsUnreadableBlocks) {
  // Single-block reads of blocks [from, to).
  auto singles = [](std::int64_t from, std::int64_t to) {
    Reads reads;
    for (std::int64_t b = from; b < to; ++b) reads.push_back({b, 1});
    return reads;
  };
  auto join = [](std::initializer_list<Reads> parts) {
    Reads all;
    for (const Reads& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Case {
    const char* name;
    std::set<std::int64_t> bad;
    Reads reads;
  };
  const std::vector<Case> cases = {
      {"a damaged area at the run's start",
       {96, 97, 98, 99, 100, 101, 102, 103, 104, 105},
       join({{{96, 32}, {96, 16}, {96, 8}, {96, 4}, {96, 2}}, singles(96, 107), {{107, 21}}})},
      {"one unreadable block",
       {98},
       join({{{96, 32}, {96, 16}, {96, 8}, {96, 4}, {96, 2}}, singles(98, 100), {{100, 28}}})},
      {"two unreadable blocks inside the run",
       {100, 110},
       join({{{96, 32}, {96, 16}, {96, 8}, {96, 4}, {100, 2}},
             singles(100, 102),
             {{102, 26}, {101, 1}},
             singles(102, 128)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(1000);
    source->badBlocks = c.bad;
    std::vector<std::int64_t> wrong;
    for (std::int64_t block = 96; block < 128; ++block) {
      std::string out(512, 'x');
      const bool read = stream->ReadBlock(block, out.data());
      if (read != (c.bad.count(block) == 0) ||
          (read && out != source->Slice(block * 512, (block + 1) * 512))) {
        wrong.push_back(block);
      }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " blocks wrong, the first "
                               << (wrong.empty() ? -1 : wrong.front());
    EXPECT_EQ(source->reads, c.reads);
  }
}

// A damaged area starting deep inside a run: the run's good head is learnt
// by halving, about log2(run length) reads, not read block by block; every
// block reads as before, and the unreadable ones are counted once each.
TEST_F(Stream, AFailedRunsGoodHeadCostsAboutLog2OfItsLengthInReads) {
  for (std::int64_t runBlocks : {32, 512, 2048, 16384}) {
    SCOPED_TRACE(std::to_string(runBlocks) + " blocks per run");
    Make(4 * runBlocks, 4 * runBlocks * 512, runBlocks * 512);
    ASSERT_EQ(stream->ReadAhead(), runBlocks * 512);
    // From three quarters into the second run to a quarter into the fourth.
    const std::int64_t badFirst = runBlocks + runBlocks * 3 / 4;
    const std::int64_t badEnd = 3 * runBlocks + runBlocks / 4;
    for (std::int64_t b = badFirst; b < badEnd; ++b) source->badBlocks.insert(b);
    std::vector<std::int64_t> wrong;
    for (std::int64_t block = 0; block < 4 * runBlocks; ++block) {
      std::string out(512, 'x');
      const bool read = stream->ReadBlock(block, out.data());
      const bool bad = source->badBlocks.count(block) != 0;
      if (read == bad || (read && out != source->Slice(block * 512, (block + 1) * 512)))
        wrong.push_back(block);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " blocks wrong, the first "
                               << (wrong.empty() ? -1 : wrong.front());
    // Reads of readable blocks on their own, and every read but those of an
    // unreadable block on its own (which the source measures, not this).
    std::int64_t goodSingles = 0;
    std::int64_t others = 0;
    for (const auto& [first, count] : source->reads) {
      const bool badSingle = count == 1 && source->badBlocks.count(first) != 0;
      if (count == 1 && !badSingle) ++goodSingles;
      if (!badSingle) ++others;
    }
    std::int64_t log2 = 0;
    while ((std::int64_t{1} << log2) < runBlocks) ++log2;
    EXPECT_LE(goodSingles, 3);
    EXPECT_LE(others, 6 + 3 * log2);
    EXPECT_EQ(stream->UnreadableBlocks(), badEnd - badFirst);
  }
}

TEST_F(Stream, BlocksOutsideTheSourceFailWithoutAskingIt) {
  Make(100);
  for (std::int64_t block : {std::int64_t{-1}, std::int64_t{100}, std::int64_t{1000},
                             std::numeric_limits<std::int64_t>::min()}) {
    std::string out(512, 'x');
    EXPECT_FALSE(stream->ReadBlock(block, out.data())) << block;
    EXPECT_EQ(out, std::string(512, 'x')) << block;
  }
  EXPECT_TRUE(source->reads.empty());
  Block(99);
  EXPECT_EQ(source->reads, (Reads{{96, 4}}));
}

TEST_F(Stream, AnUnreadableBlockStaysUnreadableWithoutAskingTheMediumAgain) {
  Make(1000);
  source->badBlocks = {100};
  std::string out(512, 'x');
  EXPECT_FALSE(stream->ReadBlock(100, out.data()));
  EXPECT_EQ(out, std::string(512, 'x')) << "destination untouched";
  const std::size_t reads = source->reads.size();
  EXPECT_FALSE(stream->ReadBlock(100, out.data()));
  EXPECT_EQ(out, std::string(512, 'x'));
  EXPECT_EQ(source->reads.size(), reads) << "the medium is not asked again";
  EXPECT_EQ(stream->UnreadableBlocks(), 1);
  EXPECT_TRUE(stream->KnownUnreadable(100));
  EXPECT_FALSE(stream->KnownUnreadable(99));
  EXPECT_FALSE(stream->KnownUnreadable(101));
}

// A file's bytes are read twice: by its handler, then by its save, with
// other reads between them that change what the caches hold. The unreadable
// blocks are short in the second read as in the first, whichever way the
// block reaches it: the single-block cache of its failed run, that run read
// anew after another run failed, the caches recycled by the runs behind it,
// a read-ahead that takes the whole file at once, or a source that reads
// the block again (a drive's weak sector): the bytes read once as zeros are
// never handed out as the medium's. The source is not asked for an
// unreadable block again.
TEST_F(Stream, UnreadableBytesAreShortInEveryLaterReadWhateverTheCachesHold) {
  struct Case {
    const char* what;
    std::int64_t readAhead;
    std::function<void()> between;
  } cases[] = {
      {"at once", 16384, [] {}},
      {"after another run failed", 16384,
       [this] {
         source->badBlocks.insert(300);
         Block(290);
       }},
      {"after the caches were recycled", 16384,
       [this] {
         for (std::int64_t b = 200; b < 900; b += 32) Block(b);
       }},
      {"with a read-ahead longer than the file", 262144, [] {}},
      {"after the block became readable", 16384, [this] { source->badBlocks.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CZVDSStream& s = Make(1000, 65536, c.readAhead);
    source->badBlocks = {100, 101, 120};
    CSubsetStream file(&s, 90 * 512 + 7, 130 * 512 + 3);
    std::string expected = source->Slice(90 * 512 + 7, 130 * 512 + 3);
    for (std::int64_t b : {100, 101, 120}) {
      std::fill_n(expected.begin() + (b * 512 - (90 * 512 + 7)), 512, '\0');
    }
    const std::int64_t whole = file.GetSize();
    std::int64_t result = 0;
    EXPECT_EQ(ReadAt(file, 0, whole, &result), expected);
    EXPECT_EQ(result, whole - 3 * 512);
    c.between();
    const std::size_t reads = source->reads.size();
    EXPECT_EQ(ReadAt(file, 0, whole, &result), expected);
    EXPECT_EQ(result, whole - 3 * 512);
    for (std::size_t i = reads; i < source->reads.size(); ++i) {
      const auto [first, count] = source->reads[i];
      EXPECT_FALSE(count == 1 && (first == 100 || first == 101 || first == 120)) << first;
    }
  }
}

// Two damaged stretches under one file, a read-ahead of 256 KiB over a
// cache of 2 MiB (the engine's settings): the pass reads the blocks in
// order, the file's handler and its save read the file again from its
// start, before, at or after the pass's place. A block is handed out only
// with the bytes its own read delivered (a drive's source once handed out
// another piece's bytes behind such a stretch, tests/e2e): each block read
// whole is the medium's, each one not read is all zeros, counted short,
// whatever the caches held of the runs around it.
TEST_F(Stream, EveryBlockHandedOutIsTheOneItsReadDelivered) {
  struct Layout {
    const char* what;
    std::vector<std::pair<std::int64_t, std::int64_t>> bad;  // byte ranges
    std::int64_t fileEnd;
  } layouts[] = {
      {"311,808 +10,240 and 681,472 +2,560 under a file of 704,484 bytes",
       {{311808, 10240}, {681472, 2560}}, 704484},
      {"66,560 +21,504 and 257,536 +16,896 under a file of 300,000 bytes",
       {{66560, 21504}, {257536, 16896}}, 300000},
  };
  // How the file's reads meet the pass's: at its end, after the pass, or
  // ahead of the pass (a handler's search reaching over the file).
  enum class Order { kAtItsEnd, kAfterThePass, kAheadOfThePass };
  for (const Layout& l : layouts) {
    for (const Order order : {Order::kAtItsEnd, Order::kAfterThePass, Order::kAheadOfThePass}) {
      SCOPED_TRACE(std::string(l.what) + ", order " + std::to_string(static_cast<int>(order)));
      constexpr std::int64_t kBlocks = 4096;
      CZVDSStream& s = Make(kBlocks, 2097152, 262144);
      for (const auto& [at, length] : l.bad)
        for (std::int64_t b = at / 512; b < (at + length + 511) / 512; ++b) source->badBlocks.insert(b);
      std::vector<std::string> wrong;
      auto check = [&](const char* who, std::int64_t block, bool read, const std::string& out) {
        const std::string medium = source->Slice(block * 512, (block + 1) * 512);
        if ((read && out != medium) || (!read && out != std::string(512, '\0')) ||
            (!read && source->badBlocks.count(block) == 0) ||
            (read && source->badBlocks.count(block) != 0))
          wrong.push_back(std::string(who) + " block " + std::to_string(block) +
                          (read ? " read" : " short"));
      };
      const std::int64_t fileBlocks = (l.fileEnd + 511) / 512;
      auto readFile = [&](const char* who) {
        CSubsetStream file(&s, 0, l.fileEnd);
        for (std::int64_t b = 0; b < fileBlocks; ++b) {
          std::string out(512, '\0');
          file.SetPosition(b * 512);
          const std::int64_t want = std::min<std::int64_t>(512, l.fileEnd - b * 512);
          const std::int64_t got = file.Read(want, out.data());
          if (want < 512) continue;
          check(who, b, got == 512, out);
        }
      };
      if (order == Order::kAheadOfThePass) readFile("search");
      for (std::int64_t b = 0; b < kBlocks; ++b) {
        std::string out(512, '\0');
        check("pass", b, s.ReadBlock(b, out.data()), out);
        if (order == Order::kAtItsEnd && b == fileBlocks) {
          readFile("search");
          readFile("save");
        }
      }
      readFile("save after the pass");
      EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, the first " << wrong.front();
    }
  }
}

// A drive source that reads past its damaged areas when asked to (here:
// as ever; the memory fails only its bad blocks).
class RescuingSource : public MemoryDataSource, public CRescueReads {
 public:
  using MemoryDataSource::MemoryDataSource;
  void SetRescueReads(bool on) override { rescue = on; }
  bool RescueReads() const override { return rescue; }
  bool rescue = false;
};

// Once the scan has gone back over the unreadable blocks, every read is a
// request of its own past the source's damaged areas: a drive that dies
// then (the scan of an island, a save reading a file's window again) is
// checked after a few failed reads in a row and asked nothing more, not
// failed block by block up to the medium's end.
TEST_F(Stream, ADriveDyingAfterGoingBackIsAskedAFewTimesAndThenNothing) {
  auto rescuing = std::make_unique<RescuingSource>(&engine, "rescuing", 512, 1000);
  rescuing->FillPattern();
  for (std::int64_t b = 200; b < 300; ++b) rescuing->badBlocks.insert(b);
  // A small cache: the blocks of the pass are let go behind it.
  stream = std::make_unique<CZVDSStream>(&engine, rescuing.get(), 16384, 16384);
  std::string block(512, 'x');
  for (std::int64_t b = 0; b < 1000; ++b) stream->ReadBlock(b, block.data());
  ASSERT_EQ(stream->UnreadableBlocks(), 100);
  EXPECT_TRUE(stream->ReadIslands(*rescuing).empty());
  EXPECT_TRUE(rescuing->rescue);
  EXPECT_LT(stream->DiedGoingBack(), 0) << "the drive still read after going back";
  // The drive dies.
  for (std::int64_t b = 0; b < 1000; ++b) rescuing->badBlocks.insert(b);
  const std::size_t before = rescuing->reads.size();
  std::int64_t read = 0;
  for (std::int64_t b = 0; b < 200; ++b) read += stream->ReadBlock(b, block.data()) ? 1 : 0;
  EXPECT_EQ(read, 0);
  EXPECT_GE(stream->DiedGoingBack(), 0);
  const std::size_t asked = rescuing->reads.size() - before;
  EXPECT_LE(asked, static_cast<std::size_t>(CZVDSStream::kDyingCheck + 8)) << asked << " reads";
  // Dead: nothing more is asked, whatever is read.
  for (std::int64_t b = 300; b < 1000; ++b) stream->ReadBlock(b, block.data());
  EXPECT_EQ(rescuing->reads.size() - before, asked);
  stream.reset();
}

TEST_F(Stream, ReadAcrossBlocksCopiesTheRequestedBytes) {
  CZVDSStream& s = Make(1000);
  std::int64_t result = 0;
  EXPECT_EQ(ReadAt(s, 510, 10, &result), source->Slice(510, 520));
  EXPECT_EQ(result, 10);
  EXPECT_EQ(s.GetPosition(), 520);
  EXPECT_EQ(ReadAt(s, 1000, 2000, &result), source->Slice(1000, 3000));
  EXPECT_EQ(Seeks(), (std::vector<std::int64_t>{0, 512, 512, 1024, 1536, 2048, 2560}));
}

TEST_F(Stream, UnreadableBytesAreZerosLeftOutOfTheResult) {
  CZVDSStream& s = Make(1000);
  source->badBlocks = {1};
  std::int64_t result = 0;
  const std::string expected = source->Slice(510, 512) + std::string(8, '\0');
  EXPECT_EQ(ReadAt(s, 510, 10, &result), expected);
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(s.HasReadError());
  EXPECT_EQ(ReadAt(s, 510, 10, &result), expected);
  EXPECT_EQ(result, 2) << "the zeros of an unreadable block never count as read";
  EXPECT_TRUE(s.HasReadError()) << "the flag stays set";
}

struct ClampCase {
  std::int64_t position;
  std::int64_t count;
  std::int64_t result;
  std::vector<std::int64_t> seeks;
};

class StreamClamp : public Stream, public testing::WithParamInterface<ClampCase> {};

TEST_P(StreamClamp, ReadsStopAtTheEnd) {
  CZVDSStream& s = Make(10);
  const ClampCase& c = GetParam();
  std::int64_t result = -1;
  std::string out = ReadAt(s, c.position, c.count, &result);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(s.GetPosition(), c.position + c.result);
  EXPECT_EQ(out.substr(0, static_cast<std::size_t>(c.result)),
            source->Slice(c.position, c.position + c.result));
  EXPECT_EQ(out.substr(static_cast<std::size_t>(c.result)), std::string(out.size() - c.result, 'x'))
      << "nothing written past the data";
  EXPECT_EQ(Seeks(), c.seeks);
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamClamp,
                         testing::Values(ClampCase{5120 - 100, 4096, 100, {4608}},
                                         ClampCase{5120, 10, 0, {}}, ClampCase{0, 0, 0, {}},
                                         ClampCase{700, 0, 0, {}}, ClampCase{512, 512, 512, {512}}));

TEST_F(Stream, CancelGivesZerosEvenForCachedBlocks) {
  CZVDSStream& s = Make(1000);
  ReadAt(s, 0, 1024);
  events.cancelAll = true;
  std::int64_t result = -1;
  EXPECT_EQ(ReadAt(s, 100, 600, &result), std::string(600, '\0'));
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(s.HasReadError());
  EXPECT_TRUE(s.CancelSeen());
  EXPECT_EQ(source->reads.size(), 1u);
}

TEST_F(Stream, WithoutCacheMemoryEveryBlockIsReadAlone) {
  CZVDSStream& s = Make(100, 0);
  EXPECT_EQ(s.ReadAhead(), 0);
  EXPECT_EQ(s.ReadAheadCache().ChunkCount(), 0);
  EXPECT_EQ(s.SingleBlockCache().ChunkCount(), 0);
  EXPECT_EQ(ReadAt(s, 500, 600), source->Slice(500, 1100));
  EXPECT_EQ(ReadAt(s, 500, 600), source->Slice(500, 1100));
  EXPECT_EQ(source->reads, (Reads{{0, 1}, {1, 1}, {2, 1}, {0, 1}, {1, 1}, {2, 1}}));
}

TEST_F(Stream, EmptySourcesReadNothing) {
  CZVDSStream& none = Make(0);
  EXPECT_EQ(none.GetSize(), 0);
  char byte = 'x';
  EXPECT_EQ(none.Read(1, &byte), 0);

  MemoryDataSource zero(&engine, "zero", 0, 10);
  CZVDSStream s(&engine, &zero, 2097152, 16384);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.Read(1, &byte), 0);
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(zero.readCalls, 0);
}

TEST_F(Stream, PositionsAreClamped) {
  CZVDSStream& s = Make(10);
  s.SetPosition(-5);
  EXPECT_EQ(s.GetPosition(), 0);
  s.SetPosition(5121);
  EXPECT_EQ(s.GetPosition(), 5120);
  EXPECT_EQ(s.Seek(-10, 3), 5110);
  s.SetPosition(100);
  EXPECT_EQ(s.Seek(5, 2), 105);
  EXPECT_EQ(s.Seek(5, 7), 105);
  EXPECT_EQ(s.Seek(std::numeric_limits<std::int64_t>::max(), 2), 5120);
  EXPECT_EQ(s.Seek(std::numeric_limits<std::int64_t>::min(), 2), 0);
}

// A source that only has a geometry, for the cache sizes of large media.
class GeometrySource : public MemoryDataSource {
 public:
  GeometrySource(CZorvanta* engine, std::int64_t blockSize, std::int64_t blocks)
      : MemoryDataSource(engine, "geometry", 0, 0), blockSize_(blockSize), blocks_(blocks) {}
  std::int64_t GetBlockSize() override { return blockSize_; }
  std::int64_t GetBlockCount() override { return blocks_; }

 private:
  std::int64_t blockSize_;
  std::int64_t blocks_;
};

TEST_F(Stream, CachesAreSizedFromTheSettingsAndTheSource) {
  struct Case {
    std::int64_t blockSize, blocks, runBlocks, runChunks, singleChunks;
  };
  for (const Case& c : {Case{512, 1000000, 32, 128, 32}, Case{2048, 100000, 8, 128, 8},
                        Case{512, 2880, 32, 91, 32}}) {
    SCOPED_TRACE(c.blocks);
    GeometrySource geometry(&engine, c.blockSize, c.blocks);
    CZVDSStream s(&engine, &geometry, 2097152, 16384);
    EXPECT_EQ(s.GetSize(), c.blockSize * c.blocks);
    EXPECT_EQ(s.ReadAheadCache().BlocksPerChunk(), c.runBlocks);
    EXPECT_EQ(s.ReadAheadCache().ChunkCount(), c.runChunks);
    EXPECT_EQ(s.SingleBlockCache().ChunkCount(), c.singleChunks);
  }
}

TEST_F(Stream, WindowReadsLeaveTheParentWhereItWas) {
  CZVDSStream& s = Make(10);
  s.SetPosition(77);
  CSubsetStream window(&s, 1000, 3000);
  EXPECT_EQ(window.GetSize(), 2000);
  window.SetPosition(2500);
  EXPECT_EQ(window.GetPosition(), 2000);
  std::int64_t result = 0;
  EXPECT_EQ(ReadAt(window, 1950, 100, &result).substr(0, 50), source->Slice(2950, 3000));
  EXPECT_EQ(result, 50);
  EXPECT_EQ(window.GetPosition(), 2000);
  EXPECT_EQ(s.GetPosition(), 77);
  EXPECT_EQ(window.Seek(-10, 3), 1990);
  EXPECT_EQ(window.Seek(5, 2), 1995);
  EXPECT_EQ(window.Seek(5, 0), 1995);
}

TEST_F(Stream, WindowPastTheParentsEndIsCutByTheParent) {
  CZVDSStream& s = Make(10);  // 5120 bytes
  CSubsetStream window(&s, 3620, 5620);
  std::int64_t result = 0;
  EXPECT_EQ(ReadAt(window, 0, 2000, &result).substr(0, 1500), source->Slice(3620, 5120));
  EXPECT_EQ(result, 1500);
  EXPECT_EQ(window.GetPosition(), 2000);
}

TEST_F(Stream, WindowsNest) {
  CZVDSStream& s = Make(10);
  CSubsetStream outer(&s, 1000, 3000);
  CSubsetStream inner(&outer, 10, 20);
  outer.SetPosition(33);
  EXPECT_EQ(ReadAt(inner, 0, 10), source->Slice(1010, 1020));
  EXPECT_EQ(outer.GetPosition(), 33);
}

TEST_F(Stream, WindowEndingBeforeItsStartReadsNothing) {
  CZVDSStream& s = Make(10);
  CSubsetStream window(&s, 3000, 1000);
  EXPECT_EQ(window.GetSize(), -2000);
  window.SetPosition(0);
  EXPECT_EQ(window.GetPosition(), -2000);
  char buffer[16] = {};
  EXPECT_EQ(window.Read(16, buffer), 0);
  EXPECT_EQ(window.GetPosition(), -2000);
  EXPECT_TRUE(Seeks().empty()) << "the parent is not read";

  CSubsetStream before(&s, -100, 100);
  EXPECT_EQ(before.Read(16, buffer), 0) << "no bytes exist before the parent's first";
}

}  // namespace
}  // namespace zvtest
