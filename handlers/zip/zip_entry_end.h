#pragma once
// Where a member of a ZIP archive ends: behind its compressed data and, when
// flag bit 3 of its local header is set, the data descriptor behind that data.
//
// A member whose local header carries its compressed size ends that many
// bytes behind the header's name and extra field, plus its descriptor with
// bit 3. Writers that stream (office suites, Java archivers, any writer that
// cannot seek back) set bit 3 and leave 0 (or 0xFFFFFFFF, for a ZIP64
// member) in the header; the size is then only in the descriptor behind the
// data, which is searched for.
//
// Descriptor forms: an optional signature word 50 4B 07 08, the CRC, then the
// compressed and the uncompressed size, each 4 bytes, or 8 in a ZIP64
// archive. A descriptor is taken where its compressed size is exactly the
// distance from the data's start to it, and the next record of an archive (a
// local file header or a central directory header) begins right behind it;
// for a stored member (method 0) both sizes agree. In compressed data such a
// coincidence (a 32-bit count equal to the offset, followed by a record
// signature) does not occur by chance.

#include <cstdint>

class BufferedReader;

namespace zip {

// Local file header fields that the end depends on.
struct LocalHeader {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t compressedSize = 0;
};

// The offset behind the member whose data begins at dataStart, or -1 when the
// reader's window holds no end for it (a searched descriptor not found before
// the reader's limit). A search reads forward only from dataStart and moves
// on by at least one byte per candidate; it never reads before dataStart.
std::int64_t MemberEnd(BufferedReader& reader, const LocalHeader& header, std::int64_t dataStart);

}  // namespace zip
