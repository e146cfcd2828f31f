// The entry point that every content-handler library takes from the
// framework: one handler per library however often it is called, none left
// registered by a failed construction, and unregistered when the library
// goes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/zorvanta.h"
#include "plugin/content_handler.h"
#include "tests/loader/plugin_sandbox.h"

namespace {

using Entry = CContentHandler* (*)(CZorvanta*);

class EntryHelper : public testing::Test {
 protected:
  void SetUp() override {
    path = sandbox.Copy("CH_LDT_ENTRYKIT");
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    entry = reinterpret_cast<Entry>(dlsym(library, "_GetCHInstance"));
    ASSERT_NE(entry, nullptr);
  }
  void TearDown() override {
    unsetenv("ZV_ENTRY_TEST_FAIL");
    if (library != nullptr) dlclose(library);
  }
  int Registered() { return engine.GetContentHandlerCount(); }

  zvtest::PluginSandbox sandbox;
  // The handler lives as long as its library, which may stay mapped until the
  // process exits (sanitizer runtimes keep closed libraries); its destructor
  // then unregisters from this engine, so the engine must outlive it.
  ZV::CZorvanta& engine = *zvtest::LastingEngine();
  std::string path;
  void* library = nullptr;
  Entry entry = nullptr;
};

TEST_F(EntryHelper, RegistersOneHandlerHoweverOftenItIsCalled) {
  CContentHandler* first = entry(&engine);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(entry(&engine), first);
  EXPECT_EQ(entry(nullptr), first);  // later calls ignore their argument
  EXPECT_EQ(Registered(), 1);
  EXPECT_STREQ(engine.GetContentHandler(0)->GetName(), "CH_QUENNL_TEST_ENTRY");
}

// The handler's searches and MIME type throw; what the engine gets through
// the entry is the failure answer, never the exception.
TEST_F(EntryHelper, NoOperationLetsAnExceptionOut) {
  CContentHandler* handler = entry(&engine);
  ASSERT_NE(handler, nullptr);
  bool found = false;
  std::int64_t start = -1, end = -1;
  char buffer[1024] = "";
  EXPECT_NO_THROW(EXPECT_FALSE(handler->FindStart(nullptr, 512, &found, &start, &end)));
  EXPECT_NO_THROW(EXPECT_FALSE(handler->FindEnd(nullptr, 512, &end)));
  EXPECT_NO_THROW(EXPECT_FALSE(handler->FindMissingStart(nullptr, 512, &start)));
  EXPECT_NO_THROW(EXPECT_FALSE(handler->GetMimeType(nullptr, buffer)));
  // The operations that do not throw answer as before.
  EXPECT_STREQ(handler->GetName(), "CH_QUENNL_TEST_ENTRY");
  EXPECT_TRUE(handler->GetExtension("x/fake", buffer));
  EXPECT_STREQ(buffer, "FAKE");
}

TEST_F(EntryHelper, UnloadingTheLibraryUnregistersItsHandler) {
  if (!zvtest::DlcloseUnloads()) GTEST_SKIP() << "this build keeps libraries mapped after dlclose";
  ASSERT_NE(entry(&engine), nullptr);
  ASSERT_EQ(Registered(), 1);
  ASSERT_EQ(dlclose(library), 0);
  library = nullptr;
  // Debug builds can give a library unique symbols that pin it in memory.
  if (zvtest::IsLoaded(path)) GTEST_SKIP() << "this build keeps the library mapped after dlclose";
  EXPECT_EQ(Registered(), 0);
}

TEST_F(EntryHelper, AFailedConstructionLeavesNothingAndTheNextCallTriesAgain) {
  setenv("ZV_ENTRY_TEST_FAIL", "1", 1);
  EXPECT_EQ(entry(&engine), nullptr);
  EXPECT_EQ(Registered(), 0);
  unsetenv("ZV_ENTRY_TEST_FAIL");
  CContentHandler* handler = entry(&engine);
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(Registered(), 1);
}

}  // namespace
