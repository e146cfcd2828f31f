#include "rar_content_handler.h"

#include <algorithm>
#include <cstring>

#include "plugin/buffered_reader.h"
#include "plugin/data_stream.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/zorvanta.h"
#include "rar5_walk.h"

namespace {

constexpr const char* kPluginId = "CH_QUENNL_ARCHIVE_RAR";
constexpr std::uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr std::int64_t kBlockHead = 7;
constexpr std::uint8_t kFirstType = 0x72;
constexpr std::uint8_t kEndType = 0x7B;
constexpr std::uint16_t kLongBlock = 0x8000;  // a 32-bit size of the data follows the head
// A block runs on past the window: both walks answer so.
constexpr std::int64_t kRunsOn = rar5::kRunsOn;

// The length of the marker at the cursor: 7 for versions 1.5 to 4, 8 for
// version 5, 0 for none.
std::int64_t MarkerAt(StreamCursor& cursor) {
  std::uint8_t head[sizeof rar5::kMarker];
  if (!cursor.ReadBytes(head, sizeof kMarker)) return 0;
  if (std::memcmp(head, kMarker, sizeof kMarker) == 0) return sizeof kMarker;
  if (std::memcmp(head, rar5::kMarker, sizeof kMarker) != 0) return 0;
  if (!cursor.ReadU8(&head[sizeof kMarker]) ||
      head[sizeof kMarker] != rar5::kMarker[sizeof kMarker])
    return 0;
  return sizeof rar5::kMarker;
}

// reader: just behind the marker of versions 1.5 to 4. The end of the
// archive: after the end-of-archive block, or after the last whole block
// before one of an unknown type or a size below its head; kRunsOn when a
// block the reader's limit cuts (its head, its additional size or its data)
// comes first. Every block moves the walk on by at least its 7-byte head.
std::int64_t WalkToEnd(BufferedReader& reader) {
  const std::int64_t limit = reader.Limit();
  std::int64_t last = reader.Position();
  while (last < limit) {
    std::uint8_t head[kBlockHead];
    if (reader.Remaining() < kBlockHead) return kRunsOn;
    if (!reader.ReadBytes(head, sizeof head)) break;
    const std::uint8_t type = head[2];
    if (type < kFirstType || type > kEndType) break;
    std::int64_t size = LoadU16LE(head + 5);
    if ((LoadU16LE(head + 3) & kLongBlock) != 0) {
      std::uint32_t more = 0;
      if (reader.Remaining() < 4) return kRunsOn;
      if (!reader.ReadU32LE(&more)) break;
      size += more;
    }
    if (size < kBlockHead) break;
    if (size > limit - last) return kRunsOn;
    last += size;
    if (type == kEndType) break;
    reader.Seek(last);
  }
  return last;
}

}  // namespace

CRARContentHandler::CRARContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), buffer_(rar5::kBufferSize) {
  Name = kPluginId;
  SetTypes("application/x-rar-compressed", "RAR");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 131072, 2048, 131072, 1024);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CRARContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                   std::int64_t* start, std::int64_t*) {
  const std::int64_t p = stream->GetPosition();
  StreamCursor cursor(stream, p);
  if (MarkerAt(cursor) == 0) return false;
  *found = true;
  *start = p;
  return true;
}

bool CRARContentHandler::FindEnd(CDataStream* window, std::int64_t, std::int64_t* end) {
  const std::int64_t p = window->GetPosition();
  StreamCursor cursor(window, p);
  const std::int64_t marker = MarkerAt(cursor);
  if (marker == 0) return false;
  BufferedReader reader(window, buffer_, p + marker);
  const std::int64_t last =
      marker == sizeof rar5::kMarker ? rar5::WalkToEnd(reader) : WalkToEnd(reader);
  if (last < 0) return false;
  *end = last;
  return true;
}

bool CRARContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CRARContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  static const CStartSignature kStarts[] = {zv::PatternSignature(kMarker),
                                            zv::PatternSignature(rar5::kMarker)};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
