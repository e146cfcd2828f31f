#include "zip_cut_member.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "plugin/stream_cursor.h"

namespace zip {
namespace {

constexpr std::uint16_t kDeflated = 8;
constexpr std::size_t kChunk = 64 * 1024;

struct Signature {
  std::uint16_t method;
  std::array<std::uint8_t, 6> bytes;
  std::size_t size;
};
// The first bytes each method's data begins with. LZMA data begins with
// the coder's version (2 bytes, any) and the size of its properties, 5.
constexpr Signature kSignatures[] = {
    {12, {'B', 'Z', 'h'}, 3},
    {93, {0x28, 0xB5, 0x2F, 0xFD}, 4},
    {95, {0xFD, '7', 'z', 'X', 'Z', 0x00}, 6},
    {96, {0xFF, 0xD8, 0xFF}, 3},
    {97, {'w', 'v', 'p', 'k'}, 4},
};
constexpr std::uint16_t kLzma = 14;
constexpr std::int64_t kLzmaPropertiesSizeAt = 2;

// Raw deflate from dataStart: true while it decodes up to the stream's end
// (or kDecodedEnough bytes) with no error and no end of its own.
bool Decodes(CDataStream* stream, std::int64_t dataStart, std::int64_t streamEnd) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  std::vector<std::uint8_t> in(kChunk), out(kChunk);
  const std::int64_t last = dataStart + std::min(streamEnd - dataStart, kDecodedEnough);
  StreamCursor cursor(stream, dataStart, last);
  bool good = true;
  for (std::int64_t at = dataStart; good && at < last;) {
    bool unreadable = false;
    const std::int64_t got =
        cursor.ReadSome(in.data(), static_cast<std::int64_t>(in.size()), &unreadable);
    // Bytes the medium could not give are no evidence either way: the data
    // read before them is all there is to decode.
    if (got <= 0 || unreadable) break;
    at += got;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(got);
    // Every input byte is taken before the next read; output is thrown away.
    // Each call with room for output consumes input or ends the stream.
    while (good && z.avail_in > 0) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      good = inflate(&z, Z_NO_FLUSH) == Z_OK;
    }
  }
  inflateEnd(&z);
  return good;
}

}  // namespace

bool CutDataReadsAsMember(CDataStream* stream, const LocalHeader& header, std::int64_t dataStart,
                          std::int64_t streamEnd) {
  if (dataStart >= streamEnd || (header.flags & kEncryptedFlag) != 0) return true;
  if (header.method == kDeflated) return Decodes(stream, dataStart, streamEnd);
  if (header.method == kStored) {
    const bool sized = (header.flags & kDescriptorFlag) == 0 ||
                       (header.compressedSize != 0 && header.compressedSize != kZip64Size);
    return !sized || header.compressedSize == header.uncompressedSize;
  }
  std::uint8_t head[6] = {};
  const std::int64_t held = StreamCursor(stream, dataStart, streamEnd)
                                .ReadSome(head, static_cast<std::int64_t>(sizeof head));
  if (header.method == kLzma)
    return held <= kLzmaPropertiesSizeAt || head[kLzmaPropertiesSizeAt] == 5;
  for (const Signature& s : kSignatures)
    if (s.method == header.method)
      return std::memcmp(
                 head, s.bytes.data(),
                 std::min(s.size, static_cast<std::size_t>(std::max<std::int64_t>(held, 0)))) == 0;
  return true;
}

}  // namespace zip
