// What the handlers' searches read, and what the scan writes, stay in
// proportion to the medium whatever its blocks hold: a walk that runs to the
// medium's end from every block, open files that finish one another with
// their ends sought across the rest of the medium, and headers of many kinds
// each claiming many blocks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "plugin/data_stream.h"
#include "plugin/start_signature.h"
#include "tests/support/memory_data_source.h"
#include "tests/support/quiet_events.h"
#include "tests/support/scripted_handler.h"

namespace zvtest {
namespace {

constexpr std::int64_t kBs = 512;

// Counts the blocks the scan's stream hands out (to the handlers and to the
// deliveries) and the bytes delivered.
class Counting : public QuietEvents {
 public:
  void StreamSeek(CDataSource*, std::int64_t, bool*) override { ++blocksHandedOut; }
  void FileRecovered(CContentHandler*, CDataStream* file) override {
    ++files;
    delivered += file->GetSize();
  }
  std::int64_t blocksHandedOut = 0;
  std::int64_t files = 0;
  std::int64_t delivered = 0;
};

// A handler whose every search reads on from where it is asked to the end of
// its stream (a walk following a structure repeated at every block), and
// stops at the first short read, as a walk does at unreadable bytes. Its
// answers are scripted.
class Walker : public ScriptedContentHandler {
 public:
  Walker(CZorvanta* engine, const std::string& name) : ScriptedContentHandler(engine, name) {
    captureWindows = false;
  }
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override {
    const std::int64_t at = stream->GetPosition();
    ReadOn(stream);
    stream->SetPosition(at);
    return ScriptedContentHandler::FindStart(stream, blockSize, found, start, end);
  }
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override {
    window->SetPosition(0);
    ReadOn(window);
    return ScriptedContentHandler::FindEnd(window, blockSize, end);
  }

 private:
  static void ReadOn(CDataStream* stream) {
    std::vector<char> piece(4096);
    const auto size = static_cast<std::int64_t>(piece.size());
    while (stream->GetPosition() < stream->GetSize()) {
      const std::int64_t want = std::min(size, stream->GetSize() - stream->GetPosition());
      if (stream->Read(want, piece.data()) < want) break;
    }
  }
};

// A handler whose files are kFileBlocks blocks long: it answers one only
// when it could read the whole file (its answers are scripted), and then
// reads on from the file's end to the end of its stream, as a search for a
// trailer behind every photo does.
class ReadingAhead : public Walker {
 public:
  static constexpr std::int64_t kFileBlocks = 3;
  using Walker::Walker;
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override {
    const std::int64_t at = stream->GetPosition();
    std::vector<char> file(static_cast<std::size_t>(kFileBlocks * blockSize));
    const auto size = static_cast<std::int64_t>(file.size());
    if (stream->Read(size, file.data()) < size) return true;
    stream->SetPosition(at);
    return Walker::FindStart(stream, blockSize, found, start, end);
  }
};

// A handler whose start opens a file (scripted) after reading on to the end
// of its stream, and whose end search gives the file kEndBlocks blocks when
// it could read its whole window, and nothing otherwise.
class OpenReadingAhead : public Walker {
 public:
  static constexpr std::int64_t kEndBlocks = 4;
  using Walker::Walker;
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override {
    std::vector<char> bytes(static_cast<std::size_t>(window->GetSize()));
    window->SetPosition(0);
    if (window->Read(window->GetSize(), bytes.data()) < window->GetSize()) return false;
    *end = kEndBlocks * blockSize;
    return true;
  }
};

class WorkBound : public testing::Test {
 protected:
  void SetUp() override { engine.SetEventHandler(&events); }
  MemoryDataSource& Source(std::int64_t blocks) {
    source = std::make_unique<MemoryDataSource>(&engine, "card", kBs, blocks);
    source->FillPattern();
    return *source;
  }
  // A handler declaring magic as its start, put at the blocks given (none:
  // asked at every block).
  template <typename Handler>
  Handler& Add(const std::string& name, const char* magic, const std::vector<std::int64_t>& at) {
    auto owned = std::make_unique<Handler>(&engine, name);
    Handler& h = *owned;
    handlers.push_back(std::move(owned));
    if (magic != nullptr) {
      h.signatures = {zv::TextSignature(magic)};
      for (std::int64_t b : at) source->Put(b * kBs, magic);
    }
    return h;
  }
  ZV::CZorvanta engine;
  Counting events;
  std::unique_ptr<MemoryDataSource> source;
  std::vector<std::unique_ptr<ScriptedContentHandler>> handlers;
};

// Asked at every block of 1 MiB, the walk finds nothing: the rest of the
// medium is not read again from every block (2 million blocks before).
TEST_F(WorkBound, AWalkToTheEndFromEveryBlockReadsInProportionToTheMedium) {
  constexpr std::int64_t kBlocks = 2048;
  Source(kBlocks);
  Add<Walker>("W", nullptr, {});
  EXPECT_TRUE(engine.Scan(source.get()));
  EXPECT_LE(events.blocksHandedOut, 8 * kBlocks);
  EXPECT_EQ(handlers[0]->CallsOf("FindStart").size(), static_cast<std::size_t>(kBlocks));
}

// A and B open a file at alternate blocks, each finished by the other's
// start; no end of either is found anywhere, and each end is sought across
// the rest of the medium. The medium still comes back whole, nearly every
// file on its own (a start whose walk was cut for its re-reads is not acted
// on, and its block stays in the file before), and the medium is read in
// proportion to its size (16 million blocks before).
TEST_F(WorkBound, OpenFilesFinishingOneAnotherReadInProportionToTheMedium) {
  constexpr std::int64_t kBlocks = 4096;
  Source(kBlocks);
  std::vector<std::int64_t> even;
  std::vector<std::int64_t> odd;
  for (std::int64_t b = 0; b < kBlocks; ++b) (b % 2 == 0 ? even : odd).push_back(b);
  Walker& a = Add<Walker>("A", "AAAA", even);
  Walker& b = Add<Walker>("B", "BBBB", odd);
  for (std::int64_t k : even) a.starts[k] = {true, true, k * kBs, -1};
  for (std::int64_t k : odd) b.starts[k] = {true, true, k * kBs, -1};
  EXPECT_TRUE(engine.Scan(source.get()));
  EXPECT_GE(events.files, kBlocks - kBlocks / 64);
  EXPECT_EQ(events.delivered, kBlocks * kBs);
  EXPECT_LE(events.blocksHandedOut, 16 * kBlocks);
}

// Files one after another, each followed by bytes its handler reads on
// over from every file to the medium's end: every file comes back whole
// (when the searches that read ahead were cut, those of the later files saw
// too little of the medium to hold their file before), and the medium is
// read in proportion to its size.
TEST_F(WorkBound, FilesWhoseSearchesReadAheadToTheEndAllComeBack) {
  constexpr std::int64_t kBlocks = 4096;
  constexpr std::int64_t kEvery = 8;
  Source(kBlocks);
  std::vector<std::int64_t> at;
  for (std::int64_t b = 0; b + ReadingAhead::kFileBlocks <= kBlocks; b += kEvery) at.push_back(b);
  ReadingAhead& r = Add<ReadingAhead>("R", "RRRR", at);
  for (std::int64_t b : at)
    r.starts[b] = {true, true, b * kBs, (b + ReadingAhead::kFileBlocks) * kBs};
  EXPECT_TRUE(engine.Scan(source.get()));
  EXPECT_EQ(events.files, static_cast<std::int64_t>(at.size()));
  EXPECT_EQ(events.delivered,
            static_cast<std::int64_t>(at.size()) * ReadingAhead::kFileBlocks * kBs);
  EXPECT_LE(events.blocksHandedOut, 16 * kBlocks);
}

// The same with open files, each finished by another handler's start two
// blocks behind its end: every open file ends where its end search says.
TEST_F(WorkBound, OpenFilesWhoseSearchesReadAheadToTheEndEndWhereTheirHandlerSays) {
  constexpr std::int64_t kBlocks = 4096;
  constexpr std::int64_t kEvery = 8;
  constexpr std::int64_t kNext = OpenReadingAhead::kEndBlocks + 2;
  Source(kBlocks);
  std::vector<std::int64_t> opens;
  std::vector<std::int64_t> nexts;
  for (std::int64_t b = 0; b + kNext < kBlocks; b += kEvery) {
    opens.push_back(b);
    nexts.push_back(b + kNext);
  }
  OpenReadingAhead& o = Add<OpenReadingAhead>("O", "OOOO", opens);
  ScriptedContentHandler& n = Add<ScriptedContentHandler>("N", "NNNN", nexts);
  for (std::int64_t b : opens) o.starts[b] = {true, true, b * kBs, -1};
  for (std::int64_t b : nexts) n.starts[b] = {true, true, b * kBs, (b + 1) * kBs};
  EXPECT_TRUE(engine.Scan(source.get()));
  EXPECT_EQ(events.files, static_cast<std::int64_t>(2 * opens.size()));
  EXPECT_EQ(events.delivered,
            static_cast<std::int64_t>(opens.size()) * (OpenReadingAhead::kEndBlocks + 1) * kBs);
  EXPECT_LE(events.blocksHandedOut, 16 * kBlocks);
}

// Eight kinds of header cycle block by block, each declaring 256 KiB: all
// kinds together write at most twice the medium (8 times before), but for
// the last headers, whose claims, cut at the medium's end, hold no other
// header's start; a header standing alone is delivered whole.
TEST_F(WorkBound, HeadersOfManyKindsWriteAtMostTwiceTheMedium) {
  constexpr std::int64_t kBlocks = 4096;
  constexpr std::int64_t kClaim = 256 * 1024;
  Source(kBlocks);
  const char* magics[] = {"HDR0", "HDR1", "HDR2", "HDR3", "HDR4", "HDR5", "HDR6", "HDR7"};
  for (int kind = 0; kind < 8; ++kind) {
    std::vector<std::int64_t> at;
    for (std::int64_t b = kind; b < kBlocks; b += 8) at.push_back(b);
    ScriptedContentHandler& h = Add<ScriptedContentHandler>("H" + std::to_string(kind), magics[kind], at);
    for (std::int64_t b : at)
      h.starts[b] = {true, true, b * kBs, std::min(b * kBs + kClaim, kBlocks * kBs)};
  }
  EXPECT_TRUE(engine.Scan(source.get()));
  EXPECT_GT(events.files, 0);
  EXPECT_LE(events.delivered, 2 * kBlocks * kBs + kClaim) << events.files << " files";
  EXPECT_GE(events.delivered, kBlocks * kBs - kClaim);
}

}  // namespace
}  // namespace zvtest
