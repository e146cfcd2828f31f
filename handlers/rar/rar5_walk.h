#pragma once
// The block walk of RAR 5 archives (marker 52 61 72 21 1A 07 01 00). Every
// block is a header with its own CRC-32, optionally followed by a data
// area:
//
//   CRC-32 (4, little-endian) of the header size field and the header
//   header size (vint, at most 2 MiB): the bytes from the type on
//   type (vint): 1 main, 2 file, 3 service, 4 encryption, 5 end of archive
//   flags (vint): 0x01 an extra-area size follows, 0x02 a data size follows
//   [extra-area size (vint)] [data size (vint)] ... rest of the header
//   data area (data size bytes)
//
// A vint holds 7 bits per byte, low groups first, the high bit set on every
// byte but the last.

#include <cstddef>
#include <cstdint>
#include <span>

class BufferedReader;

namespace rar5 {

inline constexpr std::uint8_t kMarker[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};

// The size of the walk's read buffer, in bytes: the largest header it reads.
inline constexpr std::size_t kBufferSize = 64 * 1024;

// The CRC-32 of ZIP and RAR (polynomial EDB88320, reflected).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

// What a walk answers when a block runs on past the reader's limit: the
// archive goes on there, and its end is not in the bytes the walk was given.
inline constexpr std::int64_t kRunsOn = -1;

// reader: positioned just behind the marker. Walks header after header and
// returns the end of the archive: after the end-of-archive block, or after
// the last whole block before a header larger than kBufferSize (real
// headers are a few hundred bytes), of an unknown type or whose CRC
// does not match. kRunsOn when a header or a data area the reader's limit
// cuts comes first. Every block moves the walk on by at least 7 bytes.
std::int64_t WalkToEnd(BufferedReader& reader);

}  // namespace rar5
