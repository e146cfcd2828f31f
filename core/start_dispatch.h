#pragma once
// CStartDispatch: which of the scan's handlers to ask at a block, from the
// block's first bytes and the start signatures the handlers declared when the
// scan began (plugin/start_declaration.h).
//
// Built once per scan over the handler list in its order. Every condition is
// filed where a block's bytes can rule it out with one lookup:
// - a pattern at offset 0 or 1, in a table under every value of a block's
//   first two bytes it may hold for (most values have no entry: a bit per
//   value says which, so that a block mostly needs no look into the table);
// - a pattern at one fixed offset further into the block, in a table of that
//   offset under every value its first byte may have;
// - patterns searched for over a range of offsets, by the whole byte they
//   begin with: one search for that byte serves every such pattern;
// - the rest (byte sets, patterns whose first byte is masked) are tested at
//   every block.
// A handler without a declaration, one that declares nothing, or a
// declaration the scan cannot use, is asked everywhere.
//
// Inside a file already delivered whole the scan asks only the handlers whose
// start is strong evidence (SelectStrong): a pattern that fixes at least 32
// bits at one offset, or at least 24 bits at the block's first byte. These are
// the magic numbers formats put at a file's first byte (PNG, GIF, RIFF, PDF,
// the OLE and ZIP headers, JPEG's FF D8 FF); a block of other data begins
// with a given 24-bit one once in 16 million blocks, and the handler's own
// test of the header comes on top. A pattern declared over a range of
// offsets counts there at its first offset only, where a file's first byte
// stands at the block start. Byte sets, shorter patterns (frame syncs, "BM")
// and handlers that declare nothing are never asked there.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "plugin/start_declaration.h"
#include "plugin/start_signature.h"

namespace ZV {

class CStartDispatch {
 public:
  // declarations: one per handler, in the scan's order; null for a handler
  // that announced none. Each is asked here, once.
  explicit CStartDispatch(std::span<CStartDeclaration* const> declarations);

  // Bytes from a block's first byte that Select needs; 0 when no handler
  // declared anything (every handler is asked everywhere).
  std::int64_t Reach() const { return reach_; }
  // Sets ask[k] (one entry per handler, in list order) to whether handler k
  // is to be asked at a block whose first Reach() bytes are bytes.
  void Select(const std::uint8_t* bytes, std::vector<std::uint8_t>& ask) const;

  // Whether a condition is strong evidence of a file's start (see above).
  static bool StrongStart(const CStartSignature& s);
  // Whether any handler declared a strong condition.
  bool HasStrongStarts() const { return !strongEntries_.empty(); }
  // Sets ask[k] to whether handler k is to be asked at a block inside a
  // delivered file whose first size bytes (at most Reach()) are bytes: one
  // of its strong conditions holds there at its first offset.
  void SelectStrong(const std::uint8_t* bytes, std::int64_t size,
                    std::vector<std::uint8_t>& ask) const;

 private:
  struct Entry {
    CStartSignature signature;
    std::uint32_t handler;
    // kByteSet: index of its byte table in byteSets_.
    std::uint32_t byteSet;
  };
  // Entries filed under the values of one byte (or of two bytes: v = b0 << 8
  // | b1): list[first[v] .. first[v + 1]).
  struct Filing {
    std::int32_t offset = 0;
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> list;
  };
  // Ranged patterns beginning with one whole byte, searched for together
  // from offset from to offset to (inclusive).
  struct Search {
    std::uint8_t byte = 0;
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::vector<std::uint32_t> entries;
  };

  // Whether a filed entry can hold for a block whose first (index 0) or
  // second (index 1) byte is b.
  static bool MayHold(const CStartSignature& s, int index, std::uint8_t b);
  // Whether the entry is filed by its first two bytes.
  static bool Filed(const CStartSignature& s);
  // Files entries under every value (of values) that forEachValue(e, visit)
  // visits for entry e.
  template <typename ForEachValue>
  static void Fill(Filing& filing, const std::vector<std::uint32_t>& entries, std::size_t values,
                   ForEachValue&& forEachValue);
  // Whether entry e holds for the block (its reach lies within the block's
  // bytes given).
  bool Holds(std::uint32_t e, const std::uint8_t* bytes) const;

  std::int64_t reach_ = 0;
  // 1 for handlers asked at every block.
  std::vector<std::uint8_t> always_;
  std::vector<Entry> entries_;
  std::vector<std::array<std::uint8_t, 256>> byteSets_;
  Filing byFirstTwo_;
  // Bit v: byFirstTwo_ lists entries under v.
  std::vector<std::uint64_t> firstTwoUsed_;
  std::vector<Filing> byOffset_;
  std::vector<Search> searches_;
  // Entries tested at every block.
  std::vector<std::uint32_t> unfiled_;

  // Files the strong entries by their first offset, each under the values of
  // the byte there that may begin it.
  void FileStrongStarts();
  // The strong entries, and their filings by first offset.
  std::vector<std::uint32_t> strongEntries_;
  std::vector<Filing> strongByOffset_;
};

}  // namespace ZV
