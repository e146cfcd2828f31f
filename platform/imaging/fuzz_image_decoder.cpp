// Fuzz target: any bytes through every decoder. The limits are small so that
// the fuzzer spends its time on parsing, not on filling huge pictures.
#include <cstddef>
#include <cstdint>

#include "platform/imaging/image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  img::DecodeLimits limits;
  limits.maxDimension = 4096;
  limits.maxPixels = 1 << 22;
  img::DecodeResult result = img::DecodeImage(std::span<const std::uint8_t>(data, size), limits);
  if (result.ok() && result.bitmap->pixels.size() !=
                         std::size_t(result.bitmap->width) * std::size_t(result.bitmap->height)) {
    __builtin_trap();
  }
  return 0;
}
