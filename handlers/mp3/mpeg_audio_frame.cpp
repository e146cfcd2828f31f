#include "mpeg_audio_frame.h"

#include <cstring>

namespace mp3 {
namespace {

enum Version { kMpeg25 = 0, kReserved = 1, kMpeg2 = 2, kMpeg1 = 3 };
enum Layer { kLayerIII = 1, kLayerII = 2, kLayerI = 3 };

// Sample rates in Hz by version and index.
constexpr int kSampleRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// Bit rates in kbit/s by bit-rate index 0..14 (0: free format).
constexpr int kMpeg1Rates[4][15] = {
    {},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // layer II
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}  // layer I
};
// MPEG-2 and 2.5 (low sampling frequencies).
constexpr int kLsfRates[4][15] = {
    {},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},        // layer III
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},        // layer II
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}    // layer I
};

}  // namespace

int FrameLength(const std::uint8_t* h, int minLength, int maxLength) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const int version = (h[1] >> 3) & 3;
  const int layer = (h[1] >> 1) & 3;
  const int rateIndex = h[2] >> 4;
  const int sampleIndex = (h[2] >> 2) & 3;
  const int padding = (h[2] >> 1) & 1;
  const int emphasis = h[3] & 3;
  if (version == kReserved || layer == 0 || rateIndex == 15 || sampleIndex == 3 || emphasis == 2)
    return 0;
  const int sampleRate = kSampleRates[version][sampleIndex];
  const int kbps = (version == kMpeg1 ? kMpeg1Rates : kLsfRates)[layer][rateIndex];
  if (sampleRate == 0 || kbps == 0) return 0;
  const int bitRate = kbps * 1000;
  int length = 0;
  if (layer == kLayerI) {
    length = (12 * bitRate / sampleRate + padding) * 4;
  } else if (layer == kLayerIII && version != kMpeg1) {
    length = 72 * bitRate / sampleRate + padding;
  } else {
    length = 144 * bitRate / sampleRate + padding;
  }
  if (length < minLength || length > maxLength) return 0;
  return length;
}

bool SameStream(std::uint32_t a, std::uint32_t b) {
  // Byte 1 below the sync bits (version, layer, protection), the
  // sample-rate index and the emphasis.
  constexpr std::uint32_t kFixed = 0x001F0000u | 0x00000C00u | 0x00000003u;
  const auto mono = [](std::uint32_t h) { return ((h >> 6) & 3) == 3; };
  return (a & kFixed) == (b & kFixed) && mono(a) == mono(b);
}

bool IsStreamInfoFrame(const std::uint8_t* frame, int n) {
  const auto holds = [&](int at, const char* tag) {
    return at + 4 <= n && std::memcmp(frame + at, tag, 4) == 0;
  };
  // The side information: MPEG-1 32 bytes (17 mono), MPEG-2 and 2.5 17 (9
  // mono), behind the header and its CRC.
  const bool mpeg1 = ((frame[1] >> 3) & 3) == kMpeg1;
  const bool mono = ((frame[3] >> 6) & 3) == 3;
  const bool crc = (frame[1] & 1) == 0;
  const int at = 4 + (crc ? 2 : 0) + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  return holds(at, "Xing") || holds(at, "Info") || holds(4 + 32, "VBRI");
}

}  // namespace mp3
