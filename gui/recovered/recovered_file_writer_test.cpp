// Writing recovered files: never onto anything that exists, the next number
// per kind within a scan, private folders, checked writes, and no partial
// file left behind.
#include "gui/recovered/recovered_file_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/config/test_folder.h"
#include "tests/support/memory_stream.h"
#include "tests/support/short_read_stream.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes; a missing file yields an empty string because the stream fails
  // at once.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before the next line runs.
  std::ofstream(path, std::ios::binary) << bytes;
}

zvtest::MemoryStream StreamOf(const std::string& bytes) {
  return zvtest::MemoryStream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Saves bytes as IMG plus a 4-digit number with extension jpg, checks success and size, and
// returns only the file name so tests can compare names.
std::string SaveNamed(CRecoveredFileWriter& writer, const std::string& folder,
                      const std::string& bytes = "data") {
  zvtest::MemoryStream window = StreamOf(bytes);
  std::string path, reason;
  // Starting at -1 makes a Save that leaves size unset fail the size check.
  std::int64_t size = -1;
  EXPECT_TRUE(writer.Save(&window, folder, "IMG", "jpg", 4, &path, &size, &reason)) << reason;
  EXPECT_EQ(size, static_cast<std::int64_t>(bytes.size()));
  return fs::path(path).filename().string();
}

TEST(RecoveredFileWriter, NamesSkipWhatExistsAndReuseGapsFromTheNextScanOn) {
  TestFolder folder;
  const std::string dir = folder.path();
  // Number 1 is taken by a file, 3 by a folder and 4 by a dangling link, so the free numbers run
  // 2, 5, 6 and on.
  WriteFile(dir + "/IMG0001.jpg", "older file");
  fs::create_directory(dir + "/IMG0003.jpg");
  fs::create_symlink(dir + "/nowhere", dir + "/IMG0004.jpg");  // dangling
  CRecoveredFileWriter writer;
  EXPECT_EQ(SaveNamed(writer, dir), "IMG0002.jpg");
  EXPECT_EQ(SaveNamed(writer, dir), "IMG0005.jpg");
  EXPECT_EQ(ReadAll(dir + "/IMG0001.jpg"), "older file");  // never truncated
  EXPECT_TRUE(fs::is_directory(dir + "/IMG0003.jpg"));
  EXPECT_FALSE(fs::exists(dir + "/nowhere"));  // nothing written through the link
  // A number freed during the scan stays unused in it ...
  fs::remove(dir + "/IMG0002.jpg");
  // The counter already points past 5, so removing IMG0002 does not bring it back down.
  EXPECT_EQ(SaveNamed(writer, dir), "IMG0006.jpg");
  // ... and is taken again by the next scan.
  writer.Reset();
  // After Reset the counter starts at 1 again: 1 exists, and 2 is free once more.
  EXPECT_EQ(SaveNamed(writer, dir), "IMG0002.jpg");
  // Numbers 3 to 6 are all taken by now, so 7 follows.
  EXPECT_EQ(SaveNamed(writer, dir), "IMG0007.jpg");
}

TEST(RecoveredFileWriter, EachKindCountsOnItsOwn) {
  TestFolder folder;
  CRecoveredFileWriter writer;
  std::string path, reason;
  std::int64_t size = 0;
  zvtest::MemoryStream window = StreamOf("x");
  ASSERT_TRUE(writer.Save(&window, folder.path(), "IMG", "jpg", 4, &path, &size, &reason));
  ASSERT_TRUE(writer.Save(&window, folder.path(), "IMG", "nef", 4, &path, &size, &reason));
  // A different folder and prefix form a new key that also starts at 1; padding 0 gives DOC1.
  ASSERT_TRUE(writer.Save(&window, folder.path() + "/Documents", "DOC", "pdf", 0, &path, &size,
                          &reason));
  ASSERT_TRUE(writer.Save(&window, folder.path(), "IMG", "jpg", 4, &path, &size, &reason));
  // The jpg counter resumes at 2, untouched by the nef and pdf saves.
  EXPECT_EQ(folder.Entries(),
            (std::vector<std::string>{"Documents", "IMG0001.jpg", "IMG0001.nef", "IMG0002.jpg"}));
  EXPECT_TRUE(fs::exists(folder.path() + "/Documents/DOC1.pdf"));
}

TEST(RecoveredFileWriter, FoldersItMakesArePrivate) {
  TestFolder folder;
  const std::string existing = folder.path() + "/mine";
  fs::create_directory(existing);
  ::chmod(existing.c_str(), 0755);
  ASSERT_TRUE(MakePrivateFolders(existing + "/Recovered Files/Images"));
  auto mode = [](const std::string& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Masks off the file type bits, keeping permission and special bits.
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(existing), 0755u);  // not made here: left as it was
  EXPECT_EQ(mode(existing + "/Recovered Files"), 0700u);
  EXPECT_EQ(mode(existing + "/Recovered Files/Images"), 0700u);
  // A file where a folder is to be made refuses the folder.
  WriteFile(folder.path() + "/plain", "");
  errno = 0;
  // plain is a file, so no folder can be made below it and errno must be set.
  EXPECT_FALSE(MakePrivateFolders(folder.path() + "/plain/sub"));
  EXPECT_NE(errno, 0);
}

// Writes that take one byte at a time and are interrupted every other call.
ssize_t TrickleWrite(int fd, const void* data, std::size_t count) {
  // The static flag flips on every call: odd calls fail with EINTR, even calls write at most one
  // byte.
  static bool interrupt = false;
  interrupt = !interrupt;
  if (interrupt) {
    errno = EINTR;
    return -1;
  }
  return ::write(fd, data, count < 1 ? count : 1);
}

// Writes that take 100 bytes and then report a full disk.
ssize_t FillingWrite(int fd, const void* data, std::size_t count) {
  struct stat st;
  // The file's own size measures what has been written so far, so writing stops at exactly 100
  // bytes.
  if (::fstat(fd, &st) == 0 && st.st_size >= 100) {
    errno = ENOSPC;
    return -1;
  }
  // E.g. at size 60 a request of 4096 bytes writes 40.
  return ::write(fd, data, std::min<std::size_t>(count, 100 - static_cast<std::size_t>(st.st_size)));
}

TEST(RecoveredFileWriter, ShortAndInterruptedWritesStillWriteEverything) {
  TestFolder folder;
  CRecoveredFileWriter writer;
  writer.SetWriteFunction(TrickleWrite);
  const std::string bytes(3000, 'q');
  // 3000 bytes at one byte per successful call take 3000 writes and as many interrupted calls; the
  // file must still match.
  EXPECT_EQ(SaveNamed(writer, folder.path(), bytes), "IMG0001.jpg");
  EXPECT_EQ(ReadAll(folder.path() + "/IMG0001.jpg"), bytes);
}

TEST(RecoveredFileWriter, AFailedWriteLeavesNoPartialFileAndTheNameStaysFree) {
  TestFolder folder;
  // IMG0001 exists, so the failing file becomes IMG0002, and only that one may be removed.
  WriteFile(folder.path() + "/IMG0001.jpg", "kept");
  CRecoveredFileWriter writer;
  writer.SetWriteFunction(FillingWrite);
  zvtest::MemoryStream window = StreamOf(std::string(5000, 'z'));
  std::string path, reason;
  std::int64_t size = -1;
  EXPECT_FALSE(writer.Save(&window, folder.path(), "IMG", "jpg", 4, &path, &size, &reason));
  // The failed file's path is still reported although the file is gone.
  EXPECT_EQ(path, folder.path() + "/IMG0002.jpg");
  EXPECT_EQ(reason, std::strerror(ENOSPC));
  EXPECT_EQ(size, 0);
  // Only the file that was there before remains; the partial IMG0002 was removed.
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"IMG0001.jpg"});
  EXPECT_EQ(ReadAll(folder.path() + "/IMG0001.jpg"), "kept");  // not ours: never removed
}

TEST(RecoveredFileWriter, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProcess) {
  TestFolder folder;
  CRecoveredFileWriter writer;
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  // With SIGXFSZ ignored, going past RLIMIT_FSIZE makes write fail with EFBIG instead of ending
  // the process.
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised back afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  zvtest::MemoryStream window = StreamOf(std::string(10000, 'r'));
  std::string path, reason;
  std::int64_t size = -1;
  // The result is kept while limit and handler are restored before any check, so later tests run
  // without them.
  const bool saved_ok = writer.Save(&window, folder.path(), "IMG", "jpg", 4, &path, &size, &reason);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(reason, std::strerror(EFBIG));
  // The partly written file was removed.
  EXPECT_TRUE(folder.Entries().empty());
}

TEST(RecoveredFileWriter, AWindowThatReadsShortWritesZerosNotTheLastChunk) {
  TestFolder folder;
  CRecoveredFileWriter writer;
  const std::int64_t chunk = zv::kCopyChunk;
  // One full chunk plus 4096 bytes, so the window spans more than one chunk.
  const std::string bytes(static_cast<std::size_t>(chunk + 4096), 'A');
  zvtest::ShortReadStream window(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                 chunk + 1024);
  std::string path, reason;
  std::int64_t size = 0;
  ASSERT_TRUE(writer.Save(&window, folder.path(), "IMG", "jpg", 4, &path, &size, &reason));
  std::string expected = bytes;
  // Bytes from chunk + 1024 on are expected as zeros rather than a repeat of the last chunk read.
  std::fill(expected.begin() + chunk + 1024, expected.end(), '\0');
  EXPECT_EQ(ReadAll(path), expected);
  // The size counts the zeros too: the window's whole length, chunk + 4096.
  EXPECT_EQ(size, chunk + 4096);
}

}  // namespace
