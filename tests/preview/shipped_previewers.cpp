/*
 * Loads the shipped core and both preview libraries once per process: Load opens ZVCORE.so into
 * the global scope, takes the engine from _GetZVSingleton, records the engine's events only around
 * the two LoadPVPlugin calls, keeps their Log events as text, and finds each previewer by its
 * name. A failure before the engine exists leaves only error set.
 */
#include "tests/preview/shipped_previewers.h"

#include <dlfcn.h>

#include "plugin/preview_handler.h"
#include "plugin/zorvanta.h"
#include "tests/support/recording_event_handler.h"

namespace zvtest {
namespace {

CPreviewHandler* Named(CZorvanta* engine, const std::string& name) {
  for (int i = 0; i < engine->GetPreviewHandlerCount(); ++i) {
    CPreviewHandler* handler = engine->GetPreviewHandler(i);
    if (handler != nullptr && name == handler->GetName()) return handler;
  }
  return nullptr;
}

ShippedPreviewers Load() {
  ShippedPreviewers loaded;
  const std::string folder = ProgramFolder();
  void* core = dlopen((folder + "/ZVCORE.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (core == nullptr) {
    loaded.error = dlerror();
    return loaded;
  }
  auto singleton = reinterpret_cast<CZorvanta* (*)()>(dlsym(core, "_GetZVSingleton"));
  if (singleton == nullptr) {
    loaded.error = "ZVCORE.so exports no _GetZVSingleton";
    return loaded;
  }
  loaded.engine = singleton();
  RecordingEventHandler events;
  loaded.engine->SetEventHandler(&events);
  loaded.engine->LoadPVPlugin((folder + "/PV_PICTURE.so").c_str());
  loaded.engine->LoadPVPlugin((folder + "/PV_TEXTVIEW.so").c_str());
  // Unhooked before events goes out of scope, so the engine keeps no pointer to it.
  loaded.engine->SetEventHandler(nullptr);
  for (const EventRecord& e : events.Of("Log")) {
    loaded.loadLines.push_back("[" + e.category + "] " + std::to_string(e.level) + " " + e.text);
  }
  loaded.picture = Named(loaded.engine, "PV_QUENNL_IMAGE");
  loaded.text = Named(loaded.engine, "PV_QUENNL_ASCII");
  return loaded;
}

}  // namespace

std::string ProgramFolder() { return ZV_PROGRAM_FOLDER; }

const ShippedPreviewers& LoadShippedPreviewers() {
  // Built on the first call and never deleted, so the libraries' objects stay reachable until the
  // process ends.
  static const ShippedPreviewers* loaded = new ShippedPreviewers(Load());
  return *loaded;
}

}  // namespace zvtest
