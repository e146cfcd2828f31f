/*
 * Writes the medium to an image file, mounts it and scans it with a Recorder as the engine's event
 * handler, then returns what the Recorder gathered. The Recorder counts each recovered file and
 * its bytes: with a folder it saves the file there and deletes it at once, and with an empty
 * folder it only sums reported sizes. Once the time limit passes it marks the scan cut and cancels
 * at the next progress or seek event. The handler is reset before the local Recorder goes out of
 * scope.
 */
#include "scan_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "plugin/data_source.h"
#include "plugin/data_stream.h"
#include "plugin/save_stream.h"
#include "plugin/zorvanta.h"
#include "tests/support/quiet_events.h"

namespace rhbench {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point begin) {
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

class Recorder : public zvtest::QuietEvents {
 public:
  Recorder(std::string folder, double limitSeconds)
      : folder_(std::move(folder)), limit_(limitSeconds), begin_(Clock::now()) {}

  void ScanFinished(bool done, bool, int) override { figures.completed = done; }
  void ScanProgress(std::int64_t, std::int64_t, bool* cancel) override {
    // The limit is checked at each of these events, and cut stays set once raised, so every later
    // event cancels as well.
    if (OverLimit()) *cancel = true;
  }
  void StreamSeek(CDataSource*, std::int64_t, bool* cancel) override {
    if (OverLimit()) *cancel = true;
  }
  void DSSeek(CDataSource*, std::int64_t, bool* cancel) override {
    if (OverLimit()) *cancel = true;
  }
  void FileRecovered(CContentHandler*, CDataStream* file) override {
    ++figures.files;
    if (folder_.empty()) {
      figures.bytes += file->GetSize();
      return;
    }
    const auto begin = Clock::now();
    const std::string name = folder_ + "/" + std::to_string(figures.files) + ".bin";
    // O_EXCL makes an existing name fail and end the process. Names follow the file count, so each
    // is new in a fresh folder.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror(name.c_str());
      std::exit(2);
    }
    std::int64_t size = 0;
    if (!zv::SaveStream(file, fd, &size, &buffer_)) {
      std::perror(name.c_str());
      std::exit(2);
    }
    ::close(fd);
    ::unlink(name.c_str());
    figures.bytes += size;
    figures.writeSeconds += Since(begin);
  }

  ScanFigures figures;

 private:
  bool OverLimit() {
    // A limit of zero or below turns the check off.
    if (limit_ > 0 && Since(begin_) > limit_) figures.cut = true;
    return figures.cut;
  }

  std::string folder_;
  double limit_;
  Clock::time_point begin_;
  std::vector<char> buffer_;
};

}  // namespace

ScanFigures ScanMedium(CZorvanta& engine, const Bytes& medium, const std::string& image,
                       const std::string& folder, double limitSeconds) {
  {
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(medium.data()),
              static_cast<std::streamsize>(medium.size()));
  }
  CDataSource* source = engine.MountFile(image.c_str());
  if (source == nullptr) {
    std::fprintf(stderr, "cannot mount %s\n", image.c_str());
    std::exit(2);
  }
  Recorder recorder(folder, limitSeconds);
  engine.SetEventHandler(&recorder);
  const auto begin = Clock::now();
  engine.Scan(source);
  // Saving happens inside scan callbacks, so its time is subtracted: 10 s in Scan with 3 s of
  // writing gives 7 s.
  recorder.figures.scanSeconds = Since(begin) - recorder.figures.writeSeconds;
  engine.SetEventHandler(nullptr);
  engine.UnmountFile(source);
  return recorder.figures;
}

}  // namespace rhbench
