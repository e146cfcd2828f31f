/*
 * Builds the state the dispatch tests share: one engine that loads every content-handler library
 * once per process, a fixture list, and a stream that reads those bytes through a span. The
 * fixture list holds each handler's fuzz seed files plus JPEG and TIFF files built in code. The
 * engine and the fixture list are function-local statics, filled on the first call and returned as
 * the same object afterwards. The TIFF helpers write fields in either byte order, so one layout
 * serves both the 'I' and 'M' marks, and several fixtures bend that layout into loops, huge counts
 * and offsets past the end.
 */
#include "tests/dispatch/all_handlers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "handlers/jpeg/jpeg_fixture.h"
#include "plugin/plugin_discovery.h"
#include "tiff_fixtures.h"

namespace zvtest {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Writes v into four bytes at position at, most significant first when big is true: 0x01020304
// becomes 01 02 03 04 big-endian and 04 03 02 01 little-endian. b must already hold at least at+4
// bytes.
void Put32(Bytes& b, std::size_t at, std::uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<std::uint8_t>(v >> (big ? 24 - 8 * i : 8 * i));
}
// Same rule over two bytes: 0x0102 becomes 01 02 big-endian and 02 01 little-endian.
void Put16(Bytes& b, std::size_t at, std::uint16_t v, bool big) {
  b[at] = static_cast<std::uint8_t>(big ? v >> 8 : v);
  b[at + 1] = static_cast<std::uint8_t>(big ? v : v >> 8);
}

// A TIFF header and one directory of one entry at 8, whose next-directory
// offset is next; the entry claims count values of type LONG at offset 26.
Bytes TiffWithDirectory(bool big, std::uint16_t tag, std::uint32_t count, std::uint32_t next) {
  // The 64 zero bytes leave room for a second directory at 40 and keep every offset written here
  // inside the buffer.
  Bytes b(64, 0);
  b[0] = b[1] = big ? 'M' : 'I';
  Put16(b, 2, 42, big);
  Put32(b, 4, 8, big);
  // The directory at 8 starts with its entry count, 1; the 12-byte entry fills bytes 10 to 21, and
  // the next-directory offset follows at 22.
  Put16(b, 8, 1, big);
  Put16(b, 10, tag, big);
  Put16(b, 12, 4, big);
  Put32(b, 14, count, big);
  Put32(b, 18, 26, big);
  Put32(b, 22, next, big);
  return b;
}

}  // namespace

ZV::CZorvanta* EngineWithAllHandlers() {
  // Initialized once per process; the engine is allocated and never deleted, so its plugins stay
  // loaded for every test. Without ZV_BIN_DIR it stays null for good, and callers must check for
  // that.
  static ZV::CZorvanta* engine = []() -> ZV::CZorvanta* {
    const char* bin = std::getenv("ZV_BIN_DIR");
    if (bin == nullptr) return nullptr;
    auto* e = new ZV::CZorvanta();
    zv::LoadPluginsOfKind(e, zv::PluginKind::kContentHandler, bin, "dispatch_test");
    return e;
  }();
  return engine;
}

std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint64_t seed) {
  Bytes out(n);
  // Seed 0 starts the state at 1 rather than 0, a state that xorshift never leaves.
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  // Each group of 8 output bytes comes from one xorshift step, low byte first. A final partial
  // group takes only the bytes it needs, so n = 10 uses 8 bytes from the first step and 2 from the
  // second.
  for (std::size_t i = 0; i < n; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    for (std::size_t k = 0; k < 8 && i + k < n; ++k)
      out[i + k] = static_cast<std::uint8_t>(state >> (8 * k));
  }
  return out;
}

std::vector<Fixture> HostileTiffAndJpeg() {
  std::vector<Fixture> out;
  // A next-directory offset of 8 points back at the same directory.
  out.push_back({"tiff directory pointing at itself", TiffWithDirectory(false, 0x0111, 1, 8)});
  out.push_back({"tiff huge strip count", TiffWithDirectory(true, 0x0111, 0xFFFFFFFFu, 0)});
  out.push_back({"tiff directory beyond the medium", TiffWithDirectory(true, 0x0100, 1, 0xFFFFFFF0u)});
  Bytes twoCycle = TiffWithDirectory(false, 0x0117, 2, 40);
  // The second directory, at 40, has no entries, and its next offset at 42 leads back to 8,
  // closing a ring of two.
  Put16(twoCycle, 40, 0, false);
  Put32(twoCycle, 42, 8, false);
  out.push_back({"tiff two directories in a ring", twoCycle});
  Bytes strips = tifffix::MakeStripTiff(false, 3, 700);
  // Only the first half of a valid strip TIFF is kept, so offsets it holds can point past its end.
  out.push_back({"tiff cut short", Bytes(strips.begin(), strips.begin() + strips.size() / 2)});
  out.push_back({"tiff raw", tifffix::MakeRaw(tifffix::RawKind::kCR2, false)});
  // After the two opening markers, the two bytes that follow are the segment length: 0 here, and
  // 0xFFFF in the next fixture.
  out.push_back({"jpeg zero segment length", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 'J', 'F'}});
  out.push_back({"jpeg huge segment length", {0xFF, 0xD8, 0xFF, 0xDB, 0xFF, 0xFF, 0x00, 0x01}});
  jpegtest::JpegLayout exif;
  exif.exif = true;
  exif.exifThumbnail = true;
  const Bytes withThumbnail = jpegtest::BuildJpeg(exif);
  out.push_back({"jpeg with thumbnail", withThumbnail});
  // Keeps only the first eighth of the file, which the fixture name places inside the thumbnail.
  out.push_back({"jpeg cut inside its thumbnail",
                 Bytes(withThumbnail.begin(), withThumbnail.begin() + withThumbnail.size() / 8)});
  jpegtest::JpegLayout progressive;
  progressive.progressive = true;
  progressive.restartInterval = 64;
  out.push_back({"jpeg progressive", jpegtest::BuildJpeg(progressive)});
  return out;
}

const std::vector<Fixture>& HandlerFixtures() {
  // Filled once; every caller gets the same list.
  static const std::vector<Fixture> fixtures = [] {
    std::vector<Fixture> out;
    if (const char* source = std::getenv("ZV_SOURCE_DIR")) {
      std::vector<fs::path> files;
      for (const auto& handler : fs::directory_iterator(fs::path(source) / "handlers")) {
        const fs::path seeds = handler.path() / "fuzz_seeds";
        if (!fs::is_directory(seeds)) continue;
        for (const auto& file : fs::directory_iterator(seeds))
          if (file.is_regular_file()) files.push_back(file.path());
      }
      // directory_iterator gives no fixed order, so sorting keeps fixture order and names the same
      // on every run.
      std::sort(files.begin(), files.end());
      for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        // The name is the handler folder plus the file name, so handlers/X/fuzz_seeds/a.bin
        // becomes "X/a.bin".
        const std::string name =
            file.parent_path().parent_path().filename().string() + "/" + file.filename().string();
        Bytes bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
        // Many fuzz targets take their first byte as a choice and the file
        // behind it: both are fixtures.
        if (bytes.size() > 1) out.push_back({name + " behind its first byte", Bytes(bytes.begin() + 1, bytes.end())});
        out.push_back({name, std::move(bytes)});
      }
    }
    // The built fixtures come after the seed files and are present even when ZV_SOURCE_DIR is not
    // set.
    for (Fixture& f : HostileTiffAndJpeg()) out.push_back(std::move(f));
    out.push_back({"tiff strips", tifffix::MakeStripTiff(true, 4, 900)});
    out.push_back({"tiff tiles", tifffix::MakeTiledTiff(false, 4, 600)});
    out.push_back({"jpeg plain", jpegtest::BuildJpeg({})});
    return out;
  }();
  return fixtures;
}

void SpanStream::SetPosition(std::int64_t position) {
  // Positions outside 0..size are clamped, so a seek before the start lands at 0 and one past the
  // end lands at the size.
  position_ = std::clamp<std::int64_t>(position, 0, GetSize());
}

// An unknown origin leaves the position as it is, and the call returns the position afterwards.
// For a 10-byte span, Seek(-3, kFromEnd) gives 7, and a following Seek(5, kFromCurrent) gives 10
// after clamping.
std::int64_t SpanStream::Seek(std::int64_t offset, int origin) {
  if (origin == kFromBegin) SetPosition(offset);
  if (origin == kFromCurrent) SetPosition(position_ + offset);
  if (origin == kFromEnd) SetPosition(GetSize() + offset);
  return position_;
}

std::int64_t SpanStream::Read(std::int64_t count, void* buffer) {
  // A zero or negative count reads nothing and leaves the position unchanged.
  if (count <= 0) return 0;
  // Reads at most what is left, so at the end n is 0 and the copy moves no bytes.
  const std::int64_t n = std::min(count, GetSize() - position_);
  std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

}  // namespace zvtest
