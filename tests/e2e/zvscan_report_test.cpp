// zvscan tells the truth: it counts only files saved whole, removes a file
// it could not finish, exits non-zero when the scan did not complete or a
// file could not be saved and says which, takes handlers by plugin id or
// library name, and makes no output folder until the image has mounted and
// the handlers are known.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "handlers/bmp/bitmap_fixture.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/failing_device.h"
#include "tests/support/full_file_system.h"

namespace {

namespace fs = std::filesystem;

std::string Bitmap(std::uint32_t size) {
  const bmpfix::Bytes b = bmpfix::Windows(size);
  return std::string(b.begin(), b.end());
}

// Zeros with bitmaps of these sizes, each at a 4 KiB boundary.
std::string ImageOf(const std::vector<std::uint32_t>& sizes) {
  std::string image(4096, '\0');
  for (std::uint32_t size : sizes) {
    image += Bitmap(size);
    image.resize((image.size() + 4096 - 1) / 4096 * 4096 + 4096, '\0');
  }
  return image;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  return names;
}

// The files that a run listed on standard output, as "<n>.BMP <size>", in
// number order, those of them told incomplete as "<n>.BMP <bytes missing>",
// and the count of its last line (-1 when that line is missing) with what
// follows its time.
struct Listed {
  std::vector<std::string> files;
  std::vector<std::string> incomplete;
  int count = -1;
  std::string countTail;
};
Listed ListedFiles(const zvtest::ZvscanRun& run) {
  Listed listed;
  for (const std::string& line : run.lines) {
    char type[64] = "";
    int number = 0;
    long long size = 0, missing = 0;
    if (std::sscanf(line.c_str(), "recovered %d files", &listed.count) == 1) {
      listed.countTail = line.substr(line.find(" s") + 2);
      continue;
    }
    const int fields = std::sscanf(line.c_str(), "%d %*s %63s %lld incomplete, %lld bytes missing",
                                   &number, type, &size, &missing);
    if (fields < 3) continue;
    listed.files.push_back(std::to_string(number) + ".BMP " + std::to_string(size));
    if (fields == 4) {
      listed.incomplete.push_back(std::to_string(number) + ".BMP " + std::to_string(missing));
      EXPECT_EQ(line.substr(line.size() - 8), " (zeros)") << line;
    }
  }
  return listed;
}

// The files of the folder as "<name> <size>", in name order.
std::vector<std::string> SavedFiles(const std::string& folder) {
  std::vector<std::string> saved;
  for (const std::string& name : FilesIn(folder)) {
    saved.push_back(name + " " + std::to_string(fs::file_size(folder + "/" + name)));
  }
  std::sort(saved.begin(), saved.end());
  return saved;
}

TEST(ZvscanReport, HandlersByPluginIdOrLibraryName) {
  zvtest::ImageFolder folder;
  const std::string image = folder.Write("bitmap.img", ImageOf({3000}));
  for (const char* name : {"CH_QUENNL_IMAGE_BITMAP", "CH_DIB", "CH_DIB,CH_QUENNL_IMAGE_PNG"}) {
    SCOPED_TRACE(name);
    const std::string out = folder.Path(std::string("out-") + name);
    const zvtest::ZvscanRun run = zvtest::RunZvscan({"--handlers", name, image, out});
    EXPECT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(run.lines.size(), 2u) << run.errors;
    EXPECT_EQ(run.lines[0], "1 CH_QUENNL_IMAGE_BITMAP image/bitmap 3000");
    EXPECT_EQ(run.lines[1].rfind("recovered 1 files, 3000 bytes in ", 0), 0u) << run.lines[1];
  }
}

TEST(ZvscanReport, RefusesBeforeMakingTheOutputFolder) {
  zvtest::ImageFolder folder;
  const std::string image = folder.Write("bitmap.img", ImageOf({3000}));
  struct Case {
    const char* what;
    std::vector<std::string> args;  // OUTDIR follows
    int status;
    std::vector<std::string> errors;
  } cases[] = {
      {"unknown handler name",
       {"--handlers", "CH_DIB,CH_NO_SUCH", image},
       2,
       {"zvscan: no content handler named CH_NO_SUCH\n",
        "zvscan: the content handlers, by library and plugin id:\n", "  CH_DIB ",
        " CH_QUENNL_IMAGE_BITMAP\n", "  CH_PNGIMG "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    const std::string out = folder.Path("out");
    args.push_back(out);
    const zvtest::ZvscanRun run = zvtest::RunZvscan(args);
    EXPECT_EQ(run.status, c.status);
    for (const std::string& text : c.errors) {
      EXPECT_NE(run.errors.find(text), std::string::npos) << text;
    }
    EXPECT_TRUE(run.lines.empty());
    EXPECT_FALSE(fs::exists(out));
  }
}

// An IMAGE that cannot be used, whatever the cause, ends zvscan with one
// status (1, as its help tells) before it loads anything or makes OUTDIR,
// and the cause is said in words.
TEST(ZvscanReport, AnImageThatCannotBeUsedIsTold) {
  zvtest::ImageFolder folder;
  fs::create_directory(folder.Path("a-folder"));
  const std::string file = folder.Write("a-file", "kept as it is");
  const std::string unreadable = folder.Write("unreadable.img", ImageOf({3000}));
  fs::permissions(unreadable, fs::perms::none);
  const std::string fifo = folder.Path("a-fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  struct Case {
    std::string image;
    std::string cause;
  } cases[] = {
      {folder.Path("no-such.img"), "does not exist"},
      {folder.Path("a-folder"), "is a directory"},
      {file + "/disk.img", "a part of its path is not a directory"},
      {fifo, "is neither a file nor a block device"},
      {unreadable, "permission denied"},
  };
  // Root reads every file: the unreadable image is then tried by a user
  // that no account needs to have.
  const std::function<bool()> asOtherUser = [] {
    return ::setgroups(0, nullptr) == 0 && ::setgid(4321) == 0 && ::setuid(4321) == 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const bool otherUser = c.image == unreadable && ::geteuid() == 0;
    const std::string out = folder.Path("out");
    for (const std::vector<std::string>& handlers :
         {std::vector<std::string>{}, std::vector<std::string>{"--handlers", "CH_DIB"}}) {
      std::vector<std::string> args = handlers;
      args.insert(args.end(), {c.image, out});
      const zvtest::ZvscanRun run =
          zvtest::RunZvscan(args, otherUser ? asOtherUser : std::function<bool()>{});
      if (otherUser && run.status == 127) {
        std::printf("zvscan cannot be started as another user here: unreadable image not tried\n");
        break;
      }
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.errors, "zvscan: " + c.image + ": " + c.cause + "\n");
      EXPECT_TRUE(run.lines.empty());
      EXPECT_FALSE(fs::exists(out));
    }
  }
  fs::permissions(unreadable, fs::perms::owner_all);
}

// A wrong option is named on standard error before the usage.
// An OUTDIR that is a regular file, or lies under one, is refused before the
// scan as bad usage: no file found could be saved there.
TEST(ZvscanReport, RefusesAnOutputFolderThatIsAFile) {
  zvtest::ImageFolder folder;
  const std::string image = folder.Write("bitmap.img", ImageOf({3000}));
  const std::string file = folder.Write("a-file", "kept as it is");
  for (const std::string& out : {file, file + "/out"}) {
    SCOPED_TRACE(out);
    const zvtest::ZvscanRun run = zvtest::RunZvscan({"--handlers", "CH_DIB", image, out});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_NE(run.errors.find("zvscan: " + out + ": " + std::strerror(ENOTDIR) + "\n"),
              std::string::npos);
    EXPECT_EQ(run.errors.find("Starting scan"), std::string::npos);
    EXPECT_EQ(SavedFiles(folder.Path("")),
              (std::vector<std::string>{"a-file 13",
                                        "bitmap.img " + std::to_string(fs::file_size(image))}));
  }
}

// An existing OUTDIR in which no file can be created (another user's
// folder) is refused before the engine is loaded or IMAGE read, with the
// status of an OUTDIR that cannot be used: the whole medium is not read only
// for no file found to be saved.
TEST(ZvscanReport, RefusesAnOutputFolderInWhichNoFileCanBeCreated) {
  zvtest::ImageFolder folder;
  const std::string image = folder.Write("bitmap.img", ImageOf({3000}));
  const std::string out = folder.Path("not-ours");
  ASSERT_TRUE(fs::create_directory(out));
  // Root creates files anywhere: the folder is then tried by a user that
  // no account needs to have, who may read the image but not write there.
  fs::permissions(folder.Path(""), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
  fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  const bool otherUser = ::geteuid() == 0;
  const std::function<bool()> asOtherUser = [] {
    return ::setgroups(0, nullptr) == 0 && ::setgid(4321) == 0 && ::setuid(4321) == 0;
  };
  const zvtest::ZvscanRun run = zvtest::RunZvscan(
      {"--handlers", "CH_DIB", image, out}, otherUser ? asOtherUser : std::function<bool()>{});
  fs::permissions(out, fs::perms::owner_all);
  if (otherUser && run.status == 127) {
    std::printf("zvscan cannot be started as another user here: folder not tried\n");
    return;
  }
  EXPECT_EQ(run.status, 2) << run.errors;
  EXPECT_EQ(run.errors, "zvscan: " + out + ": " + std::strerror(EACCES) + "\n");
  EXPECT_TRUE(run.lines.empty());
  EXPECT_TRUE(fs::is_empty(out));
}

// An OUTDIR on a file system with no room left (a file can be made there,
// but takes no byte), or one still to be made there, is refused as one in
// which no file can be created: before the engine is loaded or IMAGE read,
// not after the whole medium was scanned for nothing.
// The file system is a filled tmpfs that zvscan's process alone sees.
TEST(ZvscanReport, RefusesAnOutputFolderOnAFullFileSystem) {
  zvtest::ImageFolder folder;
  const std::string image = folder.Write("bitmap.img", ImageOf({3000, 5000}));
  const std::string full = folder.Path("full");
  ASSERT_TRUE(fs::create_directory(full));
  for (const std::string& out : {full, full + "/out"}) {
    SCOPED_TRACE(out);
    const zvtest::ZvscanRun run =
        zvtest::RunZvscan({"--handlers", "CH_DIB", image, out}, [&] {
          const std::string why = zvtest::MountFullFileSystem(full);
          if (!why.empty()) std::fprintf(stderr, "%s", why.c_str());
          return why.empty();
        });
    if (run.status == zvtest::kChildSetupFailed)
      GTEST_SKIP() << "no full file system here: " << run.errors;
    EXPECT_EQ(run.status, 2) << run.errors;
    EXPECT_EQ(run.errors, "zvscan: " + out + ": " + std::strerror(ENOSPC) + "\n");
    EXPECT_TRUE(run.lines.empty());
  }
}

TEST(ZvscanReport, HelpGoesToStandardOutputAndAWrongOptionToStandardError) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool onOutput;     // the usage on standard output, else on standard error
    std::string said;  // what standard error says before the usage
  } cases[] = {
      {{"--help"}, 0, true, ""},
      {{"-h"}, 0, true, ""},
      {{"--handlers", "CH_DIB", "--help"}, 0, true, ""},
      {{"--no-such-option", "1", "image", "out"}, 2, false,
       "zvscan: unknown option --no-such-option\n"},
      {{"-x", "image", "out"}, 2, false, "zvscan: unknown option -x\n"},
      {{"--handlers", "CH_DIB", "--no-such-option", "image", "out"}, 2, false,
       "zvscan: unknown option --no-such-option\n"},
      {{"--cache-mib", "0", "image", "out"}, 2, false,
       "zvscan: --cache-mib 0: not a whole number from 1 to 4095\n"},
      {{"--read-ahead-kib", "x", "image", "out"}, 2, false,
       "zvscan: --read-ahead-kib x: not a whole number from 1 to 4194303\n"},
      {{"--handlers"}, 2, false, "zvscan: --handlers needs a value\n"},
      {{"image"}, 2, false, ""},
      {{}, 2, false, ""},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    SCOPED_TRACE(what);
    const zvtest::ZvscanRun run = zvtest::RunZvscan(c.args);
    EXPECT_EQ(run.status, c.status);
    std::string out;
    for (const std::string& line : run.lines) out += line + "\n";
    const std::string& told = c.onOutput ? out : run.errors;
    const std::string& other = c.onOutput ? run.errors : out;
    EXPECT_EQ(told.rfind(c.said + "usage: zvscan ", 0), 0u) << told;
    EXPECT_EQ(other, "");
    // Help tells the options and what the exit status means.
    if (c.onOutput) {
      for (const char* text : {"--handlers", "--cache-mib", "--read-ahead-kib", "Exit status", "130"}) {
        EXPECT_NE(out.find(text), std::string::npos) << text;
      }
    }
  }
}

// The help tells that a found file set aside is not saved, and where the
// log says why: the line of each such file, in the form the scan writes it
// (CopiesNearRealFiles checks a real one against it), and the count by
// reason.
TEST(ZvscanReport, HelpSaysAFileSetAsideIsNotSavedAndWhereItIsTold) {
  const zvtest::ZvscanRun run = zvtest::RunZvscan({"--help"});
  ASSERT_EQ(run.status, 0);
  std::string out;
  for (const std::string& line : run.lines) out += line + " ";
  for (const char* text :
       {"A found file that the scan sets aside is not saved",
        "Its line on standard error tells where it lies and why",
        "\"[ZVCORE] <handler> file from byte S to byte E (N bytes): <why> - set aside, not "
        "saved\"",
        "one line counts them by reason"}) {
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  }
}

// zvscan shows the engine's milestones and problems (level 3 and above) on
// standard error as "[category] text"; with ZV_DEBUG_OUTPUT every line of
// the log, each once.
TEST(ZvscanReport, TheEnginesLogShowsItsMilestonesOrWithTheSwitchAllOnce) {
  zvtest::ImageFolder folder;
  const std::string image = folder.Write("bitmap.img", ImageOf({3000}));
  const struct {
    const char* env;
    int details;  // times a level-1 line shows
  } cases[] = {{"ZV_DEBUG_OUTPUT=", 0}, {"ZV_DEBUG_OUTPUT=1", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    const std::string out = folder.Path(std::string("out") + c.env);
    const zvtest::ZvscanRun run = zvtest::FinishProgram(zvtest::StartProgram(
        ZV_ZVSCAN, {"--cache-mib", "4", "--handlers", "CH_DIB", image, out}, {c.env}));
    EXPECT_EQ(run.status, 0) << run.errors;
    const auto count = [&](const std::string& text) {
      int n = 0;
      for (std::size_t at = 0; (at = run.errors.find(text, at)) != std::string::npos; ++at) ++n;
      return n;
    };
    EXPECT_EQ(count("[ZVCORE] Starting scan of "), 1);
    EXPECT_EQ(count("[ZVCORE] Scan completed - returning 1\n"), 1);
    EXPECT_EQ(count("[ZVCORE] Setting ScanCacheSize to 4194304\n"), c.details);
  }
}

// Files that cannot be written whole (here: beyond the file size limit, as
// on a full disk) are removed, not counted, and make the run fail; the file
// after them takes the free number. Each is told by what stays true of it
// (handler, type, size and the saved file it was found after), never by a
// number that a saved file takes or that no file has.
TEST(ZvscanReport, AFileNotSavedWholeIsRemovedAndNotCounted) {
  const auto notSaved = [](const char* size, const char* after) {
    return std::string("zvscan: a CH_QUENNL_IMAGE_BITMAP file (image/bitmap, ") + size +
           " bytes) found " + after + " could not be saved and was removed: " +
           std::strerror(EFBIG) + "\n";
  };
  struct Case {
    const char* what;
    std::vector<std::uint32_t> sizes;
    std::vector<std::string> saved;   // "<n>.BMP <size>", as listed
    std::vector<std::string> errors;  // each once on standard error
  } cases[] = {
      {"one too large between two",
       {2000, 100000, 3000},
       {"1.BMP 2000", "2.BMP 3000"},
       {notSaved("100000", "after 1.BMP"), "zvscan: 1 found files could not be saved\n"}},
      {"two too large in a row, the first before any was saved",
       {100000, 120000, 2000, 110000, 3000},
       {"1.BMP 2000", "2.BMP 3000"},
       {notSaved("100000", "before the first file saved"),
        notSaved("120000", "before the first file saved"), notSaved("110000", "after 1.BMP"),
        "zvscan: 3 found files could not be saved\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ImageFolder folder;
    const std::string image = folder.Write("bitmaps.img", ImageOf(c.sizes));
    const std::string out = folder.Path("out");
    const auto limitFileSize = [] {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
      const rlimit limit{65536, 65536};
      return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    const zvtest::ZvscanRun run =
        zvtest::RunZvscan({"--handlers", "CH_DIB", image, out}, limitFileSize);
    EXPECT_EQ(run.status, 1) << run.errors;
    const Listed listed = ListedFiles(run);
    EXPECT_EQ(listed.files, c.saved);
    EXPECT_EQ(listed.count, static_cast<int>(c.saved.size()));
    EXPECT_EQ(SavedFiles(out), c.saved);
    for (const std::string& text : c.errors) {
      const std::size_t at = run.errors.find(text);
      EXPECT_NE(at, std::string::npos) << text;
      if (at != std::string::npos) {
        EXPECT_EQ(run.errors.find(text, at + 1), std::string::npos) << text;
      }
    }
    EXPECT_EQ(run.errors.find("zvscan: file "), std::string::npos) << run.errors;
  }
}

// A scan of a device that fails reads, through the real device: a loop
// device over a file server of the test. Bitmaps of 2000, 3000 and 100000
// bytes lie in its first 128 KiB, and in one case a fourth of 2000000 bytes
// after them; the third is read while the device fails eight of its
// sectors, or the device stops answering past the first MiB (inside the
// fourth), or answers no read at all. zvscan saves what it found (an
// unreadable stretch as zeros, as a backup keeps it), counts exactly the
// files it leaves in the folder, tells a file with unreadable bytes as
// incomplete with the bytes missing, on its line and in the count line,
// says on standard error what was not completed (the unreadable blocks,
// counted once each), and exits 1. The image source logs one line per run
// of unreadable blocks, not per block, and names the error in words.
TEST(ZvscanReport, ADeviceThatFailsReadsEndsWithWhatWasNotCompleted) {
  constexpr std::int64_t kSize = std::int64_t{24} << 20;
  const std::vector<std::uint32_t> kThree = {2000, 3000, 100000};
  // Where the file headers can be read, all three are found and saved whole.
  const std::vector<std::string> kAllThree = {"1.BMP 2000", "2.BMP 3000", "3.BMP 100000"};
  const std::string kIoError = std::string(": ") + std::strerror(EIO) + " (Windows error 1117)\n";
  struct Case {
    const char* what;
    std::vector<std::uint32_t> sizes;  // of the bitmaps
    std::vector<zvtest::FailingDevice::ByteRange> bad;
    std::int64_t failFrom;                // every read from here fails (a dying drive)
    std::vector<std::string> errors;      // "$" stands for the device's node
    std::vector<std::string> files;       // "<n>.BMP <size>"
    std::vector<std::string> incomplete;  // "<n>.BMP <bytes missing>"
    std::string countTail;                // after the count line's time
    int readErrorLines;                   // "Error reading" lines of the image source
  } cases[] = {
      {"eight bad sectors inside a file and some more between the files",
       kThree,
       {{65536, 69632}, {2 << 20, (2 << 20) + 4096}},
       INT64_MAX,
       {"zvscan: file 3 holds 4096 unreadable bytes as zeros\n",
        "zvscan: the scan did not complete: 16 blocks could not be read and were scanned as "
        "zeros\n",
        "zvscan: 1 saved files hold unreadable stretches as zeros\n",
        "[ZVCORE.FileDS] Error reading 8 blocks from ZVFileDS_$ at offset 65536" + kIoError,
        "[ZVCORE.FileDS] Error reading 8 blocks from ZVFileDS_$ at offset 2097152" + kIoError},
       kAllThree,
       {"3.BMP 4096"},
       "; 1 of them incomplete, 4096 bytes missing (zeros)",
       2},
      {"a drive that answers no read past its first MiB",
       kThree,
       {},
       std::int64_t{1} << 20,
       {"answered no read for 16 MiB (", ") after sector 2047 - scan aborted\n",
        "zvscan: the scan did not complete: $ answered no read for a long stretch; the last "
        "sector it delivered is 2047\n"},
       kAllThree,
       {},
       "",
       1},
      {"a drive that stops answering inside a file",
       {2000, 3000, 100000, 2000000},
       {},
       std::int64_t{1} << 20,
       {"zvscan: file 4 holds 1078400 unreadable bytes as zeros\n",
        "zvscan: the scan did not complete: $ answered no read for a long stretch; the last "
        "sector it delivered is 2047\n"},
       {"1.BMP 2000", "2.BMP 3000", "3.BMP 100000", "4.BMP 2000000"},
       {"4.BMP 1078400"},
       "; 1 of them incomplete, 1078400 bytes missing (zeros)",
       1},
      {"a drive that answers no read at all",
       kThree,
       {},
       0,
       {") after no sector - scan aborted\n",
        "zvscan: the scan did not complete: $ answered no read for a long stretch; it delivered "
        "no sector\n"},
       {},
       {},
       "",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ImageFolder folder;
    std::string image = ImageOf(c.sizes);
    image.resize(static_cast<std::size_t>(kSize), '\0');
    zvtest::FailingDevice device(folder.Path("device"),
                                 std::vector<std::uint8_t>(image.begin(), image.end()), c.bad);
    if (!device.Ok()) GTEST_SKIP() << device.Error();
    device.FailFrom(c.failFrom);
    const std::string out = folder.Path("out");
    const zvtest::ZvscanRun run = zvtest::RunZvscan({"--handlers", "CH_DIB", device.Node(), out});
    EXPECT_EQ(run.status, 1) << run.errors;
    for (std::string text : c.errors) {
      if (const std::size_t at = text.find('$'); at != std::string::npos) {
        text.replace(at, 1, device.Node());
      }
      EXPECT_NE(run.errors.find(text), std::string::npos) << text;
    }
    int readErrorLines = 0;
    for (std::size_t at = 0; (at = run.errors.find("] Error reading ", at)) != std::string::npos;
         ++at) {
      ++readErrorLines;
    }
    EXPECT_EQ(readErrorLines, c.readErrorLines) << run.errors;
    const Listed listed = ListedFiles(run);
    EXPECT_EQ(listed.files, c.files);
    EXPECT_EQ(listed.incomplete, c.incomplete);
    EXPECT_EQ(listed.count, static_cast<int>(listed.files.size()));
    EXPECT_EQ(listed.countTail, c.countTail);
    EXPECT_EQ(SavedFiles(out), listed.files);
    EXPECT_GT(device.FailedReads(), 0);
  }
}

// A tmpfs of 64 KiB for the output folder, mounted while it lives (as root
// only: Ok() is false with the reason otherwise).
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& folder) : folder_(folder) {
    fs::create_directories(folder_);
    if (::mount("zvtest", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                "size=64k,mode=0700") != 0) {
      error_ = std::string("cannot mount a small file system here: ") + std::strerror(errno);
    }
  }
  ~SmallFileSystem() {
    if (error_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  std::string folder_;
  std::string error_;
};

// A full output disk: the file that does not fit is removed and not counted,
// the run fails and says so, and a smaller file after it is still saved.
TEST(ZvscanReport, AFullOutputDiskLeavesOnlyWholeFiles) {
  zvtest::ImageFolder folder;
  const std::string image = folder.Write("bitmaps.img", ImageOf({2000, 100000, 3000}));
  const std::string out = folder.Path("small");
  SmallFileSystem small(out);
  if (!small.Ok()) GTEST_SKIP() << small.Error();
  const zvtest::ZvscanRun run = zvtest::RunZvscan({"--handlers", "CH_DIB", image, out});
  EXPECT_EQ(run.status, 1) << run.errors;
  EXPECT_NE(run.errors.find("zvscan: a CH_QUENNL_IMAGE_BITMAP file (image/bitmap, 100000 bytes) "
                            "found after 1.BMP could not be saved and was removed: " +
                            std::string(std::strerror(ENOSPC)) + "\n"),
            std::string::npos);
  EXPECT_NE(run.errors.find("zvscan: 1 found files could not be saved\n"), std::string::npos);
  const Listed listed = ListedFiles(run);
  EXPECT_EQ(listed.files, (std::vector<std::string>{"1.BMP 2000", "2.BMP 3000"}));
  EXPECT_EQ(listed.count, 2);
  EXPECT_EQ(SavedFiles(out), listed.files);
}

}  // namespace
