// Fuzz target: any bytes through GetBitmap, GetThumbnail (the reduced JPEG
// decode) and GetInfo of the image previewer, over a memory stream. The decode limits are small so that the fuzzer spends
// its time on parsing, not on filling huge pictures.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "preview_image.h"
#include "tests/support/memory_stream.h"

namespace {

class FuzzPreview : public CPreviewImage {
 public:
  FuzzPreview() : CPreviewImage(nullptr, true, Limits()) {}

 private:
  static img::DecodeLimits Limits() {
    img::DecodeLimits limits;
    limits.maxDimension = 4096;
    limits.maxPixels = 1 << 22;
    return limits;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzPreview* preview = new FuzzPreview();
  zvtest::MemoryStream stream(data, size);
  HBITMAP bitmap = nullptr;
  const bool decoded = preview->GetBitmap("image/jpeg", &stream, &bitmap);
  char info[64];
  std::memset(info, 0, sizeof info);
  preview->GetInfo("image/jpeg", &stream, info);
  if (decoded && (bitmap == nullptr || bitmap->width <= 0 || bitmap->height <= 0 ||
                  bitmap->pixels.size() !=
                      std::size_t(bitmap->width) * std::size_t(bitmap->height))) {
    __builtin_trap();
  }
  if (info[sizeof info - 1] != 0 || std::strlen(info) > CPreviewImage::kMaxInfoChars) {
    __builtin_trap();
  }
  plat::DeleteObject(bitmap);
  // A thumbnail comes as a whole bitmap, like any other.
  HBITMAP thumbnail = nullptr;
  if (preview->GetThumbnail("image/jpeg", &stream, 64, 64, &thumbnail) &&
      (thumbnail == nullptr || thumbnail->width <= 0 || thumbnail->height <= 0 ||
       thumbnail->pixels.size() != std::size_t(thumbnail->width) * std::size_t(thumbnail->height))) {
    __builtin_trap();
  }
  plat::DeleteObject(thumbnail);
  return 0;
}
