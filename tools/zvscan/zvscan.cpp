// zvscan: a headless scan of a disk image, for end-to-end tests and
// benchmarks. It drives the engine only through its interfaces, as the
// program does: ZVCORE.so and the plugins are loaded from zvscan's own folder,
// the image is mounted with MountFile and scanned with Scan, and every file
// the engine delivers is saved as OUTDIR/<n>.<extension>.
//
//   zvscan [--handlers NAME,...] [--cache-mib N] [--read-ahead-kib N] IMAGE OUTDIR
//
// --handlers names the content handlers to scan with, each by its plugin id
// (CH_QUENNL_IMAGE_PNG) or its library's name (CH_PNGIMG); an unknown name
// is refused with the list of valid ones. An unknown option, or one without
// its value or with a wrong one, is named before the usage. --cache-mib and --read-ahead-kib
// give the scan the cache and read-ahead that the program's settings would
// (by default the engine's own: 2 MiB and 256 KiB); both must be at least 1
// and fit 32 bits as bytes. The engine bounds them as it bounds the
// program's (the cache to 64 MiB and this machine's memory, the read-ahead
// to 8 MiB, the source's size and half the cache) and says so on standard
// error.
//
// Standard output has one line per file saved whole ("<n> <handler id>
// <MIME type> <size>") and then "recovered N files, B bytes in T s", which
// counts only those files. Unreadable blocks are zeros in a file, as in a
// backup image; such a file is kept but told incomplete, its line ending in
// " incomplete, M bytes missing (zeros)" and the count line in "; K of them
// incomplete, M bytes missing (zeros)", whichever way its bytes were read
// (the stream answers a block it once could not read as unreadable from
// then on). A file that ends where no end was found (at its handler's
// "MaxSize", where another file began or the scan ended, at the medium's
// end, where its handler's search met unreadable bytes:
// CZorvanta::FileRecoveredCut) may be cut short: its line ends in
// " cut, no end found". A file of which not one byte could be read holds only zeros: it
// is not kept but told as not saved. Zeros in place of bytes the drive did
// deliver, but that the scan could not hold until the save and could not
// read again (CZorvanta::FileRecoveredNotKept), are told with that reason. A file takes its name only once it
// is whole (pending_file.h); one that could not be written to its end is
// removed and not counted, and is told by its handler, type, size and the
// saved file it was found after, for its number goes to the next file.
// Standard error says what was not completed: unreadable blocks, a source
// that went away or that answered no read for a long stretch (naming it and
// the last sector it delivered), files not saved, a cancel. It also shows
// the engine's log lines of level 3 and above (milestones and problems,
// among them a line for each found file the scan set aside, with where it
// lies and why, and one telling how many it set aside for each reason;
// none of them changes the exit status) as
// "[category] text", naming a Windows error code in words (log_text.h);
// with ZV_DEBUG_OUTPUT set, the engine's debug output shows every line of
// the log instead, each once, as the log has it.
//
// SIGINT and SIGTERM cancel the scan once the file being saved is whole; a
// second one stops the copy and removes that file (stop_signals.h). Either
// is heard between two requests of a failing drive, and from the first on
// a drive that failed a request in the last second is asked nothing more:
// the rest of the file being saved comes from what the drive delivered
// (zeros told missing where it holds nothing). A file found but not saved
// for the stop (one whose end was still sought, one delivered after the
// second signal) is named on standard error. The count line and what was
// not completed are printed as after any scan.
//
// A scan never writes to the medium it scans. When IMAGE is a block device,
// zvscan refuses an OUTDIR (or, when OUTDIR does not exist yet, its parent
// folder) that lies on the same disk: on the device itself, on the whole disk
// it is a partition of, or on any partition of that disk. Stacked devices
// count as every whole disk beneath them: an OUTDIR on LVM, LUKS or md RAID
// over any part of the scanned disk is refused, as is one whose file system
// lies in a loop device's backing file on that disk; a scanned device mapper
// or RAID device refuses an OUTDIR on any disk beneath it. Saved files are
// always created new (never replacing a file, nor writing through a link),
// so an IMAGE file inside OUTDIR is never written either. An OUTDIR that is
// no folder (a regular file, or under one) is refused before anything is
// loaded, as is an existing OUTDIR in which no file can be created (another
// user's folder, a read-only mount) or whose file system has no room left
// (nor one to be made on such a file system). OUTDIR is made only once the image has
// mounted and the handlers are known.
//
// Exit status: 0 when the scan completed (every block read, the source still
// there) and every file was saved whole, 1 when it did not or IMAGE could not
// be used (it does not exist, is a directory or neither a file nor a block
// device, may not be read, or does not mount; the cause is said in words),
// 2 for bad usage, an unknown handler name, an OUTDIR on the
// scanned disk, that is no folder, in which no file can be created or that
// cannot be made, or when the engine
// or not one content handler can be loaded (saying why: the plugins refused,
// or none in zvscan's folder);
// 128 + the signal's number (130, 143) when a stop signal came. --help
// prints the usage on standard output and exits 0.

#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/debug_output.h"
#include "platform/free_space.h"
#include "platform/volume_drives.h"
#include "plugin/content_handler.h"
#include "plugin/copy_cancel.h"
#include "plugin/data_source.h"
#include "plugin/data_stream.h"
#include "plugin/event_handler.h"
#include "plugin/held_reads.h"
#include "plugin/plugin_discovery.h"
#include "plugin/save_stream.h"
#include "plugin/zorvanta.h"
#include "tools/zvscan/log_text.h"
#include "tools/zvscan/pending_file.h"
#include "tools/zvscan/stop_signals.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Engine log levels from which lines are shown on standard error: the
// milestones (mounting, scan start and end, bounded settings) and problems.
constexpr int kShownLevel = 3;

constexpr char kUsage[] =
    "usage: zvscan [--handlers NAME,...] [--cache-mib N] [--read-ahead-kib N] IMAGE OUTDIR\n";

void Usage() { std::fputs(kUsage, stderr); }

void Help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "\n"
      "Scans IMAGE (a disk image or a block device) and saves every file found as\n"
      "OUTDIR/<n>.<extension>, never replacing a file. OUTDIR may not lie on the disk\n"
      "being scanned.\n"
      "\n"
      "  --handlers NAME,...   only these content handlers, each by plugin id or library\n"
      "                        name (an unknown name lists the valid ones)\n"
      "  --cache-mib N         the scan's cache in MiB (default: the engine's, 2; at most\n"
      "                        64 is used)\n"
      "  --read-ahead-kib N    the scan's read-ahead in KiB (default: the engine's, 256;\n"
      "                        at most 8192, and half the cache, is used)\n"
      "  -h, --help            this text\n"
      "\n"
      "Standard output: one line per file saved whole (number, handler, MIME type,\n"
      "size), then \"recovered N files, B bytes in T s\". A file with unreadable\n"
      "blocks is kept with zeros there and told \"incomplete, M bytes missing\", on its\n"
      "line and in the count line; one of which no byte could be read is not kept.\n"
      "A file that ends where no end was found (its handler's MaxSize, where the next\n"
      "file began or the scan ended, where its handler met unreadable bytes) may be cut\n"
      "short: its line ends in \"cut, no end found\".\n"
      "A found file that the scan sets aside is not saved and not counted. Its line on\n"
      "standard error tells where it lies and why: \"[ZVCORE] <handler> file from byte\n"
      "S to byte E (N bytes): <why> - set aside, not saved\"; after the scan one line\n"
      "counts them by reason: past twice the medium with another file inside it that\n"
      "runs on past its end, over more than four files of their kind, holding other\n"
      "files past three times the medium, past four times the medium, found by a\n"
      "search cut for reading the same bytes over and over.\n"
      "Standard error: what was not completed, and the engine's log lines of level 3\n"
      "and above (among them those of the files set aside); with ZV_DEBUG_OUTPUT set,\n"
      "every log line instead.\n"
      "\n"
      "SIGINT (Ctrl+C) or SIGTERM cancels the scan once the file being saved is whole;\n"
      "a second one stops at once and removes that file. A failing drive is asked\n"
      "nothing more after either: the file being saved is finished from what it\n"
      "delivered. Files found but not saved for the stop are named.\n"
      "\n"
      "Exit status: 0 the scan completed and every file was saved whole; 1 it did not,\n"
      "or IMAGE cannot be used (missing, a directory, unreadable, not mountable); 2 bad\n"
      "usage, an unknown handler, an OUTDIR that cannot be used (no folder, or no file\n"
      "can be created in it), no engine or no content handler loaded; 130 (SIGINT) or\n"
      "143 (SIGTERM) cancelled.\n",
      stdout);
}

// What a failed call on a path means, in words.
std::string PathError(int error) {
  switch (error) {
    case ENOENT:
      return "does not exist";
    case EACCES:
    case EPERM:
      return "permission denied";
    case ENOTDIR:
      return "a part of its path is not a directory";
    case ELOOP:
      return "its path holds a loop of symbolic links";
    default:
      return std::strerror(error);
  }
}

// Why IMAGE cannot be scanned, in words; empty when it is a regular file or a
// block device. (The engine would refuse the others with a Windows error
// number.)
std::string ImageKindProblem(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return PathError(errno);
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode))
    return "is neither a file nor a block device";
  return {};
}

// Why IMAGE cannot be read, in words; empty when this user may open it.
std::string ImageReadProblem(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return PathError(errno);
  close(fd);
  return {};
}

// Saves what the engine delivers and reports each file on standard output.
class SavingEventHandler : public CEventHandler {
 public:
  SavingEventHandler(CZorvanta* engine, std::string folder)
      : engine_(engine), folder_(std::move(folder)) {}

  void Log(const char* category, int level, const char* text) override {
    // The debug output, when on, has shown every line already.
    if (level < kShownLevel || debugOutput_) return;
    if (holding_) {
      held_.push_back({text, category});
    } else {
      std::fprintf(stderr, "[%s] %s\n", category, zvscan::ReadableLogText(text).c_str());
    }
  }

  // Lines logged from now on are held until ShowHeldLines: while the plugins
  // load, so that a refusal that the reason for having no content handler
  // names anyway is told once, not twice.
  void HoldLines() { holding_ = true; }
  // Shows the held lines, in order, but for those whose text is in toldElsewhere.
  void ShowHeldLines(const std::set<std::string>& toldElsewhere) {
    holding_ = false;
    for (const auto& [text, category] : held_) {
      if (toldElsewhere.count(text) == 0) Log(category.c_str(), kShownLevel, text.c_str());
    }
    held_.clear();
  }
  void DataSourceAdded(CDataSource*) override {}
  void DataSourceRemoved(CDataSource*) override {}
  void DataSourceChanged(CDataSource*) override {}
  void ContentHandlerAdded(CContentHandler*) override {}
  void ContentHandlerRemoved(CContentHandler*) override {}
  void ContentHandlerChanged(CContentHandler*) override {}
  void DSSeek(CDataSource* source, std::int64_t, bool* cancel) override {
    *cancel = CancelAnswer(source);
  }
  void StreamSeek(CDataSource* source, std::int64_t, bool* cancel) override {
    if (CancelAnswer(source)) *cancel = true;
  }
  void ScanProgress(std::int64_t block, std::int64_t blockCount, bool* cancel) override {
    lastBlock = block;
    this->blockCount = blockCount;
    *cancel = CancelAnswer(nullptr);
  }
  void ScanFinished(bool completed, bool cancelledScan, int) override {
    finished = true;
    everyBlockRead = completed;
    cancelled = cancelledScan;
  }

  void FileRecovered(CContentHandler* handler, CDataStream* file) override {
    const bool cut = engine_->FileRecoveredCut();
    char mime[1024] = "";
    char extension[1024] = "";
    if (!handler->GetMimeType(file, mime)) std::strcpy(mime, "application/octet-stream");
    if (!handler->GetExtension(mime, extension) || extension[0] == '\0') {
      std::strcpy(extension, "bin");
    }
    const long long whole = static_cast<long long>(file->GetSize());
    // A file delivered after the first stop signal, before the scan heard
    // it, is saved as the file being saved is (a failing drive asked
    // nothing more for it); after a second one it is told, not saved.
    if (zvscan::StopCount() >= 2) {
      std::fprintf(stderr, "zvscan: %s was not saved: the scan was stopped\n",
                   FoundFile(handler, mime, whole).c_str());
      ++failures;
      return;
    }
    zvscan::CPendingFile out(folder_, extension, &next_);
    if (!out.Create()) {
      std::fprintf(stderr, "zvscan: cannot create a file in %s for %s: %s\n", folder_.c_str(),
                   FoundFile(handler, mime, whole).c_str(), std::strerror(errno));
      ++failures;
      return;
    }
    std::int64_t size = 0;
    zv::SaveReport report;
    copyCancel_.BeginCopy();
    bool ok = zv::SaveStream(file, out.Descriptor(), &size, &buffer_, ::write,
                             copyCancel_.CancelledFlag(), &report);
    copyCancel_.EndCopy();
    int error = errno;
    // Zeros the drive had delivered are no unreadable bytes: they are told
    // with why the scan lost them.
    const char* notKeptWhy = "";
    const std::int64_t notKept = engine_->FileRecoveredNotKept(&notKeptWhy);
    if (ok && !out.Publish()) {
      ok = false;
      error = errno;
    }
    const int number = out.Number();
    if (!ok) {
      // Not whole, so not kept: its number goes to the next file, and it is
      // told by what stays true of it, never by a number.
      out.Discard();
      const std::string found = FoundFile(handler, mime, whole);
      if (error == ECANCELED) {
        std::fprintf(stderr, "zvscan: %s was cut by the stop and removed\n", found.c_str());
        return;
      }
      if (report.nothingRead && notKept > 0) {
        std::fprintf(stderr, "zvscan: %s could not be saved: its bytes read as zeros because %s\n",
                     found.c_str(), notKeptWhy);
      } else if (report.nothingRead) {
        // Zeros in place of every byte hold nothing of the medium's.
        std::fprintf(stderr,
                     "zvscan: %s could not be saved: none of its bytes could be read\n",
                     found.c_str());
      } else {
        std::fprintf(stderr, "zvscan: %s could not be saved and was removed: %s\n",
                     found.c_str(), std::strerror(error));
      }
      ++failures;
      return;
    }
    lastSaved_ = std::to_string(number) + "." + extension;
    ++files;
    bytes += size;
    // A file the medium could not give whole is kept (what it could give may
    // be all there is), but is never told as recovered whole.
    std::string incomplete;
    if (report.unreadable > 0) {
      if (notKept > 0) {
        std::fprintf(stderr, "zvscan: file %d holds %lld bytes as zeros, %lld of them because %s\n",
                     number, static_cast<long long>(report.unreadable),
                     static_cast<long long>(notKept), notKeptWhy);
      } else {
        std::fprintf(stderr, "zvscan: file %d holds %lld unreadable bytes as zeros\n", number,
                     static_cast<long long>(report.unreadable));
      }
      ++withUnreadable;
      missing += report.unreadable;
      incomplete = " incomplete, " + std::to_string(report.unreadable) + " bytes missing (zeros)";
    }
    std::printf("%d %s %s %lld%s%s\n", number, handler->GetName(), mime,
                static_cast<long long>(size), incomplete.c_str(), cut ? " cut, no end found" : "");
    std::fflush(stdout);
  }

  int files = 0;
  std::int64_t bytes = 0;
  int failures = 0;        // files found but not saved
  int withUnreadable = 0;  // files saved with unreadable stretches as zeros
  std::int64_t missing = 0;  // the unreadable bytes of those files
  bool finished = false;   // ScanFinished came
  bool everyBlockRead = false;
  bool cancelled = false;                       // the scan ended by a cancel
  std::int64_t lastBlock = -1, blockCount = 0;  // the last progress point

 private:
  // The cancel flag for the engine: a stop signal's cancel, held back while
  // a file is copied until a second signal (CCopyCancel). From the first
  // signal on, a failing drive that is reading (source, when known) is
  // asked nothing more while it fails (CHeldReads::SetHeldAfterFailure).
  bool CancelAnswer(CDataSource* source) {
    const int stops = zvscan::StopCount();
    if (stops == 0) return false;
    if (auto* held = dynamic_cast<CHeldReads*>(source)) held->SetHeldAfterFailure(true);
    if (copyCancel_.Copying() && stops == 1 && !toldWaiting_) {
      toldWaiting_ = true;
      std::fprintf(stderr,
                   "zvscan: %s: cancelling once the file being saved is whole; "
                   "again to stop at once\n",
                   zvscan::StopSignalName(zvscan::StopSignal()));
    }
    return copyCancel_.Answer(true, stops >= 2);
  }

  // A found file that has no number: its handler, type and size, and the
  // saved file it came after, which no later file changes.
  std::string FoundFile(CContentHandler* handler, const char* mime, long long size) const {
    const std::string after =
        lastSaved_.empty() ? "before the first file saved" : "after " + lastSaved_;
    return std::string("a ") + handler->GetName() + " file (" + mime + ", " +
           std::to_string(size) + " bytes) found " + after;
  }

  CZorvanta* engine_;
  std::string folder_;
  int next_ = 1;
  std::string lastSaved_;  // the name of the last file saved, none yet: empty
  std::vector<char> buffer_;  // the copy buffer, made once
  const bool debugOutput_ = plat::DebugOutputOnStandardError();
  bool holding_ = false;
  std::vector<std::pair<std::string, std::string>> held_;  // text, category
  CCopyCancel copyCancel_;
  bool toldWaiting_ = false;
};

// The byte count of text in units of unit bytes: a decimal count from 1 whose
// bytes fit 32 bits, or nothing.
std::optional<std::uint32_t> SizeOption(const std::string& text, std::uint64_t unit) {
  if (text.empty() || text.size() > 10 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::uint64_t count = std::stoull(text);
  if (count == 0 || count > UINT32_MAX / unit) return std::nullopt;
  return static_cast<std::uint32_t>(count * unit);
}

std::set<std::string> SplitNames(const std::string& list) {
  std::set<std::string> names;
  std::stringstream in(list);
  for (std::string name; std::getline(in, name, ',');) {
    if (!name.empty()) names.insert(name);
  }
  return names;
}

// The name of the library that holds a plugin object: its file name without
// ".so" (CH_PNGIMG), found from the object's table of virtual operations,
// which lies in that library. Empty when it cannot be told.
std::string LibraryOf(const void* object) {
  const void* table = *static_cast<const void* const*>(object);
  Dl_info info;
  if (dladdr(table, &info) == 0 || info.dli_fname == nullptr) return {};
  std::string name = info.dli_fname;
  name = name.substr(name.rfind('/') + 1);
  if (name.size() > 3 && strcasecmp(name.c_str() + name.size() - 3, ".so") == 0) {
    name.resize(name.size() - 3);
  }
  return name;
}

// Enables the handlers that wanted names, each by plugin id or library name
// (all of them when wanted is empty). False, after listing the valid names
// on standard error, when a name names no handler.
bool EnableHandlers(CZorvanta* engine, const std::set<std::string>& wanted) {
  struct Named {
    CContentHandler* handler;
    std::string id;
    std::string library;
  };
  std::vector<Named> handlers;
  for (int i = 0; i < engine->GetContentHandlerCount(); ++i) {
    CContentHandler* handler = engine->GetContentHandler(i);
    handlers.push_back({handler, handler->GetName(), LibraryOf(handler)});
  }
  const auto names = [](const Named& h, const std::string& name) {
    return name == h.id || (!h.library.empty() && name == h.library);
  };
  bool known = true;
  for (const std::string& name : wanted) {
    if (std::none_of(handlers.begin(), handlers.end(),
                     [&](const Named& h) { return names(h, name); })) {
      std::fprintf(stderr, "zvscan: no content handler named %s\n", name.c_str());
      known = false;
    }
  }
  if (!known) {
    std::fprintf(stderr, "zvscan: the content handlers, by library and plugin id:\n");
    for (const Named& h : handlers) {
      std::fprintf(stderr, "  %-14s %s\n", h.library.c_str(), h.id.c_str());
    }
    return false;
  }
  for (const Named& h : handlers) {
    h.handler->SetEnabled(wanted.empty() ||
                          std::any_of(wanted.begin(), wanted.end(),
                                      [&](const std::string& name) { return names(h, name); }));
  }
  return true;
}

// True, after saying so on standard error, when image is a block device and
// folder lies on its disk: every file saved there could overwrite the very
// data the scan is to recover.
bool OutputOnScannedDisk(const char* image, const std::string& folder) {
  if (!plat::FolderOnSourceDisk(plat::VolumeSystem::Host(), folder, image)) return false;
  std::fprintf(stderr,
               "zvscan: %s lies on the disk being scanned (%s); choose a folder on another disk\n",
               folder.c_str(), image);
  return true;
}

// Why no file can be created in the folder (0: one can). An unnamed file is
// made and dropped, so that the folder's permissions, its owner and a
// read-only mount are judged as the saving will meet them (a full disk
// makes the file and refuses its bytes: plat::NoRoomIn);
// where the file system makes no unnamed files, the folder's permissions
// and mount are asked.
int CannotCreateIn(const std::string& folder) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    close(fd);
    return 0;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  return access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// The nearest folder above folder that exists ("." for a relative name
// without one).
std::string ExistingFolderAbove(const std::string& folder) {
  std::filesystem::path above = std::filesystem::path(folder).lexically_normal();
  if (!above.has_filename()) above = above.parent_path();  // a final "/"
  std::error_code ignored;
  for (;;) {
    above = above.parent_path();
    if (above.empty()) return ".";
    if (std::filesystem::exists(above, ignored) || above == above.root_path()) return above.string();
  }
}

// False, after saying why on standard error, when folder is no folder that
// files can be saved in: it is a regular file, say, or it lies under one,
// or no file can be created in it (another user's folder, a read-only
// mount), or its file system has no room left for one (plat::NoRoomIn).
// Until it is made (made false), that it does not exist yet is no reason,
// but the room of the folder it is to be made in is.
bool UsableOutputFolder(const std::string& folder, bool made) {
  struct stat info {};
  int error = 0;
  if (stat(folder.c_str(), &info) != 0) {
    error = errno;
    // Made later in the folder that holds it: on that file system.
    if (!made && error == ENOENT) error = plat::NoRoomIn(ExistingFolderAbove(folder));
  } else if (!S_ISDIR(info.st_mode)) {
    error = ENOTDIR;
  } else {
    error = CannotCreateIn(folder);
    if (error == 0) error = plat::NoRoomIn(folder);
  }
  if (error == 0) return true;
  std::fprintf(stderr, "zvscan: %s: %s\n", folder.c_str(), std::strerror(error));
  return false;
}

// How the scan ended, as the engine tells it.
struct ScanOutcome {
  bool scanned = false;  // Scan's answer: not cancelled, the source still there
  // The engine gave the source up for answering no read for too long, after
  // delivering lastSector (-1: none).
  bool gaveUp = false;
  std::int64_t lastSector = -1;
  std::int64_t unreadableBlocks = 0;  // scanned as zeros
};

// Says on standard error what of the scan of image was not done; true when
// all was.
bool ReportCompletion(const SavingEventHandler& events, const char* image,
                      const ScanOutcome& outcome) {
  bool complete = true;
  if (events.cancelled) {
    std::fprintf(stderr, "zvscan: the scan was cancelled by %s at block %lld of %lld\n",
                 zvscan::StopSignalName(zvscan::StopSignal()),
                 static_cast<long long>(events.lastBlock),
                 static_cast<long long>(events.blockCount));
    complete = false;
  } else if (!events.finished) {
    std::fprintf(stderr, "zvscan: the scan did not start: the image could not be claimed\n");
    complete = false;
  } else if (outcome.gaveUp) {
    const std::string delivered = outcome.lastSector < 0 ? std::string("it delivered no sector")
                                                         : "the last sector it delivered is " +
                                                               std::to_string(outcome.lastSector);
    std::fprintf(stderr,
                 "zvscan: the scan did not complete: %s answered no read for a long stretch; %s\n",
                 image, delivered.c_str());
    complete = false;
  } else if (!outcome.scanned) {
    std::fprintf(stderr, "zvscan: the scan did not complete: the source went away\n");
    complete = false;
  } else if (!events.everyBlockRead) {
    std::fprintf(stderr,
                 "zvscan: the scan did not complete: %lld blocks could not be read and were "
                 "scanned as zeros\n",
                 static_cast<long long>(outcome.unreadableBlocks));
    complete = false;
  }
  if (events.failures > 0) {
    std::fprintf(stderr, "zvscan: %d found files could not be saved\n", events.failures);
    complete = false;
  }
  if (events.withUnreadable > 0) {
    std::fprintf(stderr, "zvscan: %d saved files hold unreadable stretches as zeros\n",
                 events.withUnreadable);
  }
  return complete;
}

}  // namespace

int main(int argc, char** argv) {
  zvscan::InstallStopSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (std::any_of(args.begin(), args.end(),
                  [](const std::string& a) { return a == "--help" || a == "-h"; })) {
    Help();
    return 0;
  }
  std::set<std::string> wanted;
  std::optional<std::uint32_t> cacheBytes, readAheadBytes;
  while (!args.empty() && !args[0].empty() && args[0][0] == '-') {
    const std::string& option = args[0];
    const bool known =
        option == "--handlers" || option == "--cache-mib" || option == "--read-ahead-kib";
    if (!known || args.size() < 2) {
      std::fprintf(stderr, known ? "zvscan: %s needs a value\n" : "zvscan: unknown option %s\n",
                   option.c_str());
      Usage();
      return kExitUsage;
    }
    const std::string& value = args[1];
    if (option == "--handlers") {
      wanted = SplitNames(value);
    } else {
      const bool cache = option == "--cache-mib";
      std::optional<std::uint32_t>& bytes = cache ? cacheBytes : readAheadBytes;
      const std::uint64_t unit = cache ? 1 << 20 : 1 << 10;
      if (!(bytes = SizeOption(value, unit))) {
        std::fprintf(stderr, "zvscan: %s %s: not a whole number from 1 to %llu\n",
                     option.c_str(), value.c_str(),
                     static_cast<unsigned long long>(UINT32_MAX / unit));
        Usage();
        return kExitUsage;
      }
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 2 || args[0].empty()) {
    Usage();
    return kExitUsage;
  }
  // An IMAGE that cannot be used is said in words; one on the disk of OUTDIR
  // is refused first, even where it could not be read.
  const auto unusable = [&](const std::string& problem) {
    std::fprintf(stderr, "zvscan: %s: %s\n", args[0].c_str(), problem.c_str());
    return kExitFailed;
  };
  char imagePath[PATH_MAX];
  if (const std::string problem = ImageKindProblem(args[0]); !problem.empty())
    return unusable(problem);
  if (realpath(args[0].c_str(), imagePath) == nullptr) return unusable(PathError(errno));
  const std::string outFolder = args[1];
  if (OutputOnScannedDisk(imagePath, outFolder) || !UsableOutputFolder(outFolder, false)) {
    return kExitUsage;
  }
  if (const std::string problem = ImageReadProblem(imagePath); !problem.empty())
    return unusable(problem);

  const std::string folder = zv::ProgramFolder();
  void* core = dlopen((folder + "/ZVCORE.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  auto singleton =
      core ? reinterpret_cast<CZorvanta* (*)()>(dlsym(core, "_GetZVSingleton")) : nullptr;
  CZorvanta* engine = singleton ? singleton() : nullptr;
  if (engine == nullptr) {
    std::fprintf(stderr, "zvscan: cannot load the engine from %s: %s\n", folder.c_str(),
                 core ? "no engine" : dlerror());
    return kExitUsage;
  }

  SavingEventHandler events(engine, outFolder);
  engine->SetEventHandler(&events);
  if (cacheBytes) engine->SetScanCacheSize(*cacheBytes);
  if (readAheadBytes) engine->SetScanReadAhead(*readAheadBytes);
  events.HoldLines();
  const zv::PluginLoadReport plugins = zv::LoadPlugins(engine, folder, "zvscan");
  // The engine outlives main; the handlers unregister while the process
  // ends, and must not reach this handler then.
  const auto finish = [engine](int status) {
    engine->SetEventHandler(nullptr);
    return status;
  };
  // Without a content handler nothing can be found: a scan would only read
  // the medium to report nothing, as if there were nothing to recover.
  const bool noHandler = engine->GetContentHandlerCount() == 0;
  std::set<std::string> toldInTheReason;
  if (noHandler) {
    for (const std::string& refusal : plugins.Of(zv::PluginKind::kContentHandler).refused) {
      toldInTheReason.insert("Not loading plugins from " + refusal);
    }
  }
  events.ShowHeldLines(toldInTheReason);
  if (noHandler) {
    std::fprintf(stderr,
                 "zvscan: no content handler could be loaded, so nothing can be scanned: %s\n",
                 zv::WhyNoneLoaded(plugins, zv::PluginKind::kContentHandler, folder).c_str());
    return finish(kExitUsage);
  }
  if (!EnableHandlers(engine, wanted)) return finish(kExitUsage);

  CDataSource* source = engine->MountFile(imagePath);
  if (source == nullptr) {
    std::fprintf(stderr, "zvscan: cannot mount %s\n", imagePath);
    return finish(kExitFailed);
  }
  if (mkdir(outFolder.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "zvscan: %s: %s\n", outFolder.c_str(), std::strerror(errno));
    engine->UnmountFile(source);
    return finish(kExitUsage);
  }
  if (!UsableOutputFolder(outFolder, true)) {
    engine->UnmountFile(source);
    return finish(kExitUsage);
  }
  auto begun = std::chrono::steady_clock::now();
  ScanOutcome outcome;
  outcome.scanned = engine->Scan(source);
  outcome.gaveUp = engine->ScanGaveUpDrive(&outcome.lastSector);
  outcome.unreadableBlocks = engine->ScanUnreadableBlocks();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
  engine->UnmountFile(source);
  std::string incomplete;
  if (events.withUnreadable > 0) {
    incomplete = "; " + std::to_string(events.withUnreadable) + " of them incomplete, " +
                 std::to_string(events.missing) + " bytes missing (zeros)";
  }
  std::printf("recovered %d files, %lld bytes in %.2f s%s\n", events.files,
              static_cast<long long>(events.bytes), took.count(), incomplete.c_str());
  std::fflush(stdout);
  const bool complete = ReportCompletion(events, imagePath, outcome);
  if (zvscan::StopSignal() != 0) return finish(128 + zvscan::StopSignal());
  return finish(complete ? 0 : kExitFailed);
}
