#include "zip_entry_end.h"

#include <algorithm>
#include <array>
#include <span>

#include "plugin/buffered_reader.h"
#include "plugin/span_reader.h"

namespace zip {
namespace {

constexpr std::uint32_t kLocalHeader = 0x04034B50;
constexpr std::uint32_t kCentralHeader = 0x02014B50;
constexpr std::uint32_t kDescriptorSignature = 0x08074B50;
constexpr std::uint16_t kDescriptorFlag = 0x08;
constexpr std::uint16_t kStored = 0;
// A compressed size that leaves the size to the descriptor (or, 0xFFFFFFFF,
// to a ZIP64 field).
constexpr std::uint32_t kZip64Size = 0xFFFFFFFF;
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
  if (header.method == kStored && uncompressed != compressed) return -1;
  if (signature) {
    std::uint32_t word = 0;
    if (!reader.Seek(at) || !reader.ReadU32LE(&word) || word != kDescriptorSignature) return -1;
  }
  const std::int64_t behind = sizes + 2 * width;
  return RecordAt(reader, behind) ? behind : -1;
}

// The first descriptor behind dataStart that describes the data before it.
std::int64_t SearchDescriptor(BufferedReader& reader, const LocalHeader& header,
                              std::int64_t dataStart) {
  for (std::int64_t from = dataStart;; ++from) {
    if (!reader.Seek(from)) return -1;
    const std::int64_t mark = reader.Find(kRecordMark);
    if (mark < 0) return -1;
    from = mark;
    // The bytes every check below reads, from the longest descriptor before
    // the mark to the header behind one that begins at it, in one fill.
    const std::int64_t first = std::max(dataStart, mark - kLongestDescriptor);
    std::span<const std::uint8_t> around;
    if (!reader.Seek(first) ||
        !reader.Peek(std::min(mark + kLongestDescriptor + 4, reader.Limit()) - first, &around) ||
        !reader.Seek(mark))
      return -1;
    std::uint32_t signature = 0;
    if (!reader.ReadU32LE(&signature)) return -1;
    if (signature == kDescriptorSignature) {
      for (const int width : {4, 8})
        if (const std::int64_t end = DescriptorEnd(reader, header, dataStart, mark, true, width);
            end >= 0)
          return end;
    } else if (signature == kLocalHeader || signature == kCentralHeader) {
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

}  // namespace

std::int64_t MemberEnd(BufferedReader& reader, const LocalHeader& header,
                       std::int64_t dataStart) {
  const std::int64_t dataEnd = dataStart + header.compressedSize;
  if ((header.flags & kDescriptorFlag) == 0) return dataEnd;
  if (header.compressedSize == 0 || header.compressedSize == kZip64Size)
    return SearchDescriptor(reader, header, dataStart);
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
