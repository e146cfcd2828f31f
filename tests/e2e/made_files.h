#pragma once
// Real files made by Debian tools during a test, laid out on a raw image
// between random bytes (each at a 512-byte boundary) and scanned by zvscan:
// what comes back must be byte for byte what the tool wrote.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/zvscan_run.h"

namespace zvtest {

// The tool's path: /usr/bin first (a tool of the same name elsewhere on the
// PATH may be a stand-in), then /usr/local/bin; empty when neither has it.
inline std::string FindTool(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    const std::string path = dir + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of the files zvscan saved into folder, by the number in their
// names.
inline std::vector<std::string> SavedByNumber(const std::string& folder) {
  std::vector<std::pair<int, std::string>> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    files.push_back({std::atoi(e.path().filename().c_str()), ReadWholeFile(e.path())});
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (auto& f : files) out.push_back(std::move(f.second));
  return out;
}

// Makes path with ffmpeg: one second of its test picture (of size) and a
// tone, with the codec and container options given.
inline ZvscanRun FfmpegTestClip(const std::string& ffmpeg, const std::string& path,
                                const std::vector<std::string>& options,
                                const std::string& size = "64x48") {
  std::vector<std::string> args = {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=size=" + size + ":rate=25:duration=1", "-f", "lavfi",
                                   "-i", "sine=duration=1"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(path);
  return RunProgram(ffmpeg, args);
}

struct MadeFile {
  std::string name;
  std::string bytes;
};

// Writes the files to folder/image.img, each behind 0..32 KiB of random bytes
// and at a 512-byte boundary, with random bytes after the last; scans it
// with zvscan and the given handlers (comma-separated plugin ids; every
// handler when empty) into folder/out. Answers the names of the files not
// recovered byte for byte, or {"zvscan failed"}; run, when given, receives
// what zvscan printed.
inline std::vector<std::string> NotRecovered(const std::vector<MadeFile>& files,
                                             const std::string& handlers, const std::string& folder,
                                             unsigned seed = 7, ZvscanRun* scanned = nullptr) {
  std::mt19937 random(seed);
  std::string image;
  const auto filler = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) image.push_back(static_cast<char>(random() & 0xFF));
  };
  for (const MadeFile& f : files) {
    filler(random() % 32768);
    filler((512 - image.size() % 512) % 512);
    image += f.bytes;
  }
  filler(4096 + (512 - image.size() % 512) % 512);
  const std::string path = folder + "/image.img";
  std::ofstream(path, std::ios::binary) << image;
  std::vector<std::string> args = {path, folder + "/out"};
  if (!handlers.empty()) args.insert(args.begin(), {"--handlers", handlers});
  const ZvscanRun run = RunZvscan(args);
  if (scanned != nullptr) *scanned = run;
  if (run.status != 0) return {"zvscan failed"};
  std::set<std::string> outputs;
  for (const auto& e : std::filesystem::directory_iterator(folder + "/out"))
    outputs.insert(ReadWholeFile(e.path()));
  std::vector<std::string> missing;
  for (const MadeFile& f : files)
    if (outputs.count(f.bytes) == 0) missing.push_back(f.name);
  return missing;
}

}  // namespace zvtest
