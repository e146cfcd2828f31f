#include "rar5_walk.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "plugin/buffered_reader.h"

namespace rar5 {
namespace {

constexpr std::uint64_t kMaxHeaderSize = 2 * 1024 * 1024;
constexpr std::uint64_t kEndOfArchive = 5;
constexpr std::uint64_t kHasExtra = 0x01;
constexpr std::uint64_t kHasData = 0x02;
constexpr int kMaxVintBytes = 10;
constexpr std::int64_t kSmallestBlock = 7;

// Reads a vint at *at within bytes; false when it runs out of bytes or is
// longer than 10 bytes. Bits beyond 64 are dropped.
bool ReadVint(std::span<const std::uint8_t> bytes, std::size_t* at, std::uint64_t* value) {
  *value = 0;
  for (int i = 0; i < kMaxVintBytes && *at < bytes.size(); ++i) {
    const std::uint8_t b = bytes[(*at)++];
    *value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::int64_t WalkToEnd(BufferedReader& reader) {
  const std::int64_t limit = reader.Limit();
  std::int64_t last = reader.Position();
  while (last < limit) {
    // CRC, then the header size field and the header, which the CRC covers.
    // The smallest block is 7 bytes: CRC, header size, type and flags.
    std::span<const std::uint8_t> head;
    if (reader.Remaining() < kSmallestBlock) return kRunsOn;
    if (!reader.Peek(kSmallestBlock, &head)) break;
    std::size_t at = 4;
    std::uint64_t headerSize = 0;
    if (!ReadVint(head, &at, &headerSize) || headerSize == 0 || headerSize > kMaxHeaderSize) break;
    const std::int64_t covered = static_cast<std::int64_t>(at - 4 + headerSize);
    std::span<const std::uint8_t> block;
    // A header that does not fit in the buffer is taken as damage: real
    // headers are a few hundred bytes. One that would fit but that the
    // limit cuts goes on past it.
    if (4 + covered > reader.Remaining())
      return 4 + covered <= static_cast<std::int64_t>(kBufferSize) ? kRunsOn : last;
    if (!reader.Peek(4 + covered, &block)) break;
    const std::uint32_t stored =
        static_cast<std::uint32_t>(block[0]) | static_cast<std::uint32_t>(block[1]) << 8 |
        static_cast<std::uint32_t>(block[2]) << 16 | static_cast<std::uint32_t>(block[3]) << 24;
    if (Crc32(block.subspan(4)) != stored) break;

    const std::span<const std::uint8_t> header = block.subspan(at);
    std::size_t field = 0;
    std::uint64_t type = 0, flags = 0, extra = 0, data = 0;
    if (!ReadVint(header, &field, &type) || !ReadVint(header, &field, &flags)) break;
    if ((flags & kHasExtra) != 0 && !ReadVint(header, &field, &extra)) break;
    if ((flags & kHasData) != 0 && !ReadVint(header, &field, &data)) break;
    if (type < 1 || type > kEndOfArchive) break;

    const std::int64_t headerEnd = last + 4 + covered;
    if (data > static_cast<std::uint64_t>(limit - headerEnd)) return kRunsOn;
    last = headerEnd + static_cast<std::int64_t>(data);
    if (type == kEndOfArchive) break;
    reader.Seek(last);
  }
  return last;
}

}  // namespace rar5
