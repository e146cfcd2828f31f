#include "mpeg_codes.h"

namespace mpeg {

std::int64_t PackHeaderSize(const std::uint8_t* b, std::int64_t n) {
  if (n < kPackHeader1Size) return 0;
  // MPEG-2: '01', SCR with marker bits at byte 4 bit 2, byte 6 bit 2, byte 8
  // bit 2 and byte 9 bit 0, the mux rate ending in two marker bits (byte 12).
  if (IsMpeg2Pack(b)) {
    if (n < kPackHeader2Size) return 0;
    if ((b[6] & 0x04) == 0 || (b[8] & 0x04) == 0 || (b[9] & 0x01) == 0 || (b[12] & 0x03) != 0x03)
      return 0;
    return kPackHeader2Size + (b[13] & 0x07);
  }
  // MPEG-1: '0010', SCR with marker bits at byte 4 bit 0, byte 6 bit 0 and
  // byte 8 bit 0, the mux rate framed by marker bits (byte 9 bit 7, byte 11
  // bit 0).
  if ((b[4] & 0xF1) == 0x21) {
    if ((b[6] & 0x01) == 0 || (b[8] & 0x01) == 0 || (b[9] & 0x80) == 0 || (b[11] & 0x01) == 0)
      return 0;
    return kPackHeader1Size;
  }
  return 0;
}

std::int64_t PackClock(const std::uint8_t* b) {
  const auto bits = [b](int byte, int shift, int mask) {
    return static_cast<std::int64_t>((b[byte] >> shift) & mask);
  };
  if (IsMpeg2Pack(b))
    return bits(4, 3, 7) << 30 | bits(4, 0, 3) << 28 | bits(5, 0, 0xFF) << 20 |
           bits(6, 3, 0x1F) << 15 | bits(6, 0, 3) << 13 | bits(7, 0, 0xFF) << 5 | bits(8, 3, 0x1F);
  return bits(4, 1, 7) << 30 | bits(5, 0, 0xFF) << 22 | bits(6, 1, 0x7F) << 15 |
         bits(7, 0, 0xFF) << 7 | bits(8, 1, 0x7F);
}

}  // namespace mpeg
