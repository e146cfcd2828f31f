#include "platform/large_pages.h"

#include <sys/mman.h>

namespace plat {

bool LargePageRegion::Map(std::size_t bytes) {
  Release();
  if (bytes == 0 || bytes > SIZE_MAX - kLargePage) return false;
  // A mapping one large page longer, its slack before the first boundary
  // and behind the region given back.
  const std::size_t length = bytes + kLargePage;
  void* map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return false;
  auto* raw = static_cast<std::uint8_t*>(map);
  const std::size_t lead =
      (kLargePage - reinterpret_cast<std::uintptr_t>(raw) % kLargePage) % kLargePage;
  if (lead > 0) ::munmap(raw, lead);
  ::munmap(raw + lead + bytes, kLargePage - lead);
  base_ = raw + lead;
  bytes_ = bytes;
  (void)::madvise(base_, bytes_, MADV_HUGEPAGE);
  return true;
}

void LargePageRegion::Release() {
  if (base_ != nullptr) ::munmap(base_, bytes_);
  base_ = nullptr;
  bytes_ = 0;
}

}  // namespace plat
