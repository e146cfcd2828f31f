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

// The DATA chunk: its header (id, size, object version (2), number of
// packets (4), offset of the next DATA chunk (4)), then its packets, each
// beginning with its version (2, 0 or 1) and its length (2, counting its
// header of 12 bytes, 13 in version 1).
constexpr std::int64_t kDataHeaderSize = 18;
constexpr std::int64_t kPacketCountAt = 10;
constexpr std::int64_t kPacketHead = 4;
constexpr std::int64_t kSmallestPacket = 12;

bool IsUpperLetter(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }

// A chunk at `at`, whose header is `header`, runs past the stream's end:
// where the file ends. A DATA chunk's size may overstate its bytes (writers
// count a few bytes they do not write), so its packets tell: when all of
// them lie within the stream, the file ends with the stream; when one runs
// past it (or its header is cut), the file goes on to the chunk's declared
// end, past the stream's. So does any other chunk, and a DATA chunk whose
// packets do not follow one another (that size then stays the only word).
std::int64_t CutAt(BufferedReader& reader, std::int64_t at, const std::uint8_t* header) {
  const std::int64_t declared = at + LoadU32BE(header + kSizeAt);
  if (std::memcmp(header, "DATA", 4) != 0) return declared;
  const std::int64_t streamEnd = reader.Limit();
  std::uint32_t count = 0;
  if (streamEnd - at < kDataHeaderSize) return declared;
  if (!reader.Seek(at + kPacketCountAt) || !reader.ReadU32BE(&count)) return declared;
  std::int64_t packet = at + kDataHeaderSize;
  // Every packet moves the walk on by at least 12 bytes, up to the stream's end.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint16_t version = 0, length = 0;
    if (streamEnd - packet < kPacketHead) return declared;
    if (!reader.Seek(packet) || !reader.ReadU16BE(&version) || !reader.ReadU16BE(&length) ||
        version > 1 || length < kSmallestPacket + version || length > streamEnd - packet)
      return declared;
    packet += length;
  }
  return streamEnd;
}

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
    // starts.
    BufferedReader reader(stream, buffer_, p);
    const std::int64_t streamEnd = reader.Limit();
    std::int64_t cur = p;
    for (;;) {
      const std::uint32_t size = LoadU32BE(chunk + kSizeAt);
      if (size < kChunkHeaderSize) break;
      const std::int64_t next = cur + static_cast<std::int64_t>(size);
      if (next > streamEnd) {
        // The medium's end cuts this chunk. Behind the first chunk, the walk
        // read the chunks before it whole: the file goes on past the
        // medium's end, where its packets say so (see CutAt). The first
        // chunk alone is a header, no such evidence.
        const std::int64_t cutMax = MaxSizeBytes();
        if (cur == p || next - p > cutMax) return false;
        const std::int64_t e = CutAt(reader, cur, chunk);
        return e - p >= minSize && zv::ReportWholeOrCutFile(stream, p, e, cutMax, found, start, end);
      }
      cur = next;
      if (cur == streamEnd) break;
      if (!reader.Seek(cur)) break;
      if (reader.Remaining() < kChunkHeaderSize) {
        // A chunk header the medium's end cuts, its id's letters so far
        // upper case: the next chunk of the file.
        const std::int64_t got = std::min<std::int64_t>(reader.Remaining(), 4);
        if (!reader.ReadBytes(chunk, got) || !std::all_of(chunk, chunk + got, IsUpperLetter))
          break;
        return zv::ReportCutFile(stream, p, zv::PastTheEnd(streamEnd), MaxSizeBytes(), found, start,
                                 end);
      }
      if (!reader.ReadBytes(chunk, kChunkHeaderSize)) break;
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
