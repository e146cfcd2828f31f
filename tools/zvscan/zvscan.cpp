// zvscan: a headless scan of a disk image, for end-to-end tests and
// benchmarks. It drives the engine only through its interfaces, as the
// program does: ZVCORE.so and the plugins are loaded from zvscan's own folder,
// the image is mounted with MountFile and scanned with Scan, and every file
// the engine delivers is saved as OUTDIR/<n>.<extension>.
//
//   zvscan [--handlers NAME,...] [--cache-mib N] [--read-ahead-kib N] IMAGE OUTDIR
//
// --cache-mib and --read-ahead-kib give the scan the cache and read-ahead
// that the program's settings would (by default the engine's own: 2 MiB and
// 256 KiB); both must be at least 1 and fit 32 bits as bytes.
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
// so an IMAGE file inside OUTDIR is never written either.
//
// Exit status: 0 when the scan completed and every file was saved, 1 when it
// did not, 2 for bad usage, an OUTDIR on the scanned disk, or when the engine
// cannot be loaded.

#include <dlfcn.h>
#include <fcntl.h>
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
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/volume_drives.h"
#include "plugin/plugin_discovery.h"
#include "plugin/content_handler.h"
#include "plugin/data_source.h"
#include "plugin/data_stream.h"
#include "plugin/event_handler.h"
#include "plugin/zorvanta.h"
#include "plugin/save_stream.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Engine log levels from which lines are shown on standard error.
constexpr int kProblemLevel = 4;

void Usage() {
  std::fprintf(stderr,
               "usage: zvscan [--handlers NAME,...] [--cache-mib N] [--read-ahead-kib N] IMAGE "
               "OUTDIR\n");
}

// Saves what the engine delivers and reports each file on standard output.
class SavingEventHandler : public CEventHandler {
 public:
  explicit SavingEventHandler(std::string folder) : folder_(std::move(folder)) {}

  void Log(const char* category, int level, const char* text) override {
    if (level >= kProblemLevel) std::fprintf(stderr, "[%s] %s\n", category, text);
  }
  void DataSourceAdded(CDataSource*) override {}
  void DataSourceRemoved(CDataSource*) override {}
  void DataSourceChanged(CDataSource*) override {}
  void ContentHandlerAdded(CContentHandler*) override {}
  void ContentHandlerRemoved(CContentHandler*) override {}
  void ContentHandlerChanged(CContentHandler*) override {}
  void DSSeek(CDataSource*, std::int64_t, bool* cancel) override { *cancel = false; }
  void StreamSeek(CDataSource*, std::int64_t, bool*) override {}
  void ScanProgress(std::int64_t, std::int64_t, bool* cancel) override { *cancel = false; }
  void ScanFinished(bool, bool, int) override {}

  void FileRecovered(CContentHandler* handler, CDataStream* file) override {
    char mime[1024] = "";
    char extension[1024] = "";
    if (!handler->GetMimeType(file, mime)) std::strcpy(mime, "application/octet-stream");
    if (!handler->GetExtension(mime, extension) || extension[0] == '\0') {
      std::strcpy(extension, "bin");
    }
    int number = 0;
    int fd = CreateNext(extension, &number);
    if (fd < 0) {
      std::fprintf(stderr, "zvscan: cannot create a file in %s: %s\n", folder_.c_str(),
                   std::strerror(errno));
      ++failures;
      return;
    }
    std::int64_t size = 0;
    bool ok = zv::SaveStream(file, fd, &size, &buffer_);
    if (close(fd) != 0) ok = false;
    if (!ok) {
      std::fprintf(stderr, "zvscan: writing file %d failed: %s\n", number, std::strerror(errno));
      ++failures;
    }
    ++files;
    bytes += size;
    std::printf("%d %s %s %lld\n", number, handler->GetName(), mime, static_cast<long long>(size));
    std::fflush(stdout);
  }

  int files = 0;
  std::int64_t bytes = 0;
  int failures = 0;

 private:
  // Opens the first free OUTDIR/<n>.<extension>, n from 1; never replaces a
  // file that exists (O_EXCL also refuses a link, even a dangling one).
  int CreateNext(const char* extension, int* number) {
    for (;;) {
      *number = next_++;
      const std::string path = folder_ + "/" + std::to_string(*number) + "." + extension;
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0 || errno != EEXIST) return fd;
    }
  }

  std::string folder_;
  int next_ = 1;
  std::vector<char> buffer_;  // the copy buffer, made once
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::set<std::string> wanted;
  std::optional<std::uint32_t> cacheBytes, readAheadBytes;
  while (args.size() >= 2 && args[0].rfind("--", 0) == 0) {
    const std::string& option = args[0];
    const std::string& value = args[1];
    bool understood = true;
    if (option == "--handlers") {
      wanted = SplitNames(value);
    } else if (option == "--cache-mib") {
      understood = (cacheBytes = SizeOption(value, 1 << 20)).has_value();
    } else if (option == "--read-ahead-kib") {
      understood = (readAheadBytes = SizeOption(value, 1 << 10)).has_value();
    } else {
      understood = false;
    }
    if (!understood) {
      Usage();
      return kExitUsage;
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 2 || args[0].empty() || args[0][0] == '-') {
    Usage();
    return kExitUsage;
  }
  char imagePath[PATH_MAX];
  if (realpath(args[0].c_str(), imagePath) == nullptr) {
    std::fprintf(stderr, "zvscan: %s: %s\n", args[0].c_str(), std::strerror(errno));
    return kExitUsage;
  }
  const std::string outFolder = args[1];
  if (OutputOnScannedDisk(imagePath, outFolder)) return kExitUsage;
  if (mkdir(outFolder.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "zvscan: %s: %s\n", outFolder.c_str(), std::strerror(errno));
    return kExitUsage;
  }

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

  SavingEventHandler events(outFolder);
  engine->SetEventHandler(&events);
  if (cacheBytes) engine->SetScanCacheSize(*cacheBytes);
  if (readAheadBytes) engine->SetScanReadAhead(*readAheadBytes);
  zv::LoadPlugins(engine, folder, "zvscan");

  std::set<std::string> known;
  for (int i = 0; i < engine->GetContentHandlerCount(); ++i) {
    CContentHandler* handler = engine->GetContentHandler(i);
    known.insert(handler->GetName());
    handler->SetEnabled(wanted.empty() || wanted.count(handler->GetName()) != 0);
  }
  for (const std::string& name : wanted) {
    if (known.count(name) == 0) {
      std::fprintf(stderr, "zvscan: no content handler named %s\n", name.c_str());
      engine->SetEventHandler(nullptr);
      return kExitUsage;
    }
  }

  int status = kExitFailed;
  CDataSource* source = engine->MountFile(imagePath);
  if (source == nullptr) {
    std::fprintf(stderr, "zvscan: cannot mount %s\n", imagePath);
  } else {
    auto begun = std::chrono::steady_clock::now();
    bool completed = engine->Scan(source);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
    engine->UnmountFile(source);
    std::printf("recovered %d files, %lld bytes in %.2f s\n", events.files,
                static_cast<long long>(events.bytes), took.count());
    if (!completed) std::fprintf(stderr, "zvscan: the scan did not complete\n");
    if (completed && events.failures == 0) status = 0;
  }
  // The engine outlives main; the handlers unregister while the process
  // ends, and must not reach this handler then.
  engine->SetEventHandler(nullptr);
  return status;
}
