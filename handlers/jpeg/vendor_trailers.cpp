#include "vendor_trailers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "trailer_read.h"

namespace jpeg {

namespace {

using namespace std::string_view_literals;

// AFCP: a 12-byte header and footer ("AXS!" big-endian, "AXS*" little-endian)
// with 12-byte directory entries between them.
constexpr std::int64_t kAfcpHeaderSize = 12;
constexpr std::int64_t kAfcpEntrySize = 12;
constexpr std::int64_t kAfcpFooterSize = 12;

// SEF: data blocks, each starting 00 00, a 16-bit type and a named header;
// then "SEFH", version, count, 12-byte entries, the directory's size and
// "SEFT". All numbers little-endian.
constexpr std::int64_t kSefBlockHeaderSize = 8;
constexpr std::uint32_t kMaxSefNameLength = 255;
constexpr std::int64_t kSefEntrySize = 12;

// SEF audio directory (photos with sound): "QDIO", version, count, then per
// clip its first and end offset in the file; then the directory's size and
// "QDIOBS". All numbers little-endian.
constexpr std::int64_t kAudioEntrySize = 8;

// Both SEF directories: a 12-byte header (magic, version, count), the
// entries, the directory's size (32 bits) and a closing magic.
constexpr std::int64_t kDirectoryHeaderSize = 12;
constexpr std::size_t kMaxDirectoryFooterSize = 4 + 6;

// FotoStation: each record ends with its kind (16 bits), its size in bytes
// with this footer (32 bits, both big-endian) and a1 b2 c3 d4.
constexpr std::string_view kFotoStationMagic = "\xA1\xB2\xC3\xD4"sv;
constexpr std::int64_t kFotoStationFooterSize = 10;
constexpr std::uint16_t kFotoStationIptc = 1;
constexpr std::uint16_t kMaxFotoStationKind = 4;  // IPTC, edits, thumbnail, preview

// VRD: header and footer both start with this signature and state the
// length of the data between them (big-endian, 32 bits).
constexpr std::string_view kVrdSignature = "CANON OPTIONAL DATA\0"sv;
constexpr std::int64_t kVrdHeaderSize = 0x1C;
constexpr std::int64_t kVrdHeaderLength = 0x18;
constexpr std::int64_t kVrdFooterSize = 0x40;
constexpr std::int64_t kVrdFooterLength = 0x14;

// MIE: its first element is the "0MIE" group; its last two are "zmie" and
// an element without name whose data is the trailer's size (4 or 8 bytes),
// the group's format byte and the size's byte count.
constexpr std::string_view kMieClose = "~\0\x04\0zmie~\0\0"sv;
constexpr std::int64_t kMieHeadSize = 8;
constexpr std::uint8_t kMieSync = '~';
constexpr std::uint8_t kMieBigEndian = 0x10, kMieLittleEndian = 0x18;

// vivo: "vivo", JSON text, its length (32 bits, big-endian),
// "cameralbum!", a few bytes, and a closing signature of 15 bytes whose last
// byte varies.
constexpr std::string_view kVivoMark = "cameralbum!"sv;
constexpr std::string_view kVivoClose =
    "\xFF\xFF\xFF\xFF\x1B\x2A\x39\x48\x57\x66\x75\x84\x93\xA2"sv;
constexpr std::int64_t kVivoCloseSize = 15;

// An AFCP trailer at t: header, the entries' data, a footer that points back
// at the header. Entry and footer offsets count from the file's first byte.
std::int64_t AfcpEnd(StreamCursor& cursor, std::int64_t origin, std::int64_t t) {
  std::uint8_t head[kAfcpHeaderSize];
  if (!ReadAt(cursor, t, head, kAfcpHeaderSize)) return kNoTrailer;
  bool big;
  if (Equal(head, "AXS!")) {
    big = true;
  } else if (Equal(head, "AXS*")) {
    big = false;
  } else {
    return kNoTrailer;
  }
  const int count = SpanReader::Decode<std::uint16_t>(head + 6, big);
  if (count == 0 || count > kMaxTrailerEntries) return kNoTrailer;
  std::uint8_t entries[kMaxTrailerEntries * kAfcpEntrySize];
  if (!ReadAt(cursor, t + kAfcpHeaderSize, entries, count * kAfcpEntrySize)) return kNoTrailer;
  const std::int64_t dataStart = t + kAfcpHeaderSize + count * kAfcpEntrySize;
  std::int64_t footer = dataStart;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* e = entries + i * kAfcpEntrySize;
    const std::int64_t size = SpanReader::Decode<std::uint32_t>(e + 4, big);
    const std::int64_t begin = origin + SpanReader::Decode<std::uint32_t>(e + 8, big);
    if (begin < dataStart) return kNoTrailer;
    footer = std::max(footer, begin + size);
  }
  std::uint8_t foot[kAfcpFooterSize];
  if (!ReadAt(cursor, footer, foot, kAfcpFooterSize) || std::memcmp(foot, head, 4) != 0 ||
      SpanReader::Decode<std::uint32_t>(foot + 4, big) != static_cast<std::uint64_t>(t - origin))
    return kNoTrailer;
  return footer + kAfcpFooterSize;
}

// A SEF data block's header at t: 00 00, type, name length, printable name.
bool IsSefBlock(StreamCursor& cursor, std::int64_t t) {
  std::uint8_t head[kSefBlockHeaderSize];
  if (!ReadAt(cursor, t, head, kSefBlockHeaderSize) || head[0] != 0 || head[1] != 0) return false;
  const std::uint32_t length = LoadU32LE(head + 4);
  if (length == 0 || length > kMaxSefNameLength) return false;
  std::uint8_t name[kMaxSefNameLength];
  return ReadAt(cursor, t + kSefBlockHeaderSize, name, length) && Printable(name, length);
}

// A SEF-style directory read whole: its entries, their count and the
// offset behind its closing magic.
struct Directory {
  std::uint32_t count = 0;
  std::int64_t end = kNoTrailer;
  std::array<std::uint8_t, kMaxTrailerEntries * kSefEntrySize + kMaxDirectoryFooterSize> entries;
};

// The directory at `at` when it opens with headMagic, holds 1 to
// kMaxTrailerEntries entries of entrySize bytes and its footer states its
// size and closes with footerMagic; otherwise false.
bool ReadDirectory(StreamCursor& cursor, std::int64_t at, std::string_view headMagic,
                   std::int64_t entrySize, std::string_view footerMagic, Directory* out) {
  std::uint8_t head[kDirectoryHeaderSize];
  if (!ReadAt(cursor, at, head, kDirectoryHeaderSize) || !Equal(head, headMagic)) return false;
  const std::uint32_t count = LoadU32LE(head + 8);
  if (count == 0 || count > kMaxTrailerEntries) return false;
  const std::int64_t entryBytes = count * entrySize;
  const auto footerSize = static_cast<std::int64_t>(4 + footerMagic.size());
  if (!ReadAt(cursor, at + kDirectoryHeaderSize, out->entries.data(), entryBytes + footerSize))
    return false;
  const std::uint8_t* footer = out->entries.data() + entryBytes;
  if (LoadU32LE(footer) != static_cast<std::uint64_t>(kDirectoryHeaderSize + entryBytes) ||
      !Equal(footer + 4, footerMagic))
    return false;
  out->count = count;
  out->end = at + kDirectoryHeaderSize + entryBytes + footerSize;
  return true;
}

// The SEF directory at h for blocks from t: its entries point back at data
// blocks in [t, h), the first of them at t, each starting as its entry does.
// The end behind "SEFT", or kNoTrailer.
std::int64_t SefDirectoryEnd(StreamCursor& cursor, std::int64_t t, std::int64_t h) {
  Directory directory;
  if (!ReadDirectory(cursor, h, "SEFH", kSefEntrySize, "SEFT", &directory)) return kNoTrailer;
  std::int64_t first = h;
  for (std::uint32_t i = 0; i < directory.count; ++i) {
    const std::uint8_t* e = directory.entries.data() + i * kSefEntrySize;
    const std::int64_t begin = h - static_cast<std::int64_t>(LoadU32LE(e + 4));
    const std::int64_t length = LoadU32LE(e + 8);
    std::uint8_t blockHead[4];
    if (begin < t || begin + length > h || !ReadAt(cursor, begin, blockHead, 4) ||
        std::memcmp(blockHead, e, 4) != 0)
      return kNoTrailer;
    first = std::min(first, begin);
  }
  return first == t ? directory.end : kNoTrailer;
}

// A SEF trailer whose first data block is at t: searches forward, up to the
// cursor's limit, for the directory that accounts for it.
std::int64_t SefEnd(StreamCursor& cursor, std::int64_t, std::int64_t t) {
  if (!IsSefBlock(cursor, t)) return kNoTrailer;
  return SearchForward(cursor, t + kSefBlockHeaderSize, "SEFH", kMaxFooterCandidates, kNoTrailer,
                       [&](std::int64_t h) { return SefDirectoryEnd(cursor, t, h); });
}

// A SEF audio directory at t (it follows the SEF blocks of a photo with
// sound): each clip it lists lies in the file before the directory.
std::int64_t SefAudioEnd(StreamCursor& cursor, std::int64_t origin, std::int64_t t) {
  Directory directory;
  if (!ReadDirectory(cursor, t, "QDIO", kAudioEntrySize, "QDIOBS", &directory)) return kNoTrailer;
  for (std::uint32_t i = 0; i < directory.count; ++i) {
    const std::uint8_t* e = directory.entries.data() + i * kAudioEntrySize;
    const std::int64_t begin = LoadU32LE(e), end = LoadU32LE(e + 4);
    if (begin > end || end > t - origin) return kNoTrailer;
  }
  return directory.end;
}

// IPTC datasets from t (1C, record, dataset, 16-bit big-endian length,
// data): the offset of the first byte behind them that does not start
// another, or kNoTrailer when t holds none or they run on past
// kMaxIptcRecords or the cursor's limit.
std::int64_t IptcEnd(StreamCursor& cursor, std::int64_t t) {
  constexpr std::uint8_t kTag = 0x1C;
  constexpr std::int64_t kDatasetHeader = 5;
  std::int64_t p = t;
  for (int datasets = 0;; ++datasets) {
    std::uint8_t head[kDatasetHeader];
    if (!ReadAt(cursor, p, head, kDatasetHeader)) return kNoTrailer;
    if (head[0] != kTag) return datasets == 0 ? kNoTrailer : p;
    if (datasets == kMaxIptcRecords) return kNoTrailer;
    const std::uint16_t length = LoadU16BE(head + 3);
    if (length & 0x8000) return kNoTrailer;  // an extended length: not in these trailers
    p += kDatasetHeader + length;
  }
}

// A Photo Mechanic trailer at t: IPTC datasets, then their size in bytes
// (32-bit big-endian) and "cbipcbbl".
std::int64_t PhotoMechanicEnd(StreamCursor& cursor, std::int64_t, std::int64_t t) {
  constexpr std::int64_t kFooter = 12;
  const std::int64_t p = IptcEnd(cursor, t);
  std::uint8_t foot[kFooter];
  if (p == kNoTrailer || !ReadAt(cursor, p, foot, kFooter) ||
      LoadU32BE(foot) != static_cast<std::uint64_t>(p - t) || !Equal(foot + 4, "cbipcbbl"))
    return kNoTrailer;
  return p + kFooter;
}

// A FotoStation record's footer ending at offset `end` (behind its magic):
// the offset where the record begins, or kNoTrailer; its kind into *kind.
std::int64_t FotoStationRecordStart(StreamCursor& cursor, std::int64_t end,
                                    std::uint16_t* kind = nullptr) {
  std::uint8_t foot[kFotoStationFooterSize];
  if (end - kFotoStationFooterSize < 0 ||
      !ReadAt(cursor, end - kFotoStationFooterSize, foot, kFotoStationFooterSize) ||
      !Equal(foot + 6, kFotoStationMagic))
    return kNoTrailer;
  const std::uint16_t found = LoadU16BE(foot);
  const std::int64_t size = LoadU32BE(foot + 2);
  if (found == 0 || found > kMaxFotoStationKind || size < kFotoStationFooterSize) return kNoTrailer;
  if (kind != nullptr) *kind = found;
  return end - size;
}

// One FotoStation record at t. The records carry no header. A trailer of
// them starts with the IPTC record, whose data are IPTC datasets with the
// footer right behind them; a further record is looked for only right
// behind another record's footer, and its footer is searched forward. Either
// footer must state the record's size from t.
std::int64_t FotoStationEnd(StreamCursor& cursor, std::int64_t, std::int64_t t) {
  const std::int64_t datasets = IptcEnd(cursor, t);
  if (datasets != kNoTrailer) {
    const std::int64_t end = datasets + kFotoStationFooterSize;
    std::uint16_t kind = 0;
    if (FotoStationRecordStart(cursor, end, &kind) == t && kind == kFotoStationIptc) return end;
  }
  if (FotoStationRecordStart(cursor, t) == kNoTrailer) return kNoTrailer;
  const std::int64_t firstMagic = t + kFotoStationFooterSize - kFotoStationMagic.size();
  return SearchForward(cursor, firstMagic, kFotoStationMagic, kMaxFooterCandidates, kNoTrailer,
                       [&](std::int64_t m) {
                         const std::int64_t end = m + kFotoStationMagic.size();
                         return FotoStationRecordStart(cursor, end) == t ? end : kNoTrailer;
                       });
}

// A VRD trailer at t: header, data, and a footer that repeats the signature
// and the data's length.
std::int64_t VrdEnd(StreamCursor& cursor, std::int64_t, std::int64_t t) {
  std::uint8_t head[kVrdHeaderSize];
  if (!ReadAt(cursor, t, head, kVrdHeaderSize) || !Equal(head, kVrdSignature)) return kNoTrailer;
  const std::uint32_t length = LoadU32BE(head + kVrdHeaderLength);
  const std::int64_t footer = t + kVrdHeaderSize + length;
  std::uint8_t foot[kVrdFooterSize];
  if (!ReadAt(cursor, footer, foot, kVrdFooterSize) || !Equal(foot, kVrdSignature) ||
      LoadU32BE(foot + kVrdFooterLength) != length)
    return kNoTrailer;
  return footer + kVrdFooterSize;
}

// An MIE trailer at t: its closing elements are searched forward; the size
// they state must reach back exactly to t, in the byte order and with the
// format byte of the group that opens the trailer.
std::int64_t MieEnd(StreamCursor& cursor, std::int64_t, std::int64_t t) {
  std::uint8_t head[kMieHeadSize];
  if (!ReadAt(cursor, t, head, kMieHeadSize) || head[0] != kMieSync ||
      (head[1] != kMieBigEndian && head[1] != kMieLittleEndian) || head[2] != 4 ||
      !Equal(head + 4, "0MIE"))
    return kNoTrailer;
  const bool big = head[1] == kMieBigEndian;
  return SearchForward(
      cursor, t + kMieHeadSize, kMieClose, kMaxFooterCandidates, kNoTrailer, [&](std::int64_t m) {
        // Data length 6 (a 32-bit size) or 10 (64-bit), then the data.
        std::uint8_t data[1 + 10];
        const std::int64_t at = m + static_cast<std::int64_t>(kMieClose.size());
        if (!ReadAt(cursor, at, data, 1) || (data[0] != 6 && data[0] != 10)) return kNoTrailer;
        const int sizeBytes = data[0] - 2;
        if (!ReadAt(cursor, at + 1, data + 1, data[0])) return kNoTrailer;
        if (data[1 + sizeBytes] != head[1] || data[2 + sizeBytes] != sizeBytes) return kNoTrailer;
        const std::uint64_t size = sizeBytes == 4
                                       ? SpanReader::Decode<std::uint32_t>(data + 1, big)
                                       : SpanReader::Decode<std::uint64_t>(data + 1, big);
        const std::int64_t end = at + 1 + data[0];
        return size == static_cast<std::uint64_t>(end - t) ? end : kNoTrailer;
      });
}

// A vivo trailer at t: the length in front of "cameralbum!" must be that of
// the JSON text from t + 4, and the closing signature must follow within a
// few bytes.
std::int64_t VivoEnd(StreamCursor& cursor, std::int64_t, std::int64_t t) {
  std::uint8_t head[5];
  if (!ReadAt(cursor, t, head, 5) || !Equal(head, "vivo{")) return kNoTrailer;
  const std::int64_t json = t + 4;
  return SearchForward(cursor, json, kVivoMark, kMaxFooterCandidates, kNoTrailer,
                       [&](std::int64_t m) {
                         std::uint8_t length[4];
                         if (!ReadAt(cursor, m - 4, length, 4) ||
                             LoadU32BE(length) != static_cast<std::uint64_t>(m - 4 - json))
                           return kNoTrailer;
                         constexpr std::int64_t kTail = kMaxVivoTail + kVivoCloseSize;
                         std::uint8_t tail[kTail];
                         const std::int64_t from = m + static_cast<std::int64_t>(kVivoMark.size());
                         cursor.ClearError();
                         if (!cursor.Seek(from)) return kNoTrailer;
                         const std::int64_t got = cursor.ReadSome(tail, kTail);
                         const std::string_view text(reinterpret_cast<const char*>(tail),
                                                     got > 0 ? static_cast<std::size_t>(got) : 0);
                         const std::size_t close = text.find(kVivoClose);
                         if (close == std::string_view::npos ||
                             static_cast<std::int64_t>(close) + kVivoCloseSize > got)
                           return kNoTrailer;
                         return from + static_cast<std::int64_t>(close) + kVivoCloseSize;
                       });
}

// FotoStation last: its records have no header, so it is the one check that
// may search far from a weak start.
constexpr std::array kKinds{
    TrailerKind{"AFCP trailer", AfcpEnd},
    TrailerKind{"SEF trailer", SefEnd},
    TrailerKind{"SEF audio directory", SefAudioEnd},
    TrailerKind{"Photo Mechanic trailer", PhotoMechanicEnd},
    TrailerKind{"VRD trailer", VrdEnd},
    TrailerKind{"MIE trailer", MieEnd},
    TrailerKind{"vivo trailer", VivoEnd},
    TrailerKind{"FotoStation record", FotoStationEnd},
};

}  // namespace

std::span<const TrailerKind> VendorTrailers() { return kKinds; }

}  // namespace jpeg
