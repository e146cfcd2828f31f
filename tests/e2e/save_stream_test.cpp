// Saving a delivered file, as zvscan and the program do: the whole window
// goes to disk, with unreadable stretches as zeros in their place.
#include "plugin/save_stream.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "tests/support/memory_stream.h"

namespace zvtest {
namespace {

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

std::vector<std::uint8_t> Saved(MemoryStream& stream, std::int64_t* size) {
  const int fd = memfd_create("saved", 0);
  EXPECT_GE(fd, 0);
  *size = 0;
  EXPECT_TRUE(zv::SaveStream(&stream, fd, size));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)));
  EXPECT_EQ(pread(fd, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
  close(fd);
  return out;
}

TEST(SaveStream, KeepsTheWholeWindowWithUnreadableStretchesAsZeros) {
  const std::int64_t chunk = zv::kCopyChunk;
  struct Case {
    const char* what;
    std::int64_t size;
    std::int64_t first, end;  // unreadable [first, end); empty: none
  } cases[] = {
      {"all readable, several chunks", 2 * chunk + 100, 0, 0},
      {"bad stretch inside the first chunk", 2 * chunk + 100, 512, 1024},
      {"bad stretch across a chunk border", 2 * chunk + 100, chunk - 512, chunk + 512},
      {"bad stretch at the end", chunk / 2, chunk / 2 - 512, chunk / 2},
      {"empty window", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = Pattern(static_cast<std::size_t>(c.size));
    MemoryStream stream(bytes);
    if (c.end > c.first) stream.unreadable.push_back({c.first, c.end});
    stream.SetPosition(c.size / 3);
    std::vector<std::uint8_t> expected = bytes;
    for (std::int64_t i = c.first; i < c.end; ++i) expected[static_cast<std::size_t>(i)] = 0;
    std::int64_t size = -1;
    EXPECT_EQ(Saved(stream, &size), expected);
    EXPECT_EQ(size, c.size);
  }
}

// What one copy into a memory file answered: the result, errno, the bytes
// written and the report.
struct Copy {
  bool saved = false;
  int error = 0;
  std::int64_t size = 0;
  zv::SaveReport report;
};
Copy CopyToMemory(MemoryStream& stream, const bool* cancelled = nullptr) {
  Copy copy;
  const int fd = memfd_create("saved", 0);
  EXPECT_GE(fd, 0);
  std::vector<char> buffer;
  errno = 0;
  copy.saved = zv::SaveStream(&stream, fd, &copy.size, &buffer, ::write, cancelled, &copy.report);
  copy.error = errno;
  close(fd);
  return copy;
}

// A window of which not one byte could be read holds only zeros: the copy
// answers false (EIO) and says so, whatever the reads' sizes; one byte read
// keeps the file, and an empty window has nothing to miss.
TEST(SaveStream, AWindowOfWhichNoByteCouldBeReadIsNotSaved) {
  const std::int64_t chunk = zv::kCopyChunk;
  struct Case {
    const char* what;
    std::int64_t size;
    std::int64_t readableEnd;  // bytes before it can be read
    bool saved;
  } cases[] = {
      {"nothing readable in one chunk", 415217, 0, false},
      {"nothing readable in three chunks", 2 * chunk + 5, 0, false},
      {"the first byte readable", 2 * chunk + 5, 1, true},
      {"empty window", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStream stream(Pattern(static_cast<std::size_t>(c.size)));
    stream.shortFrom = c.readableEnd;
    const Copy copy = CopyToMemory(stream);
    EXPECT_EQ(copy.saved, c.saved);
    EXPECT_EQ(copy.report.nothingRead, !c.saved);
    EXPECT_EQ(copy.report.unreadable, c.size - c.readableEnd);
    if (!c.saved) {
      EXPECT_EQ(copy.error, EIO);
    }
  }
}

// A stream whose bytes from cutAt on are cut by a cancel: the caller's
// callbacks answered cancel while it read them, as the program's do.
class CancelledStream : public MemoryStream {
 public:
  CancelledStream(std::vector<std::uint8_t> bytes, std::int64_t cutAt, bool* cancelNoted)
      : MemoryStream(std::move(bytes)), cancelNoted_(cancelNoted) {
    shortFrom = cutAt;
  }
  std::int64_t Read(std::int64_t count, void* buffer) override {
    if (GetPosition() + count > shortFrom) *cancelNoted_ = true;
    return MemoryStream::Read(count, buffer);
  }

 private:
  bool* cancelNoted_;
};

TEST(SaveStream, TellsACancelledCopyFromUnreadableStretches) {
  const std::int64_t chunk = zv::kCopyChunk;
  struct Case {
    const char* what;
    std::int64_t size;
    std::int64_t badFirst, badEnd;  // unreadable before any cancel; empty: none
    std::int64_t cutAt;             // the cancel cuts from here; size: never
    bool saved;
    std::int64_t unreadable;
  } cases[] = {
      {"bad stretch, no cancel", 2 * chunk, 1000, 3000, 2 * chunk, true, 2000},
      {"cancel in the second chunk", 2 * chunk + 100, 0, 0, chunk + 512, false, 0},
      {"cancel in the first chunk after a bad stretch", chunk, 100, 200, 4096, false, 100},
      {"cancel at the last byte", chunk / 2, 0, 0, chunk / 2 - 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool cancelNoted = false;
    CancelledStream stream(Pattern(static_cast<std::size_t>(c.size)), c.cutAt, &cancelNoted);
    if (c.badEnd > c.badFirst) stream.unreadable.push_back({c.badFirst, c.badEnd});
    const Copy copy = CopyToMemory(stream, &cancelNoted);
    const int error = copy.error;
    const std::int64_t size = copy.size;
    const zv::SaveReport& report = copy.report;
    EXPECT_EQ(copy.saved, c.saved);
    if (!c.saved) {
      EXPECT_EQ(error, ECANCELED);
      EXPECT_LT(size, c.size);
    } else {
      EXPECT_EQ(size, c.size);
      EXPECT_EQ(report.unreadable, c.unreadable);
    }
  }
}

}  // namespace
}  // namespace zvtest
