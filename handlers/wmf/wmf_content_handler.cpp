#include "wmf_content_handler.h"

#include "plugin/data_stream.h"
#include "plugin/no_throw.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::int64_t kPlaceableHeaderSize = 22;
// The standard header's size field (16-bit words from offset 22 on).
constexpr std::int64_t kSizeInWordsAt = kPlaceableHeaderSize + 6;
constexpr std::int64_t kHeaderBytes = kSizeInWordsAt + 4;
// The rest of the standard header: type 1 (in memory) or 2 (on disk) at 22,
// its size in words, 9, at 24; the largest record in words at 34. Records
// follow at 40: their size in words (32 bits, at least 3: the size and the
// function) and the function (16 bits).
constexpr std::int64_t kTypeAt = kPlaceableHeaderSize;
constexpr std::int64_t kHeaderWordsAt = kPlaceableHeaderSize + 2;
constexpr std::uint16_t kHeaderWords = 9;
constexpr std::int64_t kLargestRecordAt = kPlaceableHeaderSize + 12;
constexpr std::int64_t kFirstRecordAt = kPlaceableHeaderSize + 2 * kHeaderWords;
constexpr std::uint32_t kSmallestRecord = 3;
// Records a cut file's walk reads at most: enough to tell a metafile from
// other data long before.
constexpr int kMostRecords = 4096;

// A file the medium's end cut: the standard header reads as one, and its
// records follow one another from the first up to the stream's end, each no
// larger than the header's largest record and ending within the file. The
// size is what any copy of the header repeats; a record is the file's own.
bool RecordsFollowEachOther(CDataStream* stream, std::int64_t p, std::int64_t e) {
  const std::int64_t streamEnd = stream->GetSize();
  StreamCursor cursor(stream, p + kTypeAt);
  std::uint16_t type = 0, words = 0;
  std::uint32_t largest = 0;
  if (!cursor.ReadU16LE(&type) || !cursor.ReadU16LE(&words) || !cursor.Seek(p + kLargestRecordAt) ||
      !cursor.ReadU32LE(&largest) || (type != 1 && type != 2) || words != kHeaderWords)
    return false;
  int records = 0;
  for (std::int64_t at = p + kFirstRecordAt; at + 4 <= streamEnd && records < kMostRecords;
       ++records) {
    std::uint32_t size = 0;
    if (!cursor.Seek(at) || !cursor.ReadU32LE(&size) || size < kSmallestRecord || size > largest)
      return false;
    at += 2 * std::int64_t{size};
    if (at > e) return false;
  }
  return records > 0;
}

}  // namespace

CWMFContentHandler::CWMFContentHandler(CZorvanta* engine) : CContentHandlerBase(engine) {
  Name = kPluginId;
  SetTypes("image/wmf", "WMF");
  AddIntProp("MinSize", 0, 0, 64, 16);
  AddIntProp("MaxSize", 512, 64, 4096, 16);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CWMFContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                   std::int64_t* start, std::int64_t* end) {
  return NoThrow(false, [&] {
    const std::int64_t p = stream->GetPosition();
    std::uint8_t h[kHeaderBytes];
    const std::int64_t n = StreamCursor(stream, p).ReadSome(h, kHeaderBytes);
    if (n < 4 || LoadU32LE(h) != kPlaceableKey || n < kHeaderBytes) return false;

    stream->SetPosition(p);
    std::int64_t minSize = 0, maxSize = 0;
    GetSizeLimits(stream, &minSize, &maxSize);
    const std::int64_t e =
        p + kPlaceableHeaderSize + 2 * std::int64_t{LoadU32LE(h + kSizeInWordsAt)};
    if (e - p < minSize) return false;
    // A size past the medium's end, within "MaxSize": the medium ended
    // inside the file, where its records show it.
    if (e > stream->GetSize())
      return RecordsFollowEachOther(stream, p, e) &&
             zv::ReportCutFile(stream, p, e, MaxSizeBytes(), found, start, end);
    return zv::ReportWholeFile(stream, p, e, zv::kNoSizeBound, found, start, end);
  });
}

bool CWMFContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CWMFContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CWMFContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  // The placeable key, stored little-endian.
  static const CStartSignature kStarts[] = {zv::BytesSignature({0xD7, 0xCD, 0xC6, 0x9A})};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
