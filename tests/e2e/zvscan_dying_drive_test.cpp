// zvscan on a failing medium (tests/support/failing_device.h): what it
// delivered is saved as it was read, and nothing else is. A readable byte
// is never saved wrong nor as a zero, whatever the caches held of another
// place when a read failed; the files a drive delivered before it died are
// found and saved exact, also behind a handler's search that ran ahead
// into the death, and also when they left the scan's cache before their
// save; and a drive dying while the scan goes back over a damaged area ends
// the going back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "handlers/bmp/bitmap_fixture.h"
#include "handlers/jpeg/jpeg_fixture.h"
#include "handlers/quicktime/qt_fixture.h"
#include "handlers/realaudio/ra_fixture.h"
#include "tests/e2e/failing_medium.h"
#include "tests/e2e/made_files.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/container_files.h"
#include "tests/support/failing_device.h"
#include "tests/support/memory_cgroup.h"
#include "plugin/unreadable_stretch.h"

namespace {

using Range = zvtest::FailingDevice::ByteRange;
using Serves = zvtest::FailingDevice::Serves;
constexpr std::int64_t kSector = 512;
constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;
// The machine's own probes of a block device read its first and last bytes
// at any time: no bad sector and no death there.
constexpr std::int64_t kClear = zvtest::FailingDevice::kProbedHead;
using zvtest::Medium;
using zvtest::Saved;
using zvtest::SavedFiles;
using zvtest::SavedOf;
using zvtest::Photo;

std::string Str(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The lines a run wrote to standard error: a few dozen at most, whatever
// the drive does (a line per handler and sector was written once: a
// million).
constexpr std::ptrdiff_t kMostErrorLines = 40;
std::ptrdiff_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

std::string BitmapHead(std::uint32_t size) { return Str(bmpfix::Windows(size)).substr(0, 54); }
std::string RealAudioHead(std::uint32_t size) {
  return Str(rafix::VersionedHeader('4', size - 16, 32));
}
// A movie's atoms up to its media data's header, declaring size bytes.
std::string MovieHead(std::uint32_t size) {
  qtfix::Bytes b = qtfix::Ftyp("isom");
  qtfix::AppendAtom(b, "moov", 4096);
  zvtest::AppendU32BE(b, size - static_cast<std::uint32_t>(b.size()));
  zvtest::Append(b, "mdat");
  return Str(b);
}
// A stored zip of size bytes or a little more: members of data that tells
// its place, as a document's pages.
std::string Archive(std::size_t size, std::uint32_t seed) {
  std::vector<zvtest::NamedBytes> members;
  std::uint32_t state = seed;
  for (int n = 0; members.size() * 65536 < size; ++n) {
    std::string data(65536, '\0');
    for (char& c : data) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    members.push_back({"page" + std::to_string(n) + ".bin", data});
  }
  return zvtest::AlignedStoredZip(members, 4);
}
// A document cut before its trailer: its end is sought far ahead.
std::string CutDocumentHead() { return "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< >>\nstream\n"; }

// A document cut before its trailer at 1 MiB, with photos behind it that
// end a MiB before dies: the request that meets a death fails whole and may
// take up to a MiB before it (README).
Medium DocumentWithPhotosBehind(int photos, std::int64_t dies) {
  Medium m(dies + 24 * kMiB);
  m.Put(kMiB, CutDocumentHead(), 64 * kKiB);
  const std::int64_t room = (dies - 2 * kMiB - 64 * kKiB) / photos;
  for (int n = 0; n < photos; ++n) {
    const std::int64_t at = (kMiB + 64 * kKiB + n * room + 8 * kKiB) / kSector * kSector;
    m.PutWhole(at, Photo(static_cast<std::size_t>(room * 2 / 3), 11 + n));
  }
  return m;
}

// What is wrong with a saved file of the medium's bytes from begin: empty
// when every byte is the medium's or a zero, the zeros are exactly the
// bytes of unreadable (those inside it, the others where the medium holds
// none), and its line counts them as missing.
std::string WrongBytes(const Saved& s, const Medium& m, std::int64_t begin,
                       const std::vector<Range>& unreadable) {
  auto isUnreadable = [&](std::int64_t at) {
    return std::any_of(unreadable.begin(), unreadable.end(),
                       [&](const Range& r) { return r.begin <= at && at < r.end; });
  };
  std::int64_t wrong = 0, zeroed = 0, firstWrong = -1, firstZeroed = -1, zeros = 0;
  for (std::size_t i = 0; i < s.bytes.size(); ++i) {
    const std::int64_t at = begin + static_cast<std::int64_t>(i);
    const char medium = at < static_cast<std::int64_t>(m.bytes.size())
                            ? m.bytes[static_cast<std::size_t>(at)]
                            : '\0';
    if (isUnreadable(at)) {
      if (s.bytes[i] != '\0') ++wrong;
      ++zeros;
    } else if (s.bytes[i] != medium) {
      if (s.bytes[i] == '\0') {
        if (firstZeroed < 0) firstZeroed = static_cast<std::int64_t>(i);
        ++zeroed;
      } else {
        if (firstWrong < 0) firstWrong = static_cast<std::int64_t>(i);
        ++wrong;
      }
    }
  }
  std::string out;
  if (wrong > 0)
    out += std::to_string(wrong) + " bytes not the medium's, from " + std::to_string(firstWrong) + "; ";
  if (zeroed > 0)
    out += std::to_string(zeroed) + " readable bytes saved as zeros, from " +
           std::to_string(firstZeroed) + "; ";
  if (s.missing != zeros)
    out += "told " + std::to_string(s.missing) + " bytes missing for " + std::to_string(zeros) +
           " unreadable; ";
  return out;
}

class FailingMedium : public ::testing::Test {
 protected:
  // The medium served as a disk-image file or a block device, the output
  // folder empty; false with the reason in why where none can be set up.
  bool SetUp(const Medium& m, const std::vector<Range>& bad, Serves serves, std::string* why) {
    device.reset();
    device = std::make_unique<zvtest::FailingDevice>(
        folder.Path("device"), std::vector<std::uint8_t>(m.bytes.begin(), m.bytes.end()), bad,
        serves);
    if (!device->Ok()) {
      *why = device->Error();
      return false;
    }
    if (serves == Serves::kDevice) {
      EXPECT_TRUE(device->SetReadAheadKib(128));
      (void)!std::system("udevadm settle --timeout=30 >/dev/null 2>&1");
      device->DropCache();
      // zvscan meets the device as a user's card reader: nothing else holds
      // it open, so that its cache goes at zvscan's last close of it.
      EXPECT_TRUE(device->LetGo());
    }
    std::filesystem::remove_all(Out());
    return true;
  }
  std::string Node(Serves serves) const {
    return serves == Serves::kDevice ? device->Node() : device->ImagePath();
  }
  void Scan(const char* handlers, Serves serves) {
    run = zvtest::RunZvscan({"--handlers", handlers, Node(serves), Out()});
  }
  std::string Out() { return folder.Path("out"); }
  // The last sector the drive delivered before it was given up, as zvscan
  // names it (-1: not named).
  std::int64_t LastDelivered() const {
    const std::string told = "the last sector it delivered is ";
    const std::size_t at = run.errors.find(told);
    return at == std::string::npos ? -1 : std::atoll(run.errors.c_str() + at + told.size());
  }

  // The medium's files but the one numbered aside saved exact; the others
  // named in lost.
  int Exact(const zvtest::ZvscanRun& r, const Medium& m, std::size_t aside, std::string* lost) {
    const std::vector<Saved> saved = SavedFiles(r, Out());
    int exact = 0;
    for (std::size_t n = 0; n < m.files.size(); ++n) {
      if (n == aside) continue;
      const Saved* s = SavedOf(saved, m, m.files[n]);
      if (s != nullptr && s->bytes == m.Of(m.files[n])) {
        ++exact;
      } else {
        *lost += " " + std::to_string(n) + (s == nullptr ? " (not saved)" : " (not exact)");
      }
    }
    return exact;
  }

  zvtest::ImageFolder folder;
  std::unique_ptr<zvtest::FailingDevice> device;
  zvtest::ZvscanRun run;
};

const char* What(Serves serves) {
  return serves == Serves::kDevice ? "a loop device" : "a disk-image file";
}

// Two unreadable ranges under one file: every readable byte of the saved
// file is the medium's, the zeros are exactly the unreadable bytes, and its
// line tells them all missing. A 704,484-byte file was saved with 5,632
// bytes behind the first range holding the medium's bytes 256 KiB before
// them, told as read; another with zeros over 4,121 readable bytes. The
// readable blocks behind a failed run were handed out from a piece the
// stream held of another run.
TEST_F(FailingMedium, TwoUnreadableRangesUnderOneFileAreTheOnlyZerosSaved) {
  struct Layout {
    const char* what;
    const char* handlers;
    std::string (*head)(std::uint32_t);
    std::uint32_t size;
    std::vector<std::pair<std::int64_t, std::int64_t>> bad;  // into the file: offset, bytes
  } layouts[] = {
      {"a sound file of 704,484 bytes, 311,808 +10,240 and 681,472 +2,560", "CH_RAUDIO",
       RealAudioHead, 704484, {{311808, 10240}, {681472, 2560}}},
      {"a bitmap of 704,484 bytes, 311,808 +10,240 and 681,472 +2,560", "CH_DIB", BitmapHead,
       704484, {{311808, 10240}, {681472, 2560}}},
      {"a bitmap of 300,000 bytes, 66,560 +21,504 and 257,536 +16,896", "CH_DIB", BitmapHead,
       300000, {{66560, 21504}, {257536, 16896}}},
  };
  for (const Serves serves : {Serves::kFileOnly, Serves::kDevice}) {
    // On a file the layout stands at its start, as seen; a device's first
    // MiBs are the machine's.
    for (const std::int64_t at : {std::int64_t{0}, 8 * kMiB}) {
      if (serves == Serves::kDevice && at < kClear) continue;
      for (const Layout& l : layouts) {
        SCOPED_TRACE(std::string(l.what) + " at " + std::to_string(at) + " on " + What(serves));
        Medium m(at + 4 * kMiB);
        m.Put(at, l.head(l.size), l.size);
        std::vector<Range> bad;
        for (const auto& [offset, bytes] : l.bad) bad.push_back({at + offset, at + offset + bytes});
        std::string why;
        if (!SetUp(m, bad, serves, &why)) GTEST_SKIP() << why;
        Scan(l.handlers, serves);
        const std::vector<Saved> saved = SavedFiles(run, Out());
        const Saved* file = SavedOf(saved, m, m.files[0]);
        ASSERT_NE(file, nullptr) << run.errors;
        EXPECT_EQ(file->bytes.size(), l.size) << file->line;
        EXPECT_EQ(WrongBytes(*file, m, at, bad), "") << file->line;
      }
    }
  }
}

// A file whose end its handler sought through an unreadable stretch: the
// end it reports is where the bytes ran out, not one the medium's bytes
// showed, and the file's line tells it cut (it may go on), besides the
// bytes missing. A movie whose media data ran into the stretch, its index
// (1,616 bytes) behind it unread, was saved to its media data's end, told
// incomplete but not cut.
TEST_F(FailingMedium, AFileWhoseEndSearchMetAnUnreadableStretchIsToldCut) {
  constexpr std::int64_t kAt = 22 * kMiB;
  const std::vector<Range> bad = {{24 * kMiB, 28 * kMiB}};
  const struct Layout {
    const char* what;
    const char* handlers;
    std::string (*file)();
    std::int64_t size;  // 0: the whole file's
  } layouts[] = {
      {"a movie whose index lies in the stretch", "CH_QTMOVIE",
       [] {
         qtfix::Bytes b = qtfix::Ftyp("isom");
         zvtest::AppendU32BE(b, 4199680);
         zvtest::Append(b, "mdat");
         return Str(b);
       },
       4201320},
      {"a ZIP whose members run into the stretch", "CH_ZIPARC",
       [] { return Archive(3000000, 61); }, 0},
  };
  for (const Serves serves : {Serves::kFileOnly, Serves::kDevice}) {
    for (const Layout& l : layouts) {
      SCOPED_TRACE(std::string(l.what) + " on " + What(serves));
      Medium m(40 * kMiB);
      const std::string file = l.file();
      m.Put(kAt, file, l.size > 0 ? l.size : static_cast<std::int64_t>(file.size()));
      std::string why;
      if (!SetUp(m, bad, serves, &why)) GTEST_SKIP() << why;
      Scan(l.handlers, serves);
      const std::vector<Saved> saved = SavedFiles(run, Out());
      const Saved* s = SavedOf(saved, m, m.files[0]);
      ASSERT_NE(s, nullptr) << run.errors;
      EXPECT_NE(s->line.find(" cut, no end found"), std::string::npos) << s->line;
      EXPECT_GT(s->missing, 0) << s->line;
      EXPECT_EQ(WrongBytes(*s, m, kAt, bad), "") << s->line;
    }
  }
}

// A ZIP whose end record lies in the request that met a drive's death:
// the ZIP is saved up to what the drive delivered, every byte of it as
// read, zeros behind them told missing, and told cut.
TEST_F(FailingMedium, AZipWhoseEndTheDyingDriveNeverDeliveredIsSavedAsReadAndToldCut) {
  constexpr std::int64_t kDies = 20 * kMiB;
  Medium m(44 * kMiB);
  const std::string zip = Archive(1500000, 71);
  const std::int64_t at = (kDies - static_cast<std::int64_t>(zip.size())) / kSector * kSector;
  m.PutWhole(at, zip);
  ASSERT_GT(m.files[0].end, kDies - kSector);
  std::string why;
  if (!SetUp(m, {}, Serves::kDevice, &why)) GTEST_SKIP() << why;
  device->DieAt(kDies);
  Scan("CH_ZIPARC", Serves::kDevice);
  EXPECT_EQ(run.status, 1);
  const std::vector<Saved> saved = SavedFiles(run, Out());
  const Saved* s = SavedOf(saved, m, m.files[0]);
  ASSERT_NE(s, nullptr) << run.errors;
  EXPECT_NE(s->line.find(" cut, no end found"), std::string::npos) << s->line;
  // Its sectors as read up to where the failed request began (a MiB
  // before the death at most), then zeros, told missing.
  const std::string medium = m.Of(m.files[0]);
  std::size_t asRead = 0;
  while (asRead < s->bytes.size() &&
         s->bytes.compare(asRead, kSector, medium, asRead, kSector) == 0)
    asRead += kSector;
  asRead = std::min(asRead, s->bytes.size());
  EXPECT_GE(static_cast<std::int64_t>(asRead), kDies - kMiB - at) << s->line;
  EXPECT_EQ(s->bytes.find_first_not_of('\0', asRead), std::string::npos) << s->line;
  EXPECT_EQ(s->missing, static_cast<long long>(s->bytes.size() - asRead)) << s->line;
  EXPECT_LE(Lines(run.errors), kMostErrorLines);
}

// A drive dying behind a long end search: a document cut before its
// trailer has its end sought far ahead, and the search runs into the
// point where the drive dies, while the scan's pass stands at the
// document. Every photo between them that the drive delivered (to the
// search) is found and saved exact: 1 of 2 was saved, and 3 of 15, the
// blocks between the search's start and where reading stopped never
// scanned. On a medium whose rest behind the death is too short to give
// the drive up during the search, the scan checked the drive after it
// by opening its node anew, and closed the one it had read through: the
// kernel dropped what the search had read, and the pass and the saves
// asked the dead drive for it (1 of 2 photos saved, "none of its bytes
// could be read").
TEST_F(FailingMedium, EveryPhotoDeliveredBeforeADeathBehindALongEndSearchIsSaved) {
  const struct Case {
    const char* what;
    int photos;
    std::int64_t first, step;  // where the photos lie (step 0: spread up to a MiB before the death)
    std::size_t bytes;         // a photo's data (0: two thirds of its room)
    std::int64_t dies;         // where, the document at 1 MiB
    std::int64_t size;
  } cases[] = {
      {"two photos, the drive dying 4 MiB behind the document", 2, 0, 0, 0, 5 * kMiB, 29 * kMiB},
      {"15 photos, the drive dying 8 MiB behind the document", 15, 0, 0, 0, 9 * kMiB, 33 * kMiB},
      {"photos at 2 and 3 MiB, the drive dying at 5 MiB of 16", 2, 2 * kMiB, kMiB, 118000,
       5 * kMiB, 16 * kMiB},
      {"15 photos, the drive dying at 9 MiB of 16", 15, 0, 0, 0, 9 * kMiB, 16 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Medium m(c.size);
    m.Put(kMiB, CutDocumentHead(), 64 * kKiB);
    // The photos end a MiB before the death: the request that meets it
    // fails whole and may take up to a MiB before it (README).
    const std::int64_t room = c.step > 0 ? c.step : (c.dies - 2 * kMiB - 64 * kKiB) / c.photos;
    const std::int64_t first = c.first > 0 ? c.first : kMiB + 64 * kKiB + 8 * kKiB;
    for (int n = 0; n < c.photos; ++n) {
      const std::int64_t at = (first + n * room) / kSector * kSector;
      m.PutWhole(at, Photo(c.bytes > 0 ? c.bytes : static_cast<std::size_t>(room * 2 / 3),
                           static_cast<std::uint32_t>(11 + n)));
    }
    std::string why;
    if (!SetUp(m, {}, Serves::kDevice, &why)) GTEST_SKIP() << why;
    device->DieAt(c.dies);
    Scan("CH_PDFDOC,CH_JFIF", Serves::kDevice);
    EXPECT_EQ(run.status, 1);
    std::string lost;
    EXPECT_EQ(Exact(run, m, 0, &lost), c.photos) << "lost:" << lost << "\n" << run.errors;
    // Given up (a long dead rest behind the death), the drive is told to
    // have delivered up to the death; with a short one the death is read
    // as a damaged area up to the medium's end.
    if (c.size - c.dies >= CUnreadableStretch::kMaxBytes) {
      EXPECT_GE((LastDelivered() + 1) * kSector, c.dies - kMiB) << run.errors;
    }
    EXPECT_LT(LastDelivered() * kSector, c.dies) << run.errors;
    EXPECT_LE(Lines(run.errors), kMostErrorLines);
  }
}

// A cut movie's head whose end is sought far ahead, files behind it and a
// drive dying behind them: the files are found and saved exact, the dead
// drive asked nothing more. 1 of 11 was saved, the dead drive was asked
// for what the search had read, and standard error took a line for every
// handler and sector between the pass and the death (1,053,256 lines).
TEST_F(FailingMedium, FilesBehindACutMovieBeforeADeathAreSavedAndTheLogStaysShort) {
  Medium m(32 * kMiB);
  m.PutWhole(kMiB + 8 * kKiB, Photo(700000, 31));
  m.PutWhole(2 * kMiB + 512 * kKiB, Archive(600000, 32));
  // Its media data declared up to 27 MiB: its save reads on into the death.
  m.Put(4 * kMiB, MovieHead(23 * kMiB), 23 * kMiB);
  for (int n = 0; n < 9; ++n) {
    const std::int64_t at = 8 * kMiB + n * (1600 * kKiB) + 4 * kKiB;
    m.PutWhole(at, n % 3 == 1 ? Archive(900000, 40 + n) : Photo(900000, 40 + n));
  }
  ASSERT_LT(m.files.back().end, 23 * kMiB);
  std::string why;
  if (!SetUp(m, {}, Serves::kDevice, &why)) GTEST_SKIP() << why;
  device->DieAt(25 * kMiB);
  Scan("CH_QTMOVIE,CH_JFIF,CH_ZIPARC", Serves::kDevice);
  EXPECT_EQ(run.status, 1);
  std::string lost;
  EXPECT_EQ(Exact(run, m, 2, &lost), 11) << "lost:" << lost;  // the movie, cut, aside
  EXPECT_LT(LastDelivered() * kSector, 25 * kMiB);
  EXPECT_LE(Lines(run.errors), kMostErrorLines);
  EXPECT_LE(device->FailedReadsSinceDeath(), 128);
}

// A file whose last sector is the last the drive delivered before it died
// (it dies between two requests, the one that took that sector answered
// whole), behind a cut movie's head whose save reads on into the death:
// every byte of it the drive delivered is saved as read. A ZIP so placed
// was saved with 1,559,885 of its bytes as zeros, told missing, and a
// whole movie with its first 1,580,032 bytes, its header among them, as
// zeros: the scan had read them, and after the death asked the dead drive
// for them again.
TEST_F(FailingMedium, AFileEndingAtTheLastSectorBeforeADeathIsSavedAsRead) {
  constexpr std::int64_t kDies = 20 * kMiB;
  const struct Case {
    const char* what;
    std::string (*file)();  // whole, or a head
    std::int64_t size;      // 0: the whole file's
  } cases[] = {
      {"a ZIP", [] { return Archive(1500000, 51); }, 0},
      {"a movie", [] {
         // Its header unlike the cut movie's.
         qtfix::Bytes b = qtfix::Ftyp("mp42");
         qtfix::AppendAtom(b, "moov", 1616);
         zvtest::AppendU32BE(b, 1600000 - static_cast<std::uint32_t>(b.size()));
         zvtest::Append(b, "mdat");
         return Str(b);
       },
       1600000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Medium m(44 * kMiB);
    // Its media data declared up to 27 MiB: its save reads on into the
    // death.
    m.Put(4 * kMiB, MovieHead(23 * kMiB), 23 * kMiB);
    m.PutWhole(9 * kMiB + 4 * kKiB, Photo(900000, 52));
    const std::string last = c.file();
    const std::int64_t size = c.size > 0 ? c.size : static_cast<std::int64_t>(last.size());
    // Its last byte in the last sector before the death.
    m.Put((kDies - size) / kSector * kSector, last, size);
    ASSERT_GT(m.files.back().end, kDies - kSector);
    std::string why;
    if (!SetUp(m, {}, Serves::kDevice, &why)) GTEST_SKIP() << why;
    device->DieAfter(kDies);
    Scan("CH_QTMOVIE,CH_JFIF,CH_ZIPARC", Serves::kDevice);
    EXPECT_EQ(run.status, 1);
    ASSERT_GT(device->FailedReadsSinceDeath(), 0) << "the drive did not die\n" << run.errors;
    ASSERT_GE(device->DeliveredEnd(), kDies) << "the drive did not deliver the file";
    std::string lost;
    EXPECT_EQ(Exact(run, m, 0, &lost), 2) << "lost:" << lost << "\n" << run.errors;
    EXPECT_LE(Lines(run.errors), kMostErrorLines);
  }
}

// A drive dying 15 MiB into a file of 30.9 MB whose header gives its
// length (a movie, a bitmap): every sector the drive delivered before the
// death (all but those of the request that met it) is saved as read, zeros
// behind them, told missing. The movie was saved with 3,584 of its 30,720
// delivered sectors as read, the save reading it again after the death;
// here the pages its failed read found in the page cache were lost.
TEST_F(FailingMedium, AFileTheDriveDiesInIsSavedWithEverySectorItDelivered) {
  constexpr std::int64_t kAt = 4 * kMiB;
  constexpr std::uint32_t kSize = 30900000;
  const struct Case {
    const char* what;
    const char* handlers;
    std::string (*head)(std::uint32_t);
  } cases[] = {{"a movie", "CH_QTMOVIE", MovieHead}, {"a bitmap", "CH_DIB", BitmapHead}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Medium m(48 * kMiB);
    m.Put(kAt, c.head(kSize), kSize);
    std::string why;
    if (!SetUp(m, {}, Serves::kDevice, &why)) GTEST_SKIP() << why;
    device->DieAt(kAt + 15 * kMiB);
    Scan(c.handlers, Serves::kDevice);
    EXPECT_EQ(run.status, 1);
    // The request that met the death delivered nothing: at most a piece,
    // of which the device's own read ahead may have delivered a part the
    // request never got. Every sector before it is saved as read. (What
    // the device served as a whole tells nothing: any program listing the
    // machine's drives reads its last MiBs at any time, and did so under
    // the suite's load.) The last sector the scan tells delivered lies
    // before the death.
    const std::int64_t dies = kAt + 15 * kMiB;
    const std::int64_t delivered = dies - 2 * kMiB;
    if (LastDelivered() >= 0) {
      EXPECT_GE((LastDelivered() + 1) * kSector, delivered) << run.errors;
      EXPECT_LT(LastDelivered() * kSector, dies) << run.errors;
    }
    const std::vector<Saved> saved = SavedFiles(run, Out());
    const Saved* file = SavedOf(saved, m, m.files[0]);
    ASSERT_NE(file, nullptr) << run.errors;
    ASSERT_EQ(file->bytes.size(), kSize) << file->line;
    // Its sectors as read up to where they stop, then zeros, told missing.
    const std::string medium = m.Of(m.files[0]);
    std::size_t asRead = 0;
    while (asRead < medium.size() &&
           file->bytes.compare(asRead, kSector, medium, asRead, kSector) == 0)
      asRead += kSector;
    asRead = std::min(asRead, medium.size());
    EXPECT_GE(static_cast<std::int64_t>(asRead), delivered - kAt) << file->line;
    EXPECT_EQ(file->bytes.find_first_not_of('\0', asRead), std::string::npos) << file->line;
    EXPECT_EQ(file->missing, static_cast<long long>(kSize - asRead)) << file->line;
    // The failed piece isolated and the dead rest measured (a few dozen
    // requests each), not a request per block.
    EXPECT_LE(device->FailedReadsSinceDeath(), 128);
    EXPECT_LE(Lines(run.errors), kMostErrorLines);
  }
}

// A drive dying while the scan goes back over a long damaged area for its
// readable islands, inside a photo of the island it reads: going back ends
// there, as the pass does at a death; the photo is kept with what was read
// of it and told incomplete, and the drive is asked a few dozen times more
// at most. The photo was dropped without a line, and going back asked the
// dead drive for the island again one sector at a time (411 failed
// requests after the death).
TEST_F(FailingMedium, ADriveDyingWhileGoingBackEndsItAndKeepsTheIslandsPhoto) {
  // The island lies past the area's first 16 MiB, where the pass's
  // measurement of the area steps over it (one in the first 16 MiB is read
  // in the pass).
  const std::int64_t area = kClear + 7 * kSector;
  const std::int64_t areaEnd = area + 32 * kMiB;
  const std::int64_t island = area + 20 * kMiB + 2560;  // 512 KiB
  const std::int64_t photoAt = island + 300 * kKiB;
  const std::int64_t dies = island + 400 * kKiB;
  Medium m(areaEnd + 4 * kMiB);
  m.PutWhole(kMiB + 3 * kSector, Photo(300000, 3));
  m.PutWhole(photoAt, Photo(200000, 4));
  m.PutWhole(areaEnd + kMiB, Photo(300000, 5));
  std::string why;
  if (!SetUp(m, {{area, island}, {island + 512 * kKiB, areaEnd}}, Serves::kDevice, &why))
    GTEST_SKIP() << why;
  device->DieAt(dies, 4 * kKiB);
  Scan("CH_JFIF", Serves::kDevice);
  EXPECT_EQ(run.status, 1);
  ASSERT_GT(device->FailedReadsSinceDeath(), 0) << "the drive did not die going back\n"
                                                << run.errors;
  EXPECT_LE(device->FailedReadsSinceDeath(), 40);
  EXPECT_LE(Lines(run.errors), kMostErrorLines);
  const std::vector<Saved> saved = SavedFiles(run, Out());
  for (std::size_t n : {std::size_t{0}, std::size_t{2}}) {
    const Saved* s = SavedOf(saved, m, m.files[n]);
    EXPECT_TRUE(s != nullptr && s->bytes == m.Of(m.files[n])) << "photo " << n;
  }
  const Saved* photo = SavedOf(saved, m, m.files[1]);
  ASSERT_NE(photo, nullptr) << run.errors;
  EXPECT_NE(photo->line.find(" incomplete, "), std::string::npos) << photo->line;
  // What was read of it, as read: up to where going back stopped at most.
  const std::size_t read = static_cast<std::size_t>(dies - photoAt - 4 * kKiB);
  ASSERT_GE(photo->bytes.size(), read);
  EXPECT_EQ(photo->bytes.substr(0, 64 * kKiB), m.Of(m.files[1]).substr(0, 64 * kKiB));
  const std::size_t zeros = photo->bytes.find_last_not_of('\0') + 1;
  EXPECT_EQ(photo->bytes.substr(0, zeros), m.Of(m.files[1]).substr(0, zeros));
  EXPECT_EQ(static_cast<long long>(photo->bytes.size() - zeros), photo->missing) << photo->line;
}

// A drive dying while the scan goes back over an island, inside a photo
// whose end lies past the island: its end search and its save reach on
// into the damaged area behind the island and into the readable sectors
// past it, which the pass read before the death. Too little of the area is
// left behind the island for going back to see the death by itself. The
// dead drive is asked a few dozen times at most; the photo is kept with
// its bytes as read, a zero for every byte it does not have, told missing.
// The dead drive was asked for every sector between the area and the
// medium's end, one request each (about 21,000 failed requests), and the
// photo was not saved.
TEST_F(FailingMedium, APhotoReachingPastAnIslandTheDriveDiesInAsksTheDeadDriveNothing) {
  const struct Case {
    const char* what;
    std::int64_t behind;  // the damaged area behind the island
    std::int64_t photo;   // the photo's bytes
  } cases[] = {
      {"a photo of 6 MiB ending behind a 3 MiB area", 3 * kMiB, 6 * kMiB},
      {"a photo of 3 MiB ending inside a 4 MiB area", 4 * kMiB, 3 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int64_t area = kClear + 7 * kSector;
    const std::int64_t island = area + 20 * kMiB + 2560;  // 512 KiB
    const std::int64_t areaEnd = island + 512 * kKiB + c.behind;
    const std::int64_t photoAt = island + 300 * kKiB;
    const std::int64_t dies = island + 400 * kKiB;
    Medium m(areaEnd + 12 * kMiB);
    m.PutWhole(kMiB + 3 * kSector, Photo(300000, 3));
    m.PutWhole(photoAt, Photo(static_cast<std::size_t>(c.photo), 4));
    m.PutWhole((std::max(areaEnd, m.files[1].end) + kMiB) / kSector * kSector, Photo(300000, 5));
    const std::vector<Range> bad = {{area, island}, {island + 512 * kKiB, areaEnd}};
    std::string why;
    if (!SetUp(m, bad, Serves::kDevice, &why)) GTEST_SKIP() << why;
    device->DieAt(dies, 4 * kKiB);
    Scan("CH_JFIF", Serves::kDevice);
    EXPECT_EQ(run.status, 1);
    ASSERT_GT(device->FailedReadsSinceDeath(), 0) << "the drive did not die going back\n"
                                                  << run.errors;
    EXPECT_LE(device->FailedReadsSinceDeath(), 64);
    EXPECT_LE(Lines(run.errors), kMostErrorLines) << run.errors.substr(0, 4000);
    const std::vector<Saved> saved = SavedFiles(run, Out());
    for (std::size_t n : {std::size_t{0}, std::size_t{2}}) {
      const Saved* s = SavedOf(saved, m, m.files[n]);
      EXPECT_TRUE(s != nullptr && s->bytes == m.Of(m.files[n])) << "photo " << n;
    }
    const Saved* photo = SavedOf(saved, m, m.files[1]);
    EXPECT_NE(photo, nullptr) << run.errors;
    if (photo == nullptr) continue;
    EXPECT_NE(photo->line.find(" incomplete, "), std::string::npos) << photo->line;
    // What going back read of it, as read; every other byte the medium's
    // or a zero, and every zero not the medium's told missing.
    const std::size_t read = static_cast<std::size_t>(dies - photoAt - 4 * kKiB);
    ASSERT_GE(photo->bytes.size(), read) << photo->line;
    EXPECT_EQ(photo->bytes.substr(0, read), m.Of(m.files[1]).substr(0, read));
    long long wrong = 0, zeroed = 0, zeros = 0;
    for (std::size_t i = 0; i < photo->bytes.size(); ++i) {
      const char have = photo->bytes[i];
      const std::size_t at = static_cast<std::size_t>(photoAt) + i;
      const char was = at < m.bytes.size() ? m.bytes[at] : '\0';
      if (have == '\0') ++zeros;
      if (have != was) ++(have == '\0' ? zeroed : wrong);
    }
    EXPECT_EQ(wrong, 0) << photo->line;
    EXPECT_LE(zeroed, photo->missing) << photo->line;
    EXPECT_LE(photo->missing, zeros) << photo->line;
    std::printf("%s: %lld failed requests after the death; the photo saved as %zu bytes, %lld "
                "told missing; %lld stderr lines\n",
                c.what, static_cast<long long>(device->FailedReadsSinceDeath()),
                photo->bytes.size(), photo->missing, static_cast<long long>(Lines(run.errors)));
  }
}

// Layouts where a search reads far ahead of the scan's pass and the drive
// dies there: the whole files between the pass and the death were
// delivered, to the search, before it died.
struct AheadOfThePass {
  const char* what;
  const char* handlers;
  Medium medium;
  std::int64_t dies;
  std::vector<std::size_t> whole;  // the files that must be saved exact
};

std::vector<AheadOfThePass> LayoutsReadAheadOfThePass() {
  std::vector<AheadOfThePass> layouts;
  for (const auto& [photos, dies] : {std::pair{2, 5 * kMiB}, std::pair{15, 9 * kMiB}}) {
    AheadOfThePass l{"", "CH_PDFDOC,CH_JFIF", DocumentWithPhotosBehind(photos, dies), dies, {}};
    l.what = photos == 2 ? "a cut document with 2 photos behind it, the drive dying 4 MiB behind it"
                         : "a cut document with 15 photos behind it, the drive dying 8 MiB behind it";
    for (std::size_t n = 1; n < l.medium.files.size(); ++n) l.whole.push_back(n);
    layouts.push_back(std::move(l));
  }
  // A movie's 4 MiB head declaring 30.9 MB at 4 MiB, photos before it, and
  // photos and bitmaps behind it up to 22.9 MiB; the drive dies at 25 MiB,
  // inside the movie's save.
  AheadOfThePass movie{"a movie head at 4 MiB with 11 whole files around it, the drive dying at "
                       "25 MiB",
                       "CH_QTMOVIE,CH_JFIF,CH_DIB", Medium(40 * kMiB), 25 * kMiB, {}};
  Medium& m = movie.medium;
  m.PutWhole(kMiB + 3 * kSector, Photo(300000, 21));
  m.PutWhole(5 * kMiB / 2, Photo(600000, 22));
  m.Put(4 * kMiB, MovieHead(30900000), 4 * kMiB);
  for (int n = 0; n < 9; ++n) {
    const std::int64_t at = (8 * kMiB + n * (8 * kMiB / 5) + 3 * kSector) / kSector * kSector;
    if (n % 2 == 0) {
      m.PutWhole(at, Photo(1000000, 23 + n));
    } else {
      m.Put(at, BitmapHead(1000000), 1000000);
    }
  }
  for (std::size_t n = 0; n < m.files.size(); ++n)
    if (n != 2) movie.whole.push_back(n);
  layouts.push_back(std::move(movie));
  return layouts;
}

// The whole files of l that were not saved exact, with why.
std::string Lost(const AheadOfThePass& l, const std::vector<Saved>& saved) {
  std::string lost;
  for (const std::size_t n : l.whole) {
    const Saved* s = SavedOf(saved, l.medium, l.medium.files[n]);
    if (s == nullptr || s->bytes != l.medium.Of(l.medium.files[n]))
      lost += " " + std::to_string(n) + (s == nullptr ? " (not saved)" : " (not exact)");
  }
  return lost;
}

// What a search read ahead of the scan's pass is kept by the scan, not by
// the system's page cache: with the device's page cache emptied when the
// drive dies (as when the device's last descriptor closes, or memory runs
// short), every whole file the drive delivered before it died is still
// saved exact. 1 of 2 photos were saved, 3 of 15, and 1 of the movie
// layout's 11 files: the pass and the saves asked the dead drive for what
// the search had read.
TEST_F(FailingMedium, WhatASearchReadAheadOfThePassOutlivesThePageCache) {
  for (const AheadOfThePass& l : LayoutsReadAheadOfThePass()) {
    SCOPED_TRACE(l.what);
    std::string why;
    if (!SetUp(l.medium, {}, Serves::kDevice, &why)) GTEST_SKIP() << why;
    device->DieAt(l.dies);
    device->DropCacheAtDeath();
    Scan(l.handlers, Serves::kDevice);
    EXPECT_EQ(run.status, 1);
    EXPECT_GT(device->CacheDropsAtDeath(), 0) << "the drive did not die\n" << run.errors;
    EXPECT_EQ(Lost(l, SavedFiles(run, Out())), "") << run.errors;
  }
}

// The same layouts with zvscan under a 64 MiB memory limit (a cgroup): the
// kernel reclaims the device's page cache as the scan reads on, and the
// blocks the scan holds past its memory lie in a temporary file whose pages
// are written out, never dropped; every whole file is saved exact.
TEST_F(FailingMedium, WhatASearchReadAheadOfThePassOutlivesAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  // zvscan built with the address sanitizer keeps freed memory aside by
  // the hundred MiB: it does not fit the limit, whatever the scan holds.
  GTEST_SKIP() << "zvscan built with the address sanitizer does not fit a 64 MiB limit";
#endif
  for (const AheadOfThePass& l : LayoutsReadAheadOfThePass()) {
    SCOPED_TRACE(l.what);
    zvtest::MemoryCgroup group(64 * kMiB);
    if (!group.Ok()) GTEST_SKIP() << "no memory limit can be set here: " << group.Error();
    std::string why;
    if (!SetUp(l.medium, {}, Serves::kDevice, &why)) GTEST_SKIP() << why;
    device->DieAt(l.dies);
    run = zvtest::RunZvscan({"--handlers", l.handlers, Node(Serves::kDevice), Out()},
                            [&group] { return group.Enter(); });
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_EQ(Lost(l, SavedFiles(run, Out())), "") << run.errors;
    std::printf("%s: at most %lld bytes used under the limit, which was met %lld times\n", l.what,
                static_cast<long long>(group.MaxUsage()),
                static_cast<long long>(group.LimitHits()));
  }
}


// The last sector the drive delivered, as the end message names it, is
// where the drive stood when it last answered before it died, however far
// ahead a search had read before: a stored ZIP whose walk reads its
// members' heads past the death, and a movie whose index at its end the
// handler reads at once. The message named sectors 53,247 and 95,743, read
// long before the drive died at sectors 45,056 and 40,960 (now 44,543 and
// 39,935).
TEST_F(FailingMedium, TheLastSectorDeliveredIsWhereTheDriveLastAnsweredBeforeItDied) {
  struct Layout {
    const char* what;
    const char* handlers;
    Medium medium;
    std::int64_t dies;
    std::int64_t readAhead;  // a byte the handler reads early, past the death
  };
  std::vector<Layout> layouts;
  {
    // 15 photos stored from 2 MiB on, each member's data at a sector start;
    // the drive dies inside member 13, which is long: the walk reads no
    // local header within a MiB of the death, and the drive lives on
    // until the pass reaches it.
    std::vector<zvtest::NamedBytes> members;
    for (int n = 0; n < 15; ++n)
      members.push_back({"photo" + std::to_string(n) + ".jpg",
                         Photo(n == 12 ? 5000000 : 1400000, static_cast<std::uint32_t>(61 + n))});
    const std::string zip = zvtest::AlignedStoredZip(members, kSector);
    Layout l{"a stored ZIP of 15 photos at 2 MiB, the drive dying at 22 MiB", "CH_ZIPARC,CH_JFIF",
             Medium(46 * kMiB), 22 * kMiB, 2 * kMiB + static_cast<std::int64_t>(zip.size()) - 1};
    l.medium.PutWhole(2 * kMiB, zip);
    layouts.push_back(std::move(l));
  }
  {
    // A movie of 47.9 MB at 1 MiB, its index at its end, ten photos in its
    // media data; the drive dies at 20 MiB.
    constexpr std::uint32_t kMdat = 47900000 - 24 - 4096;
    qtfix::Bytes head = qtfix::Ftyp("qt  ");
    zvtest::AppendU32BE(head, kMdat);
    zvtest::Append(head, "mdat");
    qtfix::Bytes index;
    qtfix::AppendAtom(index, "moov", 4096);
    Layout l{"a movie of 47.9 MB at 1 MiB, its index at its end, the drive dying at 20 MiB",
             "CH_QTMOVIE,CH_JFIF", Medium(56 * kMiB), 20 * kMiB, kMiB + 24 + kMdat};
    l.medium.Put(kMiB, Str(head), 24 + kMdat);
    l.medium.Put(kMiB + 24 + kMdat, Str(index), 4096);
    for (int n = 0; n < 10; ++n)
      l.medium.PutWhole(2 * kMiB + n * (1700 * kKiB) + 3 * kSector,
                        Photo(1000000, static_cast<std::uint32_t>(81 + n)));
    layouts.push_back(std::move(l));
  }
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.what);
    ASSERT_GT(l.readAhead, l.dies);
    std::string why;
    if (!SetUp(l.medium, {}, Serves::kDevice, &why)) GTEST_SKIP() << why;
    device->DieAt(l.dies);
    Scan(l.handlers, Serves::kDevice);
    EXPECT_EQ(run.status, 1);
    ASSERT_GT(device->FailedReadsSinceDeath(), 0) << "the drive did not die\n" << run.errors;
    // Before the death, and no further from it than the pass's read and the
    // piece asked for ahead of it (the request that met the death may take
    // up to a MiB before it).
    const std::int64_t last = LastDelivered();
    ASSERT_GE(last, 0) << run.errors;
    EXPECT_LT(last * kSector, l.dies) << run.errors;
    EXPECT_GE((last + 1) * kSector, l.dies - 2 * kMiB) << run.errors;
  }
}

}  // namespace

// A stored ZIP of 15 photos at 2 MiB, the drive dying at 22 MiB inside
// member 13: the walk of the archive reads its members' heads past the
// death long before the pass gets there, and the drive delivers them. No
// byte the drive delivered is saved as a zero: every member before the
// death, and every member past it that the drive delivered whole, is saved
// exact, and the archive's saved bytes are the medium's wherever the drive
// delivered them. 7,279,452 delivered bytes were saved as zeros, told
// missing: the source had read more than the stream asked and let the pass
// step over it as damaged.
TEST_F(FailingMedium, NoByteADyingDriveDeliveredAheadOfThePassIsSavedAsAZero) {
  std::vector<zvtest::NamedBytes> members;
  for (int n = 0; n < 15; ++n)
    members.push_back({"photo" + std::to_string(n) + ".jpg",
                       Photo(n == 12 ? 5000000 : 1400000, static_cast<std::uint32_t>(61 + n))});
  const std::string zip = zvtest::AlignedStoredZip(members, kSector);
  constexpr std::int64_t kZipAt = 2 * kMiB;
  constexpr std::int64_t kDies = 22 * kMiB;
  Medium m(46 * kMiB);
  m.PutWhole(kZipAt, zip);
  for (const zvtest::NamedBytes& member : members) {
    const std::size_t at = zip.find(member.second);
    ASSERT_NE(at, std::string::npos);
    m.files.push_back({kZipAt + static_cast<std::int64_t>(at),
                       kZipAt + static_cast<std::int64_t>(at + member.second.size())});
  }
  std::string why;
  if (!SetUp(m, {}, Serves::kDevice, &why)) GTEST_SKIP() << why;
  device->DieAt(kDies);
  Scan("CH_ZIPARC,CH_JFIF", Serves::kDevice);
  EXPECT_EQ(run.status, 1);
  ASSERT_GT(device->FailedReadsSinceDeath(), 0) << "the drive did not die\n" << run.errors;
  const std::vector<Saved> saved = SavedFiles(run, Out());
  int past = 0;
  for (std::size_t n = 1; n < m.files.size(); ++n) {
    const Range& r = m.files[n];
    const bool before = r.end <= kDies - kMiB;  // the failed request may take a MiB before it
    const bool delivered = device->Delivered(r.begin, r.end);
    if (!before && !delivered) continue;
    if (!before) ++past;
    const Saved* s = SavedOf(saved, m, r);
    EXPECT_TRUE(s != nullptr && s->bytes == m.Of(r))
        << "member " << n - 1 << (s == nullptr ? " not saved" : " not exact") << "\n"
        << run.errors;
  }
  EXPECT_GT(past, 0) << "no member past the death was delivered whole";
  // The archive: every zero where the medium holds another byte lies where
  // the drive delivered nothing.
  const Saved* archive = SavedOf(saved, m, m.files[0]);
  ASSERT_NE(archive, nullptr) << run.errors;
  std::int64_t zeroed = 0, firstZeroed = -1;
  for (std::int64_t s = 0; s * kSector < static_cast<std::int64_t>(archive->bytes.size()); ++s) {
    const std::int64_t at = kZipAt + s * kSector;
    const std::int64_t bytes =
        std::min<std::int64_t>(kSector, static_cast<std::int64_t>(archive->bytes.size()) - s * kSector);
    const std::string have = archive->bytes.substr(static_cast<std::size_t>(s * kSector),
                                                   static_cast<std::size_t>(bytes));
    if (have == m.bytes.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(bytes)))
      continue;
    EXPECT_EQ(have, std::string(static_cast<std::size_t>(bytes), '\0')) << "at " << at;
    if (device->Delivered(at, at + bytes)) {
      zeroed += bytes;
      if (firstZeroed < 0) firstZeroed = at;
    }
  }
  EXPECT_EQ(zeroed, 0) << "delivered bytes saved as zeros from " << firstZeroed << "\n"
                       << archive->line << "\n"
                       << run.errors;
}
