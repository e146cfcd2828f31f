// zvscan where the folders for the scan's temporary file of held blocks
// (core/held_blocks.h) take no writes: a full file system still makes the
// file, and refuses its every byte. The store goes to the next folder that
// takes them; where none does, one line says why, and a file whose bytes
// the drive delivered but the scan could not keep is told so, never as
// unreadable. A full $TMPDIR made every write of the file fail, /var/tmp
// beside it with room: a movie's index, delivered long before its save,
// was saved as zeros; the line said "(...) could not be held past N bytes
// in memory ()", with no reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "handlers/quicktime/qt_fixture.h"
#include "tests/e2e/failing_medium.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/failing_device.h"
#include "tests/support/full_file_system.h"
#include "tests/support/memory_cgroup.h"

namespace {

using zvtest::Medium;
constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;
constexpr std::int64_t kMovieAt = 8 * kMiB;
constexpr std::int64_t kMovieBytes = 47900000;
constexpr std::int64_t kIndexBytes = 206814;

// A movie of 47.9 MB at 8 MiB whose index ("moov", 206,814 bytes) lies
// behind its media data, read by its end search long before the save; ten
// whole photos over its media data in its first 15 MiB.
Medium MovieWithItsIndexAtTheEnd() {
  Medium m(kMovieAt + kMovieBytes + 4 * kMiB);
  qtfix::Bytes head = qtfix::Ftyp("isom");
  zvtest::AppendU32BE(head, static_cast<std::uint32_t>(kMovieBytes - kIndexBytes - 24));
  zvtest::Append(head, "mdat");
  m.Put(kMovieAt, std::string(head.begin(), head.end()), kMovieBytes);
  qtfix::Bytes index;
  zvtest::AppendU32BE(index, static_cast<std::uint32_t>(kIndexBytes));
  zvtest::Append(index, "moov");
  const std::int64_t indexAt = kMovieAt + kMovieBytes - kIndexBytes;
  m.bytes.replace(static_cast<std::size_t>(indexAt), index.size(),
                  std::string(index.begin(), index.end()));
  // Behind the movie no atom: its end was read.
  m.bytes.replace(static_cast<std::size_t>(kMovieAt + kMovieBytes), 8, 8, '\0');
  for (int n = 0; n < 10; ++n)
    m.PutWhole(kMovieAt + kMiB + n * (1400 * kKiB) + 4 * kKiB,
               zvtest::Photo(900000, static_cast<std::uint32_t>(70 + n)));
  return m;
}

// Mounts a full file system over each of folders in the calling (forked)
// process; false, with the reason on standard error, where it cannot.
bool FillFolders(const std::vector<std::string>& folders) {
  for (const std::string& f : folders) {
    const std::string why = zvtest::MountFullFileSystem(f);
    if (!why.empty()) {
      std::fprintf(stderr, "cannot fill %s: %s\n", f.c_str(), why.c_str());
      return false;
    }
  }
  return true;
}

class HeldStoreFolders : public ::testing::Test {
 protected:
  // zvscan over node with --handlers handlers, its $TMPDIR a full folder
  // of its own and also /var/tmp and /tmp full where noFolderTakesWrites,
  // inside group when given. A build or out lying under /tmp or /var/tmp
  // (a clone there) is reached through a bind mount of that folder made
  // before it is filled, at a place of the run's own under /run.
  zvtest::ZvscanRun Scan(const std::string& node, const char* handlers, const std::string& out,
                         bool noFolderTakesWrites, const zvtest::MemoryCgroup* group = nullptr) {
    const std::string tmp = full.Path("tmp");
    std::filesystem::create_directories(tmp);
    std::vector<std::string> folders = {tmp};
    std::string exe = ZV_ZVSCAN;
    std::string outAt = out;
    std::vector<std::string> kept;  // folders filled that are reached through reach
    const std::string reach = "/run/zvtest-held-" + std::to_string(::getpid());
    if (noFolderTakesWrites) {
      folders.insert(folders.end(), {"/var/tmp", "/tmp"});
      for (const std::string f : {"/var/tmp", "/tmp"}) {
        if (exe.rfind(f + "/", 0) != 0 && outAt.rfind(f + "/", 0) != 0) continue;
        std::error_code error;
        std::filesystem::create_directories(reach + f, error);
        kept.push_back(f);
        if (exe.rfind(f + "/", 0) == 0) exe = reach + exe;
        if (outAt.rfind(f + "/", 0) == 0) outAt = reach + outAt;
      }
    }
    const zvtest::RunningProgram child = zvtest::StartProgram(
        exe, {"--handlers", handlers, node, outAt}, {"TMPDIR=" + tmp}, [&] {
          for (const std::string& f : kept) {
            const std::string why = zvtest::MountBind(f, reach + f);
            if (!why.empty()) {
              std::fprintf(stderr, "cannot reach %s: %s\n", f.c_str(), why.c_str());
              return false;
            }
          }
          return FillFolders(folders) && (group == nullptr || group->Enter());
        });
    zvtest::ZvscanRun run = zvtest::FinishProgram(child);
    if (!kept.empty()) {
      std::error_code error;
      for (const std::string& f : kept) std::filesystem::remove(reach + f, error);
      std::filesystem::remove(reach + "/var", error);
      std::filesystem::remove(reach, error);
    }
    return run;
  }

  // Where the run could not fill the folders, the reason; else empty.
  static std::string NotRun(const zvtest::ZvscanRun& run) {
    return run.status == zvtest::kChildSetupFailed ? run.errors : std::string();
  }

  // A dying drive serving m, dying at dies; null with the reason in why
  // where none can be made.
  static std::unique_ptr<zvtest::FailingDevice> DyingDrive(const zvtest::ImageFolder& folder,
                                                           const Medium& m, std::int64_t dies,
                                                           std::string* why) {
    auto device = std::make_unique<zvtest::FailingDevice>(
        folder.Path("device"), std::vector<std::uint8_t>(m.bytes.begin(), m.bytes.end()),
        std::vector<zvtest::FailingDevice::ByteRange>{});
    if (!device->Ok()) {
      *why = device->Error();
      return nullptr;
    }
    EXPECT_TRUE(device->SetReadAheadKib(128));
    (void)!std::system("udevadm settle --timeout=30 >/dev/null 2>&1");
    device->DropCache();
    EXPECT_TRUE(device->LetGo());
    device->DieAt(dies);
    return device;
  }

  // Outside every folder the store may use ($TMPDIR, /var/tmp, /tmp), so
  // that a run that fills them all still reaches it: beside the test's
  // working folder.
  zvtest::ImageFolder full{std::filesystem::current_path()};
};

// Whole files of m that were not saved exact, the movie (m's first file,
// cut by the death) for its index: its bytes as read.
std::string Lost(const Medium& m, const std::vector<zvtest::Saved>& saved) {
  std::string lost;
  for (std::size_t n = 1; n < m.files.size(); ++n) {
    const zvtest::Saved* s = zvtest::SavedOf(saved, m, m.files[n]);
    if (s == nullptr || s->bytes != m.Of(m.files[n]))
      lost += " photo " + std::to_string(n) + (s == nullptr ? " (not saved)" : " (not exact)");
  }
  const zvtest::Saved* movie = zvtest::SavedOf(saved, m, m.files[0]);
  const std::string index = m.bytes.substr(
      static_cast<std::size_t>(kMovieAt + kMovieBytes - kIndexBytes), kIndexBytes);
  if (movie == nullptr) {
    lost += " the movie (not saved)";
  } else if (movie->bytes.size() != static_cast<std::size_t>(kMovieBytes) ||
             movie->bytes.compare(movie->bytes.size() - kIndexBytes, kIndexBytes, index) != 0) {
    lost += " the movie's index (not as read)";
  }
  return lost;
}

// A full $TMPDIR, /var/tmp with room: on a drive dying 17 or 40 MiB behind
// the movie's head, alone and under a 32 MiB memory limit, the store holds
// what the drive delivered in /var/tmp, and every whole file comes back,
// the movie with its index as read.
TEST_F(HeldStoreFolders, AFullTmpdirIsLeftForTheNextFolderAndEveryDeliveredFileIsSaved) {
  const Medium m = MovieWithItsIndexAtTheEnd();
  zvtest::ImageFolder folder;
  for (const std::int64_t dies : {17 * kMiB, 40 * kMiB}) {
    for (const bool limited : {false, true}) {
      SCOPED_TRACE("the drive dying " + std::to_string(dies / kMiB) + " MiB behind the movie's head" +
                   (limited ? ", under a 32 MiB memory limit" : ""));
      std::unique_ptr<zvtest::MemoryCgroup> group;
      if (limited) {
#if defined(__SANITIZE_ADDRESS__)
        // zvscan built with the address sanitizer keeps freed memory aside by
        // the hundred MiB: it does not fit the limit, whatever the scan holds.
        std::printf("skipped under a memory limit: zvscan built with the address sanitizer\n");
        continue;
#endif
        group = std::make_unique<zvtest::MemoryCgroup>(32 * kMiB);
        if (!group->Ok()) {
          std::printf("skipped under a memory limit: %s\n", group->Error().c_str());
          continue;
        }
      }
      std::string why;
      const auto device = DyingDrive(folder, m, kMovieAt + dies, &why);
      if (!device) GTEST_SKIP() << why;
      const std::string out = folder.Path("out");
      std::filesystem::remove_all(out);
      const zvtest::ZvscanRun run = Scan(device->Node(), "CH_QTMOVIE,CH_JFIF", out, false, group.get());
      if (!NotRun(run).empty()) GTEST_SKIP() << NotRun(run);
      EXPECT_EQ(run.status, 1) << run.errors;
      ASSERT_GT(device->FailedReadsSinceDeath(), 0) << "the drive did not die\n" << run.errors;
      EXPECT_EQ(Lost(m, zvtest::SavedFiles(run, out)), "") << run.errors;
      EXPECT_EQ(run.errors.find("could not be held"), std::string::npos) << run.errors;
    }
  }
}

// No folder takes writes ($TMPDIR, /var/tmp and /tmp full) and the page
// cache goes at the death: what the store could not hold is lost with the
// drive, and said so with why. One line names each folder's reason; a file
// saved with such zeros, or not saved, is told for them, never as
// unreadable.
TEST_F(HeldStoreFolders, WithNoFolderTakingWritesTheLossIsToldWithItsReason) {
  const Medium m = MovieWithItsIndexAtTheEnd();
  zvtest::ImageFolder folder;
  std::string why;
  const auto device = DyingDrive(folder, m, kMovieAt + 17 * kMiB, &why);
  if (!device) GTEST_SKIP() << why;
  device->DropCacheAtDeath();
  const std::string out = full.Path("out");
  const zvtest::ZvscanRun run = Scan(device->Node(), "CH_QTMOVIE,CH_JFIF", out, true);
  if (!NotRun(run).empty()) GTEST_SKIP() << NotRun(run);
  EXPECT_EQ(run.status, 1) << run.errors;
  ASSERT_GT(device->CacheDropsAtDeath(), 0) << "the drive did not die\n" << run.errors;
  // The one line, with every folder's reason.
  const std::size_t line = run.errors.find("could not be held past");
  ASSERT_NE(line, std::string::npos) << run.errors;
  const std::string told = run.errors.substr(line, run.errors.find('\n', line) - line);
  EXPECT_EQ(told.find("()"), std::string::npos) << told;
  for (const std::string& f : {full.Path("tmp") + ":", std::string("; /var/tmp:"), std::string("; /tmp:")})
    EXPECT_NE(told.find(f), std::string::npos) << f << " in " << told;
  EXPECT_EQ(run.errors.find("none of its bytes could be read"), std::string::npos) << run.errors;
  // What the drive delivered and the scan lost is told: a saved file's
  // zeros for their reason, the photos never found by that line.
  const std::string lost = Lost(m, zvtest::SavedFiles(run, out));
  if (lost.find("index") != std::string::npos || lost.find("not exact") != std::string::npos)
    EXPECT_NE(run.errors.find("because the drive delivered them"), std::string::npos)
        << run.errors;
  if (lost.find("not saved") != std::string::npos)
    EXPECT_NE(told.find("the files there are lost"), std::string::npos) << told;
  std::printf("lost:%s\n", lost.c_str());
}

}  // namespace
