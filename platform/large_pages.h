#pragma once
// LargePageRegion: anonymous memory of a fixed size, mapped from a large-page
// boundary on and advised for large pages, for block memory that is filled
// once and then used again (the scan's cache, the pieces a damaged or
// uncached source holds). A 4 KiB page costs a fault when it is first
// written, and on a virtual machine a fault is costly: 64 MiB of small pages
// filled once cost about 0.5 s there. Where the kernel backs the region with
// 2 MiB pages, one fault fills 512 times as much. The memory is taken from
// the system page by page as it is first written, not when it is mapped.

#include <cstddef>
#include <cstdint>

namespace plat {

class LargePageRegion {
 public:
  static constexpr std::size_t kLargePage = std::size_t{2} << 20;

  LargePageRegion() = default;
  ~LargePageRegion() { Release(); }
  LargePageRegion(const LargePageRegion&) = delete;
  LargePageRegion& operator=(const LargePageRegion&) = delete;

  // Maps bytes (any number); false when the mapping failed. A region mapped
  // before is released first.
  bool Map(std::size_t bytes);
  void Release();
  std::uint8_t* Base() const { return base_; }
  std::size_t Bytes() const { return bytes_; }

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace plat
