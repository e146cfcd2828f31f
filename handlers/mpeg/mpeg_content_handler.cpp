#include "mpeg_content_handler.h"

#include <cstring>

#include "mpeg_codes.h"
#include "mpeg_walk.h"
#include "plugin/buffered_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kPluginName = "CH_QUENNL_VIDEO_MPEG";

// Bytes read at the block for the cheap test whether the pack walk can go
// anywhere: the longest pack header and the next item's start code.
constexpr std::int64_t kHeadSize = mpeg::kLongestPackHeader + mpeg::kCodeSize;

constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

CMPEGContentHandler::CMPEGContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), buffer_(kBufferSize) {
  Name = kPluginName;
  SetTypes("video/mpeg", "MPG");
  AddIntProp("MinSize", 0, 0, 16384, 1024);
  AddIntProp("MaxSize", 2097152, 2048, 2097152, 1024);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CMPEGContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                    std::int64_t* start, std::int64_t* end) {
  try {
    const std::int64_t p = stream->GetPosition();
    endCodes_.Observe(stream, p);
    // Called at every block: one small read and a compare. (A block that
    // cannot be read arrives as zeros, which are no pack start code.)
    std::uint8_t head[kHeadSize];
    StreamCursor cursor(stream, p);
    const std::int64_t n = cursor.ReadSome(head, kHeadSize);
    if (n < mpeg::kCodeSize || !mpeg::IsPackStart(head)) return false;

    std::int64_t minSize = 0, maxSize = 0;
    stream->SetPosition(p);
    GetSizeLimits(stream, &minSize, &maxSize);
    const std::int64_t limit = p + maxSize;

    std::int64_t runningEnd = p + mpeg::kCodeSize;
    if (mpeg::MayWalkPacks(std::span<const std::uint8_t>(head, static_cast<std::size_t>(n)))) {
      // The 4 bytes after an end code at the limit may lie beyond it.
      BufferedReader reader(stream, buffer_, p, limit + mpeg::kCodeSize);
      mpeg::WalkStop how;
      runningEnd = mpeg::WalkPacks(reader, p, limit, &how);
      // Packs that break may go on behind the damage to the stream's end
      // code; a stream that another one follows ends before it.
      if (!how.ended && !how.newStream && runningEnd > p + mpeg::kCodeSize)
        runningEnd = mpeg::ResumeAfterBreaks(reader, runningEnd, how.lastClock, limit);
    }
    if (runningEnd == p + mpeg::kCodeSize)
      runningEnd = endCodes_.RunningEnd(stream, buffer_, p, limit,
                                        std::span<const std::uint8_t>(head, static_cast<std::size_t>(n)));
    if (runningEnd <= p + mpeg::kCodeSize || runningEnd - p < minSize) return false;
    return zv::ReportWholeFile(stream, p, runningEnd, maxSize, found, start, end);
  } catch (...) {
    return false;
  }
}

bool CMPEGContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CMPEGContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CMPEGContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  static const CStartSignature kStarts[] = {
      zv::BytesSignature({0x00, 0x00, 0x01, mpeg::kPackCode})};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
