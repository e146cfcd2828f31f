// The scan's output bound on files offered in the scan's order: real files
// side by side inside a lying claim of their own kind, or nested a few deep,
// are all delivered; the copies of a header at every block, their ends only
// claimed, write at most twice the medium and leave room for the real files
// whose ends were read among them; and what the bound keeps of the files
// delivered stays bounded whatever the medium holds.
#include "core/output_bound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using ZV::COutputBound;
constexpr std::int64_t kBlock = 512;
constexpr std::int64_t MiB = 1 << 20;

struct File {
  std::size_t handler;
  std::int64_t start;
  std::int64_t end;
  // The medium shows its bytes are its own (false: a header's claim over
  // the files after it).
  bool own = true;
};

// Offers the files in order, each when the scan stands at its start;
// answers how many were delivered and their bytes.
struct Tally {
  int delivered = 0;
  std::int64_t bytes = 0;
  std::vector<bool> each;
};
Tally Offer(COutputBound& bound, const std::vector<File>& files) {
  Tally t;
  for (const File& f : files) {
    const bool in = bound.Offer(f.handler, f.start, f.end, f.start, f.own) ==
                    COutputBound::Verdict::kDelivered;
    t.each.push_back(in);
    t.delivered += in;
    if (in) t.bytes += f.end - f.start;
  }
  return t;
}

// The contract in its four cases, each a file offered after others: within
// the share of twice the bytes up to the furthest end nothing is set aside,
// whatever lies over what; past it a file over other files' starts is set
// aside and one holding its own bytes goes through, unless it would lay
// bytes under more than kOwnDepth files of its kind or bring the files past
// four times those bytes.
TEST(OutputBound, ClaimedEndsAreSetAsideOnlyPastTheShare) {
  using V = COutputBound::Verdict;
  struct Case {
    const char* what;
    std::vector<File> before;
    File offered;
    V verdict;
  };
  std::vector<File> deep = {{0, 0, 8 * MiB, false}};
  for (std::int64_t b = 1; b <= 6; ++b) deep.push_back({0, b * kBlock, b * kBlock + MiB, false});
  // Two claims of the whole medium: the share is full.
  const std::vector<File> full = {{0, 0, 16 * MiB, false}, {1, kBlock, 16 * MiB, false}};
  std::vector<File> ownFour = full;
  for (std::int64_t b = 2; b < 6; ++b) ownFour.push_back({2, b * kBlock, b * kBlock + MiB, true});
  std::vector<File> fourTimes = full;
  fourTimes.push_back({3, 2 * kBlock, 16 * MiB - kBlock, true});
  fourTimes.push_back({4, 3 * kBlock, 16 * MiB - kBlock, true});
  const Case cases[] = {
      {"a claim seven deep over its own kind, within the share", deep,
       {0, 7 * kBlock, 7 * kBlock + MiB, false}, V::kDelivered},
      {"a claim past the share", full, {2, MiB, 2 * MiB, false}, V::kPastShare},
      {"an end read past the share", full, {2, MiB, 2 * MiB, true}, V::kDelivered},
      {"an end read under four of its own kind", ownFour, {2, 6 * kBlock, MiB, true},
       V::kUnderItsOwn},
      {"an end read beside four of its own kind", ownFour, {2, 6 * kBlock + MiB, 2 * MiB, true},
       V::kDelivered},
      {"an end read past four times the medium", fourTimes, {5, MiB, 2 * MiB, true},
       V::kPastCeiling},
  };
  for (const Case& c : cases) {
    COutputBound bound(6);
    const Tally t = Offer(bound, c.before);
    EXPECT_EQ(t.delivered, static_cast<int>(c.before.size())) << c.what;
    EXPECT_EQ(bound.Offer(c.offered.handler, c.offered.start, c.offered.end, c.offered.start,
                          c.offered.own),
              c.verdict)
        << c.what;
  }
}

TEST(OutputBound, RealFilesInsideALyingClaimOrNestedAreAllDelivered) {
  struct Case {
    const char* what;
    std::int64_t medium;
    std::vector<File> files;
  };
  std::vector<Case> cases;
  {
    // A header of movie kind 0 declaring 8 MiB, then movies of that kind
    // side by side filling 7.9 MiB of it.
    std::vector<File> f = {{0, 0, 8 * MiB}};
    for (std::int64_t at = kBlock; at + 2 * MiB <= 8 * MiB; at += 2 * MiB - 100 * kBlock)
      f.push_back({0, at, at + 2 * MiB - 100 * kBlock - 7});
    cases.push_back({"movies in a lying movie header", 16 * MiB, f});
  }
  {
    // The same claiming 200 MiB of 256, with movies inside it and photos
    // (kind 1) in the movies.
    std::vector<File> f = {{0, 0, 200 * MiB}};
    for (std::int64_t at = kBlock; at + 30 * MiB <= 200 * MiB; at += 31 * MiB) {
      f.push_back({0, at, at + 30 * MiB});
      for (std::int64_t p = at + kBlock; p + MiB <= at + 30 * MiB; p += MiB) f.push_back({1, p, p + MiB - 9});
    }
    cases.push_back({"movies holding photos in a 200 MiB lying header", 256 * MiB, f});
  }
  cases.push_back({"an archive in an archive of its kind, holding photos, at the start",
                   64 * MiB,
                   {{0, 0, 3 * MiB}, {0, kBlock, 3 * MiB - 200}, {1, 2 * kBlock, MiB},
                    {1, MiB + kBlock, 2 * MiB}, {1, 2 * MiB + kBlock, 3 * MiB - 300}}});
  cases.push_back({"a compound file holding an archive of two photos at the start, a photo beside",
                   16 * MiB,
                   {{0, 0, 1200 * 1024}, {1, kBlock, 1190 * 1024}, {2, 2 * kBlock, 600 * 1024},
                    {2, 600 * 1024 + kBlock, 1180 * 1024}, {2, 1200 * 1024, 1300 * 1024}}});
  {
    // Two copies of a compound file's header at adjacent blocks, each
    // claiming 7 MB, then an archive of photos inside both.
    std::vector<File> f = {{0, 0, 7 * MiB}, {0, kBlock, 7 * MiB + kBlock}, {1, 4 * MiB, 6 * MiB}};
    for (std::int64_t p = 4 * MiB + kBlock; p + MiB / 2 <= 6 * MiB; p += MiB / 2) f.push_back({2, p, p + MiB / 2 - 5});
    cases.push_back({"photos in an archive inside two crossing copies of a compound header", 16 * MiB, f});
  }
  for (const Case& c : cases) {
    COutputBound bound(3);
    const Tally t = Offer(bound, c.files);
    EXPECT_EQ(t.delivered, static_cast<int>(c.files.size())) << c.what;
  }
}

TEST(OutputBound, CopiesOfAHeaderAreSetAsideAndLeaveRoomForARealFile) {
  struct Case {
    const char* what;
    std::int64_t claimBlocks;  // each copy's claim; 0: to the medium's end
    int kinds;                 // kinds of header cycling block by block
    // Whether the photo comes back, and how many times the medium all files
    // hold at most: the copies' ends are claimed, the photo's was read.
    bool photoBack;
    int timesTheMedium;
  };
  constexpr std::int64_t kBlocks = 4096;
  constexpr std::int64_t kPhotoBlock = 2000;
  for (const Case& c : {Case{"256 KiB at every block", 512, 1, true, 2},
                        Case{"to the end at every block", 0, 1, true, 2},
                        Case{"8 kinds cycling, 256 KiB each", 512, 8, true, 2},
                        Case{"8 kinds cycling, to the end", 0, 8, true, 2}}) {
    SCOPED_TRACE(c.what);
    COutputBound bound(9);
    std::vector<File> copies;
    Tally t;
    bool photo = false;
    for (std::int64_t b = 0; b < kBlocks; ++b) {
      const std::int64_t end = c.claimBlocks == 0 ? kBlocks * kBlock : std::min(b + c.claimBlocks, kBlocks) * kBlock;
      const std::size_t kind = static_cast<std::size_t>(b % c.kinds);
      // A copy of a header only claims its end.
      if (bound.Offer(kind, b * kBlock, end, b * kBlock, false) ==
          COutputBound::Verdict::kDelivered) {
        ++t.delivered;
        t.bytes += end - b * kBlock;
      }
      if (b == kPhotoBlock)
        photo = bound.Offer(8, b * kBlock, b * kBlock + 8 * kBlock - 3, b * kBlock, true) ==
                COutputBound::Verdict::kDelivered;
      EXPECT_LE(bound.KeptFiles(), COutputBound::kMaxKept);
    }
    EXPECT_EQ(photo, c.photoBack);
    EXPECT_LE(t.bytes, c.timesTheMedium * kBlocks * kBlock) << "written by the copies";
    EXPECT_LT(t.delivered, kBlocks / 8) << "copies over their own kind are set aside";
  }
}

// Two claims overlapping, neither inside the other (a header claiming 1 MiB
// and another claiming the rest of the medium from the next blocks on), with
// headers of many kinds at every block inside both, each reaching into the
// next block: all the files together hold at most twice the medium where
// those headers only claim their ends, four times where each was walked to
// its end (a structure reaching into the next block's).
TEST(OutputBound, ClaimsOverlappingWithoutOneInsideTheOtherHoldNoNest) {
  constexpr std::int64_t kBlocks = 4096;
  for (const bool walked : {false, true}) {
    SCOPED_TRACE(walked ? "walked" : "claimed");
    COutputBound bound(9);
    std::vector<File> files = {{0, kBlock, 2000 * kBlock, false},
                               {1, 3 * kBlock, kBlocks * kBlock, false}};
    for (std::int64_t b = 4; b < kBlocks; ++b)
      files.push_back({static_cast<std::size_t>(2 + b % 7), b * kBlock,
                       std::min(b + 1, kBlocks) * kBlock + 36, walked});
    const Tally t = Offer(bound, files);
    EXPECT_LE(t.bytes, (walked ? 4 : 2) * kBlocks * kBlock + kBlock + 36);
    // Until the claims and the files inside them hold twice the medium, each
    // comes back.
    EXPECT_TRUE(t.each[2]);
    EXPECT_TRUE(t.each[1000]);
  }
}

// Where copies lying over their own kind, or claims reaching far past what
// they hold, have taken the share of twice the medium, real files whose
// handlers read them to their ends inside those claims still come back, and
// nothing writes past four times the bytes up to the furthest end.
TEST(OutputBound, RealFilesAmongTheFilesThatTookTheShareAreDelivered) {
  constexpr std::int64_t kMedium = 16 * MiB;
  struct Case {
    const char* what;
    std::vector<File> files;
    std::size_t realFrom;  // the files from this index on are real
  };
  std::vector<Case> cases;
  {
    // A stub whose header claims 12 MiB, 4 MiB of a bitmap header claiming
    // 256 KiB at every block, then photos side by side inside the claim.
    std::vector<File> f = {{0, 0, 12 * MiB}};
    for (std::int64_t at = kBlock; at < 4 * MiB; at += kBlock) f.push_back({1, at, at + 256 * 1024});
    const std::size_t real = f.size();
    for (std::int64_t at = 4 * MiB + 256 * 1024; at + MiB < kMedium; at += MiB + 7 * kBlock)
      f.push_back({2 + static_cast<std::size_t>(at / MiB) % 3, at, at + MiB - 99});
    cases.push_back({"photos behind bitmap copies inside a stub's claim", f, real});
  }
  {
    // Two headers claiming the rest of the medium, then files side by side,
    // one crossed by the end of a third stub's claim.
    std::vector<File> f = {{0, 0, kMedium}, {1, kBlock, kMedium}, {5, 4 * kBlock, 5 * MiB / 2}};
    const std::size_t real = f.size();
    for (std::int64_t at = 2 * MiB; at + MiB < kMedium; at += MiB + 3 * kBlock)
      f.push_back({2 + static_cast<std::size_t>(at / MiB) % 3, at, at + MiB - 5});
    cases.push_back({"files inside two claims of the rest of the medium", f, real});
  }
  {
    // Claims of 12 MiB, of the rest of the medium and of 4 MiB crossing one
    // another hold twice the medium; a stub's claim crosses into a structure
    // walked over 8 MiB (a chain of one kind's blocks), and a real file
    // behind that structure is crossed by its last block, long after the
    // stub's claim ended.
    std::vector<File> f = {{0, 0, 12 * MiB}, {1, kBlock, kMedium}, {2, 3 * kBlock, 4 * MiB},
                           {5, 4 * kBlock, 3 * MiB}, {6, 2 * MiB, 10 * MiB + 2 * kBlock}};
    const std::size_t real = f.size();
    f.push_back({7, 10 * MiB, 10 * MiB + 5000});
    cases.push_back({"a file crossed by the end of a long structure a claim crossed long before",
                     f, real});
  }
  {
    // 1,300 copies of a photo's first sector, each unlike the others (a
    // counter in its last bytes) and reading on 534 KiB; a real photo of
    // that kind right behind them, inside the last copies' claims.
    std::vector<File> f;
    for (std::int64_t b = 0; b < 1300; ++b) f.push_back({0, b * kBlock, b * kBlock + 546856});
    const std::size_t real = f.size();
    f.push_back({0, 1300 * kBlock, 1300 * kBlock + 2660});
    cases.push_back({"a photo inside the claims of its kind's copies with a counter", f, real});
  }
  {
    // The same inside a raw's claim of 12 MiB, whose stretch has room for
    // the copies four deep.
    std::vector<File> f = {{1, 0, 12 * MiB}};
    for (std::int64_t b = 1; b <= 1300; ++b) f.push_back({0, b * kBlock, b * kBlock + 546856});
    const std::size_t real = f.size();
    f.push_back({0, 1301 * kBlock, 1301 * kBlock + 4864});
    cases.push_back({"a photo under four of its kind's copies with a counter", f, real});
  }
  for (Case& c : cases) {
    // The headers and copies before the real files only claim their ends.
    for (std::size_t i = 0; i < c.realFrom; ++i) c.files[i].own = false;
    COutputBound bound(8);
    const Tally t = Offer(bound, c.files);
    for (std::size_t i = c.realFrom; i < c.files.size(); ++i)
      EXPECT_TRUE(t.each[i]) << c.what << ": file " << i << " at " << c.files[i].start;
    EXPECT_LE(t.bytes, 4 * kMedium) << c.what;
  }
}

// Copies of a photo's first sector (with a counter or not: the bound does
// not look at bytes), each claiming the length it declares and so lying over
// the next ones, fill the share of twice the medium; the last copies'
// claims end inside the real photo of that kind right behind them, whose
// end its handler read. The photo is delivered; the copies stay held to the
// share, and so do copies laid in pairs with other data between them.
TEST(OutputBound, ARealFileBehindCopiesWithACounterThatEndInsideItIsDelivered) {
  constexpr std::int64_t kCopies = 1300;
  struct Case {
    const char* what;
    std::int64_t copy;   // the length each copy declares
    std::int64_t real;   // the real photo's length (0: none)
    std::int64_t every;  // a copy at every this many blocks, in pairs
  } cases[] = {
      {"another photo's header", 4864, 10944, 1},
      {"its own header", 546856, 546856, 1},
      {"its own header, short", 38452, 38452, 1},
      {"pairs of copies with other data between", 546856, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<File> f;
    std::int64_t at = 0;
    for (std::int64_t i = 0; i < kCopies; ++i) {
      f.push_back({0, at, at + c.copy, false});
      at += c.every > 1 && i % 2 == 1 ? (c.every - 1) * kBlock : kBlock;
    }
    const std::size_t realAt = f.size();
    std::int64_t realBytes = 0;
    if (c.real > 0) {
      f.push_back({0, at, at + c.real, true});
      realBytes = c.real;
      at += c.real;
    }
    // More copies behind: still held.
    for (std::int64_t i = 0; i < kCopies; ++i) f.push_back({0, at + i * kBlock, at + i * kBlock + c.copy, false});
    COutputBound bound(4);
    const Tally t = Offer(bound, f);
    if (c.real > 0) {
      EXPECT_TRUE(t.each[realAt]) << "the real photo at " << f[realAt].start;
    }
    std::int64_t medium = 0;
    for (const File& file : f) medium = std::max(medium, file.end);
    EXPECT_LE(t.bytes - (t.each.size() > realAt && t.each[realAt] ? realBytes : 0),
              2 * medium + c.copy);
  }
}

// Files of the length of the file behind them, one at every block before
// it, each holding other files that end inside it (as copies of a first
// sector that read on to the file's own end would): past the share they
// stop at three times the bytes up to the furthest end, and the file behind
// them, holding none, still goes through within four times.
TEST(OutputBound, FilesHoldingOthersLeaveTheLastShareToFilesHoldingNone) {
  for (const int copies : {5, 8, 20}) {
    SCOPED_TRACE(std::to_string(copies) + " copies");
    constexpr std::int64_t kLength = 24 * kBlock + 91;
    COutputBound bound(1);
    std::int64_t saved = 0;
    int held = 0;
    for (int i = 0; i < copies; ++i) {
      const std::int64_t start = i * kBlock;
      const COutputBound::Verdict v =
          bound.Offer(0, start, start + kLength, start, COutputBound::Bytes::kHolds);
      EXPECT_TRUE(v == COutputBound::Verdict::kDelivered || v == COutputBound::Verdict::kPastHeld);
      if (v == COutputBound::Verdict::kDelivered) saved += kLength;
      held += v == COutputBound::Verdict::kPastHeld;
    }
    const std::int64_t start = copies * kBlock;
    EXPECT_GT(held, 0);
    EXPECT_LE(saved, 3 * (start - kBlock + kLength));
    EXPECT_EQ(bound.Offer(0, start, start + kLength, start, COutputBound::Bytes::kOwn),
              COutputBound::Verdict::kDelivered);
    EXPECT_LE(saved + kLength, 4 * (start + kLength));
  }
}

TEST(OutputBound, NothingWritesPastFourTimesTheMedium) {
  constexpr std::int64_t kBlocks = 4096;
  constexpr std::int64_t kMedium = kBlocks * kBlock;
  struct Case {
    const char* what;
    std::vector<File> files;
  };
  std::vector<Case> cases;
  {
    // Headers of eight kinds, each claiming the rest of the medium from its
    // block, then one block files of other kinds at every block.
    std::vector<File> f;
    for (std::int64_t b = 0; b < 8; ++b) f.push_back({static_cast<std::size_t>(b), b * kBlock, kMedium});
    for (std::int64_t b = 8; b < kBlocks; ++b)
      f.push_back({8 + static_cast<std::size_t>(b % 8), b * kBlock, (b + 1) * kBlock});
    cases.push_back({"claims of the rest nested, then files side by side", f});
  }
  {
    // Headers of many kinds, each reaching two blocks on.
    std::vector<File> f;
    for (std::int64_t b = 0; b < kBlocks; ++b)
      f.push_back({static_cast<std::size_t>(b % 16), b * kBlock, std::min(b + 3, kBlocks) * kBlock});
    cases.push_back({"headers of many kinds reaching on", f});
  }
  for (const Case& c : cases) {
    COutputBound bound(16);
    const Tally t = Offer(bound, c.files);
    EXPECT_LE(t.bytes, 4 * kMedium) << c.what;
  }
}

}  // namespace
