#pragma once
// Data behind a JPEG's end-of-image marker that belongs to the file: the
// further images of a multi-picture file (MPF index in an APP2 segment of
// the header), vendor trailers that prove their own extent
// (vendor_trailers.h) and a motion-photo video whose length the XMP packet
// states. Each is taken only when its structure proves it; anything else
// leaves the file ending at its EOI. FORMAT.md describes the bytes.
//
// All offsets are absolute offsets of the stream (signed 64-bit bytes).

#include <cstdint>

#include "vendor_trailers.h"

class CZorvanta;
class StreamCursor;

namespace jpeg {

// Most images a multi-picture index may list; real files hold a handful.
inline constexpr int kMaxMpfImages = 64;
// Most trailers (or FotoStation records) followed one after another behind
// the image data; files that collect trailers from several programs hold a
// dozen.
inline constexpr int kMaxTrailers = 32;

// Most top-level boxes of a motion-photo video (an MP4 file holds a few).
inline constexpr int kMaxVideoBoxes = 64;

// Header segments that describe data behind the EOI, by the bytes their data
// starts with (each signature with its terminating NUL).
inline constexpr char kMpfSignature[] = "MPF";                           // APP2
inline constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // APP1

// A header segment's data: the offset behind its length field and its size.
struct SegmentRef {
  std::int64_t body = -1;  // -1: none
  std::int64_t size = 0;
};

// What the header walk found: the first multi-picture index and the first
// XMP packet.
struct HeaderSegments {
  SegmentRef mpf;
  SegmentRef xmp;
};

// The end of the file whose first image starts at origin and ends at end
// (behind its EOI): end itself, or the end of the further images and
// trailers that follow it. cursor's limit bounds every read; it must not lie
// past origin + the size limit. Logs what it takes to engine (may be null).
std::int64_t ExtendEnd(StreamCursor& cursor, std::int64_t origin, const HeaderSegments& segments,
                       std::int64_t end, CZorvanta* engine);

}  // namespace jpeg
