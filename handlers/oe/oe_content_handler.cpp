#include "oe_content_handler.h"

#include <array>
#include <cstring>
#include <iterator>

#include "plugin/data_stream.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kPluginId = "CH_QUENNL_DOCUMENT_OE";

struct Kind {
  std::uint8_t signature[4];
  bool checkSecond;          // the second word must be `second`
  std::uint8_t second[4];
  std::int64_t sizeOffset;
  const char* mime;
};
constexpr Kind kKinds[] = {
    {{'J', 'M', 'F', '9'}, true, {0x04, 0x00, 0x01, 0x00}, 12, "application/x-oe-idx"},
    {{'J', 'M', 'F', '6'}, true, {0x03, 0x00, 0x01, 0x00}, 16, "application/x-oe-mbx"},
    {{0xCF, 0xAD, 0x12, 0xFE}, false, {}, 124, "application/x-oe-dbx"},
};

// A database's signature goes on as a class id whose first byte tells
// messages from folders (C5, C6) and whose other 15 bytes are the same in
// every database.
constexpr std::int64_t kClassTailAt = 5;
constexpr std::uint8_t kClassTail[] = {0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11, 0x9A,
                                       0x4E, 0x00, 0xC0, 0x4F, 0xA3, 0x09, 0xD4};

// A database's header points at the root node of its tree (32 bits at
// 0xE4), which lies behind the header and begins with its own offset.
constexpr std::int64_t kTreeRootAt = 0xE4;
constexpr std::uint32_t kDatabaseHeaderSize = 0x24BC;

// A database the medium's end cut: its tree root lies behind its header and
// within its size, and begins with its own offset where the stream holds
// it. The size and the class id are what any copy of the header repeats;
// the tree is the store's own.
bool TreeRootHolds(StreamCursor& cursor, std::int64_t p, std::uint32_t size,
                   std::int64_t streamEnd) {
  std::uint32_t root = 0, mark = 0;
  if (!cursor.Seek(p + kTreeRootAt) || !cursor.ReadU32LE(&root) || root < kDatabaseHeaderSize ||
      root >= size)
    return false;
  if (p + std::int64_t{root} + 4 > streamEnd) return true;
  return cursor.Seek(p + root) && cursor.ReadU32LE(&mark) && mark == root;
}

// The kind whose signature the 4 bytes hold, or null.
const Kind* KindOf(const std::uint8_t* signature) {
  for (const Kind& kind : kKinds)
    if (std::memcmp(signature, kind.signature, 4) == 0) return &kind;
  return nullptr;
}

}  // namespace

COEContentHandler::COEContentHandler(CZorvanta* engine) : CContentHandlerBase(engine) {
  Name = kPluginId;
  SetTypes("application/x-oe-idx;application/x-oe-mbx;application/x-oe-dbx", "IDX;MBX;DBX");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 65536, 512, 65536, 512);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool COEContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                  std::int64_t* start, std::int64_t* end) {
  const std::int64_t p = stream->GetPosition();
  StreamCursor cursor(stream, p);
  std::uint8_t head[8];
  if (!cursor.ReadBytes(head, sizeof head)) return false;
  const Kind* kind = KindOf(head);
  if (kind == nullptr || (kind->checkSecond && std::memcmp(head + 4, kind->second, 4) != 0))
    return false;
  std::uint32_t size = 0;
  if (!cursor.Seek(p + kind->sizeOffset) || !cursor.ReadU32LE(&size)) return false;
  // Stores are not bounded by "MaxSize"; a size of 0 is damage (or random
  // data that matched the signature), not a store. One past the medium's
  // end, within "MaxSize", is a store the medium's end cut: the 4-byte
  // signature and the size are all that tell it from other data, so what
  // the medium does not hold is bounded as any unread end is.
  // A database, whose signature alone is 4 bytes, shows the rest of its
  // class id first.
  if (p + std::int64_t{size} > stream->GetSize()) {
    std::uint8_t tail[sizeof kClassTail];
    if (!kind->checkSecond &&
        (!cursor.Seek(p + kClassTailAt) || !cursor.ReadBytes(tail, sizeof tail) ||
         std::memcmp(tail, kClassTail, sizeof tail) != 0 ||
         !TreeRootHolds(cursor, p, size, stream->GetSize())))
      return false;
    return zv::ReportCutFile(stream, p, p + size, MaxSizeBytes(), found, start, end);
  }
  return zv::ReportWholeFile(stream, p, p + size, zv::kNoSizeBound, found, start, end);
}

bool COEContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool COEContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

bool COEContentHandler::GetMimeType(CDataStream* file, char* buffer) {
  StreamCursor cursor(file, file->GetPosition());
  std::uint8_t head[8];
  if (!cursor.ReadBytes(head, sizeof head)) return false;
  const Kind* kind = KindOf(head);
  if (kind == nullptr) return false;
  std::memcpy(buffer, kind->mime, std::strlen(kind->mime) + 1);
  return true;
}

int COEContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  // One signature per kind of store, with its second word where it has one.
  static const auto kStarts = [] {
    std::array<CStartSignature, std::size(kKinds)> starts;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const Kind& k = kKinds[i];
      std::uint8_t bytes[8];
      std::memcpy(bytes, k.signature, 4);
      std::memcpy(bytes + 4, k.second, 4);
      starts[i] = zv::PatternSignature(std::span<const std::uint8_t>(bytes, k.checkSecond ? 8 : 4));
    }
    return starts;
  }();
  return zv::DeclareSignatures(kStarts, list, capacity);
}
