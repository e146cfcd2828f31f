#pragma once
// CStartDispatch: which of the scan's handlers to ask at a block, from the
// block's first bytes and the start signatures the handlers declared when the
// scan began (plugin/start_signature.h).
//
// Built once per scan over the handler list in its order. The conditions that
// can only hold for some values of a block's first two bytes are filed in a
// table under every such value, so that a block is looked up once; the rest
// (conditions further into the block, searches over a range of offsets) are
// tested at every block. A handler that declares nothing, or a declaration
// the scan cannot use, is asked everywhere.

#include <cstdint>
#include <span>
#include <vector>

#include "plugin/start_signature.h"

class CContentHandler;

namespace ZV {

class CStartDispatch {
 public:
  explicit CStartDispatch(std::span<CContentHandler* const> handlers);

  // Bytes from a block's first byte that Select needs; 0 when no handler
  // declared anything (every handler is asked everywhere).
  std::int64_t Reach() const { return reach_; }
  // Sets ask[k] (one entry per handler, in list order) to whether handler k
  // is to be asked at a block whose first Reach() bytes are bytes.
  void Select(const std::uint8_t* bytes, std::vector<std::uint8_t>& ask) const;

 private:
  struct Entry {
    CStartSignature signature;
    std::uint32_t handler;
  };

  // Whether a filed entry can hold for a block whose first (index 0) or
  // second (index 1) byte is b.
  static bool MayHold(const CStartSignature& s, int index, std::uint8_t b);
  // Whether the entry is filed by its first two bytes (else tested always).
  static bool Filed(const CStartSignature& s);

  std::int64_t reach_ = 0;
  // 1 for handlers asked at every block.
  std::vector<std::uint8_t> always_;
  std::vector<Entry> entries_;
  // Entries tested at every block.
  std::vector<std::uint32_t> unfiled_;
  // Entries by a block's first two bytes (b0 << 8 | b1): filed_[first_[v]
  // .. first_[v + 1]).
  std::vector<std::uint32_t> first_;
  std::vector<std::uint32_t> filed_;
};

}  // namespace ZV
