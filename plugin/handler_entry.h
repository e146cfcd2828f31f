#pragma once
// The entry point of a content-handler library, written once for all of them.
//
// A library's entry file is one line:
//
//   ZV_CONTENT_HANDLER_ENTRY(CPNGContentHandler)
//
// which defines the exported _GetCHInstance(engine):
// - the first call constructs the handler with the engine (its constructor
//   registers it as its last step) and keeps it for the life of the library;
//   it is built as a zv::TGuardedHandler, so no operation of it lets an
//   exception out into the engine;
// - later calls return that same object and ignore their argument;
// - when construction fails (an exception, memory included) the result is
//   null and nothing stays registered; a further call tries again;
// - when the library is unloaded, at process end included, the handler is
//   deleted through its virtual destructor, which unregisters it.
//
// The object lives in this library's own copy of the framework: every plugin
// links the framework statically and exports only its entry point, so two
// libraries never share the slot.

#include "plugin/content_handler.h"
#include "plugin/guarded_handler.h"

class CZorvanta;

namespace zv {

using ContentHandlerFactory = CContentHandler* (*)(CZorvanta* engine);

// The library-wide handler: created by make on the first call that finds
// none, null when make throws or answers null.
CContentHandler* ContentHandlerInstance(CZorvanta* engine, ContentHandlerFactory make);

}  // namespace zv

#define ZV_CONTENT_HANDLER_ENTRY(HandlerClass)                                       \
  extern "C" __attribute__((visibility("default"))) CContentHandler* _GetCHInstance( \
      CZorvanta* engine) {                                                           \
    return zv::ContentHandlerInstance(engine, [](CZorvanta* e) -> CContentHandler* { \
      return new zv::TGuardedHandler<HandlerClass>(e);                               \
    });                                                                              \
  }
