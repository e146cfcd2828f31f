#pragma once
// Where a member of a ZIP archive ends: behind its compressed data and, when
// flag bit 3 of its local header is set, the data descriptor behind that data.
//
// A member whose local header carries its compressed size ends that many
// bytes behind the header's name and extra field, plus its descriptor with
// bit 3. A ZIP64 member leaves 0xFFFFFFFF in the header and keeps its sizes
// in the ZIP64 field (id 0x0001) of the extra field, 8 bytes each: writers
// that do not know a size before they write the data (Info-ZIP reading a
// pipe into a file, `zip -fz`, Python's zipfile with force_zip64) write it
// there once the data is written.
//
// Writers that stream (office suites, Java archivers, any writer that cannot
// seek back) set bit 3 and leave 0 (or 0xFFFFFFFF, for a ZIP64 member) in
// the header; the size is then only in the descriptor behind the data, which
// is searched for.
//
// Descriptor forms: an optional signature word 50 4B 07 08, the CRC, then the
// compressed and the uncompressed size, each 4 bytes, or 8 in a ZIP64
// archive. A descriptor is taken where its compressed size is exactly the
// distance from the data's start to it, and the next record of an archive (a
// local file header or a central directory header) begins right behind it;
// for a stored member (method 0) the compressed size is the uncompressed
// size, plus the 12-byte encryption header when flag bit 0 (encrypted) is
// set. In compressed data such a coincidence (a 32-bit count equal to the
// offset, followed by a record signature) does not occur by chance.

#include <cstdint>

class BufferedReader;

namespace zip {

// Local header flags and values that a member's end depends on.
inline constexpr std::uint16_t kEncryptedFlag = 0x01;
inline constexpr std::uint16_t kDescriptorFlag = 0x08;
inline constexpr std::uint16_t kStored = 0;
// A size that leaves the size to the ZIP64 field, or with bit 3 to the
// descriptor.
inline constexpr std::uint32_t kZip64Size = 0xFFFFFFFF;

// Local file header fields that the end depends on.
struct LocalHeader {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t compressedSize = 0;
  // The compressed size of the ZIP64 field when the header holds 0xFFFFFFFF
  // and its extra field has one; -1 otherwise.
  std::int64_t zip64Size = -1;
  std::uint32_t uncompressedSize = 0;
};

// Reads the local file header at the reader's position (its signature
// already checked by the caller) with the ZIP64 field of its extra field.
// True with *header and *dataStart (the offset of the member's data), the
// reader behind the header's 30 bytes; false when the header or its extra
// field does not fit before the reader's limit.
bool ReadLocalHeader(BufferedReader& reader, LocalHeader* header, std::int64_t* dataStart);

// The offset behind the member whose data begins at dataStart, or -1 when the
// reader's window holds no end for it (a size past the reader's limit, a
// searched descriptor not found before it). A search reads forward only from
// dataStart and moves on by at least one byte per candidate; it never reads
// before dataStart. *ranToLimit, when given, tells whether a searched
// descriptor was sought up to the reader's limit without passing the
// signature of a local or central header (a member whose data the limit may
// have cut; one that passed its archive's next record is damaged).
// *searchedTo, when given, tells where a searched descriptor not found was
// sought up to: the first local or central header signature it passed, or
// the reader's limit; -1 where no descriptor was searched for or one was
// found. Bytes the stream could not read before there may have held it.
std::int64_t MemberEnd(BufferedReader& reader, const LocalHeader& header, std::int64_t dataStart,
                       bool* ranToLimit = nullptr, std::int64_t* searchedTo = nullptr);

}  // namespace zip
