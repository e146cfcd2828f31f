#pragma once
// Offsets and byte counts of the scan's bookkeeping, summed without
// overflowing: a length taken from a medium can be as large as the type.

#include <cstdint>
#include <limits>

namespace ZV {

// a + b for non-negative values, saturating at the largest value instead of
// overflowing.
inline std::int64_t AddClamped(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

// a * b + c for non-negative values, saturating instead of overflowing.
inline std::int64_t MulAddClamped(std::int64_t a, std::int64_t b, std::int64_t c) {
  std::int64_t product;
  std::int64_t sum;
  if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum))
    return std::numeric_limits<std::int64_t>::max();
  return sum;
}

}  // namespace ZV
