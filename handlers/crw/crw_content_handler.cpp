#include "crw_content_handler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plugin/data_stream.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/zorvanta.h"

namespace {

// The header bytes FindStart compares: "II" and 1A 00 at 0, "HEAPCCD" at 6.
// Bytes 4 and 5 (the header length's high half) and 13 are not compared.
constexpr std::uint8_t kByteOrderAndLength[] = {0x49, 0x49, 0x1A, 0x00};
constexpr std::uint8_t kHeapTag[] = {'H', 'E', 'A', 'P', 'C', 'C', 'D'};
constexpr std::int64_t kHeapTagOffset = 6;
constexpr std::int64_t kCompared = kHeapTagOffset + sizeof kHeapTag;

// The header length's high half, and the length taken when it is 0.
constexpr std::int64_t kLengthHighOffset = 4;
constexpr std::uint32_t kDefaultHeaderLength = 26;

// The first occurrence of kMaker is taken to lie kMakerDepth bytes into the
// structure whose offset (from the end of the header) ends the file: the
// file's last 8 bytes begin with that offset.
constexpr std::uint8_t kMaker[] = {'C', 'a', 'n', 'o'};
constexpr std::uint32_t kMakerDepth = 498;
constexpr std::int64_t kEndBehindValue = 8;
// Bytes shared by consecutive reads: a value that straddles two reads is
// examined, whole, in the second.
constexpr std::int64_t kOverlap = 4;

std::string Hex8(std::int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value));
  return text;
}

// The first i in [from, to) where the 4 bytes at i equal pattern (the bytes
// up to i + 3 must lie in the buffer); to when there is none.
std::int64_t Find4(const std::uint8_t* bytes, std::int64_t from, std::int64_t to,
                   const std::uint8_t (&pattern)[4]) {
  if (from >= to) return to;
  const std::uint8_t* hit = std::search(bytes + from, bytes + to + 3, pattern, pattern + 4);
  return std::min<std::int64_t>(hit - bytes, to);
}

}  // namespace

CCanonRawContentHandler::CCanonRawContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), SearchBuffer(kReadSize) {
  Name = kPluginId;
  SetTypes("image/x-crw", "CRW");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 32768, 2048, 131072, 512);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

void CCanonRawContentHandler::LogLine(const std::string& text) {
  if (Owner != nullptr) Owner->Log(kLogCategory, 1, text.c_str());
}

bool CCanonRawContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                        std::int64_t* start, std::int64_t*) {
  try {
    const std::int64_t position = stream->GetPosition();
    std::uint8_t header[kCompared];
    StreamCursor cursor(stream, position);
    if (!cursor.ReadBytes(header, kCompared)) return false;
    if (std::memcmp(header, kByteOrderAndLength, sizeof kByteOrderAndLength) != 0 ||
        std::memcmp(header + kHeapTagOffset, kHeapTag, sizeof kHeapTag) != 0)
      return false;
    *found = true;
    *start = position;
    return true;
  } catch (...) {
    return false;
  }
}

bool CCanonRawContentHandler::FindEnd(CDataStream* window, std::int64_t, std::int64_t* end) {
  try {
    const std::int64_t base = window->GetPosition();
    std::int64_t minSize = 0, maxSize = 0;
    GetSizeLimits(window, &minSize, &maxSize);

    StreamCursor cursor(window, base);
    std::uint16_t lengthHigh = 0;
    if (!cursor.Skip(kLengthHighOffset) || !cursor.ReadU16LE(&lengthHigh)) return false;
    const std::uint32_t headerLength = lengthHigh == 0 ? kDefaultHeaderLength : lengthHigh;

    std::uint8_t* bytes = SearchBuffer.data();
    std::int64_t q = cursor.Position();
    bool makerSeen = false;
    std::uint8_t target[4] = {};
    for (;;) {
      const std::int64_t n = cursor.Seek(q) ? cursor.ReadSome(bytes, kReadSize) : 0;
      if (n <= kOverlap) {
        LogLine("EOF at " + Hex8(cursor.Position()) + " - stopping");
        return false;
      }
      // Positions 0 .. n - 5 of this read; the last four bytes start the next.
      const std::int64_t examined = n - kOverlap;
      std::int64_t i = 0;
      if (!makerSeen) {
        i = Find4(bytes, 0, examined, kMaker);
        if (i < examined) {
          makerSeen = true;
          // The value is an offset from the end of the header, modulo 2^32.
          const std::uint32_t value = static_cast<std::uint32_t>(q + i - base) -
                                      kMakerDepth - headerLength;
          for (int b = 0; b < 4; ++b) target[b] = static_cast<std::uint8_t>(value >> (8 * b));
          ++i;
        }
      }
      if (makerSeen) {
        const std::int64_t at = Find4(bytes, i, examined, target);
        if (at < examined) {
          *end = q + at + kEndBehindValue;
          return true;
        }
      }
      q += examined;
      if (q - base > maxSize) {
        *end = base + maxSize;
        LogLine("Reached max permitted size " + Hex8(maxSize) + " at " +
                Hex8(cursor.Position()) + " - stopping");
        return false;
      }
    }
  } catch (...) {
    return false;
  }
}

bool CCanonRawContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CCanonRawContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  // The byte order and header length, then the heap tag behind two bytes
  // that are not compared.
  static const CStartSignature kStarts[] = {
      zv::MaskedSignature({0x49, 0x49, 0x1A, 0x00, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D'},
                          {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
