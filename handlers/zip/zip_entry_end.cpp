#include "zip_entry_end.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "plugin/buffered_reader.h"
#include "plugin/span_reader.h"

namespace zip {
namespace {

constexpr std::uint32_t kLocalHeader = 0x04034B50;
constexpr std::uint32_t kCentralHeader = 0x02014B50;
constexpr std::uint32_t kDescriptorSignature = 0x08074B50;
// The bytes that traditional encryption puts before a member's data.
constexpr std::uint64_t kEncryptionHeader = 12;
// The local file header: its length and the offsets of the fields read.
constexpr std::int64_t kLocalSize = 30;
constexpr int kFlagsAt = 6;
constexpr int kMethodAt = 8;
constexpr int kCompressedAt = 18;
constexpr int kUncompressedAt = 22;
constexpr int kNameLengthAt = 26;
constexpr int kExtraLengthAt = 28;
// The id of the ZIP64 field in an extra field.
constexpr std::uint16_t kZip64Field = 0x0001;
// A descriptor's largest size: signature, CRC and two 8-byte sizes.
constexpr std::int64_t kLongestDescriptor = 24;
// The 'P' 'K' that begins every record signature.
constexpr std::array<std::uint8_t, 2> kRecordMark = {0x50, 0x4B};

// Whether the next record of an archive (a local or central header) begins at
// `at`.
bool RecordAt(BufferedReader& reader, std::int64_t at) {
  std::uint32_t signature = 0;
  return reader.Seek(at) && reader.ReadU32LE(&signature) &&
         (signature == kLocalHeader || signature == kCentralHeader);
}

// The offset behind the descriptor at `at`, of sizes `width` bytes wide and
// with or without its signature word, when it describes data from dataStart
// to `at` and a record follows it; -1 otherwise.
std::int64_t DescriptorEnd(BufferedReader& reader, const LocalHeader& header,
                           std::int64_t dataStart, std::int64_t at, bool signature, int width) {
  const std::int64_t sizes = at + (signature ? 8 : 4);
  std::uint64_t compressed = 0, uncompressed = 0;
  bool read = reader.Seek(sizes);
  if (width == 4) {
    std::uint32_t c = 0, u = 0;
    read = read && reader.ReadU32LE(&c) && reader.ReadU32LE(&u);
    compressed = c;
    uncompressed = u;
  } else {
    read = read && reader.ReadU64LE(&compressed) && reader.ReadU64LE(&uncompressed);
  }
  if (!read || compressed != static_cast<std::uint64_t>(at - dataStart)) return -1;
  if (header.method == kStored) {
    const std::uint64_t before =
        (header.flags & kEncryptedFlag) != 0 ? kEncryptionHeader : 0;
    if (compressed < before || compressed - before != uncompressed) return -1;
  }
  if (signature) {
    std::uint32_t word = 0;
    if (!reader.Seek(at) || !reader.ReadU32LE(&word) || word != kDescriptorSignature) return -1;
  }
  const std::int64_t behind = sizes + 2 * width;
  return RecordAt(reader, behind) ? behind : -1;
}

// The first descriptor behind dataStart that describes the data before it.
// *ranToLimit tells whether it found none up to the reader's limit without
// passing the signature of a local or central header; *searchedTo where a
// search that found none stood: that signature's offset, or the limit.
std::int64_t SearchDescriptor(BufferedReader& reader, const LocalHeader& header,
                              std::int64_t dataStart, bool* ranToLimit, std::int64_t* searchedTo) {
  std::int64_t firstRecord = -1;
  // The search gives up having needed the bytes up to `at`.
  const auto stop = [&](std::int64_t at) -> std::int64_t {
    *searchedTo = firstRecord >= 0 ? firstRecord : std::min(at, reader.Limit());
    return -1;
  };
  for (std::int64_t from = dataStart;; ++from) {
    if (!reader.Seek(from)) return stop(from);
    const std::int64_t mark = reader.Find(kRecordMark);
    if (mark < 0) {
      // The search stops within the mark's length of the limit.
      *ranToLimit = firstRecord < 0 && reader.Remaining() < std::ssize(kRecordMark);
      return stop(reader.Limit());
    }
    from = mark;
    // The bytes every check below reads, from the longest descriptor before
    // the mark to the header behind one that begins at it, in one fill.
    const std::int64_t first = std::max(dataStart, mark - kLongestDescriptor);
    std::span<const std::uint8_t> around;
    if (!reader.Seek(first) ||
        !reader.Peek(std::min(mark + kLongestDescriptor + 4, reader.Limit()) - first, &around) ||
        !reader.Seek(mark))
      return stop(mark);
    std::uint32_t signature = 0;
    if (!reader.ReadU32LE(&signature)) return stop(mark + 4);
    if (signature == kDescriptorSignature) {
      for (const int width : {4, 8})
        if (const std::int64_t end = DescriptorEnd(reader, header, dataStart, mark, true, width);
            end >= 0)
          return end;
    } else if (signature == kLocalHeader || signature == kCentralHeader) {
      if (firstRecord < 0) firstRecord = mark;
      // A descriptor without its signature word ends right here.
      for (const int width : {4, 8}) {
        const std::int64_t at = mark - 4 - 2 * width;
        if (at < dataStart) continue;
        if (const std::int64_t end = DescriptorEnd(reader, header, dataStart, at, false, width);
            end >= 0)
          return end;
      }
    }
  }
}

// The compressed size that the ZIP64 field of the extra field from `at` to
// `end` holds, or -1 when it holds none. The field's 8-byte sizes stand in
// the order uncompressed, compressed, each only where the header holds
// 0xFFFFFFFF for it, and in a local header always both.
std::int64_t Zip64CompressedSize(BufferedReader& reader, std::int64_t at, std::int64_t end,
                                 bool uncompressedToo) {
  // Each step moves past a field's 4-byte head at least.
  while (end - at >= 4) {
    std::uint16_t id = 0, length = 0;
    if (!reader.Seek(at) || !reader.ReadU16LE(&id) || !reader.ReadU16LE(&length)) return -1;
    const std::int64_t data = at + 4;
    if (length > end - data) return -1;
    if (id == kZip64Field) {
      const std::int64_t offset = uncompressedToo || length >= 16 ? 8 : 0;
      std::uint64_t size = 0;
      if (length < offset + 8 || !reader.Seek(data + offset) || !reader.ReadU64LE(&size) ||
          size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return -1;
      return static_cast<std::int64_t>(size);
    }
    at = data + length;
  }
  return -1;
}

}  // namespace

bool ReadLocalHeader(BufferedReader& reader, LocalHeader* header, std::int64_t* dataStart) {
  std::uint8_t record[kLocalSize];
  if (!reader.ReadBytes(record, kLocalSize)) return false;
  const std::int64_t behind = reader.Position();
  const std::int64_t extraStart = behind + LoadU16LE(record + kNameLengthAt);
  *dataStart = extraStart + LoadU16LE(record + kExtraLengthAt);
  *header = {LoadU16LE(record + kFlagsAt), LoadU16LE(record + kMethodAt),
             LoadU32LE(record + kCompressedAt)};
  header->uncompressedSize = LoadU32LE(record + kUncompressedAt);
  if (header->compressedSize == kZip64Size) {
    header->zip64Size = Zip64CompressedSize(reader, extraStart, *dataStart,
                                            LoadU32LE(record + kUncompressedAt) == kZip64Size);
    reader.Seek(behind);
  }
  return true;
}

std::int64_t MemberEnd(BufferedReader& reader, const LocalHeader& header,
                       std::int64_t dataStart, bool* ranToLimit, std::int64_t* searchedTo) {
  bool ran = false;
  std::int64_t to = -1;
  if (ranToLimit == nullptr) ranToLimit = &ran;
  if (searchedTo == nullptr) searchedTo = &to;
  *ranToLimit = false;
  *searchedTo = -1;
  const std::int64_t dataEnd = dataStart + header.compressedSize;
  if ((header.flags & kDescriptorFlag) == 0) {
    if (header.compressedSize != kZip64Size) return dataEnd;
    // A ZIP64 member: its size is in the ZIP64 field; without one, 0xFFFFFFFF
    // is no size.
    if (header.zip64Size < 0 || header.zip64Size > reader.Limit() - dataStart) return -1;
    return dataStart + header.zip64Size;
  }
  if (header.compressedSize == 0 || header.compressedSize == kZip64Size)
    return SearchDescriptor(reader, header, dataStart, ranToLimit, searchedTo);
  // The size is in the header too: the descriptor lies right behind the data,
  // with or without its signature word; else 12 bytes are taken for it.
  for (const bool signature : {true, false})
    for (const int width : {4, 8})
      if (const std::int64_t end =
              DescriptorEnd(reader, header, dataStart, dataEnd, signature, width);
          end >= 0)
        return end;
  return dataEnd + 12;
}

}  // namespace zip
