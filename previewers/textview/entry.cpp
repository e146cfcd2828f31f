// The library's entry point and its one previewer. The previewer is created
// on the first call that succeeds and kept for the life of the library;
// unloading the library, at process end included, deletes it, and its
// destructor unregisters it from the engine (which is never destroyed).
#include "preview_ascii.h"

namespace {

CPreviewAscii* g_previewer = nullptr;

struct DeleteOnUnload {
  ~DeleteOnUnload() {
    delete g_previewer;
    g_previewer = nullptr;
  }
} g_deleteOnUnload;

}  // namespace

// Later calls return the same object and ignore their argument. Null when
// the previewer cannot be created; the next call tries again.
extern "C" __attribute__((visibility("default"))) CPreviewHandler* _GetPVInstance(
    CZorvanta* engine) {
  try {
    if (g_previewer == nullptr) g_previewer = new CPreviewAscii(engine);
    return g_previewer;
  } catch (...) {
    return nullptr;
  }
}
