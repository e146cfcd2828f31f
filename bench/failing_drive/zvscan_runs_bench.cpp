// zvscan (a scan with its saves, as a user runs it) on a damaged test device
// against the same device undamaged, beside PhotoRec, at chosen read-aheads
// of the device itself and delays of its failed reads.
//
// The device is a FUSE file behind a loop device (tests/support/
// failing_device.h) holding a medium of bitmaps of 20 kB to 4 MB between
// filler, the bitmaps filling about 80 % of it. Damaged, it fails one of
// these layouts:
//   scattered  N single sectors at random (a worn surface; 300 by default)
//   edges      60 sectors at the edges of files: the first sector behind a
//              file's header, or its last sector
//   areas      four areas of 2 MiB, 12 KiB past a MiB boundary
//   area       one large area of each size of --area-mib (16, 32 and 128 MiB
//              by default) from a quarter of the medium on, 12 KiB past a
//              MiB boundary: a working drive with one damaged area
//   one-range  one unreadable range of 4 KiB, 100 bytes past a quarter of
//              the medium: after it the device is read past its page cache
// Each run sets the loop device's read-ahead (read_ahead_kb, as blockdev
// --setra), drops its cache, runs zvscan DEVICE OUTDIR (the CH_DIB handler,
// at zvscan's default read-ahead and cache unless told) and counts the
// device's requests: all, failed, of one sector, bytes read and bytes read
// again behind the furthest point reached, and zvscan's "Error reading"
// lines. Printed per run: failed requests per bad sector, bytes read /
// device size, damaged / clean time, the program's peak memory (resident),
// and the files found byte for byte among the bitmaps that hold no bad
// sector.
//
// Three layouts measure what a scan given up keeps (given_up below), on
// media of PNG pictures scanned with the PNG handler (--given-up-args):
//   end        the last 20 MiB of a 40 MiB card of four pictures cannot be
//              read, the last picture (678 kB) ending 12 MiB before them;
//              and the last 32 MiB of a 256 MiB card of pictures, the last
//              one ending 19.7 MB before them
//   island     a readable island of 64 KiB seven MiB into a damaged area of
//              20 MiB on a 64 MiB card (the backup's side of it:
//              failing_drive_bench --island)
//   dying      the drive dies (every read fails from the first one that
//              reaches a point on) 1 MiB into a 4 MB picture
//   deep-island  a readable island of 1 MiB 40 MiB into a damaged area of
//              60 MiB on a 72 MiB card, a 700 kB picture wholly inside it
//              (the drive's measurement of the area steps over it)
//   edge-island-40  a readable island of 64 KiB 4 KiB before the end of a
//              damaged area of 32 MiB on a 40 MiB card, a 3,565-byte
//              picture inside it (the measurement ends at the island)
//   edge-island  a 3,565-byte picture in a readable island of 64 KiB 4 KiB
//              before the end of a 32 MiB area on a 64 MiB card
//   dying-long the drive dies 15 MiB into a 30.9 MB picture
//   straddle   the rest of a 40 MiB card unreadable 2 MiB into a 4 MB
//              picture
//   straddle-jpeg  the same 3 MiB into a 6.3 MB photo (JPEG, whose end only
//              its end marker tells; scanned with the PNG and JPEG handlers)
//   two-ranges two unreadable ranges under each of two pictures (311,808
//              +10,240 and 681,472 +2,560 into one of 704,484 bytes; 66,560
//              +21,504 and 257,536 +16,896 into one of 300,000)
//   dying-search  a document cut before its trailer at 1 MiB, whose end is
//              sought far ahead, 15 photos (JPEG) behind it and the drive
//              dying 8 MiB behind it (the PDF and JPEG handlers)
//   dying-movie, dying-bitmap  the drive dies 15 MiB into a 30.9 MB movie
//              (QuickTime) or bitmap at 4 MiB, whose header gives its length
//   dying-back the drive dies while the scan goes back over a 24 MiB area for
//              its islands, 400 KiB into a 512 KiB island 9 MiB into it,
//              inside a photo (JPEG) of the island
//   dying-short  dying-search on a 16 MiB card, too short behind the death
//              for the drive to be given up during the search: 2 photos at
//              2 and 3 MiB, the drive dying at 5 MiB; and 15 photos, the
//              drive dying at 9 MiB
//   dying-movie-head  a movie's head at 4 MiB whose media data is declared
//              up to 27 MiB, 11 pictures and photos from 1 to 23 MiB, the
//              drive dying at 25 MiB (the QuickTime, JPEG and PNG handlers)
// Printed per run: files kept (exactly, of the pictures that hold no bad
// sector), the pictures' sectors that the device delivers saved as read
// (in an output that begins with the picture's first sector), failed
// requests, time, and the bytes read of the clean device.
//
// Two more layouts measure a healthy drive, on a medium of photos (1 to 6
// MB) and films (8 to 40 MiB, or --film-mib) at cluster boundaries, as a camera's card
// holds them, scanned with every handler (--clean-args) beside PhotoRec
// and dd, which reads the device once:
//   clean      the device as it is
//   slow       the device answering at 30 MB/s (a card reader; --rate-mb)
// Printed per run: bytes read / device size, and the time against the
// device read once at the rate (size / rate) for the slow one.
//
// One more measures a disk-image file on a failing disk, without a loop
// device: the test device's file itself, whose file system fails the reads
// of its bad ranges and reads every request from its server:
//   image      a medium of bitmaps of --image-mib MiB (32) whose middle 8 MiB
//              cannot be read, and the same file clean
// Printed per run: the readable bitmaps found byte for byte, failed
// requests, time, and bytes read / file size for the clean file.
//
//   failing_drive_zvscan_bench --zvscan PATH [--size-mib N] [--layouts L,...]
//       [--device-read-ahead-kib N,...] [--fail-delay-ms N,...] [--scattered N]
//       [--area-mib N,...] [--zvscan-args "ARGS"] [--clean-args "ARGS"] [--rate-mb N]
//       [--film-mib N] [--image-mib N] [--photorec SCRIPT]  (as root: FUSE, loop devices)
//
// --zvscan names the zvscan to measure (a copy of another build's program
// folder measures that build: zvscan loads its engine and plugins from its
// own folder).
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "handlers/bmp/bitmap_fixture.h"
#include "handlers/jpeg/jpeg_fixture.h"
#include "tests/support/failing_device.h"

namespace {

using Clock = std::chrono::steady_clock;
using Range = zvtest::FailingDevice::ByteRange;

struct Medium {
  std::vector<std::uint8_t> bytes;
  std::vector<Range> files;
};

std::uint64_t Next(std::uint64_t& state) {
  state = state * 6364136223846793005u + 1442695040888963407u;
  return state >> 33;
}

// Bitmaps of 20 kB to 4 MB at sector boundaries, 4 to 96 KiB of filler
// between them (no block starts with a signature), until 80 % is used.
Medium MakeMedium(std::int64_t size) {
  Medium m;
  m.bytes.resize(static_cast<std::size_t>(size));
  for (std::int64_t i = 0; i < size; ++i)
    m.bytes[i] = i % 512 == 0 ? 0 : static_cast<std::uint8_t>((i * 13 + i / 4093) % 253);
  std::uint64_t state = 7;
  std::int64_t at = std::int64_t{1} << 20;
  while (true) {
    const std::int64_t gap = (4 + static_cast<std::int64_t>(Next(state) % 93)) << 10;
    const std::uint32_t fileSize = 20000 + static_cast<std::uint32_t>(Next(state) % 4000000);
    const std::int64_t start = (at + gap) / 512 * 512;
    if (start + fileSize > size * 8 / 10 + (std::int64_t{1} << 20)) break;
    const bmpfix::Bytes file = bmpfix::Windows(fileSize);
    std::copy(file.begin(), file.end(), m.bytes.begin() + start);
    m.files.push_back({start, start + fileSize});
    at = start + fileSize;
  }
  return m;
}

void AppendU32BE(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A film of size bytes: its file type, a movie header and its data.
std::vector<std::uint8_t> Film(std::uint32_t size, std::uint64_t& state) {
  std::vector<std::uint8_t> film;
  AppendU32BE(film, 24);
  for (const char* word : {"ftyp", "isom"}) film.insert(film.end(), word, word + 4);
  AppendU32BE(film, 0x200);
  for (const char* word : {"isom", "mp41"}) film.insert(film.end(), word, word + 4);
  AppendU32BE(film, 8192);
  film.insert(film.end(), {'m', 'o', 'o', 'v'});
  film.resize(film.size() + 8192 - 8, 0x61);
  AppendU32BE(film, size - static_cast<std::uint32_t>(film.size()));
  film.insert(film.end(), {'m', 'd', 'a', 't'});
  while (film.size() < size) film.push_back(static_cast<std::uint8_t>(Next(state)));
  return film;
}

// Photos of 1 to 6 MB and every twelfth file a film of 8 to filmMib MiB,
// each at a 32 KiB cluster boundary behind the last, zeros behind them,
// until 80 % is used.
Medium MakeCard(std::int64_t size, std::int64_t filmMib) {
  constexpr std::int64_t kCluster = 32768;
  Medium m;
  m.bytes.assign(static_cast<std::size_t>(size), 0);
  std::uint64_t state = 5;
  std::int64_t at = std::int64_t{1} << 20;
  for (int n = 0;; ++n) {
    std::vector<std::uint8_t> file;
    if (n % 12 == 11) {
      const std::uint64_t mib = 8 + Next(state) % static_cast<std::uint64_t>(filmMib - 7);
      file = Film(static_cast<std::uint32_t>(mib << 20), state);
    } else {
      jpegtest::JpegLayout layout;
      layout.exif = true;
      layout.dataBytes = 1000000 + Next(state) % 5000000;
      layout.seed = static_cast<std::uint32_t>(n + 1);
      file = jpegtest::BuildJpeg(layout);
    }
    const std::int64_t fileSize = static_cast<std::int64_t>(file.size());
    if (at + fileSize > size * 8 / 10 + (std::int64_t{1} << 20)) break;
    std::copy(file.begin(), file.end(), m.bytes.begin() + at);
    m.files.push_back({at, at + fileSize});
    at = (at + fileSize + kCluster - 1) / kCluster * kCluster;
  }
  return m;
}

std::vector<Range> Scattered(const Medium& m, int count) {
  std::vector<std::int64_t> sectors;
  std::uint64_t state = 1;
  const std::int64_t total = static_cast<std::int64_t>(m.bytes.size()) / 512;
  while (static_cast<int>(sectors.size()) < count) {
    const std::int64_t s = 2048 + static_cast<std::int64_t>(Next(state) % (total - 2048));
    if (std::find(sectors.begin(), sectors.end(), s) == sectors.end()) sectors.push_back(s);
  }
  std::sort(sectors.begin(), sectors.end());
  std::vector<Range> out;
  for (std::int64_t s : sectors) out.push_back({s * 512, (s + 1) * 512});
  return out;
}

// 60 sectors at the files' edges: the sector behind the header of one file,
// the last sector of the next.
std::vector<Range> Edges(const Medium& m) {
  std::vector<Range> out;
  for (std::size_t i = 0; i < m.files.size() && out.size() < 60; ++i) {
    const Range& f = m.files[i];
    const std::int64_t sector = i % 2 == 0 ? f.begin / 512 + 1 : (f.end - 1) / 512;
    out.push_back({sector * 512, (sector + 1) * 512});
  }
  return out;
}

std::vector<Range> Areas(std::int64_t size) {
  std::vector<Range> out;
  const std::int64_t mib = size >> 20;
  for (std::int64_t start : {5, 20, 37, 50}) {
    const std::int64_t begin = ((start * mib / 64) << 20) + (12 << 10);
    out.push_back({begin, begin + (std::int64_t{2} << 20)});
  }
  return out;
}

// One area of areaMib MiB from a quarter of the medium on.
std::vector<Range> Area(std::int64_t size, std::int64_t areaMib) {
  const std::int64_t begin = size / 4 + (12 << 10);
  return {{begin, std::min(size, begin + (areaMib << 20))}};
}

std::size_t Hash(const std::string& bytes) { return std::hash<std::string>()(bytes); }

// The bitmaps of m that hold no bad sector, by the hash of their bytes.
std::vector<std::size_t> Readable(const Medium& m, const std::vector<Range>& bad) {
  std::vector<std::size_t> out;
  for (const Range& f : m.files) {
    const bool hit = std::any_of(bad.begin(), bad.end(),
                                 [&](const Range& r) { return f.begin < r.end && r.begin < f.end; });
    if (!hit) out.push_back(Hash(std::string(m.bytes.begin() + f.begin, m.bytes.begin() + f.end)));
  }
  return out;
}

std::int64_t BadSectors(const std::vector<Range>& bad) {
  std::int64_t n = 0;
  for (const Range& r : bad) n += (r.end - r.begin) / 512;
  return n;
}

struct Measure {
  double seconds = 0;
  std::int64_t requests = 0, failed = 0, singles = 0, bytes = 0, again = 0;
  int errorLines = 0;
  std::int64_t stderrLines = 0;  // every line the program wrote to standard error
  std::int64_t failedSinceDeath = 0;
  int files = -1;
  int exact = 0;  // of the readable bitmaps, found byte for byte
  std::int64_t peakKib = 0;  // the most memory the program held resident
  // Of the sectors of the medium's files that the device delivers, those
  // saved as they are, at their place in an output that begins with the
  // file's first sector (when asked for: SavedAsRead).
  std::int64_t asRead = 0;
};

// What Run measures of the outputs beside the readable files found whole:
// the files' sectors that the device delivers (not bad, before the point a
// dying drive dies at) saved as they are.
struct SavedAsRead {
  const Medium* medium = nullptr;
  std::vector<Range> bad;
  std::int64_t diesAt = -1;
};

// The sectors of f that the device delivers.
std::vector<bool> Delivered(const Range& f, const SavedAsRead& s) {
  std::vector<bool> out(static_cast<std::size_t>((f.end - f.begin + 511) / 512), true);
  for (std::size_t k = 0; k < out.size(); ++k) {
    const std::int64_t at = f.begin + static_cast<std::int64_t>(k) * 512;
    const bool bad = std::any_of(s.bad.begin(), s.bad.end(), [&](const Range& r) {
      return at < r.end && r.begin < at + 512;
    });
    out[k] = !bad && (s.diesAt < 0 || at + 512 <= s.diesAt);
  }
  return out;
}

// The sectors of the files delivered by the device: all of them, and how
// many of them output saves as read when it begins with a file's first
// sector (added to *asRead).
void CountAsRead(const std::string& output, const SavedAsRead& s, std::int64_t* asRead) {
  for (const Range& f : s.medium->files) {
    const std::string file(s.medium->bytes.begin() + f.begin, s.medium->bytes.begin() + f.end);
    if (output.size() < 512 || output.compare(0, 512, file, 0, 512) != 0) continue;
    const std::vector<bool> delivered = Delivered(f, s);
    for (std::size_t k = 0; k < delivered.size(); ++k) {
      const std::size_t at = k * 512;
      const std::size_t n = std::min<std::size_t>(512, file.size() - at);
      if (delivered[k] && output.size() >= at + n && output.compare(at, n, file, at, n) == 0)
        ++*asRead;
    }
    return;
  }
}

std::int64_t DeliveredSectors(const SavedAsRead& s) {
  std::int64_t n = 0;
  for (const Range& f : s.medium->files) {
    const std::vector<bool> d = Delivered(f, s);
    n += std::count(d.begin(), d.end(), true);
  }
  return n;
}

// Runs command through the shell and waits for it; the most memory it (or
// the program it ran) held resident, in KiB (0 when not told).
std::int64_t ShellPeakKib(const char* command) {
  const pid_t child = ::fork();
  if (child < 0) return 0;
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (::wait4(child, &status, 0, &usage) < 0)
    if (errno != EINTR) return 0;
  return usage.ru_maxrss;
}

// The same, measured by this program run anew (kPeakOf): a child forked
// from this process counts the medium this process holds among its own
// resident memory.
constexpr const char* kPeakOf = "--peak-of";
std::int64_t PeakKibOf(const std::string& command) {
  const std::string told = std::filesystem::temp_directory_path() /
                           ("zv-peak-" + std::to_string(::getpid()));
  const pid_t child = ::fork();
  if (child < 0) return 0;
  if (child == 0) {
    ::execl("/proc/self/exe", "failing_drive_zvscan_bench", kPeakOf, told.c_str(),
            command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return 0;
  std::ifstream in(told);
  std::int64_t kib = 0;
  in >> kib;
  std::filesystem::remove(told);
  return kib;
}

Measure Run(const std::string& command, const zvtest::FailingDevice& device,
            const std::string& out, const std::vector<std::size_t>& readable,
            const SavedAsRead* asRead = nullptr) {
  std::filesystem::remove_all(out);
  device.DropCache();
  Measure m;
  const std::int64_t requests = device.Reads(), failed = device.FailedReads(),
                     singles = device.SingleSectorReads(), bytes = device.BytesRead(),
                     again = device.BytesReadAgain();
  const std::string log = out + ".log";
  const std::string errors = out + ".err";
  const std::int64_t sinceDeath = device.FailedReadsSinceDeath();
  const auto start = Clock::now();
  m.peakKib = PeakKibOf(command + " > '" + log + "' 2> '" + errors + "'");
  m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.requests = device.Reads() - requests;
  m.failed = device.FailedReads() - failed;
  m.singles = device.SingleSectorReads() - singles;
  m.bytes = device.BytesRead() - bytes;
  m.again = device.BytesReadAgain() - again;
  m.failedSinceDeath = device.FailedReadsSinceDeath() - sinceDeath;
  char line[4096];
  for (const std::string& name : {log, errors}) {
    FILE* f = std::fopen(name.c_str(), "r");
    while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
      const std::string text = line;
      if (name == errors && (text.empty() || text.back() == '\n')) ++m.stderrLines;
      if (text.find("] Error reading ") != std::string::npos) ++m.errorLines;
      int n = 0;
      if (std::sscanf(line, "recovered %d files", &n) == 1) m.files = n;
    }
    if (f != nullptr) std::fclose(f);
  }
  std::filesystem::remove(errors);
  std::set<std::size_t> found;
  std::error_code error;
  int outputs = 0;  // PhotoRec prints no count: its files (its log aside)
  for (const auto& e : std::filesystem::recursive_directory_iterator(out, error)) {
    if (!e.is_regular_file()) continue;
    if (e.path().extension() != ".log" && e.path().extension() != ".xml") ++outputs;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    found.insert(Hash(bytes));
    if (asRead != nullptr) CountAsRead(bytes, *asRead, &m.asRead);
  }
  for (std::size_t h : readable) m.exact += found.count(h) > 0 ? 1 : 0;
  if (m.files < 0) m.files = outputs;
  std::filesystem::remove_all(out);
  std::filesystem::remove(log);
  return m;
}

// --- What a scan given up keeps: the layouts end, island and dying. ---

// The CRC-32 of a PNG chunk (type and data).
std::uint32_t ChunkCrc(const std::uint8_t* bytes, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG picture of size bytes: a 1000 x 1000 RGB header, chunks of 64 KiB
// of data behind it, each with its CRC (PhotoRec checks them).
std::vector<std::uint8_t> Picture(std::uint32_t size, std::uint64_t& state) {
  std::vector<std::uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  auto chunk = [&](const char* type, std::uint32_t length, const std::uint8_t* data = nullptr) {
    AppendU32BE(png, length);
    const std::size_t from = png.size();
    png.insert(png.end(), type, type + 4);
    for (std::uint32_t i = 0; i < length; ++i)
      png.push_back(data != nullptr ? data[i] : static_cast<std::uint8_t>(Next(state)));
    AppendU32BE(png, ChunkCrc(png.data() + from, png.size() - from));
  };
  const std::uint8_t header[13] = {0, 0, 3, 0xE8, 0, 0, 3, 0xE8, 8, 2, 0, 0, 0};
  chunk("IHDR", 13, header);
  while (png.size() + 12 < size)
    chunk("IDAT", std::min<std::uint32_t>(65536, size - static_cast<std::uint32_t>(png.size()) - 24));
  chunk("IEND", 0);
  return png;
}

// Pictures of the given sizes at the given offsets, zeros between them.
Medium PictureMedium(std::int64_t size,
                     const std::vector<std::pair<std::int64_t, std::uint32_t>>& at) {
  Medium m;
  m.bytes.assign(static_cast<std::size_t>(size), 0);
  std::uint64_t state = 11;
  for (const auto& [offset, fileSize] : at) {
    const std::vector<std::uint8_t> png = Picture(fileSize, state);
    std::copy(png.begin(), png.end(), m.bytes.begin() + offset);
    m.files.push_back({offset, offset + static_cast<std::int64_t>(png.size())});
  }
  return m;
}

// Pictures of 0.3 to 4 MB from 1 MiB on, each at a sector behind 4 to 96
// KiB of zeros, up to end; the last of size last, ending before bytes
// before end.
Medium PictureCard(std::int64_t size, std::int64_t end, std::uint32_t last, std::int64_t before) {
  std::vector<std::pair<std::int64_t, std::uint32_t>> at;
  std::uint64_t state = 3;
  const std::int64_t lastAt = (end - before - last) / 512 * 512;
  for (std::int64_t offset = std::int64_t{1} << 20;;) {
    const std::uint32_t fileSize = 300000 + static_cast<std::uint32_t>(Next(state) % 3700000);
    if (offset + fileSize + (64 << 10) > lastAt) break;
    at.push_back({offset, fileSize});
    offset = (offset + fileSize + ((4 + static_cast<std::int64_t>(Next(state) % 93)) << 10)) / 512 * 512;
  }
  at.push_back({lastAt, last});
  return PictureMedium(size, at);
}

struct GivenUpLayout {
  std::string what;
  Medium medium;
  std::vector<Range> bad;
  std::int64_t diesAt = -1;  // the drive dies at the first read reaching here
  std::int64_t diesWithin = std::int64_t{1} << 20;  // ... that starts before diesAt + this
  std::string args;          // zvscan's, in place of --given-up-args
};

std::vector<GivenUpLayout> GivenUpLayouts(const std::vector<std::string>& layouts) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  std::vector<GivenUpLayout> out;
  for (const std::string& layout : layouts) {
    if (layout == "end") {
      out.push_back({"40 MiB card, the last 20 MiB unreadable, the last picture 12 MiB before",
                     PictureMedium(40 * kMiB, {{kMiB + 1536, 2400000},
                                               {4 * kMiB, 1900000},
                                               {6 * kMiB + 4096, 700000},
                                               {(8 * kMiB - 678000) / 512 * 512, 678000}}),
                     {{20 * kMiB, 40 * kMiB}}});
      out.push_back({"256 MiB card, the last 32 MiB unreadable, the last picture 19.7 MB before",
                     PictureCard(256 * kMiB, 224 * kMiB, 1200000, 19700000),
                     {{224 * kMiB, 256 * kMiB}}});
    } else if (layout == "island") {
      const std::int64_t area = 16 * kMiB + 12 * 1024;
      const std::int64_t island = area + 7 * kMiB + 1536;
      out.push_back({"64 MiB card, a 64 KiB island 7 MiB into a 20 MiB area",
                     PictureCard(64 * kMiB, 64 * kMiB, 1000000, 65536),
                     {{area, island}, {island + 65536, area + 20 * kMiB}}});
    } else if (layout == "deep-island") {
      const std::int64_t area = 4 * kMiB + 3584;
      const std::int64_t island = area + 40 * kMiB + 1536;
      out.push_back({"72 MiB card, a 1 MiB island 40 MiB into a 60 MiB area, a picture inside it",
                     PictureMedium(72 * kMiB, {{kMiB + 1536, 1200000},
                                               {area - 1000448, 1000000},
                                               {island + 65536, 700000},
                                               {area + 61 * kMiB, 2000000},
                                               {area + 64 * kMiB, 1500000}}),
                     {{area, island}, {island + kMiB, area + 60 * kMiB}}});
    } else if (layout == "edge-island-40") {
      const std::int64_t area = 4 * kMiB + 3584;
      const std::int64_t island = area + 32 * kMiB - (68 << 10);
      out.push_back({"40 MiB card, a 64 KiB island 4 KiB before the end of a 32 MiB area, a "
                     "picture inside it",
                     PictureMedium(40 * kMiB, {{kMiB + 1536, 1200000},
                                               {island + 1024, 3565},
                                               {area + 33 * kMiB, 2000000}}),
                     {{area, island}, {island + 65536, area + 32 * kMiB}}});
    } else if (layout == "edge-island") {
      // A 3,565-byte picture in a 64 KiB island 4 KiB before the end of a
      // 32 MiB area, pictures before the area and behind it; the area 3.5
      // KiB past 4 MiB (as in the drive tests) and 12 KiB past 16 MiB.
      for (const std::int64_t area : {4 * kMiB + 3584, 16 * kMiB + 12 * 1024}) {
        const std::int64_t island = area + 32 * kMiB - 4096 - 65536;
        out.push_back({"64 MiB card, a picture in a 64 KiB island at the end of a 32 MiB area from " +
                           std::to_string(area),
                       PictureMedium(64 * kMiB, {{kMiB + 1536, 2400000},
                                                 {island + 4096, 3565},
                                                 {area + 33 * kMiB, 1500000}}),
                       {{area, island}, {island + 65536, area + 32 * kMiB}}});
      }
    } else if (layout == "dying-long") {
      GivenUpLayout l{"48 MiB card, the drive dying 15 MiB into a 30.9 MB picture",
                      PictureMedium(48 * kMiB, {{kMiB + 1536, 300000}, {3 * kMiB, 30900000}}),
                      {}};
      l.diesAt = 18 * kMiB;
      out.push_back(std::move(l));
    } else if (layout == "straddle") {
      out.push_back({"40 MiB card, the rest unreadable 2 MiB into a 4 MB picture",
                     PictureMedium(40 * kMiB, {{kMiB + 1536, 2400000}, {22 * kMiB, 4000000}}),
                     {{24 * kMiB, 40 * kMiB}}});
    } else if (layout == "straddle-jpeg") {
      GivenUpLayout l{"40 MiB card, the rest unreadable 3 MiB into a 6.3 MB photo",
                      PictureMedium(40 * kMiB, {{kMiB + 1536, 2400000}}),
                      {{24 * kMiB, 40 * kMiB}}};
      jpegtest::JpegLayout photo;
      photo.exif = true;
      photo.dataBytes = 6300000;
      const std::vector<std::uint8_t> file = jpegtest::BuildJpeg(photo);
      std::copy(file.begin(), file.end(), l.medium.bytes.begin() + 21 * kMiB);
      l.medium.files.push_back({21 * kMiB, 21 * kMiB + static_cast<std::int64_t>(file.size())});
      l.args = "--handlers CH_PNGIMG,CH_JFIF";
      out.push_back(std::move(l));
    } else if (layout == "two-ranges") {
      // Bitmaps whose pixels differ from place to place: bytes saved from
      // another place show.
      GivenUpLayout l{"16 MiB card, two unreadable ranges under each of two bitmaps",
                      PictureMedium(16 * kMiB, {}),
                      {{8 * kMiB + 311808, 8 * kMiB + 322048},
                       {8 * kMiB + 681472, 8 * kMiB + 684032},
                       {10 * kMiB + 66560, 10 * kMiB + 88064},
                       {10 * kMiB + 257536, 10 * kMiB + 274432}}};
      std::uint64_t state = 13;
      for (const auto& [at, size] : {std::pair<std::int64_t, std::uint32_t>{8 * kMiB, 704484},
                                     {10 * kMiB, 300000}}) {
        std::vector<std::uint8_t> bitmap = bmpfix::Windows(size);
        for (std::size_t i = 54; i < bitmap.size(); ++i)
          bitmap[i] = static_cast<std::uint8_t>(Next(state));
        std::copy(bitmap.begin(), bitmap.end(), l.medium.bytes.begin() + at);
        l.medium.files.push_back({at, at + size});
      }
      l.args = "--handlers CH_DIB";
      out.push_back(std::move(l));
    } else if (layout == "dying-search") {
      GivenUpLayout l{"32 MiB card, a cut document at 1 MiB, 15 photos, the drive dying 8 MiB "
                      "behind the document",
                      PictureMedium(32 * kMiB, {}), {}};
      const std::string head = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< >>\nstream\n";
      std::copy(head.begin(), head.end(), l.medium.bytes.begin() + kMiB);
      for (int n = 0; n < 15; ++n) {
        jpegtest::JpegLayout photo;
        photo.dataBytes = 300000;
        photo.seed = static_cast<std::uint32_t>(20 + n);
        const std::vector<std::uint8_t> file = jpegtest::BuildJpeg(photo);
        const std::int64_t at = kMiB + 128 * 1024 + n * (448 << 10);
        std::copy(file.begin(), file.end(), l.medium.bytes.begin() + at);
        l.medium.files.push_back({at, at + static_cast<std::int64_t>(file.size())});
      }
      l.diesAt = 9 * kMiB;
      l.args = "--handlers CH_PDFDOC,CH_JFIF";
      out.push_back(std::move(l));
    } else if (layout == "dying-short") {
      // The drive dies with less than the stretch a drive is given up for
      // behind it: the scan checked it with a refresh after the search.
      for (const int photos : {2, 15}) {
        const std::int64_t dies = photos == 2 ? 5 * kMiB : 9 * kMiB;
        GivenUpLayout l{"16 MiB card, a cut document at 1 MiB, " + std::to_string(photos) +
                            " photos, the drive dying at " + std::to_string(dies / kMiB) + " MiB",
                        PictureMedium(16 * kMiB, {}), {}};
        const std::string head = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< >>\nstream\n";
        std::copy(head.begin(), head.end(), l.medium.bytes.begin() + kMiB);
        for (int n = 0; n < photos; ++n) {
          jpegtest::JpegLayout photo;
          photo.dataBytes = photos == 2 ? 118000 : 300000;
          photo.seed = static_cast<std::uint32_t>(20 + n);
          const std::vector<std::uint8_t> file = jpegtest::BuildJpeg(photo);
          const std::int64_t at = photos == 2 ? (2 + n) * kMiB : kMiB + 128 * 1024 + n * (448 << 10);
          std::copy(file.begin(), file.end(), l.medium.bytes.begin() + at);
          l.medium.files.push_back({at, at + static_cast<std::int64_t>(file.size())});
        }
        l.diesAt = dies;
        l.args = "--handlers CH_PDFDOC,CH_JFIF";
        out.push_back(std::move(l));
      }
    } else if (layout == "dying-movie-head") {
      // A movie's head at 4 MiB whose media data is declared up to 27 MiB,
      // eleven pictures and photos between 1 and 23 MiB, the drive dying at
      // 25 MiB: the movie's save reads into the death.
      GivenUpLayout l{"32 MiB card, a movie's head at 4 MiB, 11 files, the drive dying at 25 MiB",
                      PictureMedium(32 * kMiB, {{kMiB + 8192, 700000}, {2 * kMiB + 524288, 600000}}),
                      {}};
      const std::uint8_t ftyp[] = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm',
                                   0, 0, 2, 0,  'i', 's', 'o', 'm', 'i', 's', 'o', 'm'};
      std::vector<std::uint8_t> head(std::begin(ftyp), std::end(ftyp));
      AppendU32BE(head, 4096);
      head.insert(head.end(), {'m', 'o', 'o', 'v'});
      head.resize(24 + 4096, 0x61);
      AppendU32BE(head, static_cast<std::uint32_t>(23 * kMiB - head.size()));
      head.insert(head.end(), {'m', 'd', 'a', 't'});
      std::copy(head.begin(), head.end(), l.medium.bytes.begin() + 4 * kMiB);
      for (int n = 0; n < 9; ++n) {
        const std::int64_t at = 8 * kMiB + n * (1600 << 10) + 4096;
        jpegtest::JpegLayout photo;
        photo.dataBytes = 900000;
        photo.seed = static_cast<std::uint32_t>(40 + n);
        const std::vector<std::uint8_t> file = jpegtest::BuildJpeg(photo);
        std::copy(file.begin(), file.end(), l.medium.bytes.begin() + at);
        l.medium.files.push_back({at, at + static_cast<std::int64_t>(file.size())});
      }
      l.diesAt = 25 * kMiB;
      l.args = "--handlers CH_QTMOVIE,CH_JFIF,CH_PNGIMG";
      out.push_back(std::move(l));
    } else if (layout == "dying-movie" || layout == "dying-bitmap") {
      const bool movie = layout == "dying-movie";
      GivenUpLayout l{std::string("48 MiB card, the drive dying 15 MiB into a 30.9 MB ") +
                          (movie ? "movie" : "bitmap"),
                      PictureMedium(48 * kMiB, {}), {}};
      constexpr std::uint32_t kSize = 30900000;
      std::uint64_t state = 5;
      for (std::int64_t i = 4 * kMiB; i < 4 * kMiB + kSize; ++i)
        l.medium.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(Next(state));
      std::vector<std::uint8_t> head;
      if (movie) {
        const std::uint8_t ftyp[] = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm',
                                     0, 0, 2, 0,  'i', 's', 'o', 'm', 'i', 's', 'o', 'm'};
        head.assign(std::begin(ftyp), std::end(ftyp));
        AppendU32BE(head, 4096);
        head.insert(head.end(), {'m', 'o', 'o', 'v'});
        head.resize(24 + 4096, 0x61);
        AppendU32BE(head, kSize - static_cast<std::uint32_t>(head.size()));
        head.insert(head.end(), {'m', 'd', 'a', 't'});
      } else {
        head = bmpfix::Windows(kSize);
        head.resize(54);
      }
      std::copy(head.begin(), head.end(), l.medium.bytes.begin() + 4 * kMiB);
      l.medium.files.push_back({4 * kMiB, 4 * kMiB + kSize});
      l.diesAt = 19 * kMiB;
      l.args = movie ? "--handlers CH_QTMOVIE" : "--handlers CH_DIB";
      out.push_back(std::move(l));
    } else if (layout == "dying-back") {
      const std::int64_t area = 4 * kMiB + (64 << 10) + 3584;
      const std::int64_t island = area + 9 * kMiB + 2560;
      GivenUpLayout l{"32 MiB card, the drive dying going back, 400 KiB into a 512 KiB island "
                      "9 MiB into a 24 MiB area, inside a photo",
                      PictureMedium(32 * kMiB, {{kMiB + 1536, 1200000},
                                                {area + 24 * kMiB + kMiB, 1500000}}),
                      {{area, island}, {island + (512 << 10), area + 24 * kMiB}}};
      jpegtest::JpegLayout photo;
      photo.dataBytes = 200000;
      photo.seed = 9;
      const std::vector<std::uint8_t> file = jpegtest::BuildJpeg(photo);
      std::copy(file.begin(), file.end(), l.medium.bytes.begin() + island + (300 << 10));
      l.diesAt = island + (400 << 10);
      l.diesWithin = 4096;
      l.args = "--handlers CH_PNGIMG,CH_JFIF";
      out.push_back(std::move(l));
    } else if (layout == "dying") {
      GivenUpLayout l{"32 MiB card, the drive dying 1 MiB into a 4 MB picture",
                      PictureMedium(32 * kMiB, {{kMiB + 1536, 300000}, {5 * kMiB, 4000000}}),
                      {}};
      l.diesAt = 6 * kMiB;
      out.push_back(std::move(l));
    }
  }
  return out;
}

// zvscan (with args) and PhotoRec on each layout, clean and damaged, at each
// delay of a failed read.
int RunGivenUpLayouts(const std::vector<GivenUpLayout>& layouts, const std::string& zvscan,
                      const std::string& args, const std::string& photorec,
                      const std::vector<std::int64_t>& delays, const std::string& folder) {
  const std::string out = folder + "/out";
  for (const GivenUpLayout& l : layouts) {
    const std::vector<std::size_t> readable = Readable(l.medium, l.bad);
    const double size = static_cast<double>(l.medium.bytes.size());
    const SavedAsRead asRead{&l.medium, l.bad, l.diesAt};
    std::printf("%s: %zu pictures, %zu readable whole, %lld of their sectors delivered\n",
                l.what.c_str(), l.medium.files.size(), readable.size(),
                static_cast<long long>(DeliveredSectors(asRead)));
    for (std::int64_t delay : delays) {
      for (int tool = 0; tool < 2; ++tool) {
        if (tool == 1 && photorec.empty()) continue;
        Measure clean, damaged;
        for (bool broken : {false, true}) {
          zvtest::FailingDevice device(folder, l.medium.bytes, broken ? l.bad : std::vector<Range>{});
          if (!device.Ok()) {
            std::fprintf(stderr, "failing_drive_zvscan_bench: %s\n", device.Error().c_str());
            return 1;
          }
          (void)!std::system("udevadm settle --timeout=30 >/dev/null 2>&1");
          // Nothing but the program measured holds the device open, as
          // nothing holds a user's card reader.
          device.LetGo();
          device.DelayFailures(delay * 1000);
          if (broken && l.diesAt >= 0) device.DieAt(l.diesAt, l.diesWithin);
          const std::string command =
              tool == 0 ? "'" + zvscan + "' " + (l.args.empty() ? args : l.args) + " '" +
                              device.Node() + "' '" + out + "'"
                        : "'" + photorec + "' '" + device.Node() + "' '" + out + "'";
          (broken ? damaged : clean) = Run(command, device, out, readable, &asRead);
        }
        std::printf(
            "  %lld ms per failed read  %-8s damaged: %d files, %d of the %zu readable exact, %lld "
            "sectors saved as read, %lld failed requests (%lld after the death), %lld lines on "
            "standard error, %.2f s;  clean: %d files, %.2f s, %.3fx read\n",
            static_cast<long long>(delay), tool == 0 ? "zvscan" : "PhotoRec", damaged.files,
            damaged.exact, readable.size(), static_cast<long long>(damaged.asRead),
            static_cast<long long>(damaged.failed),
            static_cast<long long>(damaged.failedSinceDeath),
            static_cast<long long>(damaged.stderrLines), damaged.seconds, clean.files,
            clean.seconds, clean.bytes / size);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}

struct Tool {
  std::string name, command;
};

// zvscan and PhotoRec on a disk-image file of imageMib MiB, clean and with
// its middle 8 MiB unreadable, at each delay of a failed read.
int RunImageFile(const std::string& folder, std::int64_t imageMib, const std::string& zvscan,
                 const std::string& zvscanArgs, const std::string& photorec,
                 const std::vector<std::int64_t>& delays) {
  const std::int64_t size = imageMib << 20;
  const Medium medium = MakeMedium(size);
  const std::int64_t begin = size / 2 - (std::int64_t{4} << 20) + (12 << 10);
  const std::vector<Range> bad = {{begin, begin + (std::int64_t{8} << 20)}};
  const std::vector<std::size_t> readable = Readable(medium, bad);
  const std::string out = folder + "/out";
  std::printf(
      "image file: %lld MiB, %zu bitmaps, 8 MiB unreadable from %lld (%zu bitmaps outside)\n",
      static_cast<long long>(imageMib), medium.files.size(), static_cast<long long>(begin),
      readable.size());
  for (std::int64_t delay : delays) {
    std::printf("image file, %lld ms per failed read\n", static_cast<long long>(delay));
    for (bool damaged : {false, true}) {
      zvtest::FailingDevice file(folder, medium.bytes, damaged ? bad : std::vector<Range>{},
                                 zvtest::FailingDevice::Serves::kFileOnly);
      if (!file.Ok()) {
        std::fprintf(stderr, "failing_drive_zvscan_bench: %s\n", file.Error().c_str());
        return 1;
      }
      file.DelayFailures(delay * 1000);
      const std::string image = "'" + file.ImagePath() + "' '" + out + "'";
      const std::vector<Tool> tools = {
          {"zvscan", "'" + zvscan + "' " + zvscanArgs + " " + image},
          {"PhotoRec", photorec.empty() ? std::string() : "'" + photorec + "' " + image}};
      for (const Tool& tool : tools) {
        if (tool.command.empty()) continue;
        const Measure r = Run(tool.command, file, out, readable);
        std::printf(
            "  %-8s %s: %.2f s, %lld requests (%lld failed), %.3fx read, %d files, %d of the "
            "%zu readable bitmaps exact\n",
            tool.name.c_str(), damaged ? "damaged" : "clean", r.seconds,
            static_cast<long long>(r.requests), static_cast<long long>(r.failed),
            static_cast<double>(r.bytes) / static_cast<double>(size), r.files, r.exact,
            readable.size());
        std::fflush(stdout);
      }
    }
  }
  return 0;
}

std::vector<std::int64_t> Numbers(const std::string& text) {
  std::vector<std::int64_t> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::atoll(item.c_str()));
  return out;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == kPeakOf) {
    std::ofstream(argv[2]) << ShellPeakKib(argv[3]) << "\n";
    return 0;
  }
  std::string zvscan, photorec, zvscanArgs = "--handlers CH_DIB", cleanArgs;
  std::string givenUpArgs = "--handlers CH_PNGIMG";
  std::int64_t sizeMib = 256;
  std::int64_t rateMb = 30;
  std::int64_t filmMib = 40;
  std::int64_t imageMib = 32;
  int scattered = 300;
  std::vector<std::string> layouts = {"scattered", "edges", "areas"};
  std::vector<std::int64_t> areaMibs = {16, 32, 128};
  std::vector<std::int64_t> readAheads = {128, 2560};
  std::vector<std::int64_t> delays = {0, 20};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const std::string value = argv[i + 1];
    if (arg == "--zvscan") zvscan = value;
    else if (arg == "--photorec") photorec = value;
    else if (arg == "--zvscan-args") zvscanArgs = value;
    else if (arg == "--clean-args") cleanArgs = value;
    else if (arg == "--given-up-args") givenUpArgs = value;
    else if (arg == "--film-mib")
      filmMib = std::clamp<std::int64_t>(std::atoll(value.c_str()), 8, 4000);
    else if (arg == "--image-mib")
      imageMib = std::clamp<std::int64_t>(std::atoll(value.c_str()), 16, 4000);
    else if (arg == "--rate-mb") rateMb = std::max<std::int64_t>(1, std::atoll(value.c_str()));
    else if (arg == "--size-mib") sizeMib = std::max<std::int64_t>(64, std::atoll(value.c_str()));
    else if (arg == "--scattered") scattered = std::max(1, std::atoi(value.c_str()));
    else if (arg == "--layouts") layouts = Words(value);
    else if (arg == "--area-mib") areaMibs = Numbers(value);
    else if (arg == "--device-read-ahead-kib") readAheads = Numbers(value);
    else if (arg == "--fail-delay-ms") delays = Numbers(value);
    else {
      std::fprintf(stderr, "failing_drive_zvscan_bench: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (zvscan.empty()) {
    std::fprintf(stderr, "failing_drive_zvscan_bench: --zvscan PATH is needed\n");
    return 2;
  }
  char folderName[] = "/tmp/zv-zvscan-bench-XXXXXX";
  if (::mkdtemp(folderName) == nullptr) return 1;
  const std::string folder = folderName;
  const Medium medium = MakeMedium(sizeMib << 20);
  const double deviceBytes = static_cast<double>(medium.bytes.size());
  std::printf("medium: %lld MiB, %zu bitmaps\n", static_cast<long long>(sizeMib),
              medium.files.size());
  const std::string out = folder + "/out";
  const bool healthy = std::any_of(layouts.begin(), layouts.end(), [](const std::string& l) {
    return l == "clean" || l == "slow";
  });
  const Medium card = healthy ? MakeCard(sizeMib << 20, filmMib) : Medium();
  if (healthy) {
    std::int64_t fileBytes = 0;
    for (const Range& f : card.files) fileBytes += f.end - f.begin;
    std::printf("card: %lld MiB, %zu photos and films, %.0f MiB of them\n",
                static_cast<long long>(sizeMib), card.files.size(), fileBytes / 1048576.0);
  }
  for (const std::string& layout : layouts) {
    if (layout == "clean" || layout == "slow") {
      const bool slow = layout == "slow";
      const double once = deviceBytes / (static_cast<double>(rateMb) * 1e6);
      for (std::int64_t readAhead : readAheads) {
        std::printf("%s card, device read-ahead %lld KiB", layout.c_str(),
                    static_cast<long long>(readAhead));
        if (slow)
          std::printf(", %lld MB/s: read once in %.2f s", static_cast<long long>(rateMb), once);
        std::printf("\n");
        zvtest::FailingDevice device(folder, card.bytes, {});
        if (!device.Ok()) {
          std::fprintf(stderr, "failing_drive_zvscan_bench: %s\n", device.Error().c_str());
          return 1;
        }
        if (!device.SetReadAheadKib(readAhead))
          std::fprintf(stderr, "failing_drive_zvscan_bench: read_ahead_kb not set\n");
        device.LetGo();
        if (slow) device.LimitRate(rateMb * 1000000);
        const std::vector<Tool> tools = {
            {"zvscan", "'" + zvscan + "' " + cleanArgs + " '" + device.Node() + "' '" + out + "'"},
            {"PhotoRec", photorec.empty() ? std::string()
                                          : "'" + photorec + "' '" + device.Node() + "' '" + out +
                                                "'"},
            {"dd", "dd if='" + device.Node() + "' of=/dev/null bs=1M"}};
        for (const Tool& tool : tools) {
          if (tool.command.empty()) continue;
          const Measure r = Run(tool.command, device, out, {});
          std::printf("  %-8s %.2f s, %lld requests, %.3fx read, %d files", tool.name.c_str(),
                      r.seconds, static_cast<long long>(r.requests), r.bytes / deviceBytes,
                      r.files);
          if (slow) std::printf(", %.2f times the read once", r.seconds / once);
          std::printf("\n");
          std::fflush(stdout);
        }
      }
    }
  }
  const std::vector<GivenUpLayout> givenUp = GivenUpLayouts(layouts);
  if (!givenUp.empty() &&
      RunGivenUpLayouts(givenUp, zvscan, givenUpArgs, photorec, delays, folder) != 0)
    return 1;
  if (std::find(layouts.begin(), layouts.end(), "image") != layouts.end() &&
      RunImageFile(folder, imageMib, zvscan, zvscanArgs, photorec, delays) != 0)
    return 1;
  // Each layout, an area of each size for "area".
  std::vector<std::pair<std::string, std::vector<Range>>> damages;
  for (const std::string& layout : layouts) {
    if (layout == "clean" || layout == "slow" || layout == "end" || layout == "island" ||
        layout == "deep-island" || layout == "edge-island-40" || layout == "dying" ||
        layout == "image" || layout == "edge-island" || layout == "dying-long" ||
        layout == "straddle" || layout == "straddle-jpeg" || layout == "two-ranges" ||
        layout == "dying-search" || layout == "dying-movie" || layout == "dying-bitmap" ||
        layout == "dying-back" || layout == "dying-short" || layout == "dying-movie-head")
      continue;
    if (layout == "area") {
      for (std::int64_t mib : areaMibs)
        damages.push_back({"area of " + std::to_string(mib) + " MiB", Area(sizeMib << 20, mib)});
    } else if (layout == "one-range") {
      const std::int64_t begin = (sizeMib << 20) / 4 + 100;
      damages.push_back({layout, {{begin, begin + 4096}}});
    } else {
      damages.push_back({layout, layout == "scattered" ? Scattered(medium, scattered)
                                 : layout == "edges"   ? Edges(medium)
                                                       : Areas(sizeMib << 20)});
    }
  }
  for (const auto& [layout, bad] : damages) {
    const std::vector<std::size_t> readable = Readable(medium, bad);
    const std::int64_t badSectors = BadSectors(bad);
    for (std::int64_t readAhead : readAheads) {
      for (std::int64_t delay : delays) {
        std::printf("%s (%lld bad sectors), device read-ahead %lld KiB, %lld ms per failed read\n",
                    layout.c_str(), static_cast<long long>(badSectors),
                    static_cast<long long>(readAhead), static_cast<long long>(delay));
        Measure runs[2][2];  // [tool][damaged]
        for (bool damaged : {false, true}) {
          zvtest::FailingDevice device(folder, medium.bytes, damaged ? bad : std::vector<Range>{});
          if (!device.Ok()) {
            std::fprintf(stderr, "failing_drive_zvscan_bench: %s\n", device.Error().c_str());
            return 1;
          }
          if (!device.SetReadAheadKib(readAhead))
            std::fprintf(stderr, "failing_drive_zvscan_bench: read_ahead_kb not set\n");
          device.LetGo();
          device.DelayFailures(delay * 1000);
          const std::vector<Tool> tools = {
              {"zvscan", "'" + zvscan + "' " + zvscanArgs + " '" + device.Node() + "' '" + out + "'"},
              {"PhotoRec", photorec.empty() ? std::string()
                                            : "'" + photorec + "' '" + device.Node() + "' '" +
                                                  out + "'"}};
          for (std::size_t t = 0; t < tools.size(); ++t) {
            if (tools[t].command.empty()) continue;
            runs[t][damaged] = Run(tools[t].command, device, out, readable);
          }
        }
        for (std::size_t t = 0; t < 2; ++t) {
          if (t == 1 && photorec.empty()) continue;
          const Measure& c = runs[t][0];
          const Measure& d = runs[t][1];
          std::printf(
              "  %-8s clean %.2f s, %lld requests, %.2fx read;  damaged %.2f s, %lld requests "
              "(%lld failed, %lld of one sector), %.2fx read, %.0f MiB again, %d error lines, %d "
              "files (clean %d), %d of the %zu readable bitmaps exact (clean %d);  %.2f failed "
              "per bad sector, time ratio %.2f;  peak memory clean %.1f MiB, damaged %.1f MiB\n",
              t == 0 ? "zvscan" : "PhotoRec", c.seconds, static_cast<long long>(c.requests),
              c.bytes / deviceBytes, d.seconds, static_cast<long long>(d.requests),
              static_cast<long long>(d.failed), static_cast<long long>(d.singles),
              d.bytes / deviceBytes, d.again / 1048576.0, d.errorLines, d.files, c.files,
              d.exact, readable.size(), c.exact, static_cast<double>(d.failed) / static_cast<double>(badSectors),
              d.seconds / c.seconds, c.peakKib / 1024.0, d.peakKib / 1024.0);
        }
        std::fflush(stdout);
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
