#pragma once
// The start codes of an MPEG program stream that the handler looks at, and
// the layout of the items a stream is made of, as they stand on the medium.
// Every item begins with the prefix 00 00 01 and a code byte:
//
//   BA  pack header: MPEG-2 14 bytes + 0..7 stuffing bytes (the low three
//       bits of byte 13), MPEG-1 12 bytes; told apart by byte 4
//   BB  system header, and BC..FF PES packets: 6 bytes + the 16-bit
//       big-endian length at byte 4
//   B9  program end code: 4 bytes
//
// Anything else at an item boundary is not part of a program stream (the
// elementary streams' own start codes stand only inside PES packets).

#include <cstdint>

namespace mpeg {

inline constexpr std::uint8_t kPackStart[4] = {0x00, 0x00, 0x01, 0xBA};
inline constexpr std::uint8_t kEndCode[4] = {0x00, 0x00, 0x01, 0xB9};
inline constexpr std::int64_t kCodeSize = 4;

inline constexpr std::uint8_t kPackCode = 0xBA;
inline constexpr std::uint8_t kEndCodeByte = 0xB9;
inline constexpr std::uint8_t kSystemHeaderCode = 0xBB;
inline constexpr std::uint8_t kFirstStreamId = 0xBC;  // PES packets: BC..FF
// Private stream 2: on a DVD the PCI and DSI packets of a navigation pack.
inline constexpr std::uint8_t kPrivateStream2 = 0xBF;

inline constexpr std::int64_t kPesHeaderSize = 6;  // prefix, code, 16-bit length
inline constexpr std::int64_t kPackHeader1Size = 12;
inline constexpr std::int64_t kPackHeader2Size = 14;
// The longest pack header: MPEG-2 with 7 stuffing bytes.
inline constexpr std::int64_t kLongestPackHeader = kPackHeader2Size + 7;

inline bool IsPrefix(const std::uint8_t* b) { return b[0] == 0 && b[1] == 0 && b[2] == 1; }
inline bool IsPackStart(const std::uint8_t* b) { return IsPrefix(b) && b[3] == kPackCode; }
inline bool IsEndCode(const std::uint8_t* b) { return IsPrefix(b) && b[3] == kEndCodeByte; }

// Whether the pack header at b (at least 5 bytes) is MPEG-2's ('01' at
// byte 4) rather than MPEG-1's ('0010').
inline bool IsMpeg2Pack(const std::uint8_t* b) { return (b[4] & 0xC4) == 0x44; }

// The size of the pack header that begins at b (at least 5 bytes of it, and
// the whole header when the answer is MPEG-2's), or 0 when its marker bits
// make it no pack header of either kind. n: the bytes available at b.
std::int64_t PackHeaderSize(const std::uint8_t* b, std::int64_t n);

// The system clock reference (33 bits, 90 kHz) of the pack header at b, of
// which PackHeaderSize gave a size.
std::int64_t PackClock(const std::uint8_t* b);

}  // namespace mpeg
