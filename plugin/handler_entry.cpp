#include "plugin/handler_entry.h"

namespace zv {
namespace {

CContentHandler* g_handler = nullptr;

// Runs when the library is unloaded, at process end included. Only the heap
// object and the engine (which is never destroyed) are touched: static objects
// of this and other libraries may already be gone at that point.
__attribute__((destructor)) void DestroyHandler() {
  CContentHandler* handler = g_handler;
  g_handler = nullptr;
  delete handler;
}

}  // namespace

CContentHandler* ContentHandlerInstance(CZorvanta* engine, ContentHandlerFactory make) {
  if (g_handler != nullptr) return g_handler;
  try {
    g_handler = make(engine);
  } catch (...) {
    g_handler = nullptr;
  }
  return g_handler;
}

}  // namespace zv
