#pragma once
// A medium for zvscan on a failing drive, and the files a run saved of it:
// filler that tells every byte's place, files laid on it, and each saved
// file matched to the medium's file by its first sector.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "handlers/jpeg/jpeg_fixture.h"
#include "tests/e2e/made_files.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/support/failing_device.h"

namespace zvtest {

inline constexpr std::int64_t kMediumSector = 512;

// A medium of size bytes: filler whose bytes differ from those of any
// other place near (a byte saved from the wrong place shows), zero at every
// sector start (no signature there), with files laid on it.
struct Medium {
  std::string bytes;
  std::vector<FailingDevice::ByteRange> files;  // in order

  explicit Medium(std::int64_t size) : bytes(static_cast<std::size_t>(size), '\0') {
    for (std::int64_t i = 0; i < size; ++i)
      if (i % kMediumSector != 0)
        bytes[static_cast<std::size_t>(i)] =
            static_cast<char>(1 + (i * 13 + i / 4093 + i / 262147) % 251);
  }
  // The file's first bytes as given, the rest the filler already there (a
  // header, then data that tells its place).
  void Put(std::int64_t at, const std::string& head, std::int64_t size) {
    bytes.replace(static_cast<std::size_t>(at), head.size(), head);
    files.push_back({at, at + size});
  }
  void PutWhole(std::int64_t at, const std::string& file) {
    Put(at, file, static_cast<std::int64_t>(file.size()));
  }
  std::string Of(const FailingDevice::ByteRange& r) const {
    return bytes.substr(static_cast<std::size_t>(r.begin), static_cast<std::size_t>(r.end - r.begin));
  }
};

// A whole photo of about bytes, its data drawn from seed.
inline std::string Photo(std::size_t bytes, std::uint32_t seed) {
  jpegtest::JpegLayout layout;
  layout.dataBytes = bytes;
  layout.seed = seed;
  const std::vector<std::uint8_t> b = jpegtest::BuildJpeg(layout);
  return std::string(b.begin(), b.end());
}

// One saved file: its bytes and its line's counts.
struct Saved {
  std::string bytes;
  std::string line;
  long long size = -1;
  long long missing = 0;  // bytes told missing (zeros)
};

inline std::vector<Saved> SavedFiles(const ZvscanRun& run, const std::string& folder) {
  std::vector<std::pair<int, std::string>> files;
  if (std::filesystem::exists(folder))
    for (const auto& e : std::filesystem::directory_iterator(folder))
      files.push_back({std::atoi(e.path().filename().c_str()), ReadWholeFile(e.path())});
  std::sort(files.begin(), files.end());
  std::vector<Saved> out;
  for (auto& [number, bytes] : files) {
    Saved s;
    s.bytes = std::move(bytes);
    for (const std::string& l : run.lines)
      if (std::atoi(l.c_str()) == number) s.line = l;
    std::sscanf(s.line.c_str(), "%*d %*s %*s %lld", &s.size);
    const std::size_t at = s.line.find(" incomplete, ");
    if (at != std::string::npos) s.missing = std::atoll(s.line.c_str() + at + 13);
    out.push_back(std::move(s));
  }
  return out;
}

// The saved file that begins with the file r's first sector, or null.
inline const Saved* SavedOf(const std::vector<Saved>& saved, const Medium& m,
                            const FailingDevice::ByteRange& r) {
  const std::string head = m.bytes.substr(static_cast<std::size_t>(r.begin), kMediumSector);
  for (const Saved& s : saved)
    if (s.bytes.compare(0, head.size(), head) == 0) return &s;
  return nullptr;
}

}  // namespace zvtest
