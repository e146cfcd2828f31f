// Both Windows 9x drive libraries as shipped, through the engine's loader.
// No test has installed an emulated 9x machine in a loaded library's own copy
// of the platform layer, so this is how they run on Linux: loaded, and never
// asked to enumerate.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "core/zorvanta.h"
#include "plugin/data_source_module.h"
#include "tests/support/recording_event_handler.h"

namespace {

TEST(W9xLibraries, LoadButAreUnsupportedAndEnumerateNothing) {
  // Plugins keep the engine's pointer for the process's life.
  static auto* engine = new ZV::CZorvanta();
  zvtest::RecordingEventHandler events;
  engine->SetEventHandler(&events);
  struct Library {
    const char* path;
    const char* module;
  } libraries[] = {{ZV_W9XDISK_LIBRARY, "DS_QUENNL_9XD"},
                   {ZV_W9XOPTICAL_LIBRARY, "DS_QUENNL_9XCD"}};
  for (const Library& library : libraries) {
    SCOPED_TRACE(library.path);
    engine->LoadDSPlugin(library.path);
    ASSERT_EQ(engine->Modules().count(library.module), 1u)
        << testing::PrintToString(events.LogLines());
    CDataSourceModule* module = engine->Modules().at(library.module);
    EXPECT_FALSE(module->IsSupported());
    // The entry point hands out the one module, whatever engine asks.
    void* handle = dlopen(library.path, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    using Entry = CDataSourceModule* (*)(CZorvanta*);
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "_GetDSInstance"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(engine), module);
    EXPECT_EQ(entry(nullptr), module);
    dlclose(handle);
    events.Clear();
    module->EnumerateSources(engine, 0);
    EXPECT_TRUE(events.events.empty());
  }
  engine->EnumerateSources();
  EXPECT_TRUE(events.events.empty()) << testing::PrintToString(events.LogLines());
  EXPECT_EQ(engine->GetDataSourceCount(), 0);
  engine->SetEventHandler(nullptr);
}

}  // namespace
