// The library's entry point. The handler is created on the first call and
// kept for the life of the library; later calls return it and ignore their
// argument. Unloading the library deletes it (its destructor unregisters it).
#include "jpeg_content_handler.h"

namespace {

CJpegContentHandler* g_handler = nullptr;

struct DeleteOnUnload {
  ~DeleteOnUnload() {
    delete g_handler;
    g_handler = nullptr;
  }
} g_deleteOnUnload;

}  // namespace

extern "C" __attribute__((visibility("default"))) CContentHandler* _GetCHInstance(
    CZorvanta* engine) {
  try {
    if (g_handler == nullptr) g_handler = new CJpegContentHandler(engine);
    return g_handler;
  } catch (...) {
    return nullptr;
  }
}
