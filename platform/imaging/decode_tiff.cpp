// TIFF through libtiff, reading from memory. libtiff's messages are
// silenced per file (its global handlers would print to standard error),
// and its own allocations are capped.

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/imaging/decoders.h"
#include "platform/span_reader.h"

namespace img::detail {
namespace {

// Largest single buffer that libtiff may allocate for one file (a strip or
// tile, a tag's array), in bytes.
constexpr tmsize_t kMaxLibTiffAllocation = tmsize_t{256} << 20;

struct TiffMemory {
  std::span<const std::uint8_t> bytes;
  std::uint64_t position = 0;
};

tmsize_t ReadTiff(thandle_t handle, void* out, tmsize_t count) {
  auto* memory = static_cast<TiffMemory*>(handle);
  if (count < 0) return -1;
  if (memory->position >= memory->bytes.size()) return 0;
  const std::uint64_t available = memory->bytes.size() - memory->position;
  const std::uint64_t taken = std::min<std::uint64_t>(available, static_cast<std::uint64_t>(count));
  std::memcpy(out, memory->bytes.data() + memory->position, taken);
  memory->position += taken;
  return static_cast<tmsize_t>(taken);
}

tmsize_t WriteTiff(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekTiff(thandle_t handle, toff_t offset, int whence) {
  auto* memory = static_cast<TiffMemory*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = memory->position;
  if (whence == SEEK_END) base = memory->bytes.size();
  // Offsets come from the file; a position past its end is allowed (reads
  // there give nothing) but one that wraps around is not.
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  memory->position = base + offset;
  return memory->position;
}

int CloseTiff(thandle_t) { return 0; }
toff_t SizeTiff(thandle_t handle) { return static_cast<TiffMemory*>(handle)->bytes.size(); }
int MapTiff(thandle_t, void**, toff_t*) { return 0; }
void UnmapTiff(thandle_t, void*, toff_t) {}

int SilenceTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Offsets in the file header and the size of a directory entry (classic
// TIFF, the only kind that SniffImageFormat lets through).
constexpr std::size_t kFirstDirectoryField = 4;
constexpr std::size_t kEntryBytes = 12;
// Directories followed before the walk gives up looking for a loop.
constexpr std::size_t kMaxDirectories = 1024;

// Whether the chain of image directories comes back to one it has passed.
// Only the first directory's picture is read, but no writer makes a chain
// that loops: such data is taken as damaged. An offset that leaves the bytes
// ends the walk without a verdict, as a file cut short may do.
bool DirectoryChainLoops(std::span<const std::uint8_t> bytes) {
  plat::SpanReader reader(bytes);
  const bool bigEndian = !bytes.empty() && bytes[0] == 'M';
  std::uint32_t offset = 0;
  if (!reader.Seek(kFirstDirectoryField) || !reader.ReadU32(bigEndian, &offset)) return false;
  std::vector<std::uint32_t> passed;
  while (offset != 0 && passed.size() < kMaxDirectories) {
    if (std::find(passed.begin(), passed.end(), offset) != passed.end()) return true;
    passed.push_back(offset);
    std::uint16_t entries = 0;
    if (!reader.Seek(offset) || !reader.ReadU16(bigEndian, &entries) ||
        !reader.Skip(std::size_t{entries} * kEntryBytes) || !reader.ReadU32(bigEndian, &offset)) {
      return false;
    }
  }
  return false;
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct TiffOptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

int TiffDpi(float resolution, std::uint16_t unit) {
  if (unit == RESUNIT_INCH) return DpiFromPerMetre(resolution / 0.0254);
  if (unit == RESUNIT_CENTIMETER) return DpiFromPerMetre(resolution * 100.0);
  return 0;
}

}  // namespace

void DecodeTiff(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, Purpose purpose,
                DecodeResult* result) {
  std::unique_ptr<TIFFOpenOptions, TiffOptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) {
    Fail(result, DecodeStage::kHeader, kStatusOutOfMemory);
    return;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), SilenceTiff, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), SilenceTiff, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibTiffAllocation);

  TiffMemory memory{bytes, 0};
  // "m": no memory mapping, so libtiff never works inside the caller's bytes.
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("image", "rm", &memory, ReadTiff,
                                                           WriteTiff, SeekTiff, CloseTiff, SizeTiff,
                                                           MapTiff, UnmapTiff, options.get()));
  if (!tiff) {
    Fail(result, DecodeStage::kHeader, kStatusBadHeader);
    return;
  }
  std::uint32_t width = 0, height = 0;
  if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)) {
    Fail(result, DecodeStage::kHeader, kStatusBadHeader);
    return;
  }
  if (DirectoryChainLoops(bytes)) {
    Fail(result, DecodeStage::kHeader, kStatusBadHeader);
    return;
  }
  char reason[1024] = {};
  if (!TIFFRGBAImageOK(tiff.get(), reason)) {
    Fail(result, DecodeStage::kHeader, kStatusUnsupported);
    return;
  }
  ImageInfo header;
  header.width = width;
  header.height = height;
  std::uint16_t bitsPerSample = 1, samplesPerPixel = 1, unit = RESUNIT_INCH, compression = 0;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
  header.bitsPerPixel = bitsPerSample * samplesPerPixel;
  header.tiffCompression = compression;
  float xResolution = 0, yResolution = 0;
  if (TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &xResolution)) {
    header.xDpi = TiffDpi(xResolution, unit);
  }
  if (TIFFGetField(tiff.get(), TIFFTAG_YRESOLUTION, &yResolution)) {
    header.yDpi = TiffDpi(yResolution, unit);
  }
  if (!EndHeader(header, limits, purpose, result)) return;
  ZvBitmap* bitmap = AllocateBitmap(result);
  if (bitmap == nullptr) return;

  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, bitmap->pixels.data(),
                                 ORIENTATION_TOPLEFT, 1)) {
    Fail(result, DecodeStage::kPixels, kStatusCorrupt);
    return;
  }
  // libtiff packs R in the low byte and A in the high byte.
  for (std::uint32_t& pixel : bitmap->pixels) {
    pixel = Argb(TIFFGetA(pixel), TIFFGetR(pixel), TIFFGetG(pixel), TIFFGetB(pixel));
  }
  Succeed(result);
}

}  // namespace img::detail
