#include "qt_content_handler.h"

#include <array>
#include <cstring>
#include <iterator>

#include "plugin/buffered_reader.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kPluginName = "CH_QUENNL_VIDEO_QT";

// Atom header: size (unsigned 32-bit big-endian, counting the header), type.
constexpr std::int64_t kAtomHeaderSize = 8;
constexpr std::size_t kTypeAt = 4;
constexpr std::size_t kTypeSize = 4;

// The first atom's types that begin a file.
constexpr const char* kStartTypes[] = {"moov", "mdat", "pnot", "wide", "ftyp", "skip"};

// The file-type atom: "ftyp" as the first atom's type, then the major brand
// (8-11), the minor version (12-15) and compatible brands from 16 (the
// second at 20-23).
constexpr std::size_t kFtypBodySize = 16;
constexpr std::size_t kMajorBrandAt = 0;    // in the body
constexpr std::size_t kSecondBrandAt = 12;  // in the body: file offset 20

constexpr std::size_t kBufferSize = 64 * 1024;

// A fragmented movie's closing index, "mfra", may be written with size 0 (to
// the end of the file); its last child, "mfro" (16 bytes: header, version
// and flags, then the index's size), names its length.
constexpr std::uint8_t kIndexType[] = {'m', 'f', 'r', 'a'};
constexpr std::uint32_t kIndexSizeAtomSize = 16;
// An index child of size 0 is searched this far for the "mfro" (an index
// holds some tens of bytes per random-access point: far less for any movie).
constexpr std::int64_t kMostIndexSearch = 64 * 1024 * 1024;
constexpr std::array<std::uint8_t, kAtomHeaderSize> kIndexSizeHeader = {0,   0,   0,   16,
                                                                        'm', 'f', 'r', 'o'};

bool IsLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsAtomType(const std::uint8_t* type) {
  return IsLetter(type[0]) && IsLetter(type[1]) && IsLetter(type[2]) && IsLetter(type[3]);
}

const char* MimeTypeOf(const std::uint8_t* ftypBody) {
  if (std::memcmp(ftypBody + kMajorBrandAt, "mmp4", 4) == 0) return "video/mp4";
  if (std::memcmp(ftypBody + kMajorBrandAt, "3gp", 3) == 0) return "video/3gpp";
  if (std::memcmp(ftypBody + kSecondBrandAt, "3g2", 3) == 0) return "video/3gpp2";
  return "video/mp4";
}

// The end of the index atom at `at` whose size field is 0: its children are
// walked to the "mfro" whose size puts the index's end right behind it; a
// child of size 0 (the last one, left to run to the index's end) is searched
// for that "mfro" (at most kMostIndexSearch bytes on). -1 when a child cannot be read within the
// reader's window, is not an atom, or no such "mfro" comes.
std::int64_t IndexEnd(BufferedReader& reader, std::int64_t at) {
  // An "mfro" whose size names the index's length up to its own end.
  const auto closes = [&](std::int64_t mfro) {
    std::uint32_t versionAndFlags = 0, indexSize = 0;
    return reader.Seek(mfro + kAtomHeaderSize) && reader.ReadU32BE(&versionAndFlags) &&
           reader.ReadU32BE(&indexSize) && at + indexSize == mfro + kIndexSizeAtomSize;
  };
  std::int64_t child = at + kAtomHeaderSize;
  for (;;) {
    std::uint8_t header[kAtomHeaderSize];
    if (!reader.Seek(child) || !reader.ReadBytes(header, kAtomHeaderSize)) return -1;
    const std::uint32_t size = LoadU32BE(header);
    if (!IsAtomType(header + kTypeAt)) return -1;
    if (size == 0) {
      const std::int64_t until = child + kAtomHeaderSize + kMostIndexSearch;
      for (std::int64_t from = child + kAtomHeaderSize;; ++from) {
        if (!reader.Seek(from)) return -1;
        const std::int64_t mfro = reader.Find(kIndexSizeHeader, until);
        if (mfro < 0) return -1;
        if (closes(mfro)) return mfro + kIndexSizeAtomSize;
        from = mfro;
      }
    }
    if (size < kAtomHeaderSize) return -1;
    if (size == kIndexSizeAtomSize &&
        std::memcmp(header + kTypeAt, kIndexSizeHeader.data() + kTypeAt, kTypeSize) == 0 &&
        closes(child))
      return child + size;
    child += size;
  }
}

}  // namespace

CQTContentHandler::CQTContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), buffer_(kBufferSize) {
  Name = kPluginName;
  SetTypes("video/quicktime;video/mp4;video/3gpp;video/3gpp2", "MOV;MP4;3GP;3G2");
  AddIntProp("MinSize", 0, 0, 16384, 1024);
  AddIntProp("MaxSize", 2097152, 2048, 2097152, 1024);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CQTContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                  std::int64_t* start, std::int64_t*) {
  try {
    const std::int64_t p = stream->GetPosition();
    std::uint8_t header[kAtomHeaderSize];
    StreamCursor cursor(stream, p);
    if (!cursor.ReadBytes(header, kAtomHeaderSize)) return false;
    for (const char* type : kStartTypes) {
      if (std::memcmp(header + kTypeAt, type, kTypeSize) == 0) {
        *found = true;
        *start = p;
        return true;
      }
    }
    return false;
  } catch (...) {
    return false;
  }
}

bool CQTContentHandler::FindEnd(CDataStream* window, std::int64_t, std::int64_t* end) {
  try {
    window->SetPosition(0);
    std::int64_t minSize = 0, maxSize = 0;
    GetSizeLimits(window, &minSize, &maxSize);
    BufferedReader reader(window, buffer_);
    std::int64_t at = 0;
    for (;;) {
      std::uint8_t header[kAtomHeaderSize];
      if (!reader.Seek(at) || !reader.ReadBytes(header, kAtomHeaderSize)) return false;
      if (!IsAtomType(header + kTypeAt)) break;
      if (LoadU32BE(header) == 0 &&
          std::memcmp(header + kTypeAt, kIndexType, sizeof kIndexType) == 0) {
        const std::int64_t indexEnd = IndexEnd(reader, at);
        if (indexEnd < 0) return false;
        at = indexEnd;
        continue;
      }
      // The skip is the size less the header as an unsigned 32-bit value,
      // so every atom moves the walk forward; a size below 8 skips nearly
      // 4 GiB, past any window of this walk.
      const std::uint32_t skip = LoadU32BE(header) - static_cast<std::uint32_t>(kAtomHeaderSize);
      at += kAtomHeaderSize + static_cast<std::int64_t>(skip);
    }
    if (at < minSize || at > maxSize) return false;
    *end = at;
    return true;
  } catch (...) {
    return false;
  }
}

bool CQTContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

bool CQTContentHandler::GetMimeType(CDataStream* file, char* buffer) {
  const char* type = "video/quicktime";
  try {
    std::uint8_t header[kAtomHeaderSize];
    std::uint8_t body[kFtypBodySize];
    StreamCursor cursor(file, file->GetPosition());
    if (cursor.ReadBytes(header, kAtomHeaderSize) &&
        std::memcmp(header + kTypeAt, "ftyp", kTypeSize) == 0 &&
        cursor.ReadBytes(body, kFtypBodySize))
      type = MimeTypeOf(body);
  } catch (...) {
  }
  std::strcpy(buffer, type);
  return true;
}

int CQTContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  // One declared type per opening atom type, at the type's offset.
  static const auto kStarts = [] {
    std::array<CStartSignature, std::size(kStartTypes)> starts;
    for (std::size_t i = 0; i < starts.size(); ++i)
      starts[i] = zv::TextSignature(kStartTypes[i], static_cast<std::int32_t>(kTypeAt));
    return starts;
  }();
  return zv::DeclareSignatures(kStarts, list, capacity);
}
