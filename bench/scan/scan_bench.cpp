// Throughput of the scan loop on a page-cached disk image, against reading the
// same file with `cat > /dev/null` in the same run.
//
//   scan_bench [image [MiB]]
//
// Without an image it writes a temporary one of 1024 MiB (or the size given
// with "-"), reads it once so that it sits in the page cache, and removes it
// afterwards. The scan runs with one content handler that never finds
// anything: it reads the first bytes of every block, as a signature test
// does, and a second pass reads every whole block. The event handler does
// nothing, so the figures are the engine's own.
//
// The base passes run at each read-ahead the engine may use (16 KiB, 256 KiB,
// 1 MiB), to choose its default from.
//
// Then every content-handler library of the program folder is loaded as
// zvscan loads it, and each handler alone scans the same image at the
// engine's default read-ahead, once with the start dispatch switched off
// (every handler asked at every block, as the scan did before handlers
// declared their start signatures) and once with it: its line gives the scan's cost per block, what
// that costs above the never-finding handler's 16-byte pass timed beside it (the handler's own
// FindStart), and the number of files it reported on random data, all of
// them false positives. Last, all handlers together, without and with the
// dispatch.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "plugin/content_handler_base.h"
#include "plugin/data_source.h"
#include "plugin/data_stream.h"
#include "plugin/event_handler.h"
#include "plugin/plugin_discovery.h"
#include "tests/support/quiet_events.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Callbacks that only answer "go on".
class QuietEvents : public zvtest::QuietEvents {
 public:
  void ScanFinished(bool completed, bool, int) override { completed_ = completed; }
  void FileRecovered(CContentHandler*, CDataStream*) override { ++files_; }
  bool completed_ = false;
  int files_ = 0;
};

// A handler that looks at every block and never recognises it.
class NeverFinds : public CContentHandlerBase {
 public:
  NeverFinds(CZorvanta* engine, std::int64_t bytesPerBlock)
      : CContentHandlerBase(engine), bytesPerBlock_(bytesPerBlock), buffer_(65536) {
    Name = "CH_BENCH_NEVER";
    SetTypes("application/x-never", "NEVER");
    AddIntProp("MinSize", 0, 0, 4096, 1);
    AddIntProp("MaxSize", 131072, 0, 1 << 30, 1);
    Owner->RegisterContentHandler(this);
  }
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool*, std::int64_t*,
                 std::int64_t*) override {
    std::int64_t want = bytesPerBlock_ > 0 ? bytesPerBlock_ : blockSize;
    if (want > static_cast<std::int64_t>(buffer_.size())) want = static_cast<std::int64_t>(buffer_.size());
    const std::int64_t got = stream->Read(want, buffer_.data());
    checksum_ += got > 0 ? buffer_[0] : 0;
    return false;
  }
  bool FindEnd(CDataStream*, std::int64_t, std::int64_t*) override { return false; }
  bool FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) override { return false; }
  std::uint64_t checksum_ = 0;

 private:
  std::int64_t bytesPerBlock_;
  std::vector<std::uint8_t> buffer_;
};

bool WriteImage(const std::string& path, std::int64_t bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<std::uint64_t> chunk(1 << 17);  // 1 MiB
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  bool ok = true;
  for (std::int64_t done = 0; ok && done < bytes;) {
    for (std::uint64_t& word : chunk) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const std::int64_t want = std::min<std::int64_t>(bytes - done, chunk.size() * 8);
    ok = ::write(fd, chunk.data(), static_cast<std::size_t>(want)) == want;
    done += want;
  }
  return ::close(fd) == 0 && ok;
}

// Runs `cat path` with its output into /dev/null; seconds, or -1.
double TimeCat(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "cat";
  std::string argument = path;
  char* argv[] = {program.data(), argument.data(), nullptr};
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Seconds(start);
}

double TimeScan(ZV::CZorvanta& engine, CDataSource* source, QuietEvents& events) {
  const Clock::time_point start = Clock::now();
  const bool result = engine.Scan(source);
  const double seconds = Seconds(start);
  if (!result || !events.completed_) std::fprintf(stderr, "scan did not complete\n");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 && std::strcmp(argv[1], "-") != 0 ? argv[1] : "";
  const std::int64_t mib = argc > 2 ? std::atoll(argv[2]) : 1024;
  std::filesystem::path folder;
  if (path.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zv-scan-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    folder = pattern;
    path = (folder / "image.img").string();
    std::printf("writing %lld MiB to %s\n", static_cast<long long>(mib), path.c_str());
    if (!WriteImage(path, mib << 20)) return 1;
  }
  const double bytes = static_cast<double>(std::filesystem::file_size(path));
  const double mb = bytes / 1e6;

  TimeCat(path);  // into the page cache
  double cat = 1e300;
  for (int run = 0; run < 3; ++run) cat = std::min(cat, TimeCat(path));
  if (cat <= 0) return 1;
  std::printf("cat > /dev/null        %9.1f MB/s  (%.3f s)\n", mb / cat, cat);

  // Never destroyed, as in the program: loaded handlers unregister from it
  // when their libraries are unloaded at exit.
  ZV::CZorvanta& engine = *new ZV::CZorvanta();
  QuietEvents& events = *new QuietEvents();
  engine.SetEventHandler(&events);
  // The handlers are timed at the read-ahead the engine starts with.
  const std::int64_t defaultReadAhead = engine.ScanReadAhead();
  CDataSource* source = engine.MountFile(path.c_str());
  if (!source) return 1;
  zv::LoadPluginsOfKind(&engine, zv::PluginKind::kContentHandler, ZV_PLUGIN_DIR, "scan_bench");
  std::vector<CContentHandler*> handlers;
  for (int i = 0; i < engine.GetContentHandlerCount(); ++i)
    handlers.push_back(engine.GetContentHandler(i));
  for (CContentHandler* h : handlers) h->SetEnabled(false);
  const double blocks = bytes / static_cast<double>(source->GetBlockSize());

  struct Pass {
    const char* what;
    std::int64_t bytesPerBlock;
    std::uint32_t readAhead;
  };
  const Pass passes[] = {{"16-byte test, 16 KiB runs", 16, 16384},
                         {"whole block, 16 KiB runs", 0, 16384},
                         {"16-byte test, 256 KiB runs", 16, 256 << 10},
                         {"whole block, 256 KiB runs", 0, 256 << 10},
                         {"16-byte test, 1 MiB runs", 16, 1 << 20},
                         {"whole block, 1 MiB runs", 0, 1 << 20}};
  int exitCode = 0;
  for (const Pass& pass : passes) {
    NeverFinds handler(&engine, pass.bytesPerBlock);
    engine.SetScanCacheSize(2097152);
    engine.SetScanReadAhead(pass.readAhead);
    double best = 1e300;
    for (int run = 0; run < 2; ++run) best = std::min(best, TimeScan(engine, source, events));
    std::printf("scan, %-26s %9.1f MB/s  (%.3f s)  ratio to cat %.2f\n", pass.what, mb / best, best,
                cat / best);
    if (events.files_ != 0) exitCode = 1;
  }

  // Each handler alone, at the engine's default read-ahead. The
  // never-finding 16-byte pass is timed again beside every handler, turn
  // about, and each figure is the best of its runs: on a shared machine the
  // load moves between minutes, and a baseline timed once at the start would
  // leave the difference to chance.
  engine.SetScanCacheSize(2097152);
  engine.SetScanReadAhead(static_cast<std::uint32_t>(defaultReadAhead));
  NeverFinds reference(&engine, passes[0].bytesPerBlock);
  reference.SetEnabled(false);
  // One handler set timed with the dispatch off and on, with the reference
  // pass beside each: the best of three of each, in ns per block, and the
  // files of the last run with the dispatch (the same without, or the bench
  // fails).
  struct Timing {
    double near = 1e300;
    double every = 1e300;
    double dispatched = 1e300;
    int files = 0;
  };
  const auto timeSet = [&](const std::vector<CContentHandler*>& set) {
    Timing t;
    for (int run = 0; run < 3; ++run) {
      reference.SetEnabled(true);
      t.near = std::min(t.near, TimeScan(engine, source, events));
      reference.SetEnabled(false);
      for (CContentHandler* h : set) h->SetEnabled(true);
      int files[2] = {0, 0};
      for (int dispatch = 0; dispatch < 2; ++dispatch) {
        engine.SetStartDispatch(dispatch == 1);
        events.files_ = 0;
        const double seconds = TimeScan(engine, source, events);
        (dispatch == 1 ? t.dispatched : t.every) =
            std::min(dispatch == 1 ? t.dispatched : t.every, seconds);
        files[dispatch] = events.files_;
      }
      for (CContentHandler* h : set) h->SetEnabled(false);
      if (files[0] != files[1]) exitCode = 1;
      t.files = files[1];
    }
    return t;
  };
  const auto printTiming = [&](const char* name, const Timing& t) {
    std::printf("%-28s %10.1f %12.1f %10.1f %12.1f %8d\n", name, t.every * 1e9 / blocks,
                (t.every - t.near) * 1e9 / blocks, t.dispatched * 1e9 / blocks,
                (t.dispatched - t.near) * 1e9 / blocks, t.files);
  };
  std::printf("\nread-ahead %lld KiB (the engine's default)\n",
              static_cast<long long>(defaultReadAhead >> 10));
  std::printf("%-28s %10s %12s %10s %12s %8s\n", "handler alone", "ns/block", "FindStart ns",
              "dispatched", "FindStart ns", "files");
  for (CContentHandler* h : handlers) printTiming(h->GetName(), timeSet({h}));
  const Timing all = timeSet(handlers);
  printTiming("all handlers", all);
  std::printf("all handlers: %.1f MB/s asking every handler, %.1f MB/s with the dispatch\n",
              mb / all.every, mb / all.dispatched);
  engine.UnmountFile(source);
  if (!folder.empty()) std::filesystem::remove_all(folder);
  return exitCode;
}
