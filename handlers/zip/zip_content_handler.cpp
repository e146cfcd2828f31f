#include "zip_content_handler.h"

#include <algorithm>
#include <cstring>

#include "plugin/buffered_reader.h"
#include "plugin/data_stream.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"
#include "zip_cut_member.h"
#include "zip_entry_end.h"

namespace {

constexpr const char* kPluginId = "CH_QUENNL_ARCHIVE_ZIP";
constexpr std::uint32_t kLocalHeader = 0x04034B50;
constexpr std::uint32_t kCentralHeader = 0x02014B50;
constexpr std::uint32_t kEndRecord = 0x06054B50;
constexpr std::uint32_t kZip64EndRecord = 0x06064B50;
constexpr std::uint32_t kZip64Locator = 0x07064B50;
constexpr std::int64_t kLocalSize = 30;
constexpr std::int64_t kCentralSize = 46;
constexpr std::int64_t kEndSize = 22;
// The ZIP64 end record: signature and the 8-byte size of what follows the
// size, at least the 44 bytes of its fixed fields.
constexpr std::int64_t kZip64EndHead = 12;
constexpr std::uint64_t kZip64EndFields = 44;
constexpr std::int64_t kZip64LocatorSize = 20;
constexpr std::size_t kBufferSize = 65536;
// Local header fields that tell a real header from other data.
constexpr int kVersionAt = 4;
constexpr int kMethodAt = 8;
constexpr int kNameLengthAt = 26;
// The highest version of the format a writer needs (6.3).
constexpr std::uint8_t kLastVersion = 63;
// Compression methods writers use: stored, the legacy ones, deflate,
// deflate64, bzip2, LZMA, LZ77, zstd, MP3, xz, JPEG, WavPack, PPMd, AES.
constexpr std::uint16_t kMethods[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 12, 14, 19, 93, 94, 95, 96, 97, 98, 99};
constexpr std::int64_t kLongestNameRead = 256;

// Whether the local header at p (its 30 bytes in record) reads as one a
// writer made: a version it could need, a method it knows and a name of
// characters, not control bytes (as far as the stream holds it). A walk
// that the medium's end cut has only this header to tell it from a
// signature in other data followed by any sizes.
bool WrittenLocalHeader(CDataStream* stream, std::int64_t p, const std::uint8_t* record) {
  if (record[kVersionAt] > kLastVersion ||
      std::find(std::begin(kMethods), std::end(kMethods), LoadU16LE(record + kMethodAt)) ==
          std::end(kMethods))
    return false;
  const std::int64_t length = std::min<std::int64_t>(LoadU16LE(record + kNameLengthAt), kLongestNameRead);
  if (length == 0) return false;
  std::uint8_t name[kLongestNameRead];
  StreamCursor cursor(stream, p + kLocalSize);
  const std::int64_t got = cursor.ReadSome(name, length);
  return std::all_of(name, name + std::max<std::int64_t>(got, 0),
                     [](std::uint8_t c) { return c >= 0x20 && c != 0x7F; });
}

}  // namespace

CZIPContentHandler::CZIPContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), buffer_(kBufferSize) {
  Name = kPluginId;
  SetTypes("application/x-zip-compressed", "ZIP");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 524288, 2048, 524288, 512);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CZIPContentHandler::FindStart(CDataStream* stream, std::int64_t blockSize, bool* found,
                                   std::int64_t* start, std::int64_t* end) {
  const std::int64_t p = stream->GetPosition();
  std::uint8_t record[kCentralSize];
  {
    StreamCursor cursor(stream, p);
    if (!cursor.ReadBytes(record, kLocalSize) || LoadU32LE(record) != kLocalHeader) return false;
  }
  std::uint8_t firstHeader[kLocalSize];
  std::memcpy(firstHeader, record, kLocalSize);
  stream->SetPosition(p);
  std::int64_t minSize = 0, maxSize = 0;
  GetSizeLimits(stream, &minSize, &maxSize);
  // The walk never reads past start + max: an archive that does not end
  // before it is refused whatever follows.
  BufferedReader reader(stream, buffer_, p, p + maxSize);
  // The medium's end may cut the archive: a record that would run on past
  // the stream's end (need: the end of what the walk was to read; past the
  // end by an unknown amount where a member's end was sought up to it), the
  // records before it whole, is an archive cut there. Only the stream's
  // end, not "MaxSize", cuts it so.
  const std::int64_t streamEnd = stream->GetSize();
  const std::int64_t maxBytes = MaxSizeBytes();
  const bool toStreamEnd = maxBytes < 0 || streamEnd - p <= maxBytes;
  const auto cutAt = [&](std::int64_t need) {
    return toStreamEnd && need > streamEnd && WrittenLocalHeader(stream, p, firstHeader) &&
           zv::ReportCutFile(stream, p, need, maxBytes, found, start, end, reader.Position());
  };
  std::span<const std::uint8_t> sig;
  int locals = 0;
  // A cut inside the first member's data has read no record but its local
  // header: the data must read as the member's (zip_cut_member.h).
  const auto cutInMember = [&](std::int64_t need, const zip::LocalHeader& header,
                               std::int64_t dataStart) {
    return (locals > 0 || zip::CutDataReadsAsMember(stream, header, dataStart, streamEnd)) &&
           cutAt(need);
  };
  // The walk stopped by bytes the medium could not give (a drive's
  // unreadable blocks, which are not its end) before need, the end of what
  // it was to read from its last mark on: the archive is cut there. It is
  // reported up to the end of the first block that could not be read, so
  // that the scan saves every member read, tells the archive incomplete and
  // asks every start behind it. A first member cut so needs a writer's
  // local header, as one the medium's end cuts.
  const auto unreadableBefore = [&](std::int64_t need) {
    const std::int64_t bad = reader.FirstUnreadable(blockSize);
    if (bad < 0 || bad >= need) return false;
    if (locals == 0 && !WrittenLocalHeader(stream, p, firstHeader)) return false;
    const std::int64_t cut = std::min(bad + std::max<std::int64_t>(blockSize, 1), reader.Limit());
    return zv::ReportWholeFile(stream, p, cut, maxSize, found, start, end);
  };
  while (reader.Peek(4, &sig) && LoadU32LE(sig.data()) == kLocalHeader) {
    zip::LocalHeader header;
    std::int64_t dataStart = 0;
    const std::int64_t at = reader.Position();
    reader.MarkUnreadable(at);
    if (!zip::ReadLocalHeader(reader, &header, &dataStart)) {
      std::span<const std::uint8_t> fixed;
      reader.Seek(at);
      if (!reader.Peek(kLocalSize, &fixed))
        return unreadableBefore(at + kLocalSize) || cutAt(at + kLocalSize);
      const std::int64_t need =
          at + kLocalSize + LoadU16LE(fixed.data() + 26) + LoadU16LE(fixed.data() + 28);
      return unreadableBefore(need) || cutAt(need);
    }
    bool sought = false;
    std::int64_t searchedTo = -1;
    const std::int64_t memberEnd = zip::MemberEnd(reader, header, dataStart, &sought, &searchedTo);
    if (memberEnd < 0) {
      // A descriptor sought through bytes that could not be read may lie in
      // them. One sought up to the stream's end: the member's data may
      // run on past it. A ZIP64 size past the end is the member's end, which
      // "MaxSize" bounds. Anything else (no ZIP64 field for 0xFFFFFFFF, a
      // search that passed the next record) is damage.
      if (searchedTo >= 0 && unreadableBefore(searchedTo)) return true;
      if (sought) return cutInMember(zv::PastTheEnd(streamEnd), header, dataStart);
      if (header.zip64Size > streamEnd - dataStart && header.zip64Size <= maxBytes)
        return cutInMember(dataStart + header.zip64Size, header, dataStart);
      return false;
    }
    if (!reader.Seek(memberEnd)) return cutInMember(memberEnd, header, dataStart);
    ++locals;
  }
  if (locals > 0 && reader.Remaining() < 4) return cutAt(zv::PastTheEnd(streamEnd));
  // Members followed by bytes the medium does not give (an unreadable rest,
  // a drive that stopped answering there): the archive is cut there. It is
  // reported up to the end of the block that could not be read, so that it
  // is saved with every member read and told incomplete.
  if (const std::int64_t at = reader.Position(); locals > 0 && reader.Remaining() >= 4) {
    std::uint8_t next[4];
    if (!reader.ReadBytes(next, sizeof next)) {
      const std::int64_t cut = blockSize > 0 ? (at / blockSize + 1) * blockSize : at + 4;
      return zv::ReportWholeFile(stream, p, cut, maxSize, found, start, end);
    }
    reader.Seek(at);
  }
  // From here on each record follows the one before: a record the walk
  // expects where the medium gives no bytes is cut there.
  int centrals = 0;
  reader.MarkUnreadable(reader.Position());
  while (locals > 0 && reader.Peek(4, &sig) && LoadU32LE(sig.data()) == kCentralHeader) {
    if (!reader.ReadBytes(record, kCentralSize))
      return unreadableBefore(reader.Position() + kCentralSize) ||
             cutAt(reader.Position() + kCentralSize);
    const std::int64_t skip = std::int64_t{LoadU16LE(record + 28)} + LoadU16LE(record + 30) +
                              LoadU16LE(record + 32);
    if (!reader.Skip(skip)) return cutAt(reader.Position() + skip);
    ++centrals;
    if (reader.Remaining() < 4) return cutAt(zv::PastTheEnd(streamEnd));
    reader.MarkUnreadable(reader.Position());
  }
  if (centrals == 0) return false;
  // A ZIP64 archive has its ZIP64 end record and the locator of that record
  // between the directory and the end record.
  if (reader.Peek(4, &sig) && LoadU32LE(sig.data()) == kZip64EndRecord) {
    std::uint8_t head[kZip64EndHead];
    if (!reader.ReadBytes(head, kZip64EndHead))
      return unreadableBefore(reader.Position() + kZip64EndHead);
    const std::uint64_t size = LoadU64LE(head + 4);
    if (size < kZip64EndFields || size > static_cast<std::uint64_t>(reader.Remaining()) ||
        !reader.Skip(static_cast<std::int64_t>(size)))
      return false;
    reader.MarkUnreadable(reader.Position());
    if (!reader.ReadBytes(record, kZip64LocatorSize))
      return unreadableBefore(reader.Position() + kZip64LocatorSize);
    if (LoadU32LE(record) != kZip64Locator) return false;
  }
  if (!reader.ReadBytes(record, kEndSize)) {
    if (unreadableBefore(reader.Position() + kEndSize)) return true;
    // The end record cut: its first bytes, as far as the stream holds them.
    std::span<const std::uint8_t> head;
    const std::int64_t left = std::min<std::int64_t>(reader.Remaining(), 4);
    if (left > 0 && !reader.Peek(left, &head)) return false;
    static constexpr std::uint8_t signature[4] = {0x50, 0x4B, 0x05, 0x06};
    if (left > 0 && std::memcmp(head.data(), signature, static_cast<std::size_t>(left)) != 0)
      return false;
    return cutAt(reader.Position() + kEndSize);
  }
  if (LoadU32LE(record) != kEndRecord) return false;
  const std::int64_t last = reader.Position() + LoadU16LE(record + 20);
  if (last - p < minSize) return false;
  return zv::ReportWholeOrCutFile(stream, p, last, maxBytes, found, start, end);
}

bool CZIPContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CZIPContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CZIPContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  // A local file header's signature, stored little-endian.
  static const CStartSignature kStarts[] = {zv::BytesSignature({0x50, 0x4B, 0x03, 0x04})};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
