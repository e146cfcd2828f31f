// A content-handler library whose entry point is the framework's own entry
// helper. Its handler's construction fails while ZV_ENTRY_TEST_FAIL is set in
// the environment, after the base part was built, the way an allocation
// failure half-way through would.
#include <cstdlib>
#include <new>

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
};

}  // namespace

ZV_CONTENT_HANDLER_ENTRY(EntryTestHandler)
