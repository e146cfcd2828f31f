// The library's entry point and its one previewer. The previewer is created
// on the first call that succeeds and kept until the process ends: unloading
// the library deletes nothing.
#include "preview_image.h"

namespace {

CPreviewImage* g_previewer = nullptr;

}  // namespace

// Later calls return the same object and ignore their argument. Null when
// the previewer cannot be created; the next call tries again.
extern "C" __attribute__((visibility("default"))) CPreviewHandler* _GetPVInstance(
    CZorvanta* engine) {
  try {
    if (g_previewer == nullptr) g_previewer = new CPreviewImage(engine);
    return g_previewer;
  } catch (...) {
    return nullptr;
  }
}
