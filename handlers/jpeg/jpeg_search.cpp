#include "jpeg_search.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "header_walks.h"
#include "jpeg_trailer.h"
#include "plugin/data_stream.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/zorvanta.h"

namespace jpeg {

namespace {

using u64 = unsigned long long;

// Bytes read per header marker: FF, code, and the 16-bit big-endian length.
constexpr std::int64_t kMarkerReadSize = 4;

u64 Hex(std::int64_t value) { return static_cast<u64>(value); }

// Finds the end marker in the compressed data, fed one read after another.
// A marker is FF, any number of fill bytes FF, and a code byte; the state of
// an unfinished FF run carries into the next read, so a marker split between
// two reads is still seen.
class MarkerScanner {
 public:
  // Searches bytes [0, count) lying at offset base. True when the file ends
  // in them, with *kind and *end set.
  bool Feed(const std::uint8_t* bytes, std::int64_t count, std::int64_t base, EndKind* kind,
            std::int64_t* end) {
    std::int64_t i = 0;
    while (i < count) {
      if (!inRun_) {
        const void* ff = std::memchr(bytes + i, kMarkerPrefix, static_cast<std::size_t>(count - i));
        if (ff == nullptr) return false;
        i = static_cast<const std::uint8_t*>(ff) - bytes;
        lastPrefix_ = base + i;
        inRun_ = true;
        ++i;
        continue;
      }
      std::uint8_t code = bytes[i];
      if (code == kMarkerPrefix) {  // fill byte: the marker's prefix moves on
        lastPrefix_ = base + i;
        ++i;
        continue;
      }
      inRun_ = false;
      if (code == kEndOfImage) {
        *kind = EndKind::kEndOfImage;
        *end = base + i + 1;
        return true;
      }
      if (code == kStartOfImage) {
        *kind = EndKind::kNewImage;
        *end = lastPrefix_;
        return true;
      }
      ++i;  // stuffed zero, restart marker or any other marker: data goes on
    }
    return false;
  }

 private:
  bool inRun_ = false;
  std::int64_t lastPrefix_ = -1;
};

// The search has reached position, more than maxSize bytes from origin.
EndResult SizeLimitPassed(std::int64_t origin, std::int64_t maxSize, std::int64_t position,
                          CZorvanta* engine) {
  LogLine(engine, "Reached max permitted size %08llX at %08llX - stopping", Hex(maxSize),
          Hex(position));
  EndResult result;
  result.kind = EndKind::kSizeLimit;
  result.end = origin + maxSize;
  return result;
}

// Scans the compressed data from offset from for the end of the file.
EndResult ScanData(StreamCursor& cursor, std::int64_t from, std::int64_t origin,
                   std::int64_t maxSize, CZorvanta* engine) {
  EndResult result;
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kDataReadSize);
  MarkerScanner scanner;
  std::int64_t position = from;
  cursor.Seek(position);
  for (;;) {
    // Only an empty read is the end of the data: the last bytes of the data
    // are searched like any others.
    std::int64_t count = cursor.ReadSome(buffer.get(), kDataReadSize, &result.unreadable);
    if (count <= 0) {
      LogLine(engine, "EOF at %08llX - stopping", Hex(position));
      result.kind = EndKind::kEndOfData;
      result.end = position;
      return result;
    }
    if (scanner.Feed(buffer.get(), count, position, &result.kind, &result.end)) {
      LogLine(engine,
              result.kind == EndKind::kEndOfImage ? "Found EOI at 0x%08llX"
                                                  : "Found new SOI at 0x%08llX",
              Hex(result.end));
      return result;
    }
    position += count;
    // Tested once per read, so an end marker up to one read past the limit
    // still ends the file.
    if (position - origin > maxSize) return SizeLimitPassed(origin, maxSize, position, engine);
  }
}

// The data of the segment at m (length bytes after its marker) when it
// starts with the signature (its N bytes, NUL included); otherwise no segment.
template <std::size_t N>
SegmentRef FindSegment(StreamCursor& cursor, std::int64_t m, std::int64_t length,
                       const char (&signature)[N]) {
  constexpr std::int64_t kSize = N;
  std::uint8_t id[N];
  cursor.ClearError();
  if (length < 2 + kSize || !cursor.Seek(m + 4) || !cursor.ReadBytes(id, kSize) ||
      std::memcmp(id, signature, N) != 0)
    return {};
  return {m + 4, length - 2};
}

// Whether the header of the image whose SOI is at b reaches target: target
// is b itself or one of the markers its walk steps on before its start of
// scan.
bool HeaderReaches(StreamCursor& cursor, std::int64_t b, std::int64_t target) {
  if (target == b) return true;
  std::int64_t m = b + 2;
  for (int markers = 0; m < target && markers < kMaxHeaderMarkers; ++markers) {
    std::uint8_t marker[kMarkerReadSize];
    cursor.Seek(m);
    if (cursor.ReadSome(marker, kMarkerReadSize) < kMarkerReadSize || marker[0] != kMarkerPrefix)
      return false;
    const std::uint8_t code = marker[1];
    if (code == kStartOfScan) return false;
    if (code == kMarkerPrefix) m += 1;
    else if (code == kStartOfImage || code == kEndOfImage) m += 2;
    else m += 2 + LoadU16BE(marker + 2);
  }
  return m == target;
}

// The block start after from and at most to, holding an image's start
// signature whose header reaches to (the walk from from to to has crossed
// into another image that starts at its own block), or -1.
std::int64_t CrossedImage(StreamCursor& cursor, std::int64_t from, std::int64_t to,
                          std::int64_t blockSize) {
  if (blockSize <= 0) return -1;
  for (std::int64_t b = (from / blockSize + 1) * blockSize; b <= to; b += blockSize) {
    std::uint8_t head[4];
    cursor.Seek(b);
    if (cursor.ReadSome(head, sizeof head) < static_cast<std::int64_t>(sizeof head)) return -1;
    if (FindSignature(head) == 0 && HeaderReaches(cursor, b, to)) return b;
  }
  return -1;
}

}  // namespace

void LogLine(CZorvanta* engine, const char* format, ...) {
  if (engine == nullptr) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  engine->Log(kLogCategory, kLogLevel, text);
}

bool OpensImage(std::uint8_t code) {
  return code >= kFirstFrameHeader && code != kMarkerPrefix &&
         (code < kFirstRestart || code > kStartOfScan);
}

std::int64_t FindSignature(std::span<const std::uint8_t> bytes) {
  // The fourth byte (the first header marker's code) must be there too.
  if (bytes.size() < 4) return -1;
  const std::size_t last = bytes.size() - 4;
  const std::uint8_t* data = bytes.data();
  std::size_t i = 0;
  while (i <= last) {
    const void* ff = std::memchr(data + i, kMarkerPrefix, last + 1 - i);
    if (ff == nullptr) return -1;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - data);
    if (data[i + 1] == kStartOfImage && data[i + 2] == kMarkerPrefix && OpensImage(data[i + 3]))
      return static_cast<std::int64_t>(i);
    ++i;
  }
  return -1;
}

EndResult SearchEnd(CDataStream* stream, std::int64_t origin, std::int64_t maxSize,
                    CZorvanta* engine, HeaderWalks* walks, std::int64_t blockSize) {
  StreamCursor cursor(stream);
  const std::int64_t dataEnd = cursor.Limit();
  EndResult result;
  HeaderSegments segments;
  if (walks != nullptr) walks->Begin(stream, origin, dataEnd);
  // The walk stops before a start of scan at marker at with markers counted.
  const auto stopped = [&](std::int64_t at, int markers) {
    if (walks != nullptr) walks->Stopped(segments.mpf.body < 0 && segments.xmp.body < 0, at, markers);
  };
  // Header walk over absolute offsets: m is the offset of the marker's FF.
  std::int64_t previous = origin;
  std::int64_t m = origin + 2;
  for (int markers = 0;; ++markers) {
    if (m > dataEnd) m = dataEnd;  // a length past the end leaves us at the end
    // A chain that steps from previous into the header of an image starting
    // at a block start is that image's, not one of its own: the bytes before
    // that image only happen to lead into it. Recorded as a stop at previous,
    // so that a walk jumping there takes the same step again.
    const std::int64_t crossed = CrossedImage(cursor, previous, m, blockSize);
    if (crossed >= 0) {
      LogLine(engine, "Jpeg tag sequence at 0x%06llX runs into the image at 0x%06llX", Hex(m),
              Hex(crossed));
      stopped(previous, markers - 1);
      return result;
    }
    if (walks != nullptr) {
      if (const std::optional<HeaderWalks::Jump> jump = walks->Lookup(m, markers)) {
        m = jump->to;
        markers = jump->markers;
        if (m - origin > maxSize) {
          stopped(m, markers);
          return SizeLimitPassed(origin, maxSize, m, engine);
        }
      }
      walks->Visit(m, markers);
    }
    // The steps a jump passed over were checked by the walk that took them.
    previous = m;
    if (markers >= kMaxHeaderMarkers) {
      LogLine(engine, "Jpeg tag sequence longer than %d markers at 0x%06llX (0x%06llX)",
              kMaxHeaderMarkers, Hex(m), Hex(m - origin));
      stopped(m, markers);
      return result;
    }
    std::uint8_t marker[kMarkerReadSize];
    cursor.Seek(m);
    const std::int64_t got = cursor.ReadSome(marker, kMarkerReadSize);
    // A start of scan whose length the medium's end cuts reached the scan
    // all the same: what follows it is data.
    const bool scanAtTheEnd = got >= 2 && marker[0] == kMarkerPrefix && marker[1] == kStartOfScan;
    if (got < kMarkerReadSize && !scanAtTheEnd) {
      // The data ends inside the header: its last bytes are searched as data.
      stopped(m, markers);
      return ScanData(cursor, m, origin, maxSize, engine);
    }
    if (marker[0] != kMarkerPrefix) {
      LogLine(engine, "Jpeg tag sequence not correct at 0x%06llX (0x%06llX)", Hex(m),
              Hex(m - origin));
      stopped(m, markers);
      return result;
    }
    const std::uint8_t code = marker[1];
    if (code == kMarkerPrefix) {  // fill byte before a marker
      m += 1;
      continue;
    }
    if (code == kStartOfImage || code == kEndOfImage) {  // markers without a length
      m += 2;
      continue;
    }
    if (code == kStartOfScan) {
      if (walks != nullptr) walks->Stopped(false, m, markers);
      LogLine(engine, "Followed jpeg tag sequence to 0xDA at 0x%06llX (0x%06llX)", Hex(m),
              Hex(m - origin));
      // The segment's own header is searched with the data: it holds no FF.
      EndResult data = ScanData(cursor, m + 2, origin, maxSize, engine);
      data.reachedScan = true;
      if (data.kind == EndKind::kEndOfImage) {
        // What follows the image is read only inside the size limit.
        StreamCursor bounded(stream, 0, origin + maxSize);
        data.end = ExtendEnd(bounded, origin, segments, data.end, engine);
      }
      return data;
    }
    // The length counts itself and the segment's data; 0 is taken as a
    // marker without length.
    const std::int64_t length = LoadU16BE(marker + 2);
    // Only the first segment of each kind counts.
    if (code == kMultiPictureSegment && segments.mpf.body < 0)
      segments.mpf = FindSegment(cursor, m, length, kMpfSignature);
    if (code == kExifSegment && segments.xmp.body < 0)
      segments.xmp = FindSegment(cursor, m, length, kXmpSignature);
    std::int64_t next = m + 2 + length;
    if (next > dataEnd) next = dataEnd;
    if (next - origin > maxSize) {
      stopped(next, markers + 1);
      return SizeLimitPassed(origin, maxSize, next, engine);
    }
    m = next;
  }
}

}  // namespace jpeg
