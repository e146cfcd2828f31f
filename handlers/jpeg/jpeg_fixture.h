#pragma once
// Builds JPEG files for the handler's tests: structurally complete (SOI,
// application segments, tables, frame, scans, EOI), with random compressed
// data that obeys the byte stuffing rule. The pictures are not decodable;
// the handler never decodes.

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace jpegtest {

using Bytes = std::vector<std::uint8_t>;

struct JpegLayout {
  bool jfif = true;              // APP0 "JFIF"
  bool exif = false;             // APP1 "Exif" with a small TIFF header
  bool exifThumbnail = false;    // a whole JPEG (its own SOI .. EOI) inside the APP1
  bool progressive = false;      // SOF2 and several scans with tables between them
  int restartInterval = 0;       // DRI and a restart marker every this many data bytes
  int fillBeforeEoi = 0;         // fill bytes FF before the final FF D9
  std::size_t dataBytes = 3000;  // compressed bytes per scan
  std::uint32_t seed = 1;
  std::vector<std::uint8_t> app2 = {};  // body of an APP2 segment behind APP0/APP1, if any
  std::string xmp = {};                 // an XMP packet in its own APP1 segment, if any
};

inline void Append(Bytes& out, std::initializer_list<std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
inline void Append(Bytes& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
// The parts one after another.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) Append(out, p);
  return out;
}

// A segment: FF, code, big-endian length (2 + body), body.
inline void Segment(Bytes& out, std::uint8_t code, const Bytes& body) {
  std::size_t length = body.size() + 2;
  Append(out, {0xFF, code, static_cast<std::uint8_t>(length >> 8),
               static_cast<std::uint8_t>(length & 0xFF)});
  Append(out, body);
}

// Compressed data: random bytes, every FF followed by a stuffed 00, and a
// restart marker FF D0..D7 after every restartInterval bytes.
inline Bytes EntropyData(std::size_t count, int restartInterval, std::mt19937& rng) {
  Bytes out;
  int restart = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t b = static_cast<std::uint8_t>(rng());
    if (i % 97 == 0) b = 0xFF;  // make sure stuffing is exercised
    out.push_back(b);
    if (b == 0xFF) out.push_back(0x00);
    if (restartInterval > 0 && (i + 1) % restartInterval == 0 && i + 1 < count)
      Append(out, {0xFF, static_cast<std::uint8_t>(0xD0 + (restart++ & 7))});
  }
  return out;
}

inline Bytes Tables(std::mt19937& rng) {
  Bytes out;
  Bytes dqt{0x00};
  for (int i = 0; i < 64; ++i) dqt.push_back(static_cast<std::uint8_t>(1 + rng() % 100));
  Segment(out, 0xDB, dqt);
  Bytes dht{0x00};
  for (int i = 0; i < 16; ++i) dht.push_back(i == 2 ? 12 : 0);
  for (int i = 0; i < 12; ++i) dht.push_back(static_cast<std::uint8_t>(i));
  Segment(out, 0xC4, dht);
  return out;
}

inline Bytes ScanHeader(std::uint8_t ss, std::uint8_t se) {
  Bytes out;
  Segment(out, 0xDA, {0x01, 0x01, 0x00, ss, se, 0x00});
  return out;
}

inline Bytes BuildJpeg(const JpegLayout& layout) {
  std::mt19937 rng(layout.seed);
  Bytes out{0xFF, 0xD8};
  if (layout.jfif) Segment(out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  if (layout.exif) {
    Bytes body{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    if (layout.exifThumbnail) {
      JpegLayout thumb;
      thumb.dataBytes = 700;
      thumb.seed = layout.seed + 1000;
      Append(body, BuildJpeg(thumb));
    }
    Append(body, {0, 0, 0, 0});
    Segment(out, 0xE1, body);
  }
  if (!layout.xmp.empty()) {
    Bytes body;
    const std::string signature("http://ns.adobe.com/xap/1.0/", 29);  // with its NUL
    body.insert(body.end(), signature.begin(), signature.end());
    body.insert(body.end(), layout.xmp.begin(), layout.xmp.end());
    Segment(out, 0xE1, body);
  }
  if (!layout.app2.empty()) Segment(out, 0xE2, layout.app2);
  Append(out, Tables(rng));
  if (layout.restartInterval > 0)
    Segment(out, 0xDD,
            {static_cast<std::uint8_t>(layout.restartInterval >> 8),
             static_cast<std::uint8_t>(layout.restartInterval & 0xFF)});
  Segment(out, layout.progressive ? 0xC2 : 0xC0, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});
  if (layout.progressive) {
    const std::uint8_t bands[][2] = {{0, 0}, {1, 5}, {6, 63}};
    for (const auto& band : bands) {
      if (band[0] != 0) Append(out, Tables(rng));  // tables between scans
      Append(out, ScanHeader(band[0], band[1]));
      Append(out, EntropyData(layout.dataBytes, layout.restartInterval, rng));
    }
  } else {
    Append(out, ScanHeader(0, 63));
    Append(out, EntropyData(layout.dataBytes, layout.restartInterval, rng));
  }
  for (int i = 0; i < layout.fillBeforeEoi; ++i) out.push_back(0xFF);
  Append(out, {0xFF, 0xD9});
  return out;
}

// Where a test puts a photo: after prefix bytes of filler, found by a scan
// that asks about the block at position.
struct Placement {
  const char* name;
  std::size_t prefix;
  std::int64_t position;
};
inline constexpr Placement kPlacements[] = {
    {"offset 0", 0, 0},
    {"odd prefix", 37, 0},
    {"across a block boundary", 3 * 512 + 77, 3 * 512},
};

// Random bytes without any FF: filler that can never hold a marker.
inline Bytes Filler(std::size_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(count);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % 255);
  return out;
}

// Other data of distance bytes that holds a start signature FF D8 FF E1 at
// its first byte, as quiet sound may, and lies right before a photo: the
// APP1 length carries a header walk from there to landing bytes into the
// photo (0: its SOI; the offset of one of its markers: that marker). With
// fill, three fill bytes FF end the data and the length leads onto them
// instead. distance - 4 - 3 * fill + landing must fit the 16-bit length.
inline Bytes LeadInto(std::size_t distance, std::size_t landing, bool fill, std::uint32_t seed) {
  Bytes out = Filler(distance, seed);
  const std::size_t fills = fill ? 3 : 0;
  const std::size_t length = distance - fills + landing - 4;
  out[0] = 0xFF;
  out[1] = 0xD8;
  out[2] = 0xFF;
  out[3] = 0xE1;
  out[4] = static_cast<std::uint8_t>(length >> 8);
  out[5] = static_cast<std::uint8_t>(length & 0xFF);
  for (std::size_t i = distance - fills; i < distance; ++i) out[i] = 0xFF;
  return out;
}

}  // namespace jpegtest
