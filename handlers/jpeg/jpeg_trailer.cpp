#include "jpeg_trailer.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jpeg_search.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "trailer_read.h"
#include "vendor_trailers.h"

namespace jpeg {

namespace {

using u64 = unsigned long long;
using Bytes = std::span<const std::uint8_t>;

// Multi-picture index: "MPF\0", then a TIFF header whose offsets count from
// its first byte, then an IFD with the number of images and the entry table.
constexpr std::size_t kMpfTiff = 4;
constexpr std::uint16_t kMpfImageCount = 0xB001;
constexpr std::uint16_t kMpfEntries = 0xB002;
constexpr std::size_t kMpfEntrySize = 16;
// The index IFD holds three to five tags; more is not an MP index.
constexpr std::uint16_t kMaxMpfTags = 64;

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
  if (Equal(body.data() + kMpfTiff, std::string_view("II*\0", 4))) {
    big = false;
  } else if (Equal(body.data() + kMpfTiff, std::string_view("MM\0*", 4))) {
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
    if (!Printable(head + 4, 4) || (i == 0 && !Equal(head + 4, "ftyp"))) return kNoTrailer;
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
    const char* name = nullptr;
    std::int64_t next = kNoTrailer;
    for (const TrailerKind& kind : VendorTrailers()) {
      next = kind.end(cursor, origin, e);
      if (next != kNoTrailer) {
        name = kind.name;
        break;
      }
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
