/*
 * Reads one TIFF structure starting at the stream's position. The constructor takes the 8-byte
 * header, picks the byte order from its "II" or "MM" mark and decodes the first-directory offset.
 * ReadDirectories starts there and reads each directory through ProcessDirectory and
 * ReadDirectory, which store its entries in Directories and EntriesByTag and queue its
 * next-directory link through AddPendingDirectory. ProcessedOffsets and PendingOffsets together
 * stop a directory from being read twice and cap the walk at MaxDirectories, while GrowExtent
 * keeps the furthest byte known to belong to the file. Clear frees everything and the destructor
 * calls it.
 */
#include "tiff.h"

#include <charconv>

#include "platform/debug_output.h"
#include "plugin/data_stream.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"

namespace {

// Header layout.
constexpr std::int64_t kHeaderSize = 8;
constexpr std::size_t kVersionOffset = 2;
constexpr std::size_t kFirstDirectoryField = 4;
constexpr std::uint16_t kTiffVersion = 42;
// Directory layout: a 2-byte count, 12-byte entries, a 4-byte link.
constexpr std::int64_t kCountSize = 2;
constexpr std::int64_t kEntrySize = 12;
constexpr std::int64_t kLinkSize = 4;

// Lowercase hex with no leading zeros; eight characters hold any 32-bit value, so the conversion
// cannot run out of room. For example, 0x0112 gives "112".
std::string Hex(std::uint32_t value) {
  char digits[8];
  auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
  return std::string(digits, result.ptr);
}

std::string LimitLine() {
  return "Directory count higher than MaxDirectories " + std::to_string(CTiff::MaxDirectories);
}

}  // namespace

// Codes not listed here, unknown ones included, count 1 byte per value, so a bogus type still
// gives a data size of Count bytes.
int TiffTypeSize(std::uint16_t fieldType) {
  switch (fieldType) {
    case 3:   // SHORT
    case 8:   // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
      return 8;
    default:
      return 1;
  }
}

// For example, 3 RATIONALs give 8 * 3 = 24 bytes, which is more than 4, so the data is out of
// line.
std::int64_t CTiffIFD::GetDataSize() const {
  return static_cast<std::int64_t>(TiffTypeSize(Entry.FieldType)) *
         static_cast<std::int64_t>(Entry.Count);
}

bool ReadTiffFamilyHeader(CDataStream* stream, std::uint16_t* magic) {
  std::uint8_t header[kHeaderSize];
  StreamCursor cursor(stream, stream->GetPosition());
  // A short read or an unknown mark gives false, and magic is left untouched.
  if (cursor.ReadSome(header, kHeaderSize) != kHeaderSize) return false;
  bool big;
  if (header[0] == 'I' && header[1] == 'I') {
    big = false;
  } else if (header[0] == 'M' && header[1] == 'M') {
    big = true;
  } else {
    return false;
  }
  *magic = SpanReader::Decode<std::uint16_t>(header + kVersionOffset, big);
  return true;
}

bool IsTiffHeader(CDataStream* stream) {
  std::uint16_t version = 0;
  return ReadTiffFamilyHeader(stream, &version) && version == kTiffVersion;
}

// On a short header, Header is zeroed and the extent stays 0. The reader then takes the file as
// big-endian with a first-directory offset of 0.
CTiff::CTiff(CDataStream* stream, CLogHandler* logHandler, EntryTrace trace)
    : LogHandler(logHandler), Stream(stream), Trace(trace) {
  Start = stream->GetPosition();
  StreamCursor cursor(stream, Start);
  if (cursor.ReadBytes(Header, kHeaderSize)) {
    GrowExtent(kHeaderSize);
  } else {
    std::fill(std::begin(Header), std::end(Header), 0);
  }
  // Only "II" is little-endian; any other mark, zeros included, reads as big.
  LittleEndian = Header[0] == 'I' && Header[1] == 'I';
  FirstDirectory = SpanReader::Decode<std::uint32_t>(Header + kFirstDirectoryField, !LittleEndian);
}

CTiff::~CTiff() { Clear(); }

// PendingOffsets is a std::set, so the queue always yields its smallest offset first. LimitHit can
// be set by AddPendingDirectory without any read failing, so it is checked once the queue is
// empty.
bool CTiff::ReadDirectories() {
  if (!ProcessDirectory(static_cast<std::int64_t>(FirstDirectory))) return false;
  while (!PendingOffsets.empty()) {
    std::int64_t offset = *PendingOffsets.begin();
    // Taken off the queue before anything else, so the walk always moves on.
    PendingOffsets.erase(PendingOffsets.begin());
    if (!ProcessDirectory(offset)) return false;
  }
  if (LimitHit) {
    Log(LimitLine());
    return false;
  }
  return true;
}

// Meeting an offset that was already read is logged but counts as success, so two links to one
// directory do not fail the walk.
bool CTiff::ProcessDirectory(const std::int64_t& offset) {
  if (ProcessedOffsets.count(offset) != 0) {
    Log("Already processed directory at " + std::to_string(offset));
    return true;
  }
  if (!ReadDirectory(offset)) {
    Log("Read error reading Directory at " + std::to_string(offset));
    return false;
  }
  return true;
}

bool CTiff::ReadDirectory(const std::int64_t& offset) {
  const std::int64_t at = offset;  // offset may refer to a queue element
  // The directory leaves the queue however the read ends, so it is not read again from the queue.
  PendingOffsets.erase(at);
  if (ProcessedOffsets.count(at) != 0) return true;

  // The cursor is absolute; Start + at turns the file offset into a stream position.
  StreamCursor cursor(Stream, 0);
  std::uint16_t n = 0;
  if (!cursor.Seek(Start + at) || !cursor.ReadU16(!LittleEndian, &n)) {
    Log("Read error reading EntryCount at " + std::to_string(at));
    return false;
  }
  // The 2-byte count joins the extent even when the directory is then refused.
  GrowExtent(at + kCountSize);
  // This counts the directories already stored, so the 513th read fails and marks the limit.
  if (Directories.size() >= MaxDirectories) {
    LimitHit = true;
    Log(LimitLine());
    return false;
  }
  // A count beyond the limit sizes nothing: the directory is kept (so it is
  // not read again) but holds no entries.
  const bool tooMany = n > MaxEntriesPerDirectory;
  // Directories owns this object until Clear deletes it.
  auto* directory = new CTiffDirectory(this, at, tooMany ? 0 : n);
  Directories.push_back(directory);
  ProcessedOffsets.insert(at);
  if (tooMany) {
    Log("EntryCount " + std::to_string(n) + " higher than MaxEntriesPerDirectory " +
        std::to_string(MaxEntriesPerDirectory));
    return false;
  }

  const std::int64_t entriesAt = at + kCountSize;
  // The stack buffer fits the largest count allowed, 128 * 12 = 1536 bytes; n is at most 128 by
  // this point.
  std::uint8_t raw[MaxEntriesPerDirectory * kEntrySize];
  // The entries follow the count directly. For example, n = 3 reads 36 bytes starting at at + 2.
  if (!cursor.ReadBytes(raw, kEntrySize * n)) {
    Log("Read error reading " + std::to_string(n) + " IFDs at " + std::to_string(entriesAt));
    return false;
  }
  GrowExtent(entriesAt + kEntrySize * n);

  SpanReader entries(raw, static_cast<std::size_t>(kEntrySize * n));
  const bool big = !LittleEndian;
  for (std::uint16_t i = 0; i < n; ++i) {
    CTiffIFD& ifd = directory->Entries[i];
    ifd.Directory = directory;
    // For example, entry 2 lies at at + 2 + 24.
    ifd.Position = entriesAt + kEntrySize * i;
    entries.ReadU16(big, &ifd.Entry.Tag);
    entries.ReadU16(big, &ifd.Entry.FieldType);
    entries.ReadU32(big, &ifd.Entry.Count);
    entries.ReadU32(big, &ifd.Entry.ValueOffset);
    // The pointer targets directory->Entries, which stays valid because that vector is never
    // resized.
    EntriesByTag.emplace(ifd.Entry.Tag, &ifd);
    if (Trace == EntryTrace::kOn) {
      Log("Tag 0x" + Hex(ifd.Entry.Tag) + " Type " + std::to_string(ifd.Entry.FieldType) +
          " Count " + std::to_string(ifd.Entry.Count) + " ValOfs 0x" + Hex(ifd.Entry.ValueOffset));
    }
  }

  // A link that cannot be read is no failure: the directory has no successor.
  std::uint32_t next = 0;
  // The link follows the last entry, at entriesAt + 12n. A link of 0 ends the chain.
  if (cursor.ReadU32(big, &next)) {
    GrowExtent(entriesAt + kEntrySize * n + kLinkSize);
    if (next != 0) AddPendingDirectory(static_cast<std::int64_t>(next));
  }
  return true;
}

bool CTiff::AddPendingDirectory(const std::int64_t& offset) {
  if (ProcessedOffsets.count(offset) != 0 || PendingOffsets.count(offset) != 0) return false;
  // Directories read and queued are counted together. For example, 500 read plus 12 queued reaches
  // 512, so the offset is refused.
  if (ProcessedOffsets.size() + PendingOffsets.size() >= MaxDirectories) {
    LimitHit = true;
    return false;
  }
  PendingOffsets.insert(offset);
  return true;
}

void CTiff::Log(const std::string& text) {
  if (LogHandler != nullptr) {
    LogHandler->Log(text.c_str());
  } else {
    plat::OutputDebugString(text);
  }
}

// EntriesByTag is emptied together with the directories because its pointers point into their
// entries.
void CTiff::Clear() {
  for (CTiffDirectory* directory : Directories) delete directory;
  Directories.clear();
  EntriesByTag.clear();
  ProcessedOffsets.clear();
  PendingOffsets.clear();
  std::fill(std::begin(Header), std::end(Header), 0);
  FirstDirectory = 0;
  LittleEndian = HostIsLittleEndian;
  Start = 0;
  Extent = 0;
  Stream = nullptr;
  LimitHit = false;
}
