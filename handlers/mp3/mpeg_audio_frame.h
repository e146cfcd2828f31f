#pragma once
// MPEG audio frame headers (ISO/IEC 11172-3 and 13818-3 layout), as the MP3
// handler tests them.

#include <cstdint>

namespace mp3 {

// The length in bytes of the frame whose 4 header bytes are at header (from
// its header to the next frame's), by the standard tables of its version and
// layer: layer I (12 × bit rate ÷ rate + padding) × 4; layer II and MPEG-1
// layer III 144 × bit rate ÷ rate + padding; MPEG-2 and 2.5 layer III
// 72 × bit rate ÷ rate + padding. 0 when the header is not a frame: the sync
// bits not all set, version 1, layer 0, bit-rate index 15, sample-rate
// index 3 or emphasis 2 (tested in that order), or a length outside
// minLength..maxLength (a free-format frame has none and is refused).
int FrameLength(const std::uint8_t* header, int minLength, int maxLength);

// True when the frame headers a and b (4 bytes each, big-endian) may be
// frames of one stream: they agree in what an encoder sets once for a
// stream, the version, layer, CRC protection, sample-rate index, emphasis,
// and whether the stream is mono. Bit rate (VBR), padding, the private bit,
// stereo or joint stereo and its mode extension, the copyright and original
// bits may change from frame to frame (encoders write a first frame of
// other copyright and original bits, and switch stereo and joint stereo).
bool SameStream(std::uint32_t a, std::uint32_t b);

// The bytes a frame must have at hand for IsStreamInfoFrame.
inline constexpr int kStreamInfoBytes = 4 + 2 + 32 + 4;

// True when the frame whose first n bytes are at frame (n at least
// kStreamInfoBytes, or the frame's length when that is less) carries an
// encoder's stream information instead of sound: "Xing" or "Info" (lame,
// ffmpeg) right behind the side information, or "VBRI" 32 bytes behind the
// header (Fraunhofer). Encoders write it as a stream's first frame only.
bool IsStreamInfoFrame(const std::uint8_t* frame, int n);

}  // namespace mp3
