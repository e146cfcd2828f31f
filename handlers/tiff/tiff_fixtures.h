#pragma once
// TIFF files built in code for the tests of the reader, the analyzer, the
// handler and the end-to-end scan. TiffWriter lays a file out in the order of
// its calls; the Make* functions build whole files whose last byte is the
// last byte their structure points to, so a correct walk ends exactly there.

#include <array>
#include <cstdint>
#include <vector>

namespace tifffix {

enum Type : std::uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7 };

struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  // The value field's four bytes as they lie in the file.
  std::array<std::uint8_t, 4> field{};
};

class TiffWriter {
 public:
  // Starts with the header; the first-directory offset is 0 until set.
  explicit TiffWriter(bool bigEndian);

  std::uint32_t Size() const { return static_cast<std::uint32_t>(bytes.size()); }
  // Appends data at an even offset and returns that offset.
  std::uint32_t Append(const std::vector<std::uint8_t>& data);
  // An entry whose values lie in the field when they fit in 4 bytes, else in
  // an array appended now.
  Entry Field(std::uint16_t tag, std::uint16_t type, const std::vector<std::uint32_t>& values);
  // An entry with a raw count and value field (a number in the file's order).
  Entry Raw(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) const;
  // Appends a directory and returns its offset.
  std::uint32_t Directory(const std::vector<Entry>& entries, std::uint32_t next = 0);
  void SetFirstDirectory(std::uint32_t offset) { Put32(4, offset); }
  void Put16(std::uint32_t at, std::uint16_t v);
  void Put32(std::uint32_t at, std::uint32_t v);

  bool big;
  std::vector<std::uint8_t> bytes;
};

// Deterministic filler bytes.
std::vector<std::uint8_t> Noise(std::size_t size, std::uint32_t seed);

// A striped image: `strips` strips of stripBytes each, then the arrays, then
// the directory last.
std::vector<std::uint8_t> MakeStripTiff(bool bigEndian, int strips, int stripBytes,
                                        std::uint32_t seed = 1);
// A tiled image: `tiles` tiles of tileBytes each, the byte counts stored as
// countType (kLong or kShort, as writers do when every count fits 16 bits).
std::vector<std::uint8_t> MakeTiledTiff(bool bigEndian, int tiles, int tileBytes,
                                        std::uint32_t seed = 2, Type countType = kLong);

// A file whose walk gives exactly `extent` bytes: for 8, a header whose
// first directory is an empty one inside it (the stream must end at 8);
// for more than 38, one directory with a strip that ends at extent (its data
// is not part of the fixture).
std::vector<std::uint8_t> MakeExtentTiff(bool bigEndian, std::uint32_t extent);
// Writes magic over the version field (offset 2) in the file's byte order,
// as the raw formats built like TIFF have it.
void SetMagic(std::vector<std::uint8_t>& file, std::uint16_t magic);

// Headers of the formats built like TIFF, for the recognition tests of the
// Leica and Olympus handlers: 8 bytes each (fewer where the case says so).
enum class HeaderFamily { kNeither, kLeica, kOlympus };
struct HeaderCase {
  const char* name;
  std::vector<std::uint8_t> head;
  HeaderFamily family;
};
std::vector<HeaderCase> RawHeaderCases();

enum class RawKind { kNEF, kCR2, kDNG, kKDC, kDCR };
// A small file carrying the tags by which a raw kind is told, with an Exif
// directory and image data.
std::vector<std::uint8_t> MakeRaw(RawKind kind, bool bigEndian, std::uint32_t seed = 3);
const char* MimeOf(RawKind kind);

}  // namespace tifffix
