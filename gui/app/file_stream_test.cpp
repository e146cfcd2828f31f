// CFileStream over real files: positions are the file's own offset, 64-bit
// throughout, and anything that is not a readable regular file reads as an
// empty file without blocking.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "gui/app/file_stream.h"
#include "gui/config/test_folder.h"

namespace {

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

// Writes the pattern byte i*7 (taken mod 256) at each offset i when size is at most 4096; a larger
// file is only extended with ftruncate, so every byte of it reads as zero. The buffer is capped at
// 4096 bytes, so a 3 GiB file needs no 3 GiB buffer. Returns the file's full path.
std::string MakeFile(const TestFolder& folder, const char* name, std::int64_t size) {
  const std::string path = folder.path() + "/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(std::min<std::int64_t>(size, 4096)));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  if (size <= 4096) {
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  } else {
    EXPECT_EQ(::ftruncate(fd, size), 0);  // sparse
  }
  ::close(fd);
  return path;
}

TEST(FileStream, ThousandByteFileSeeksAndReadsToItsEnd) {
  TestFolder folder;
  CFileStream stream(MakeFile(folder, "a.bin", 1000));
  ASSERT_TRUE(stream.IsOpen());
  EXPECT_EQ(stream.GetSize(), 1000);
  // Origin 3 counts from the end: offset 0 gives 1000 and offset -10 gives 990, so the read of 100
  // bytes finds only 10 left and stops at the end.
  EXPECT_EQ(stream.Seek(0, 3), 1000);
  EXPECT_EQ(stream.Seek(-10, 3), 990);
  unsigned char buffer[100];
  EXPECT_EQ(stream.Read(100, buffer), 10);
  // 990*7 wraps mod 256, matching what MakeFile wrote at offset 990.
  EXPECT_EQ(buffer[0], static_cast<unsigned char>(990 * 7));
  EXPECT_EQ(stream.GetPosition(), 1000);
  EXPECT_EQ(stream.Read(100, buffer), 0);
}

TEST(FileStream, PositionPastTheEndIsKeptAndReadsNothing) {
  TestFolder folder;
  CFileStream stream(MakeFile(folder, "a.bin", 1000));
  // A position past the end is stored as given rather than clamped to the size, and the size stays
  // 1000.
  stream.SetPosition(5000);
  EXPECT_EQ(stream.GetPosition(), 5000);
  unsigned char buffer[16];
  EXPECT_EQ(stream.Read(16, buffer), 0);
  EXPECT_EQ(stream.GetSize(), 1000);
}

TEST(FileStream, SeeksBeforeTheStartFailAndLeaveThePosition) {
  TestFolder folder;
  CFileStream stream(MakeFile(folder, "a.bin", 1000));
  struct Case {
    std::int64_t start;
    std::int64_t offset;
    int origin;
  } cases[] = {
      {0, -1, 1}, {0, -1, 2}, {500, -501, 2}, {500, -1001, 3}, {500, -1, 0},
  };
  // Each case lands at -1 or below: 0-1 from origins 1 and 2, 500-501 from the current position,
  // 1000-1001 from the end, and -1 from origin 0. A failed Seek returns 0 and leaves the position
  // where it was.
  for (const Case& c : cases) {
    stream.SetPosition(c.start);
    EXPECT_EQ(stream.Seek(c.offset, c.origin), 0) << c.offset << " from " << c.origin;
    EXPECT_EQ(stream.GetPosition(), c.start);
  }
  stream.SetPosition(300);
  // A negative SetPosition is ignored rather than clamped to 0.
  stream.SetPosition(-5);
  EXPECT_EQ(stream.GetPosition(), 300);
}

TEST(FileStream, OriginsAreMappedAndUnknownOnesFail) {
  TestFolder folder;
  CFileStream stream(MakeFile(folder, "a.bin", 1000));
  struct Case {
    int origin;
    // Origins 0 and 1 both count from the start, 2 from the current position (100+10) and 3 from
    // the end (1000+10, past the end). Origins 4, -1 and 5 fail with 0 and keep position 100.
    std::int64_t expected;  // from position 100, offset 10
    std::int64_t after;
  } cases[] = {
      {0, 10, 10}, {1, 10, 10}, {2, 110, 110}, {3, 1010, 1010},
      {4, 0, 100}, {-1, 0, 100}, {5, 0, 100},
  };
  for (const Case& c : cases) {
    stream.SetPosition(100);
    EXPECT_EQ(stream.Seek(10, c.origin), c.expected) << "origin " << c.origin;
    EXPECT_EQ(stream.GetPosition(), c.after) << "origin " << c.origin;
  }
}

TEST(FileStream, PositionsOfASparseThreeGiBFileAreWholeAndPositive) {
  TestFolder folder;
  CFileStream stream(MakeFile(folder, "big.bin", 3 * kGiB));
  EXPECT_EQ(stream.GetSize(), 3 * kGiB);
  // Values of 2^31 and above, up to 0xFFFFFFFF, must come back unchanged, with no sign flip and no
  // cut to 32 bits.
  for (std::int64_t position : {2 * kGiB, 2 * kGiB + 1, std::int64_t{0xFFFFFFFF}, 3 * kGiB - 1}) {
    EXPECT_EQ(stream.Seek(position, 1), position);
    EXPECT_EQ(stream.GetPosition(), position);
  }
  EXPECT_EQ(stream.Seek(-1, 3), 3 * kGiB - 1);
  unsigned char byte = 0xAA;
  // The last byte of a sparse file reads as 0, overwriting the 0xAA that was put in beforehand.
  EXPECT_EQ(stream.Read(1, &byte), 1);
  EXPECT_EQ(byte, 0);
}

TEST(FileStream, CountIsTakenModulo2To32AndANegativeCountReadsNothing) {
  TestFolder folder;
  CFileStream stream(MakeFile(folder, "a.bin", 1000));
  std::vector<unsigned char> buffer(64, 0xEE);
  // 2^32+16 is taken modulo 2^32, which leaves 16. buffer[16] keeping its 0xEE shows that no more
  // than 16 bytes were written.
  EXPECT_EQ(stream.Read((std::int64_t{1} << 32) + 16, buffer.data()), 16);
  EXPECT_EQ(stream.GetPosition(), 16);
  EXPECT_EQ(buffer[16], 0xEE);
  EXPECT_EQ(stream.Read(-1, buffer.data()), 0);
  // 2^32 modulo 2^32 is 0, so this reads nothing, and the position stays at 16.
  EXPECT_EQ(stream.Read(std::int64_t{1} << 32, buffer.data()), 0);
  EXPECT_EQ(stream.GetPosition(), 16);
}

// Every operation of a stream that could not open its file answers 0.
void ExpectEmpty(CFileStream& stream) {
  unsigned char buffer[8];
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_EQ(stream.GetSize(), 0);
  EXPECT_EQ(stream.GetPosition(), 0);
  // On a stream that did not open, Seek and SetPosition leave the position at 0.
  EXPECT_EQ(stream.Seek(5, 1), 0);
  stream.SetPosition(5);
  EXPECT_EQ(stream.GetPosition(), 0);
  EXPECT_EQ(stream.Read(8, buffer), 0);
}

TEST(FileStream, MissingFolderAndFifoPathsReadAsEmptyWithoutBlocking) {
  TestFolder folder;
  const std::string fifo = folder.path() + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A missing file, a folder, a FIFO that has no writer, and an empty path.
  const std::string paths[] = {folder.path() + "/missing", folder.path(), fifo, ""};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // The stream is opened and read on its own thread so that the wait below can be limited to one
    // minute.
    auto done = std::async(std::launch::async, [&] {
      CFileStream stream(path);
      ExpectEmpty(stream);
    });
    ASSERT_EQ(done.wait_for(std::chrono::minutes(1)), std::future_status::ready)
        << "the stream's opening and reads did not end within a minute";
  }
}

TEST(FileStream, UnreadableFileReadsAsEmpty) {
  // Root is not held back by file permissions, so chmod 0 would not make the file unreadable.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TestFolder folder;
  const std::string path = MakeFile(folder, "locked.bin", 100);
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  CFileStream stream(path);
  ExpectEmpty(stream);
}

}  // namespace
