// The shipped core library: one export, one engine, the error mode set once.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "plugin/zorvanta.h"

namespace {

TEST(CoreLibrary, SingletonIsOneObjectFromTheRealLibrary) {
  void* lib = dlopen(ZVCORE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using GetSingleton = CZorvanta* (*)();
  auto get = reinterpret_cast<GetSingleton>(dlsym(lib, "_GetZVSingleton"));
  ASSERT_NE(get, nullptr);
  CZorvanta* first = get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(get(), first);
  EXPECT_EQ(first->GetDataSourceCount(), 0);
  // Nothing else is exported: the engine class is reached only by interface.
  EXPECT_EQ(dlsym(lib, "_ZN2ZV9CZorvantaC1Ev"), nullptr);
  // The library is left loaded: the engine is never destroyed.
}

}  // namespace
