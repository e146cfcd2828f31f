#include "mrw_content_handler.h"

#include <algorithm>
#include <cstring>

#include "plugin/data_stream.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr std::uint8_t kSignature[] = {0x00, 'M', 'R', 'M'};
// Big-endian fields of the header, by offset from the file's start.
constexpr std::int64_t kHeaderBlockLength = 4;  // 32 bits: L, the header block after 8 bytes
constexpr std::int64_t kHeight = 24;            // 16 bits: H
constexpr std::int64_t kWidth = 26;             // 16 bits: W
constexpr std::int64_t kBitsPerSample = 32;     // 8 bits: B
constexpr std::int64_t kHeaderRead = kBitsPerSample + 1;
// The raw data begins behind the first 8 bytes and the header block.
constexpr std::int64_t kHeaderBlockStart = 8;
// The header block holds blocks of their own: a zero byte and three capital
// letters (PRD, TTW, WBG, RIF, PAD), then the length of what follows (32
// bits, big-endian).
constexpr std::int64_t kBlockHeadSize = 8;
// Blocks a header block holds at most (cameras write five).
constexpr int kMostBlocks = 64;

bool IsBlockName(const std::uint8_t* head) {
  return head[0] == 0 && std::all_of(head + 1, head + 4, [](std::uint8_t c) {
           return c >= 'A' && c <= 'Z';
         });
}

// A file the medium's end cut: its header block's blocks, read up to the
// stream's end or the header block's end, follow one another, and there
// are at least two. The first block holds the size fields any copy of the
// header repeats; a block following it is the file's own.
bool BlocksFollowEachOther(StreamCursor& cursor, std::int64_t position, std::int64_t headerEnd,
                           std::int64_t streamEnd) {
  int blocks = 0;
  for (std::int64_t at = position + kHeaderBlockStart;
       at < headerEnd && at + kBlockHeadSize <= streamEnd; ++blocks) {
    std::uint8_t head[kBlockHeadSize];
    if (blocks == kMostBlocks || !cursor.Seek(at) || !cursor.ReadBytes(head, sizeof head) ||
        !IsBlockName(head))
      return false;
    at += kBlockHeadSize + std::int64_t{LoadU32BE(head + 4)};
    if (at > headerEnd) return false;
  }
  return blocks >= 2;
}

}  // namespace

CMRWContentHandler::CMRWContentHandler(CZorvanta* engine) : CContentHandlerBase(engine) {
  Name = kPluginId;
  SetTypes("image/x-minolta-raw", "MRW");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 65536, 2048, 524288, 512);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CMRWContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                   std::int64_t* start, std::int64_t* end) {
  try {
    const std::int64_t position = stream->GetPosition();
    std::uint8_t header[kHeaderRead];
    StreamCursor cursor(stream, position);
    if (!cursor.ReadBytes(header, kHeaderRead) ||
        std::memcmp(header, kSignature, sizeof kSignature) != 0)
      return false;
    // At most 2^32 + 8 + 2^40 / 8: no overflow in 64 bits.
    const std::int64_t samples =
        std::int64_t{LoadU16BE(header + kHeight)} * LoadU16BE(header + kWidth);
    const std::int64_t rawBits = samples * header[kBitsPerSample];
    const std::int64_t headerEnd =
        position + kHeaderBlockStart + LoadU32BE(header + kHeaderBlockLength);
    const std::int64_t size = headerEnd - position + (rawBits + 7) / 8;

    std::int64_t minSize = 0, maxSize = 0;
    stream->SetPosition(position);
    GetSizeLimits(stream, &minSize, &maxSize);
    if (size < minSize) return false;
    // A size past the medium's end: the medium ended inside the file.
    if (position + size > stream->GetSize() &&
        !BlocksFollowEachOther(cursor, position, headerEnd, stream->GetSize()))
      return false;
    return zv::ReportWholeOrCutFile(stream, position, position + size, MaxSizeBytes(), found,
                                    start, end);
  } catch (...) {
    return false;
  }
}

bool CMRWContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CMRWContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CMRWContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  static const CStartSignature kStarts[] = {zv::PatternSignature(kSignature)};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
