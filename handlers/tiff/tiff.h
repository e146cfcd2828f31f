#pragma once
// CTiff: the reader of one TIFF structure (TIFF 6.0, and the camera raw
// formats built on it) that starts at a stream position. It reads the 8-byte
// header and every image file directory (IFD) reachable through the
// next-directory links, indexes every entry by tag and keeps the extent: the
// bytes from the header on that are known to belong to the file. It does not
// interpret tag values; CTiffAnalyzer does that on a walked reader.
//
// Every offset in the file counts from the header's first byte and is an
// unsigned 32-bit number; it is read at stream position Start + offset.
// Medium data is hostile: every read goes through StreamCursor, a directory
// holds at most MaxEntriesPerDirectory entries and a file at most
// MaxDirectories directories, so a walk is bounded whatever the bytes say.

#include <bit>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class CDataStream;
class CTiff;
class CTiffDirectory;

// Whether this library's host stores the low byte first. Values are decoded
// from the file's byte order directly, so the flag only names the host order
// that a fresh reader starts from.
inline constexpr bool HostIsLittleEndian = std::endian::native == std::endian::little;

// Receives the reader's diagnostic lines. The owner of a reader owns its log
// handler; the text is valid only during the call.
class CLogHandler {
 public:
  virtual void Log(const char* text) = 0;

 protected:
  // Never deleted through this interface.
  ~CLogHandler() = default;
};

// One directory entry, its fields converted from the file's byte order. When
// the entry's data fits in 4 bytes, ValueOffset is the number that the four
// field bytes give in the file's byte order (so the first value lies in the
// high-order bytes of a big-endian file and the low-order bytes of a
// little-endian one); otherwise it is the offset of the data.
struct TTIFFIFD {
  std::uint16_t Tag = 0;
  std::uint16_t FieldType = 0;
  std::uint32_t Count = 0;
  std::uint32_t ValueOffset = 0;
};

// Size in bytes of one value of a TIFF field type (1 for unknown types).
int TiffTypeSize(std::uint16_t fieldType);

class CTiffIFD {
 public:
  CTiffDirectory* Directory = nullptr;
  // Offset of the entry's 12 bytes, counted from the header.
  std::int64_t Position = 0;
  TTIFFIFD Entry;

  // Unit size of the field type times the count, in 64 bits: a count of up to
  // 2^32 - 1 values of 8 bytes never wraps.
  std::int64_t GetDataSize() const;
  // Whether the data stands in the value field itself.
  bool IsInline() const { return GetDataSize() <= 4; }
};

class CTiffDirectory {
 public:
  CTiffDirectory(CTiff* owner, std::int64_t offset, std::size_t entryCount)
      : Owner(owner), Offset(offset), Entries(entryCount) {}
  ~CTiffDirectory() = default;

  CTiff* Owner;
  std::int64_t Offset;
  // Never resized after construction: the tag index points into it.
  std::vector<CTiffIFD> Entries;
};

using CTiffDirectoryVector = std::vector<CTiffDirectory*>;

// Reads the 8 bytes at the stream's position as a header of the TIFF family:
// true when they begin with "II" or "MM", with the 16-bit number at offset 2
// (TIFF's version 42, or another format's magic number) in the mark's byte
// order. False when fewer than 8 bytes can be read. The position moves on by
// the bytes read.
bool ReadTiffFamilyHeader(CDataStream* stream, std::uint16_t* magic);

// True when the 8 bytes at the stream's position are a TIFF header: "II" with
// version 42 little-endian, or "MM" with 42 big-endian. The position moves on
// by the bytes read.
bool IsTiffHeader(CDataStream* stream);

class CTiff {
 public:
  static constexpr std::uint16_t MaxEntriesPerDirectory = 128;
  // Directories read or queued for one file; past it the walk fails.
  static constexpr std::size_t MaxDirectories = 512;

  // Whether ReadDirectory writes a line for every entry it reads: the TIFF
  // handler traces them, the Leica and Olympus handlers do not.
  enum class EntryTrace { kOn, kOff };

  // Reads the header at the stream's current position. The stream must stay
  // alive while the reader reads; logHandler may be null (the lines then go
  // to the debug output).
  CTiff(CDataStream* stream, CLogHandler* logHandler, EntryTrace trace = EntryTrace::kOn);
  ~CTiff();
  CTiff(const CTiff&) = delete;
  CTiff& operator=(const CTiff&) = delete;

  // Reads the first directory, then every pending one, smallest offset first.
  // False at the first directory that cannot be read; what was read stays.
  bool ReadDirectories();
  // Reads the directory at offset unless it was read before (then true).
  bool ProcessDirectory(const std::int64_t& offset);
  bool ReadDirectory(const std::int64_t& offset);
  // Queues an offset; false, nothing changed, when it was read or is queued
  // already, or when the file has reached MaxDirectories.
  bool AddPendingDirectory(const std::int64_t& offset);
  void Log(const std::string& text);
  // Frees every directory and entry; back to the state before the header.
  void Clear();

  // The bytes a 32-bit file offset can address.
  static constexpr std::int64_t kAddressableBytes = std::int64_t{1} << 32;

  // Raises the extent to end (never lowers it). Data that would end past
  // 4 GiB cannot be in the file and is left out: camera stubs carry
  // placeholder strips at offset FFFFFFFF that would otherwise stretch the
  // file over the rest of the medium.
  void GrowExtent(std::int64_t end) {
    if (end > Extent && end <= kAddressableBytes) Extent = end;
  }
  // The first-directory offset from the header, in host order.
  std::uint32_t FirstDirectoryOffset() const { return FirstDirectory; }
  // Whether the file ran into MaxDirectories; such a file is refused.
  bool LimitExceeded() const { return LimitHit; }

  CLogHandler* LogHandler;
  CTiffDirectoryVector Directories;
  std::set<std::int64_t> ProcessedOffsets;
  std::set<std::int64_t> PendingOffsets;
  // Every entry of every directory read; equal tags in the order added.
  std::multimap<std::uint16_t, CTiffIFD*> EntriesByTag;
  std::uint8_t Header[8] = {};
  bool LittleEndian = HostIsLittleEndian;
  std::int64_t Start = 0;
  std::int64_t Extent = 0;
  CDataStream* Stream;

 private:
  std::uint32_t FirstDirectory = 0;
  bool LimitHit = false;
  EntryTrace Trace;
};
