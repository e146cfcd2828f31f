// A preview library built from the designed interfaces alone: an image
// previewer of the made-up format of designed_format.h that implements
// exactly the designed operations. Its picture is one colour.
#include <cstring>
#include <new>

#include "tests/contract/designed_format.h"
#include "tests/contract/designed_interfaces.h"
#include "tests/contract/plugins/no_properties.h"

namespace {

// This is installed as the bitmap's release function, so the ZvBitmap is deleted by this library's
// code, which allocated it with new.
void ReleaseBitmap(ZvBitmap* bitmap) { delete bitmap; }

class CDesignedPreviewer : public contract::NoProperties<CPreviewHandler> {
 public:
  explicit CDesignedPreviewer(CZorvanta* engine) : engine_(engine) {
    engine_->RegisterPreviewHandler(this);
  }
  ~CDesignedPreviewer() override { engine_->UnregisterPreviewHandler(this); }

  const char* GetName() override { return designedfmt::kPreviewerName; }
  const char* GetMimeTypes() override { return designedfmt::kMimeType; }
  // It ignores the MIME type and fills width x height pixels with one colour taken from the
  // header. For example, a 1000-byte file 40 wide and 30 high gives 1200 pixels of 0xFF0003E8.
  bool GetBitmap(const char*, CDataStream* stream, HBITMAP* bitmap) override {
    designedfmt::Header header;
    if (!ReadHeader(stream, &header)) return false;
    // Using nothrow turns an allocation failure into a false return rather than an exception.
    auto* made = new (std::nothrow) ZvBitmap;
    if (made == nullptr) return false;
    made->width = header.width;
    made->height = header.height;
    made->sourceBitsPerPixel = 32;
    // ParseHeader caps each side at 256, so the product is at most 65536 and the int
    // multiplication cannot overflow.
    made->pixels.assign(static_cast<std::size_t>(header.width * header.height),
                        0xFF000000u | header.length);
    made->release = ReleaseBitmap;
    *bitmap = made;
    return true;
  }
  // It succeeds only for a valid header, and the text it writes is fixed, whatever the header's
  // values.
  bool GetInfo(const char*, CDataStream* stream, char* buffer) override {
    designedfmt::Header header;
    if (!ReadHeader(stream, &header)) return false;
    std::strcpy(buffer, "Kind=designed\n");
    return true;
  }
  bool GetText(const char*, CDataStream*, char*, int*) override { return false; }
  bool GetLines(const char*, CDataStream*, char*, int*) override { return false; }
  int GetKind() override { return 1; }

 private:
  static bool ReadHeader(CDataStream* stream, designedfmt::Header* header) {
    std::uint8_t h[designedfmt::kHeaderBytes];
    // The stream is rewound first, so every operation reads the header from offset 0 whatever the
    // stream's current position.
    stream->SetPosition(0);
    return stream->Read(sizeof h, h) == static_cast<std::int64_t>(sizeof h) &&
           designedfmt::ParseHeader(h, header);
  }

  CZorvanta* const engine_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) CPreviewHandler* _GetPVInstance(
    CZorvanta* engine) {
  // The previewer is built on the first call only. Later calls return it whatever engine they
  // pass, and it is never deleted, so its unregistering destructor never runs.
  static CDesignedPreviewer* previewer = new CDesignedPreviewer(engine);
  return previewer;
}
