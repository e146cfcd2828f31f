/*
 * Recognises GIF87a and GIF89a images and finds where each ends. FindStart compares only the six
 * signature bytes at the stream position; FindEnd later reads from the window's position through a
 * BufferedReader over the handler's one Buffer, passing the signature, the screen descriptor and
 * its global table, then stepping from block to block until the trailer. Both searches run inside
 * NoThrow with false as the fallback result, and the limits are checked only after the end is
 * written.
 */
#include "gif_content_handler.h"

#include <cstdio>
#include <cstring>

#include "plugin/buffered_reader.h"
#include "plugin/data_stream.h"
#include "plugin/no_throw.h"
#include "plugin/stream_cursor.h"
#include "plugin/zorvanta.h"

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::int64_t kSignatureSize = 6;
constexpr std::int64_t kScreenDescriptorSize = 7;
constexpr std::int64_t kScreenFlagsAt = 4;
constexpr std::int64_t kImagePlacementSize = 8;  // position and size, before the flags
constexpr std::uint8_t kColourTableFlag = 0x80;

constexpr std::uint8_t kImageIntroducer = 0x2C;
constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::uint8_t kPassedOver = 0x01;

// Bytes of the colour table that a flags byte announces (none without it).
std::int64_t ColourTableSize(std::uint8_t flags) {
  // Bit 7 announces a table of 2 << (flags & 7) three-byte entries: 0x87 gives 256 entries, 768
  // bytes; 0x81 gives 4 entries, 12 bytes.
  return (flags & kColourTableFlag) ? 3 * (std::int64_t{2} << (flags & 7)) : 0;
}

// Data sub-blocks: a length byte and that many bytes, up to a length of 0.
bool SkipSubBlocks(BufferedReader& r) {
  // Each pass consumes at least the length byte, so the loop ends at a zero length or when a read
  // or skip runs out of the window.
  for (;;) {
    std::uint8_t length = 0;
    if (!r.ReadU8(&length)) return false;
    if (length == 0) return true;
    if (!r.Skip(length)) return false;
  }
}

}  // namespace

CGIFContentHandler::CGIFContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), Buffer(kBufferSize) {
  Name = kPluginId;
  SetTypes("image/gif", "GIF");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 16384, 2048, 32768, 512);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CGIFContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                   std::int64_t* start, std::int64_t*) {
  return NoThrow(false, [&] {
    const std::int64_t p = stream->GetPosition();
    char s[kSignatureSize];
    // Fewer than six readable bytes, such as a five-byte "GIF89", is not a start.
    if (StreamCursor(stream, p).ReadSome(s, kSignatureSize) < kSignatureSize) return false;
    if (std::memcmp(s, "GIF87a", kSignatureSize) != 0 &&
        std::memcmp(s, "GIF89a", kSignatureSize) != 0)
      return false;
    *found = true;
    *start = p;
    return true;
  });
}

bool CGIFContentHandler::FindEnd(CDataStream* window, std::int64_t, std::int64_t* end) {
  return NoThrow(false, [&] {
    const std::int64_t p0 = window->GetPosition();
    std::int64_t minSize = 0, maxSize = 0;
    GetSizeLimits(window, &minSize, &maxSize);
    // Every skip must fit the window: a skip past its end leaves nothing to
    // read behind it, so the walk has failed there.
    BufferedReader r(window, Buffer, p0);
    std::uint8_t screen[kScreenDescriptorSize];
    if (!r.Skip(kSignatureSize) || !r.ReadBytes(screen, kScreenDescriptorSize)) return false;
    if (!r.Skip(ColourTableSize(screen[kScreenFlagsAt]))) return false;

    for (;;) {
      std::uint8_t introducer = 0;
      if (!r.ReadU8(&introducer)) return false;
      if (introducer == kTrailer) break;
      // A 0x01 byte is passed over by itself, so one stray byte before the trailer lengthens the
      // file by one.
      if (introducer == kPassedOver) continue;
      if (introducer == kExtensionIntroducer) {
        if (!r.Skip(1) || !SkipSubBlocks(r)) return false;  // label, data
      } else if (introducer == kImageIntroducer) {
        std::uint8_t flags = 0;
        if (!r.Skip(kImagePlacementSize) || !r.ReadU8(&flags)) return false;
        // The local colour table, the minimum code size, the image data.
        if (!r.Skip(ColourTableSize(flags)) || !r.Skip(1) || !SkipSubBlocks(r)) return false;
      } else {
        // Any other byte, 0x00 included, ends the walk without an end; a handler built with a null
        // engine logs nothing.
        if (Owner != nullptr) {
          char line[64];
          std::snprintf(line, sizeof line, "Unexpected GIF tag %u", unsigned{introducer});
          Owner->Log(kLogCategory, 1, line);
        }
        return false;
      }
    }
    // The position just behind the trailer: for the smallest file, 13 header bytes, an 18-byte
    // image and the trailer give 32.
    const std::int64_t e = r.Position();
    *end = e;
    // *end is already written, so a walk that reaches the trailer reports its end even when the
    // length falls outside the limits and the result is false.
    return minSize <= e - p0 && e - p0 <= maxSize;
  });
}

bool CGIFContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CGIFContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  static const CStartSignature kStarts[] = {zv::TextSignature("GIF87a"),
                                            zv::TextSignature("GIF89a")};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
