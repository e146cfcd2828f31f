#pragma once
// The structures that each content handler follows, written into one 512-byte
// block so that a medium can repeat them at every block (or every few
// blocks, between other handlers' blocks). Each one is built as the handler
// walks it (its FORMAT.md): a size-declaring header claims the bytes up to
// its next copy, a walk's next object, chunk, block, local header or track
// lies at the next copy's own, so that the walk from every start runs on
// through the medium.

#include <cstdint>
#include <string>
#include <vector>

namespace rhbench {

constexpr std::size_t kBlock = 512;

// Writes one handler's structure into block (kBlock bytes, zeros before).
// next: the distance in bytes from this block's start to the next block
// that holds the same structure (kBlock alone, more between other
// handlers' blocks), or for a size-declaring header the size it claims.
using BlockWriter = void (*)(std::uint8_t* block, std::uint32_t next);

struct Structure {
  std::string key;      // the handler's folder under handlers/
  std::string library;  // the plugin library that reads it
  // What a block holds, in a few words.
  std::string chain;
  BlockWriter write;
  // A header that gives the whole file's size with its start: claimed
  // sizes of many blocks make files that overlap (see Claims()).
  bool wholeFile;
  // For PSD, whose chained block is a walk: the header that claims a size.
  BlockWriter claim = nullptr;
};

// One structure per handler that the program loads, in folder order.
const std::vector<Structure>& Structures();

}  // namespace rhbench
