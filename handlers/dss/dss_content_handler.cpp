#include "dss_content_handler.h"

#include <cstring>

#include "plugin/data_stream.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kPluginId = "CH_QUENNL_AUDIO_DSS";
constexpr std::uint8_t kSignature[4] = {0x02, 'd', 's', 's'};
constexpr std::int64_t kHeaderSize = 1024;
constexpr std::size_t kCountOffset = 512;
constexpr std::size_t kSelectorOffset = 676;
// The two factors of the length count, as exact fractions.
constexpr std::uint64_t kFactorA = 1812559, kDivisorA = 1048576;
constexpr std::uint64_t kFactorB = 6791375, kDivisorB = 8388608;

}  // namespace

CDSSContentHandler::CDSSContentHandler(CZorvanta* engine) : CContentHandlerBase(engine) {
  Name = kPluginId;
  SetTypes("audio/dss", "DSS");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 32768, 2048, 131072, 512);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

std::int64_t CDSSContentHandler::FileSize(std::uint32_t count, std::uint8_t selector) {
  const std::uint64_t s =
      selector == 0 ? count * kFactorA / kDivisorA : count * kFactorB / kDivisorB;
  // The body is s rounded down from s + 511 to a multiple of 256.
  return kHeaderSize + static_cast<std::int64_t>((s + 511) / 256 * 256);
}

bool CDSSContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                   std::int64_t* start, std::int64_t* end) {
  const std::int64_t p = stream->GetPosition();
  StreamCursor cursor(stream, p);
  std::uint8_t header[kHeaderSize];
  if (!cursor.ReadBytes(header, sizeof kSignature) ||
      std::memcmp(header, kSignature, sizeof kSignature) != 0)
    return false;
  if (!cursor.ReadBytes(header + sizeof kSignature, kHeaderSize - sizeof kSignature)) return false;
  const std::int64_t size = FileSize(LoadU32LE(header + kCountOffset), header[kSelectorOffset]);
  // The length count is the only thing that says where a recording ends, and
  // a header stub followed by other data gives a count of any size: a size
  // past "MaxSize" (tens of hours of dictation by default) is damage. One
  // within it but past the medium's end is a recording the medium's end cut.
  int maxKiB = 0;
  const std::int64_t maxBytes =
      GetIntProp("MaxSize", &maxKiB) ? std::int64_t{maxKiB} * 1024 : zv::kNoSizeBound;
  return zv::ReportWholeOrCutFile(stream, p, p + size, maxBytes, found, start, end);
}

bool CDSSContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CDSSContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CDSSContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  static const CStartSignature kStarts[] = {zv::PatternSignature(kSignature)};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
