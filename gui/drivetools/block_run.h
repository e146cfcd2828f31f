#pragma once
// Strong types for the two numbers of a run of blocks, so that a call that
// swaps the first block and the count does not compile.

#include <cstdint>

struct FirstBlock {
  explicit FirstBlock(std::int64_t v) : value(v) {}
  std::int64_t value;
};

struct BlockCount {
  explicit BlockCount(std::int64_t v) : value(v) {}
  std::int64_t value;
};
