// The core library's one export.
#include "core/zorvanta.h"
#include "platform/error_mode.h"

extern "C" __attribute__((visibility("default"))) ::CZorvanta* _GetZVSingleton() {
  // Created on first use and never destroyed: plugins and the GUI hold plain
  // pointers to it until the process ends.
  static ZV::CZorvanta* engine = [] {
    plat::SetErrorMode(plat::SEM_FAILCRITICALERRORS);
    return new ZV::CZorvanta();
  }();
  return engine;
}
