/*
 * Recognises compound documents by their 8-byte signature and measures them from their allocation
 * table. FindStart only matches the signature and leaves the end to FindEnd. FindEnd reads the
 * header through a BufferedReader over buffer_, gathers the FAT's sector numbers into fatSectors_,
 * then reads each FAT sector into sector_ and keeps the highest sector in use. GetMimeType walks
 * the file in 64-byte records looking for UTF-16LE names. The three buffers are sized once and
 * reused by every call.
 */
#include "ole_content_handler.h"

#include <algorithm>
#include <cstring>

#include "plugin/buffered_reader.h"
#include "plugin/data_stream.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kPluginId = "CH_QUENNL_DOCUMENT_OLE";
constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The 512-byte header and the first 364 bytes of sector 0 must be readable.
constexpr std::int64_t kHeaderRead = 876;
constexpr std::size_t kSectorShiftOffset = 30;
constexpr std::size_t kDifatStartOffset = 68;
constexpr std::size_t kFatCountOffset = 44;
// The header's table starts at 76 and holds 109 entries of 4 bytes, so it ends at 76 + 436 = 512,
// the end of the header.
constexpr std::size_t kFatTableOffset = 76;
constexpr std::uint32_t kHeaderFatEntries = 109;
// 1024 FAT sectors of 512 bytes describe 64 MiB, the largest "MaxSize": a
// compound document the scan may deliver is not refused for its FAT.
constexpr int kDefaultMaxFatSectors = 1024;
constexpr std::uint32_t kMaxFatSectors = 4096;  // the largest "MaxBBDBlocks"
constexpr std::int64_t kMaxSectorSize = 4096;
constexpr std::uint32_t kFatSectorMark = 0xFFFFFFFD;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kDifatSectorMark = 0xFFFFFFFC;
constexpr std::int64_t kRecord = 64;
constexpr std::size_t kBufferSize = 65536;

struct NamePrefix {
  const char* ascii;
  const char* mime;
};
// Tested in this order within one directory record.
constexpr NamePrefix kPrefixes[] = {{"Word", "application/msword"},
                                    {"Power", "application/x-mspowerpoint"},
                                    {"Workb", "application/x-msexcel"}};

// Each ASCII character must match a UTF-16LE code unit, its low byte followed by a zero high byte;
// the prefixes here read at most 10 bytes of a 64-byte record.
bool BeginsWithUtf16(const std::uint8_t* record, const char* ascii) {
  for (std::size_t i = 0; ascii[i] != '\0'; ++i)
    if (record[2 * i] != static_cast<std::uint8_t>(ascii[i]) || record[2 * i + 1] != 0) return false;
  return true;
}

}  // namespace

// fatSectors_ and sector_ get their largest sizes here, 4096 entries and 4096 bytes, so FindEnd
// never resizes them.
COLEContentHandler::COLEContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), buffer_(kBufferSize) {
  Name = kPluginId;
  SetTypes("application/x-msexcel;application/msword;application/x-mspowerpoint", "XLS;DOC;PPT");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 65536, 512, 65536, 512);
  AddIntProp("MaxBBDBlocks", kDefaultMaxFatSectors, 16, 4096, 1);
  fatSectors_.resize(kMaxFatSectors);
  sector_.resize(kMaxSectorSize);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool COLEContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                   std::int64_t* start, std::int64_t*) {
  const std::int64_t p = stream->GetPosition();
  std::uint8_t head[sizeof kSignature];
  StreamCursor cursor(stream, p);
  if (!cursor.ReadBytes(head, sizeof head) || std::memcmp(head, kSignature, sizeof head) != 0)
    return false;
  *found = true;
  *start = p;
  return true;
}

bool COLEContentHandler::FindEnd(CDataStream* window, std::int64_t, std::int64_t* end) {
  int maxFatSectors = 0;
  if (!GetIntProp("MaxBBDBlocks", &maxFatSectors)) maxFatSectors = kDefaultMaxFatSectors;
  const std::int64_t pos = window->GetPosition();
  BufferedReader reader(window, buffer_, pos);
  std::uint8_t header[kHeaderRead];
  if (!reader.ReadBytes(header, kHeaderRead)) return false;
  const std::uint16_t shift = LoadU16LE(header + kSectorShiftOffset);
  // A shift of 9 gives 512-byte sectors with 128 FAT entries each; a shift of 12 gives 4096-byte
  // sectors with 1024 entries each.
  if (shift != 9 && shift != 12) return false;
  const std::int64_t sectorSize = std::int64_t{1} << shift;
  const std::uint32_t perSector = static_cast<std::uint32_t>(sectorSize / 4);
  const std::uint32_t n = LoadU32LE(header + kFatCountOffset);
  if (maxFatSectors < 0 || n > static_cast<std::uint32_t>(maxFatSectors) || n > kMaxFatSectors)
    return false;

  // Reads sector s (which must lie wholly inside the window) into sector_.
  const auto readSector = [&](std::uint32_t s) {
    // The header fills the slot before sector 0, so sector s starts at pos + sectorSize * (s + 1),
    // and with 512-byte sectors sector 0 starts at pos + 512. Every sector must end within
    // reader.Limit(), so no read leaves the window.
    const std::int64_t at = pos + sectorSize * (std::int64_t{s} + 1);
    return at + sectorSize <= reader.Limit() && reader.Seek(at) &&
           reader.ReadBytes(sector_.data(), sectorSize);
  };

  // The FAT's sector numbers: the header's table, then the extended chain.
  const std::uint32_t inHeader = std::min(n, kHeaderFatEntries);
  for (std::uint32_t i = 0; i < inHeader; ++i)
    fatSectors_[i] = LoadU32LE(header + kFatTableOffset + 4 * i);
  std::uint32_t next = LoadU32LE(header + kDifatStartOffset);
  // Each extended sector gives perSector - 1 numbers (127 with 512-byte sectors), and its last
  // word links to the next one. Reaching 4096 FAT sectors takes ceil((4096 - 109) / 127) = 32
  // extended sectors, so 34 slots suffice, and a full list refuses the file.
  std::uint32_t visited[kMaxFatSectors / 127 + 2];
  std::uint32_t visitedCount = 0;
  for (std::uint32_t have = inHeader; have < n;) {
    // Values of 0xFFFFFFFC and above are marks, not sector numbers, so the chain stopped before n
    // numbers were gathered.
    if (next >= kDifatSectorMark) return false;  // the chain ends early
    for (std::uint32_t v = 0; v < visitedCount; ++v)
      if (visited[v] == next) return false;  // the chain loops
    if (visitedCount == std::size(visited) || !readSector(next)) return false;
    visited[visitedCount++] = next;
    for (std::uint32_t k = 0; k + 1 < perSector && have < n; ++k)
      fatSectors_[have++] = LoadU32LE(sector_.data() + 4 * k);
    next = LoadU32LE(sector_.data() + 4 * (perSector - 1));
  }

  // The FAT describes limit sectors, for example 128 for one 512-byte FAT sector. An entry at or
  // above that counts only when it is one of the three marks; any other such value leaves highest
  // alone.
  const std::uint64_t limit = std::uint64_t{n} * perSector;
  std::uint64_t highest = 0;
  // If highest ends as 5 with 512-byte sectors, *end = pos + 512 * 7 = pos + 3584, which is the
  // end of sector 5; that sector starts at pos + 3072.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!readSector(fatSectors_[i])) return false;
    for (std::uint32_t j = 0; j < perSector; ++j) {
      const std::uint32_t g = LoadU32LE(sector_.data() + 4 * j);
      const std::uint64_t h = std::uint64_t{i} * perSector + j;
      if (g < limit) {
        highest = std::max({highest, std::uint64_t{g}, h});
      } else if (g == kEndOfChain || g == kFatSectorMark || g == kDifatSectorMark) {
        highest = std::max(highest, h);
      }
    }
  }
  // The end of sector highest; the header takes the room of one sector.
  *end = pos + sectorSize * (static_cast<std::int64_t>(highest) + 2);
  return true;
}

bool COLEContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

bool COLEContentHandler::GetMimeType(CDataStream* file, char* buffer) {
  BufferedReader reader(file, buffer_, file->GetPosition());
  std::span<const std::uint8_t> record;
  // Tests every 64-byte step from the file's position onward, not only the directory's sectors;
  // the loop stops at the first failed Peek.
  while (reader.Peek(kRecord, &record)) {
    for (const NamePrefix& prefix : kPrefixes) {
      if (BeginsWithUtf16(record.data(), prefix.ascii)) {
        // Copies the type with its terminating zero, so buffer needs room for 27 bytes, the length
        // of "application/x-mspowerpoint" plus its terminator.
        std::memcpy(buffer, prefix.mime, std::strlen(prefix.mime) + 1);
        return true;
      }
    }
    reader.Skip(kRecord);
  }
  return false;
}

int COLEContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  // Built on the first call only; it holds the same 8 bytes that FindStart compares.
  static const CStartSignature kStarts[] = {zv::PatternSignature(kSignature)};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
