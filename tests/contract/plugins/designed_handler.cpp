// A content-handler library built from the designed interfaces alone, as an
// independent maker would build one: it implements exactly the designed
// operations and calls nothing but the designed operations of the engine.
// It recognises the made-up format of designed_format.h at block starts.
#include <cstring>

#include "tests/contract/designed_format.h"
#include "tests/contract/designed_interfaces.h"
#include "tests/contract/plugins/no_properties.h"

namespace {

class CDesignedHandler : public contract::NoProperties<CContentHandler> {
 public:
  explicit CDesignedHandler(CZorvanta* engine) : engine_(engine) {
    engine_->RegisterContentHandler(this);
  }
  ~CDesignedHandler() override { engine_->UnregisterContentHandler(this); }

  const char* GetName() override { return designedfmt::kHandlerName; }
  const char* GetMimeTypes() override { return designedfmt::kMimeType; }
  bool IsEnabled() override { return enabled_; }
  void SetEnabled(bool enabled) override {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    engine_->ContentHandlerChanged(this);
  }
  bool GetMimeType(CDataStream*, char* buffer) override {
    std::strcpy(buffer, designedfmt::kMimeType);
    return true;
  }
  bool GetExtension(const char* mimeType, char* buffer) override {
    if (std::strcmp(mimeType, designedfmt::kMimeType) != 0) return false;
    std::strcpy(buffer, designedfmt::kExtension);
    return true;
  }
  bool FindStart(CDataStream* stream, std::int64_t, bool* found, std::int64_t* start,
                 std::int64_t* end) override {
    const std::int64_t at = stream->GetPosition();
    designedfmt::Header header;
    if (!ReadHeader(stream, &header)) return false;
    if (at + header.length > stream->GetSize()) return true;
    *found = true;
    *start = at;
    *end = at + header.length;
    return true;
  }
  bool FindEnd(CDataStream* window, std::int64_t, std::int64_t* end) override {
    window->SetPosition(0);
    designedfmt::Header header;
    if (!ReadHeader(window, &header)) return false;
    *end = header.length;
    return true;
  }
  bool FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) override { return false; }

 private:
  static bool ReadHeader(CDataStream* stream, designedfmt::Header* header) {
    std::uint8_t h[designedfmt::kHeaderBytes];
    return stream->Read(sizeof h, h) == static_cast<std::int64_t>(sizeof h) &&
           designedfmt::ParseHeader(h, header);
  }

  CZorvanta* const engine_;
  bool enabled_ = true;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) CContentHandler* _GetCHInstance(
    CZorvanta* engine) {
  // Kept until the process ends, as the engine never unloads a library.
  static CDesignedHandler* handler = new CDesignedHandler(engine);
  return handler;
}
