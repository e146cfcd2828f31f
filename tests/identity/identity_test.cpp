// Every content-handler library of the program folder, loaded into one
// process the way the engine loads it (without the version rule, so a library
// the rule would refuse is checked too), against its row of the identity
// table. A library without a row fails; a row without a library is listed as
// not built yet.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "plugin/content_handler.h"
#include "tests/identity/identity_rows.h"
#include "tests/support/memory_stream.h"

namespace {

namespace fs = std::filesystem;
using Entry = CContentHandler* (*)(CZorvanta*);

// Splits on ';' with getline, so "x/a;x/b" gives {"x/a", "x/b"}, an empty string gives no items, a
// trailing ';' adds no empty item, and "a;;b" keeps an empty middle item.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> items;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ';');) items.push_back(item);
  return items;
}

// One entry per library that dlopen opened; entry stays null when the library lacks
// _GetCHInstance, and handler stays null when entry is null or answered null.
struct Loaded {
  std::string library;
  CContentHandler* handler = nullptr;
  Entry entry = nullptr;
};

// The engine and the libraries live until the process ends, as in the program.
class Identity : public testing::Test {
 protected:
  // Runs once before the suite's tests; an ASSERT failure here returns early with loaded still
  // empty, which EveryLibraryMatchesItsRow then reports.
  static void SetUpTestSuite() {
    engine = new ZV::CZorvanta();
    const char* dir = std::getenv("ZV_BIN_DIR");
    ASSERT_NE(dir, nullptr);
    std::vector<fs::path> paths;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      // rfind with position 0 only matches at the start, so this is a prefix test for "CH_".
      if (name.rfind("CH_", 0) == 0 && e.path().extension() == ".so") paths.push_back(e.path());
    }
    // Sorting by path gives the libraries the same order on every run, whatever order the
    // directory yields.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
      Loaded l;
      l.library = path.stem().string();
      // RTLD_LOCAL keeps each library's symbols out of the global scope; a library dlopen refuses
      // is reported and left out of loaded.
      void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (library == nullptr) {
        ADD_FAILURE() << l.library << ": " << dlerror();
        continue;
      }
      l.entry = reinterpret_cast<Entry>(dlsym(library, "_GetCHInstance"));
      // The entry is called once here with the engine; the later tests compare every further call
      // against this first handler.
      if (l.entry != nullptr) l.handler = l.entry(engine);
      loaded->push_back(l);
    }
  }

  static ZV::CZorvanta* engine;
  static std::vector<Loaded>* loaded;
};

ZV::CZorvanta* Identity::engine = nullptr;
std::vector<Loaded>* Identity::loaded = new std::vector<Loaded>();

// Linear search by library name; the first matching row wins, and null means the library has no
// row.
const zvtest::IdentityRow* RowOf(const std::string& library) {
  for (const auto& row : zvtest::IdentityRows())
    if (library == row.library) return &row;
  return nullptr;
}

// Outputs start at -1 so that a getter which answers true without writing shows up as a mismatch;
// an ASSERT here leaves only this helper, not the calling test.
void ExpectProp(CContentHandler* h, const zvtest::PropRow& p, const std::string& library) {
  SCOPED_TRACE(library + " " + p.name);
  int d = -1, lo = -1, hi = -1, step = -1;
  ASSERT_TRUE(h->HasIntProp(p.name));
  ASSERT_TRUE(h->GetIntPropDefault(p.name, &d));
  ASSERT_TRUE(h->GetIntPropMin(p.name, &lo));
  ASSERT_TRUE(h->GetIntPropMax(p.name, &hi));
  ASSERT_TRUE(h->GetIntPropStep(p.name, &step));
  EXPECT_EQ(d, p.defaultValue);
  EXPECT_EQ(lo, p.min);
  EXPECT_EQ(hi, p.max);
  EXPECT_EQ(step, p.step);
}

// The ASSERTs inside the loop end the whole test at the first library without a row, entry or
// handler.
TEST_F(Identity, EveryLibraryMatchesItsRow) {
  ASSERT_FALSE(loaded->empty()) << "no CH_*.so in the program folder";
  for (const Loaded& l : *loaded) {
    SCOPED_TRACE(l.library);
    const zvtest::IdentityRow* row = RowOf(l.library);
    ASSERT_NE(row, nullptr) << l.library << " has no row in the identity table";
    ASSERT_NE(l.entry, nullptr);
    CContentHandler* h = l.handler;
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->GetName(), row->pluginId);
    EXPECT_STREQ(h->GetMimeTypes(), row->mimeTypes);

    const auto mimes = Split(row->mimeTypes);
    const auto extensions = Split(row->extensions);
    // Types and extensions pair by position, so the lists need equal counts: "x/a;x/b" goes with
    // "A;B".
    ASSERT_EQ(mimes.size(), extensions.size());
    for (std::size_t i = 0; i < mimes.size(); ++i) {
      const std::string& ext = extensions[i];
      // An extension has no dot and no lowercase letter: "PSD" passes, ".psd" and "psd" fail.
      EXPECT_TRUE(std::none_of(ext.begin(), ext.end(),
                               [](unsigned char c) { return c == '.' || std::islower(c); }))
          << ext;
      char buffer[1024] = {};
      EXPECT_TRUE(h->GetExtension(mimes[i].c_str(), buffer)) << mimes[i];
      EXPECT_EQ(std::string(buffer), ext);
    }
    // Only the false answer is checked for an unknown type; the buffer's contents afterwards are
    // not.
    char buffer[1024] = "untouched";
    EXPECT_FALSE(h->GetExtension("application/x-not-a-type", buffer));

    // The properties: exactly those of the row (the plugin enumerates them by
    // name, not in the order they were defined).
    std::vector<zvtest::PropRow> props = {row->minSize, row->maxSize};
    // MinSize and MaxSize come first, then the row's further properties.
    props.insert(props.end(), row->further.begin(), row->further.end());
    std::set<std::string> expected, actual;
    for (const auto& p : props) {
      expected.insert(p.name);
      ExpectProp(h, p, l.library);
    }
    char name[1024] = {};
    // Names are fetched by index until the first false; the cap of 1000 ends the loop should a
    // handler never answer false.
    for (int i = 0; h->GetIntPropName(i, name) && i < 1000; ++i) actual.insert(name);
    EXPECT_EQ(actual, expected);
    int minSize = -1;
    EXPECT_TRUE(h->GetIntProp("MinSize", &minSize));
    EXPECT_EQ(minSize, 0);
  }
}

// A later call, even with a null engine, must hand back the first handler without adding it again,
// so exactly one engine slot holds it.
TEST_F(Identity, TheEntryGivesOneObjectRegisteredOnce) {
  for (const Loaded& l : *loaded) {
    if (l.handler == nullptr) continue;
    SCOPED_TRACE(l.library);
    const int before = engine->GetContentHandlerCount();
    EXPECT_EQ(l.entry(engine), l.handler);
    EXPECT_EQ(l.entry(nullptr), l.handler);
    EXPECT_EQ(engine->GetContentHandlerCount(), before);
    int registered = 0;
    for (int i = 0; i < engine->GetContentHandlerCount(); ++i)
      if (engine->GetContentHandler(i) == l.handler) ++registered;
    EXPECT_EQ(registered, 1);
  }
}

TEST_F(Identity, NoHandlerAnswersAMissingStart) {
  // 4096 bytes of 0xFF, eight 512-byte blocks; the start preset to 12345 must come back unchanged
  // with the false answer.
  std::vector<std::uint8_t> bytes(4096, 0xFF);
  for (const Loaded& l : *loaded) {
    if (l.handler == nullptr) continue;
    zvtest::MemoryStream window(bytes);
    std::int64_t start = 12345;
    EXPECT_FALSE(l.handler->FindMissingStart(&window, 512, &start)) << l.library;
    EXPECT_EQ(start, 12345) << l.library;
  }
}

TEST_F(Identity, PluginIdsAreUniqueAndEveryRowIsReported) {
  std::set<std::string> ids;
  for (const auto& row : zvtest::IdentityRows())
    EXPECT_TRUE(ids.insert(row.pluginId).second) << "two rows share " << row.pluginId;
  std::set<std::string> loadedIds;
  for (const Loaded& l : *loaded) {
    if (l.handler == nullptr) continue;
    EXPECT_TRUE(loadedIds.insert(l.handler->GetName()).second)
        << l.library << " answers a plugin id that another library has";
  }
  std::vector<std::string> missing;
  for (const auto& row : zvtest::IdentityRows()) {
    // Built means a library file of that name was opened, even if its handler is null.
    const bool built = std::any_of(loaded->begin(), loaded->end(),
                                   [&](const Loaded& l) { return l.library == row.library; });
    if (!built) missing.push_back(row.library);
  }
  if (!missing.empty()) {
    std::string list;
    for (const auto& m : missing) list += " " + m;
    // Rows without a library are only printed, so they never fail the test.
    std::printf("not built yet:%s\n", list.c_str());
  }
}

}  // namespace
