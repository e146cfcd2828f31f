// A content-handler library whose entry point is the framework's own entry
// helper. Its handler's construction fails while ZV_ENTRY_TEST_FAIL is set in
// the environment, after the base part was built, the way an allocation
// failure half-way through would. Its searches and its MIME type throw, each
// something else, as a handler's code may: a failed allocation, a library's
// error, anything at all.
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "plugin/handler_entry.h"
#include "plugin/zorvanta.h"
#include "tests/support/fake_plugins.h"

namespace {

class EntryTestHandler : public zvtest::FakeContentHandler {
 public:
  explicit EntryTestHandler(CZorvanta* engine)
      : FakeContentHandler(engine, "CH_QUENNL_TEST_ENTRY") {
    if (std::getenv("ZV_ENTRY_TEST_FAIL") != nullptr) throw std::bad_alloc();
    Owner->RegisterContentHandler(this);
  }
  bool FindStart(CDataStream*, std::int64_t, bool* found, std::int64_t*, std::int64_t*) override {
    *found = true;
    throw std::bad_alloc();
  }
  bool FindEnd(CDataStream*, std::int64_t, std::int64_t*) override {
    throw std::runtime_error("damaged structure");
  }
  bool FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) override { throw 42; }
  bool GetMimeType(CDataStream*, char*) override { throw std::length_error("too long"); }
};

}  // namespace

ZV_CONTENT_HANDLER_ENTRY(EntryTestHandler)
