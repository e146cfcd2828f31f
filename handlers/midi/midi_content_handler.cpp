#include "midi_content_handler.h"

#include <cstring>

#include "plugin/buffered_reader.h"
#include "plugin/data_stream.h"
#include "plugin/stream_cursor.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kPluginId = "CH_QUENNL_AUDIO_MIDI";
constexpr std::uint8_t kHeaderTag[4] = {'M', 'T', 'h', 'd'};
constexpr std::uint8_t kTrackTag[4] = {'M', 'T', 'r', 'k'};
constexpr std::int64_t kTrackCountOffset = 10;
// The header chunk is taken to be 14 bytes whatever its length field says.
constexpr std::int64_t kHeaderSize = 14;
constexpr std::size_t kBufferSize = 4096;

}  // namespace

CMIDIContentHandler::CMIDIContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), buffer_(kBufferSize) {
  Name = kPluginId;
  SetTypes("audio/mid", "MID");
  AddIntProp("MinSize", 0, 0, 16384, 1024);
  AddIntProp("MaxSize", 65536, 2048, 524288, 1024);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CMIDIContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                    std::int64_t* start, std::int64_t*) {
  const std::int64_t p = stream->GetPosition();
  std::uint8_t tag[4];
  StreamCursor cursor(stream, p);
  if (!cursor.ReadBytes(tag, sizeof tag) || std::memcmp(tag, kHeaderTag, sizeof tag) != 0)
    return false;
  *found = true;
  *start = p;
  return true;
}

bool CMIDIContentHandler::FindEnd(CDataStream* window, std::int64_t, std::int64_t* end) {
  std::int64_t minSize = 0, maxSize = 0;
  GetSizeLimits(window, &minSize, &maxSize);
  const std::int64_t base = window->GetPosition();
  BufferedReader reader(window, buffer_, base);
  std::uint16_t tracks = 0;
  if (!reader.Skip(kTrackCountOffset) || !reader.ReadU16BE(&tracks)) return false;
  // A window that ends inside the header chunk holds no file: a file is at
  // least its header, whatever the track count says.
  if (reader.Limit() < base + kHeaderSize || !reader.Seek(base + kHeaderSize)) return false;
  for (unsigned i = 0; i < tracks; ++i) {
    std::uint8_t tag[4];
    std::uint32_t length = 0;
    if (!reader.ReadBytes(tag, sizeof tag) || !reader.ReadU32BE(&length)) return false;
    if (std::memcmp(tag, kTrackTag, sizeof tag) != 0) return false;
    // A track that runs past the window ends the file at the window's end.
    if (!reader.Skip(std::min<std::int64_t>(length, reader.Remaining()))) return false;
  }
  const std::int64_t length = reader.Position() - base;
  if (length < minSize || length > maxSize) return false;
  *end = length;
  return true;
}

bool CMIDIContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CMIDIContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  static const CStartSignature kStarts[] = {zv::PatternSignature(kHeaderTag)};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
