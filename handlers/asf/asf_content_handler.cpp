#include "asf_content_handler.h"

#include <array>
#include <cstring>
#include <string>

#include "asf_guids.h"
#include "plugin/buffered_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kPluginName = "CH_QUENNL_VIDEO_ASF";
constexpr const char* kLogCategory = "CH_ASFMEDIA";
constexpr const char* kMimeType = "video/x-ms-asf";

// An object header: the GUID, then the object's size in bytes (unsigned
// 64-bit little-endian), which counts these 24 bytes.
constexpr std::int64_t kGuidSize = 16;
constexpr std::int64_t kHeaderSize = 24;
// A size with its top bit set would move the walk backwards.
constexpr std::uint64_t kLargestSize = (std::uint64_t{1} << 63) - 1;

constexpr std::size_t kBufferSize = 64 * 1024;

// The Header Object (the table's first entry) holds the number of its
// objects (4 bytes), the reserved bytes 1 and 2, then its first object.
constexpr int kHeaderObject = 0;
constexpr std::int64_t kReservedAt = kHeaderSize + 4;

}  // namespace

CASFContentHandler::CASFContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), buffer_(kBufferSize) {
  Name = kPluginName;
  SetTypes("audio/x-ms-wma;video/x-ms-wmv;video/x-ms-asf", "WMA;WMV;ASF");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 65536, 512, 65536, 512);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CASFContentHandler::IsKnownObject(std::span<const std::uint8_t, 16> guid) {
  if (asf::FindKnownGuid(guid) < 0) return false;
  if (Owner != nullptr) Owner->Log(kLogCategory, 1, ("Found GUID " + asf::FormatGuid(guid)).c_str());
  return true;
}

bool CASFContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                   std::int64_t* start, std::int64_t* end) {
  try {
    // Called at every block: one 16-byte read and a table look-up.
    const std::int64_t p = stream->GetPosition();
    std::uint8_t guid[kGuidSize];
    StreamCursor cursor(stream, p);
    if (!cursor.ReadBytes(guid, kGuidSize)) return false;
    if (!IsKnownObject(guid)) return false;
    const bool headerObject = asf::FindKnownGuid(guid) == kHeaderObject;
    if (Owner != nullptr) Owner->Log(kLogCategory, 2, "Starting ASF Object scan");

    // The walk: every object moves it forward by its size, at least a
    // header; an object whose size is smaller than its own header (0 would
    // read the same object forever, a top bit moves backwards) ends the file
    // where that object starts.
    // The medium's end may cut the file: an object that runs on past it, or
    // whose header it cuts, ends the walk with an end past the stream's, and
    // the file is reported cut where its structure says it is one: an
    // object's known GUID found where the one before it ended, or, for the
    // first object, a Header Object with its reserved bytes 1 and 2 and a
    // known GUID as its first object (a known GUID in other data followed
    // by any size is no such file).
    BufferedReader reader(stream, buffer_, p);
    const std::int64_t streamEnd = reader.Limit();
    std::int64_t object = p;
    // What the medium does not hold is bounded as any unread end is.
    const std::int64_t cutMax = MaxSizeBytes();
    const auto cut = [&](std::int64_t e) {
      if (object == p) {
        std::uint8_t inner[2 + kGuidSize];
        if (!headerObject || !reader.Seek(p + kReservedAt) ||
            !reader.ReadBytes(inner, sizeof inner) || inner[0] != 1 || inner[1] != 2 ||
            asf::FindKnownGuid(std::span<const std::uint8_t, kGuidSize>(inner + 2, kGuidSize)) < 0)
          return false;
      }
      return zv::ReportCutFile(stream, p, e, cutMax, found, start, end, reader.Position());
    };
    for (;;) {
      std::uint64_t size = 0;
      if (object + kHeaderSize > streamEnd) return cut(zv::PastTheEnd(streamEnd));
      if (!reader.Seek(object + kGuidSize) || !reader.ReadU64LE(&size)) return false;
      if (size < static_cast<std::uint64_t>(kHeaderSize) || size > kLargestSize) break;
      // object < 2^63 and size < 2^63: the sum fits.
      const std::uint64_t next = static_cast<std::uint64_t>(object) + size;
      if (next > static_cast<std::uint64_t>(streamEnd)) return cut(static_cast<std::int64_t>(next));
      object = static_cast<std::int64_t>(next);
      // A file that ends with the stream.
      if (object == streamEnd) break;
      if (object + kGuidSize > streamEnd) return cut(zv::PastTheEnd(streamEnd));
      if (!reader.Seek(object) || !reader.ReadBytes(guid, kGuidSize)) return false;
      if (!IsKnownObject(guid)) break;
    }
    return zv::ReportWholeFile(stream, p, object, zv::kNoSizeBound, found, start, end);
  } catch (...) {
    return false;
  }
}

bool CASFContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CASFContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

bool CASFContentHandler::GetMimeType(CDataStream*, char* buffer) {
  std::strcpy(buffer, kMimeType);
  return true;
}

int CASFContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  // Every file opens with one of the known objects.
  std::array<CStartSignature, asf::kGuidCount> starts;
  for (std::size_t i = 0; i < asf::kGuidCount; ++i)
    starts[i] = zv::PatternSignature(asf::KnownGuid(i));
  return zv::DeclareSignatures(starts, list, capacity);
}
