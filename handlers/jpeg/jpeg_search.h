#pragma once
// The JPEG searches: the start signature, the walk over the header segments
// up to the start of scan, and the scan of the compressed data for the end of
// image (or the start of the next image). FORMAT.md describes the bytes.
//
// All offsets are absolute offsets of the stream handed in (signed 64-bit
// bytes). The searches only read; they move the stream's position freely.

#include <cstdint>
#include <span>

class CDataStream;
class CZorvanta;

namespace jpeg {

class HeaderWalks;

// Category of every log line of the handler (the library's name), level 1.
inline constexpr const char* kLogCategory = "CH_JFIF";
inline constexpr int kLogLevel = 1;

// Bytes per read of the compressed data: 64 KiB and room for a marker.
inline constexpr std::int64_t kDataReadSize = 65540;
// A header holds a few dozen segments; more than this many markers before
// the start of scan is not a photo but a pattern in other data (for example
// blocks of tiny segments), and walking on would cost work for nothing.
inline constexpr int kMaxHeaderMarkers = 4096;

// Marker bytes.
inline constexpr std::uint8_t kMarkerPrefix = 0xFF;
inline constexpr std::uint8_t kFirstFrameHeader = 0xC0;
inline constexpr std::uint8_t kFirstRestart = 0xD0;
inline constexpr std::uint8_t kStartOfImage = 0xD8;
inline constexpr std::uint8_t kEndOfImage = 0xD9;
inline constexpr std::uint8_t kStartOfScan = 0xDA;
inline constexpr std::uint8_t kJfifSegment = 0xE0;
inline constexpr std::uint8_t kExifSegment = 0xE1;
inline constexpr std::uint8_t kMultiPictureSegment = 0xE2;

// Writes one log line (printf format) to the engine, if there is one.
void LogLine(CZorvanta* engine, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Whether code can be the first marker of a file, right behind its SOI:
// a frame header (C0-CF), a table or other header segment (DB-DF), an
// application segment (E0-EF), an extension or a comment (F0-FE). Never the
// start of scan, a restart marker, an end or another start of image (D0-DA),
// a fill byte (FF), a stuffed zero or a reserved code (00-BF): data
// that holds FF D8 FF followed by one of those (quiet 16-bit sound, say) is
// no photo.
bool OpensImage(std::uint8_t code);

// Offset of the first FF D8 FF in bytes whose following (fourth) byte lies in
// bytes too and can open an image (OpensImage), or -1.
std::int64_t FindSignature(std::span<const std::uint8_t> bytes);

enum class EndKind {
  kBadHeader,   // the header is not a chain of markers
  kEndOfData,   // the data ended before an end marker
  kSizeLimit,   // the file would be larger than the size limit
  kEndOfImage,  // FF D9
  kNewImage,    // FF D8: another image starts
};

struct EndResult {
  EndKind kind = EndKind::kBadHeader;
  // The header walk reached the start of scan.
  bool reachedScan = false;
  // kEndOfImage: offset behind the D9, or behind the further images and
  // trailers that follow it (see jpeg_trailer.h); kNewImage: offset of the FF before
  // the D8; kSizeLimit: origin + maxSize; otherwise -1.
  std::int64_t end = -1;
  // kEndOfData: some of the data came back unreadable (zeros) before its end.
  bool unreadable = false;
};

// Finds the end of the file whose SOI (two bytes, not read) is at origin.
// maxSize: bytes the file may span from origin; a file that runs past it ends
// the search with kSizeLimit (an end marker in the read that crossed the limit
// still counts). Writes the handler's log lines to engine (may be null).
// walks (may be null): the header walks of the scan so far, for a search
// whose only question is whether the header reaches a start of scan (a
// walk that jumps keeps no further log lines and may stop on another limit).
// blockSize, when positive, gives the stream's blocks (the first at offset
// 0): a header walk that crosses a block start into the header of an image
// starting there is no header.
EndResult SearchEnd(CDataStream* stream, std::int64_t origin, std::int64_t maxSize,
                    CZorvanta* engine, HeaderWalks* walks = nullptr, std::int64_t blockSize = 0);

}  // namespace jpeg
