#include "jpeg_trailer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jpeg_search.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"

namespace jpeg {

namespace {

using u64 = unsigned long long;
using Bytes = std::span<const std::uint8_t>;

constexpr std::int64_t kNoTrailer = -1;

// Multi-picture index: "MPF\0", then a TIFF header whose offsets count from
// its first byte, then an IFD with the number of images and the entry table.
constexpr std::size_t kMpfTiff = 4;
constexpr std::uint16_t kMpfImageCount = 0xB001;
constexpr std::uint16_t kMpfEntries = 0xB002;
constexpr std::size_t kMpfEntrySize = 16;
// The index IFD holds three to five tags; more is not an MP index.
constexpr std::uint16_t kMaxMpfTags = 64;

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
constexpr std::int64_t kSefHeaderSize = 12;
constexpr std::int64_t kSefEntrySize = 12;
constexpr std::int64_t kSefFooterSize = 8;
constexpr std::size_t kSefMagicSize = 4;

bool Equal(const std::uint8_t* bytes, const char* text, std::size_t count) {
  return std::memcmp(bytes, text, count) == 0;
}

// Exactly count bytes at offset, or false.
bool ReadAt(StreamCursor& cursor, std::int64_t offset, void* out, std::int64_t count) {
  cursor.ClearError();
  return cursor.Seek(offset) && cursor.ReadBytes(out, count);
}

// A JPEG lies at [begin, end): its SOI and first marker's FF at the start,
// its EOI as the last two bytes.
bool IsWholeImage(StreamCursor& cursor, std::int64_t begin, std::int64_t end) {
  std::uint8_t head[3], tail[2];
  if (end - begin < 5) return false;
  if (!ReadAt(cursor, begin, head, 3) || !ReadAt(cursor, end - 2, tail, 2)) return false;
  return head[0] == kMarkerPrefix && head[1] == kStartOfImage && head[2] == kMarkerPrefix &&
         tail[0] == kMarkerPrefix && tail[1] == kEndOfImage;
}

// The end of the last image the multi-picture index lists, or kNoTrailer
// when the index does not match the data behind the first image.
std::int64_t MultiPictureEnd(StreamCursor& cursor, const SegmentRef& mpf, std::int64_t firstEnd) {
  if (mpf.body < 0 || mpf.size < static_cast<std::int64_t>(kMpfTiff + 8)) return kNoTrailer;
  std::vector<std::uint8_t> body(static_cast<std::size_t>(mpf.size));
  if (!ReadAt(cursor, mpf.body, body.data(), mpf.size)) return kNoTrailer;
  const Bytes b(body);
  bool big;
  if (Equal(body.data() + kMpfTiff, "II*\0", 4)) {
    big = false;
  } else if (Equal(body.data() + kMpfTiff, "MM\0*", 4)) {
    big = true;
  } else {
    return kNoTrailer;
  }
  std::uint32_t ifd = 0;
  std::uint16_t tags = 0;
  if (!SpanReader::PeekAt(b, kMpfTiff + 4, big, &ifd) ||
      !SpanReader::PeekAt(b, kMpfTiff + ifd, big, &tags) || tags > kMaxMpfTags)
    return kNoTrailer;
  std::uint32_t listed = 0, entryBytes = 0, entryOffset = 0;
  for (std::size_t i = 0; i < tags; ++i) {
    const std::size_t at = kMpfTiff + ifd + 2 + 12 * i;
    std::uint16_t tag = 0;
    std::uint32_t count = 0, value = 0;
    if (!SpanReader::PeekAt(b, at, big, &tag) || !SpanReader::PeekAt(b, at + 4, big, &count) ||
        !SpanReader::PeekAt(b, at + 8, big, &value))
      return kNoTrailer;
    if (tag == kMpfImageCount) listed = value;
    if (tag == kMpfEntries) {
      entryBytes = count;
      entryOffset = value;
    }
  }
  const std::uint32_t images = entryBytes / kMpfEntrySize;
  if (entryBytes % kMpfEntrySize != 0 || images < 2 || images > kMaxMpfImages ||
      (listed != 0 && listed != images))
    return kNoTrailer;
  // Image offsets count from the TIFF header; the first image is this one.
  const std::int64_t tiff = mpf.body + static_cast<std::int64_t>(kMpfTiff);
  std::int64_t last = firstEnd;
  for (std::uint32_t i = 0; i < images; ++i) {
    const std::size_t at = kMpfTiff + entryOffset + kMpfEntrySize * i;
    std::uint32_t size = 0, offset = 0;
    if (!SpanReader::PeekAt(b, at + 4, big, &size) || !SpanReader::PeekAt(b, at + 8, big, &offset))
      return kNoTrailer;
    if ((i == 0) != (offset == 0)) return kNoTrailer;
    if (i == 0) continue;
    const std::int64_t begin = tiff + offset, end = begin + size;
    if (begin < firstEnd || end > cursor.Limit() || !IsWholeImage(cursor, begin, end))
      return kNoTrailer;
    last = std::max(last, end);
  }
  return last;
}

// An AFCP trailer at t: header, the entries' data, a footer that points back
// at the header. Entry and footer offsets count from the file's first byte.
std::int64_t AfcpEnd(StreamCursor& cursor, std::int64_t origin, std::int64_t t) {
  std::uint8_t head[kAfcpHeaderSize];
  if (!ReadAt(cursor, t, head, kAfcpHeaderSize)) return kNoTrailer;
  bool big;
  if (Equal(head, "AXS!", 4)) {
    big = true;
  } else if (Equal(head, "AXS*", 4)) {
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
  if (!ReadAt(cursor, footer, foot, kAfcpFooterSize) ||
      !Equal(foot, reinterpret_cast<const char*>(head), 4) ||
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
  if (!ReadAt(cursor, t + kSefBlockHeaderSize, name, length)) return false;
  return std::all_of(name, name + length, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// The SEF directory at h for blocks from t: its entries point back at data
// blocks in [t, h), the first of them at t, each starting as its entry does,
// and its footer states the directory's size. The end behind "SEFT", or
// kNoTrailer.
std::int64_t SefDirectoryEnd(StreamCursor& cursor, std::int64_t t, std::int64_t h) {
  std::uint8_t head[kSefHeaderSize];
  if (!ReadAt(cursor, h, head, kSefHeaderSize)) return kNoTrailer;
  const std::uint32_t count = LoadU32LE(head + 8);
  if (count == 0 || count > kMaxTrailerEntries) return kNoTrailer;
  const std::int64_t directory = kSefHeaderSize + count * kSefEntrySize;
  std::uint8_t rest[kMaxTrailerEntries * kSefEntrySize + kSefFooterSize];
  if (!ReadAt(cursor, h + kSefHeaderSize, rest, directory - kSefHeaderSize + kSefFooterSize))
    return kNoTrailer;
  const std::uint8_t* footer = rest + (directory - kSefHeaderSize);
  if (LoadU32LE(footer) != directory || !Equal(footer + 4, "SEFT", kSefMagicSize))
    return kNoTrailer;
  std::int64_t first = h;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = rest + i * kSefEntrySize;
    const std::int64_t begin = h - static_cast<std::int64_t>(LoadU32LE(e + 4));
    const std::int64_t length = LoadU32LE(e + 8);
    std::uint8_t blockHead[4];
    if (begin < t || begin + length > h || !ReadAt(cursor, begin, blockHead, 4) ||
        std::memcmp(blockHead, e, 4) != 0)
      return kNoTrailer;
    first = std::min(first, begin);
  }
  if (first != t) return kNoTrailer;
  return h + directory + kSefFooterSize;
}

// A SEF trailer whose first data block is at t: searches forward, up to the
// cursor's limit, for the directory that accounts for it.
std::int64_t SefEnd(StreamCursor& cursor, std::int64_t t) {
  if (!IsSefBlock(cursor, t)) return kNoTrailer;
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kDataReadSize);
  // Reads overlap by the magic's length less one, so a "SEFH" split between
  // two reads is seen once.
  constexpr std::int64_t kOverlap = kSefMagicSize - 1;
  int candidates = 0;
  for (std::int64_t position = t + kSefBlockHeaderSize;;) {
    cursor.ClearError();
    if (!cursor.Seek(position)) return kNoTrailer;
    const std::int64_t count = cursor.ReadSome(buffer.get(), kDataReadSize);
    if (count <= kOverlap) return kNoTrailer;
    const std::uint8_t* p = buffer.get();
    const std::uint8_t* stop = p + count - kOverlap;
    while ((p = static_cast<const std::uint8_t*>(std::memchr(p, 'S', stop - p))) != nullptr) {
      if (Equal(p, "SEFH", kSefMagicSize)) {
        if (++candidates > kMaxSefCandidates) return kNoTrailer;
        const std::int64_t end = SefDirectoryEnd(cursor, t, position + (p - buffer.get()));
        if (end != kNoTrailer) return end;
      }
      if (++p >= stop) break;
    }
    position += count - kOverlap;
  }
}

// A Photo Mechanic trailer at t: IPTC records (1C, record, dataset, 16-bit
// big-endian length, data), then the records' size in bytes (32-bit
// big-endian) and "cbipcbbl".
std::int64_t PhotoMechanicEnd(StreamCursor& cursor, std::int64_t t) {
  constexpr std::uint8_t kTag = 0x1C;
  constexpr std::int64_t kRecordHeader = 5, kFooter = 12;
  std::int64_t p = t;
  std::uint8_t head[kFooter];
  for (int records = 0;; ++records) {
    if (!ReadAt(cursor, p, head, kRecordHeader)) return kNoTrailer;
    if (head[0] != kTag) {
      if (records == 0) return kNoTrailer;
      break;
    }
    if (records == kMaxIptcRecords) return kNoTrailer;
    const std::uint16_t length = LoadU16BE(head + 3);
    if (length & 0x8000) return kNoTrailer;  // an extended length: not in these trailers
    p += kRecordHeader + length;
  }
  if (!ReadAt(cursor, p, head, kFooter) || LoadU32BE(head) != static_cast<std::uint64_t>(p - t) ||
      !Equal(head + 4, "cbipcbbl", 8))
    return kNoTrailer;
  return p + kFooter;
}

// The decimal number right behind a name in XMP text, as an attribute value
// (name="123") or an element's content (name>123<); -1 when there is none.
std::int64_t NumberBehind(std::string_view text, std::size_t at) {
  // Twelve digits are far more than any size limit allows.
  constexpr std::size_t kMaxDigits = 12;
  if (at < text.size() && text[at] == '=') {
    ++at;
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return -1;
    ++at;
  } else if (at < text.size() && text[at] == '>') {
    ++at;
  } else {
    return -1;
  }
  std::int64_t value = 0;
  std::size_t digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    if (++digits > kMaxDigits) return -1;
    value = value * 10 + (text[at] - '0');
  }
  return digits == 0 ? -1 : value;
}

// Bytes of the motion-photo video the XMP packet describes, or -1: the
// camera's MicroVideoOffset (from the video's start to the file's end) or
// the Item:Length of the container item whose semantic is MotionPhoto.
std::int64_t MotionPhotoLength(StreamCursor& cursor, const SegmentRef& xmp) {
  if (xmp.body < 0) return -1;
  std::string text(static_cast<std::size_t>(xmp.size), '\0');
  if (!ReadAt(cursor, xmp.body, text.data(), xmp.size)) return -1;
  const std::string_view view(text);
  constexpr std::string_view kOffset = "MicroVideoOffset";
  for (std::size_t p = view.find(kOffset); p != std::string_view::npos;
       p = view.find(kOffset, p + 1)) {
    const std::int64_t value = NumberBehind(view, p + kOffset.size());
    if (value > 0) return value;
  }
  const std::size_t item = view.find("Item:Semantic=\"MotionPhoto\"");
  if (item == std::string_view::npos) return -1;
  const std::size_t open = view.rfind('<', item), close = view.find('>', item);
  if (open == std::string_view::npos || close == std::string_view::npos) return -1;
  const std::string_view element = view.substr(open, close - open);
  constexpr std::string_view kLength = "Item:Length";
  const std::size_t length = element.find(kLength);
  if (length == std::string_view::npos) return -1;
  return NumberBehind(element, length + kLength.size());
}

// An MP4 file of exactly length bytes at t: a chain of top-level boxes, the
// first "ftyp", each with a printable type and a stated size, that ends
// exactly length bytes on.
std::int64_t VideoEnd(StreamCursor& cursor, std::int64_t t, std::int64_t length) {
  constexpr std::int64_t kBoxHeader = 8, kLargeBoxHeader = 16;
  if (length < kBoxHeader || length > cursor.Limit() - t) return kNoTrailer;
  const std::int64_t end = t + length;
  std::int64_t p = t;
  for (int i = 0; i < kMaxVideoBoxes && p < end; ++i) {
    std::uint8_t head[kLargeBoxHeader];
    if (!ReadAt(cursor, p, head, kBoxHeader)) return kNoTrailer;
    if (!std::all_of(head + 4, head + 8, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; }) ||
        (i == 0 && !Equal(head + 4, "ftyp", 4)))
      return kNoTrailer;
    std::uint64_t size = LoadU32BE(head);
    if (size == 1) {  // a 64-bit size follows the type
      if (!ReadAt(cursor, p + kBoxHeader, head + kBoxHeader, 8)) return kNoTrailer;
      size = LoadU64BE(head + kBoxHeader);
      if (size < static_cast<std::uint64_t>(kLargeBoxHeader)) return kNoTrailer;
    } else if (size < static_cast<std::uint64_t>(kBoxHeader)) {
      return kNoTrailer;  // 0 ("up to the end") states no size
    }
    if (size > static_cast<std::uint64_t>(end - p)) return kNoTrailer;
    p += static_cast<std::int64_t>(size);
  }
  return p == end ? end : kNoTrailer;
}

}  // namespace

std::int64_t ExtendEnd(StreamCursor& cursor, std::int64_t origin, const HeaderSegments& segments,
                       std::int64_t end, CZorvanta* engine) {
  std::int64_t e = end;
  if (segments.mpf.body >= 0) {
    const std::int64_t images = MultiPictureEnd(cursor, segments.mpf, end);
    if (images == kNoTrailer) {
      LogLine(engine, "MPF index does not match the data behind the EOI - not followed");
    } else {
      LogLine(engine, "Found MPF images up to 0x%08llX", static_cast<u64>(images));
      e = images;
    }
  }
  std::int64_t video = MotionPhotoLength(cursor, segments.xmp);
  // Each part ends behind the one before it: the walk only moves forward.
  for (int i = 0; i < kMaxTrailers; ++i) {
    const char* name = "AFCP trailer";
    std::int64_t next = AfcpEnd(cursor, origin, e);
    if (next == kNoTrailer) {
      name = "SEF trailer";
      next = SefEnd(cursor, e);
    }
    if (next == kNoTrailer) {
      name = "Photo Mechanic trailer";
      next = PhotoMechanicEnd(cursor, e);
    }
    if (next == kNoTrailer && video > 0) {
      name = "motion photo video";
      next = VideoEnd(cursor, e, video);
      if (next != kNoTrailer) video = -1;  // the packet describes one video
    }
    if (next <= e) break;
    LogLine(engine, "Found %s up to 0x%08llX", name, static_cast<u64>(next));
    e = next;
  }
  return e;
}

}  // namespace jpeg
