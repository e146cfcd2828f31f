#pragma once
// Photoshop files built in code for the handler's tests and the scan tests.

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <vector>

#include "tests/support/handler_checks.h"

namespace psdfix {

using Bytes = std::vector<std::uint8_t>;

struct Psd {
  std::uint16_t channels = 3;
  std::uint32_t height = 50;
  std::uint32_t width = 100;
  std::uint16_t depth = 8;
  // Lengths of the colour mode data, image resources, layer and mask
  // information; each section is filled with that many bytes.
  std::uint32_t sections[3] = {0, 0, 0};
  std::uint16_t compression = 0;
  // Run-length only: the table of row byte counts.
  std::vector<std::uint16_t> rowCounts;
  // Bytes of image data written after the table (the end is not taken from
  // them; they only make the file whole).
  std::size_t dataBytes = 0;
};

// The file laid out as the format says: header, sections, compression,
// table, data. A section longer than sectionFill is written with only
// sectionFill bytes behind its length, and the file ends there.
inline Bytes Build(const Psd& p, std::size_t sectionFill = SIZE_MAX) {
  Bytes b;
  zvtest::Append(b, "8BPS");
  zvtest::AppendU16BE(b, 1);
  b.insert(b.end(), 6, 0);
  zvtest::AppendU16BE(b, p.channels);
  zvtest::AppendU32BE(b, p.height);
  zvtest::AppendU32BE(b, p.width);
  zvtest::AppendU16BE(b, p.depth);
  zvtest::AppendU16BE(b, 3);  // RGB
  for (std::uint32_t length : p.sections) {
    zvtest::AppendU32BE(b, length);
    b.insert(b.end(), std::min<std::size_t>(length, sectionFill), 0x42);
    if (length > sectionFill) return b;
  }
  zvtest::AppendU16BE(b, p.compression);
  for (std::uint16_t count : p.rowCounts) zvtest::AppendU16BE(b, count);
  b.insert(b.end(), p.dataBytes, 0x99);
  return b;
}

// Run-length data of 3 channels x 2 rows with row counts 5 to 10, its 45
// bytes of data included: 97 bytes.
inline Psd RunLength97() {
  Psd p;
  p.compression = 1;
  p.height = 2;
  p.rowCounts = {5, 6, 7, 8, 9, 10};
  p.dataBytes = 45;
  return p;
}

}  // namespace psdfix
