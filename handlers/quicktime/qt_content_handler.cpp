#include "qt_content_handler.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "plugin/buffered_reader.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kPluginName = "CH_QUENNL_VIDEO_QT";

// Atom header: size (unsigned 32-bit big-endian, counting the header), type.
constexpr std::int64_t kAtomHeaderSize = 8;
constexpr std::size_t kTypeAt = 4;
constexpr std::size_t kTypeSize = 4;

// The first atom's types that begin a file.
constexpr const char* kStartTypes[] = {"moov", "mdat", "pnot", "wide", "ftyp", "skip"};
// A "wide" atom is a header alone: room for an "mdat" header to grow to a
// 64-bit size.
constexpr std::uint32_t kWideSize = 8;
// An atom size of 1: the size is the 64-bit value behind the type.
constexpr std::uint32_t kLargeSizeMark = 1;
constexpr std::int64_t kLargeHeaderSize = 16;

// Top-level atoms of a movie that may follow its first atom.
// ("ftyp" is not among them: it is only ever a file's first atom.)
constexpr const char* kMovieTypes[] = {"moov", "mdat", "free", "skip", "wide", "pnot",
                                       "PICT", "uuid", "meta", "pdin", "udta", "junk"};
// The fragments of a fragmented movie and their indexes: data followed by
// one of these is a fragment's, inside a movie, not a movie's first atom.
constexpr const char* kFragmentTypes[] = {"moof", "mfra", "sidx", "ssix", "styp", "emsg", "prft"};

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

template <std::size_t N>
bool IsOneOf(const std::uint8_t* type, const char* const (&types)[N]) {
  for (const char* t : types)
    if (std::memcmp(type, t, kTypeSize) == 0) return true;
  return false;
}

// A size field whose four bytes all read as text (letters, digits, spaces,
// punctuation): the type behind it is a word of a text ("you skip"), not an
// atom's. Such sizes (0x20202020 and more, over 512 MiB) are no first atom's.
bool IsTextSize(const std::uint8_t* size) {
  for (int k = 0; k < 4; ++k)
    if (size[k] < 0x20 || size[k] > 0x7E) return false;
  return true;
}

// Whether the atom header at p (already read into header, its type one of
// kStartTypes) can be a movie's first atom. Its size is no text, at least
// its header (or 1, and then a 64-bit size of at least 16 follows), exactly
// 8 for "wide", and it ends within the stream: exactly at the stream's end,
// or at the header of another top-level atom of a movie (not a fragment's
// after an "mdat"). Reads the stream at the atom's end only.
bool OpensMovie(CDataStream* stream, std::int64_t p, const std::uint8_t* header) {
  const std::uint8_t* type = header + kTypeAt;
  const std::uint32_t size = LoadU32BE(header);
  if (IsTextSize(header)) return false;
  if (std::memcmp(type, "wide", kTypeSize) == 0 && size != kWideSize) return false;
  StreamCursor cursor(stream, p);
  std::int64_t length = size;
  if (size == kLargeSizeMark) {
    std::uint64_t large = 0;
    if (!cursor.Seek(p + kAtomHeaderSize) || !cursor.ReadU64BE(&large)) return false;
    if (large < static_cast<std::uint64_t>(kLargeHeaderSize) ||
        large > static_cast<std::uint64_t>(cursor.Limit() - p))
      return false;
    length = static_cast<std::int64_t>(large);
  } else if (size < kAtomHeaderSize) {
    return false;  // 0 (to the end of the file) names no end to look behind
  }
  if (length > cursor.Limit() - p) return false;  // runs past the stream
  const std::int64_t next = p + length;
  if (next == cursor.Limit()) return true;
  std::uint8_t follower[kAtomHeaderSize];
  if (!cursor.Seek(next) || !cursor.ReadBytes(follower, kAtomHeaderSize)) return false;
  const std::uint8_t* followerType = follower + kTypeAt;
  if (IsOneOf(followerType, kMovieTypes)) return true;
  return std::memcmp(type, "mdat", kTypeSize) != 0 && IsOneOf(followerType, kFragmentTypes);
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
    memo_.Observe(stream, stream->GetSize(), p);
    std::uint8_t header[kAtomHeaderSize];
    StreamCursor cursor(stream, p);
    if (!cursor.ReadBytes(header, kAtomHeaderSize)) return false;
    if (!IsOneOf(header + kTypeAt, kStartTypes)) return false;
    // An "ftyp" begins a file wherever it stands, a movie's own atoms' walk
    // included.
    const bool fileType = std::memcmp(header + kTypeAt, "ftyp", kTypeSize) == 0;
    if ((!fileType && OwnAtom(stream, p)) || !OpensMovie(stream, p, header)) return false;
    stream->SetPosition(p);
    std::int64_t minSize = 0, maxSize = 0;
    GetSizeLimits(stream, &minSize, &maxSize);
    lastStart_ = p;
    lastStreamSize_ = stream->GetSize();
    StreamCursor head(stream, p);
    lastHeadLength_ = std::min<std::int64_t>(kHeadSeal, lastStreamSize_ - p);
    if (!head.ReadBytes(lastHead_.data(), lastHeadLength_)) lastStart_ = -1;
    MovieWalk& walk = memo_.Begin(p);
    walk.next = p;
    walk.limit = p + maxSize;
    memo_.SetSeal(p, header);
    *found = true;
    *start = p;
    return true;
  } catch (...) {
    return false;
  }
}

bool CQTContentHandler::OwnAtom(CDataStream* stream, std::int64_t p) {
  MovieWalk* walk = memo_.Record();
  if (walk == nullptr) return false;
  std::uint8_t seal[zv::SearchMemo<MovieWalk>::kMaxSeal];
  const auto sealLength = static_cast<std::int64_t>(memo_.SealLength());
  StreamCursor sealed(stream, memo_.SealAt());
  if (!sealed.ReadBytes(seal, sealLength) ||
      !memo_.SealHolds({seal, static_cast<std::size_t>(sealLength)}))
    return false;
  // The walk goes on from where the last call left it, so that it reads each
  // atom header of the movie once in the whole scan.
  BufferedReader reader(stream, buffer_, 0, walk->limit);
  while (walk->next < p) {
    std::uint8_t header[kAtomHeaderSize];
    const bool read = reader.Seek(walk->next) && reader.ReadBytes(header, kAtomHeaderSize);
    // The movie ends at the first header that is no atom, and before another
    // file's "ftyp".
    if (!read || !IsAtomType(header + kTypeAt) ||
        (walk->next > memo_.Start() && std::memcmp(header + kTypeAt, "ftyp", kTypeSize) == 0)) {
      memo_.Forget();
      return false;
    }
    std::int64_t length = LoadU32BE(header);
    if (length == kLargeSizeMark) {
      std::uint64_t large = 0;
      if (!reader.ReadU64BE(&large) || large < static_cast<std::uint64_t>(kLargeHeaderSize) ||
          large > static_cast<std::uint64_t>(walk->limit - walk->next)) {
        memo_.Forget();
        return false;
      }
      length = static_cast<std::int64_t>(large);
    } else if (length < kAtomHeaderSize) {
      // Size 0 runs to the end of the file: nothing of the movie lies behind.
      memo_.Forget();
      return false;
    }
    walk->next += length;
  }
  return walk->next == p;
}

bool CQTContentHandler::FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) {
  try {
    window->SetPosition(0);
    std::int64_t minSize = 0, windowMax = 0;
    GetSizeLimits(window, &minSize, &windowMax);
    // Ends not read (a header the medium does not give, an atom the
    // medium's end cuts) lie within "MaxSize" of the start.
    const std::int64_t maxSize = MaxSizeBytes();
    BufferedReader reader(window, buffer_);
    const std::int64_t limit = reader.Limit();
    // A window from the start reported last reaching the end of its stream
    // ends with the medium: there an atom that ends with it ends the movie,
    // and a header it cuts is one of a movie the medium's end cut. The
    // scan may end the window at the medium's last block when that block
    // is short: an atom that runs on past the medium's end is one of a
    // movie it cut all the same. The window is that start's when it begins
    // with the bytes read there. mediumEnd: the medium's end from the
    // window's start (-1: another window).
    std::int64_t mediumEnd = lastStart_ >= 0 ? lastStreamSize_ - lastStart_ : -1;
    if (mediumEnd < limit || mediumEnd - limit >= std::max<std::int64_t>(blockSize, 1)) {
      mediumEnd = -1;
    } else {
      std::array<std::uint8_t, kHeadSeal> head{};
      StreamCursor cursor(window, 0);
      if (!cursor.ReadBytes(head.data(), lastHeadLength_) ||
          !std::equal(head.begin(), head.begin() + lastHeadLength_, lastHead_.begin()))
        mediumEnd = -1;
    }
    const bool toTheMediumsEnd = mediumEnd == limit;
    std::int64_t at = 0;
    // Whether the walk ended at a header it read (one that is no atom, or
    // the next file's "ftyp"): an end the medium gave, kept past "MaxSize".
    bool endRead = true;
    for (;;) {
      std::uint8_t header[kAtomHeaderSize];
      if (at > limit) {
        // The last atom runs on past the window: past the medium's end, a
        // movie that end cut.
        if (mediumEnd < 0 || at <= mediumEnd) return false;
        endRead = false;
        break;
      }
      reader.Seek(at);
      // A header the medium does not give (unreadable, or where a drive
      // stopped answering) ends the walk: the movie's length is what its
      // atoms before it declare.
      if (!reader.ReadBytes(header, kAtomHeaderSize)) {
        if (reader.Remaining() < kAtomHeaderSize && toTheMediumsEnd && at > 0) {
          // The medium ends with the last atom, or inside the next header.
          if (at < limit) at = zv::PastTheEnd(limit);
          endRead = at == limit;
          break;
        }
        if (at == 0 || reader.Remaining() < kAtomHeaderSize) return false;
        endRead = false;
        break;
      }
      if (!IsAtomType(header + kTypeAt)) break;
      // Only a file's first atom is its "ftyp": a later one begins the next
      // file.
      if (at > 0 && std::memcmp(header + kTypeAt, "ftyp", kTypeSize) == 0) break;
      const std::uint32_t size = LoadU32BE(header);
      if (size == 0 && std::memcmp(header + kTypeAt, kIndexType, sizeof kIndexType) == 0) {
        const std::int64_t indexEnd = IndexEnd(reader, at);
        if (indexEnd < 0) return false;
        at = indexEnd;
        continue;
      }
      if (size == kLargeSizeMark) {
        // A 64-bit size behind the type (a long "mdat"): at least its 16
        // bytes of header, and within the window, or up to "MaxSize" where
        // the medium's end cuts it.
        std::uint64_t large = 0;
        const std::int64_t room = mediumEnd >= 0 ? std::max(limit, maxSize) : limit;
        if (!reader.ReadU64BE(&large) || large < static_cast<std::uint64_t>(kLargeHeaderSize) ||
            large > static_cast<std::uint64_t>(room - at))
          return false;
        at += static_cast<std::int64_t>(large);
        continue;
      }
      // The skip is the size less the header as an unsigned 32-bit value,
      // so every atom moves the walk forward; a size of 0 or below 8 skips
      // nearly 4 GiB, past any window of this walk and past "MaxSize".
      const std::uint32_t skip = size - static_cast<std::uint32_t>(kAtomHeaderSize);
      at += kAtomHeaderSize + static_cast<std::int64_t>(skip);
    }
    // "MaxSize" bounds the ends that were not read: a walk that read the
    // header behind the movie's last atom found its end, however far.
    if (at < minSize || (!endRead && at > maxSize)) return false;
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
  // One declared type per opening atom type, at the type's offset; "wide"
  // with its one size.
  static const auto kStarts = [] {
    std::array<CStartSignature, std::size(kStartTypes)> starts;
    for (std::size_t i = 0; i < starts.size(); ++i)
      starts[i] = std::strcmp(kStartTypes[i], "wide") == 0
                      ? zv::BytesSignature({0, 0, 0, kWideSize, 'w', 'i', 'd', 'e'})
                      : zv::TextSignature(kStartTypes[i], static_cast<std::int32_t>(kTypeAt));
    return starts;
  }();
  return zv::DeclareSignatures(kStarts, list, capacity);
}
