// The library's entry point and its one handler object.
#include "tiff_content_handler.h"

namespace {

CTIFFContentHandler* g_handler = nullptr;

// Runs when the library is unloaded, at process end included: the handler
// unregisters from the engine (which is never destroyed) and is freed. Only
// heap objects and the engine are touched here, since the static objects of
// this and other libraries may already be gone at that point.
__attribute__((destructor)) void DestroyHandler() {
  CTIFFContentHandler* handler = g_handler;
  g_handler = nullptr;
  delete handler;
}

}  // namespace

// Creates the handler on the first call; later calls return the same object
// and ignore their argument. Null when the handler cannot be created.
extern "C" __attribute__((visibility("default"))) CContentHandler* _GetCHInstance(
    CZorvanta* engine) {
  try {
    if (g_handler == nullptr) g_handler = new CTIFFContentHandler(engine);
    return g_handler;
  } catch (...) {
    return nullptr;
  }
}
