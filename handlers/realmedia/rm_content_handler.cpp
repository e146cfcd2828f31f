#include "rm_content_handler.h"

#include <algorithm>
#include <cstring>

#include "plugin/buffered_reader.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kPluginName = "CH_QUENNL_VIDEO_RM";

// Chunk header: id (".RMF" for the first chunk, then four upper-case
// letters) and size s (unsigned 32-bit big-endian, counting this header).
constexpr std::int64_t kChunkHeaderSize = 8;
constexpr std::size_t kSizeAt = 4;

constexpr std::size_t kBufferSize = 64 * 1024;

bool IsUpperLetter(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

CRMContentHandler::CRMContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), buffer_(kBufferSize) {
  Name = kPluginName;
  SetTypes("video/x-pn-realvideo", "RM");
  AddIntProp("MinSize", 0, 0, 65536, 1024);
  AddIntProp("MaxSize", 524288, 2048, 2097152, 1024);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CRMContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                  std::int64_t* start, std::int64_t* end) {
  try {
    const std::int64_t p = stream->GetPosition();
    std::uint8_t chunk[kChunkHeaderSize];
    StreamCursor cursor(stream, p);
    if (!cursor.ReadBytes(chunk, kChunkHeaderSize)) return false;
    if (std::memcmp(chunk, ".RMF", 4) != 0) return false;
    std::int64_t minSize = 0, maxSize = 0;
    stream->SetPosition(p);
    GetSizeLimits(stream, &minSize, &maxSize);

    // cur: the start of the chunk being looked at. A chunk smaller than its
    // own header (0 would be read again forever) ends the file where it
    // starts; a size that runs past the data leaves cur at the data's end,
    // where the next read fails.
    BufferedReader reader(stream, buffer_, p);
    std::int64_t cur = p;
    for (;;) {
      const std::uint32_t size = LoadU32BE(chunk + kSizeAt);
      if (size < kChunkHeaderSize) break;
      cur = std::min(cur + static_cast<std::int64_t>(size), reader.Limit());
      if (!reader.Seek(cur) || !reader.ReadBytes(chunk, kChunkHeaderSize)) break;
      if (!std::all_of(chunk, chunk + 4, IsUpperLetter)) break;
      if (cur - p > maxSize) break;
    }
    if (cur - p < minSize) return false;
    return zv::ReportWholeFile(stream, p, cur, maxSize, found, start, end);
  } catch (...) {
    return false;
  }
}

bool CRMContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CRMContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CRMContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  static const CStartSignature kStarts[] = {zv::TextSignature(".RMF")};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
