#pragma once
// The made-up format of the designed-only plugins: a 16-byte header, then
// payload.
//   0  8 bytes  "ZVDSGN01"
//   8  u32 LE   the file's length in bytes, header included (at least 16)
//  12  u16 LE   picture width in pixels (1..256)
//  14  u16 LE   picture height in pixels (1..256)
// The previewer's picture is width x height pixels of one colour, 0xFF000000
// | the file's length.

#include <cstdint>

namespace designedfmt {

inline constexpr char kMagic[] = "ZVDSGN01";
inline constexpr int kMagicBytes = 8;
inline constexpr int kHeaderBytes = 16;
inline constexpr int kMaxSide = 256;
inline constexpr char kMimeType[] = "application/x-zv-designed";
inline constexpr char kExtension[] = "zvd";
inline constexpr char kHandlerName[] = "CH_QUENNL_DOCUMENT_DESIGNED";
inline constexpr char kPreviewerName[] = "PV_QUENNL_DESIGNED";

inline std::uint32_t LoadU32LE(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
inline std::uint16_t LoadU16LE(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

struct Header {
  std::uint32_t length = 0;
  int width = 0;
  int height = 0;
};

// Whether the 16 bytes at h are a header of this format.
inline bool ParseHeader(const std::uint8_t* h, Header* header) {
  for (int i = 0; i < kMagicBytes; ++i)
    if (h[i] != static_cast<std::uint8_t>(kMagic[i])) return false;
  header->length = LoadU32LE(h + 8);
  header->width = LoadU16LE(h + 12);
  header->height = LoadU16LE(h + 14);
  return header->length >= kHeaderBytes && header->width >= 1 && header->width <= kMaxSide &&
         header->height >= 1 && header->height <= kMaxSide;
}

}  // namespace designedfmt
