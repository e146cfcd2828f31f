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

}  // namespace mp3
