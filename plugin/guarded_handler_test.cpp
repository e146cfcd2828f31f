// Destroying a guarded handler, or a previewer, lets nothing out: the
// engine, and through it the program's event handler, run while the object
// is withdrawn, and what they throw stays inside, logged.
#include "plugin/guarded_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/content_handler_base.h"
#include "plugin/preview_base.h"
#include "tests/support/list_engine.h"

namespace {

// An engine whose withdrawing operations throw as the test asks, and which
// notes what it saw of the handler then.
class ThrowingEngine : public zvtest::ListEngine {
 public:
  bool declarationThrows = false;
  bool unregisterThrows = false;
  bool logThrows = false;
  bool previewerThrows = false;
  int unregistered = 0;
  int previewersUnregistered = 0;
  std::vector<std::string> typesWhenUnregistered;

  void Log(const char* category, int level, const char* text) override {
    ListEngine::Log(category, level, text);
    if (logThrows) throw std::runtime_error("the log is gone");
  }
  void SetStartDeclaration(CContentHandler* handler, CStartDeclaration* declaration) override {
    ListEngine::SetStartDeclaration(handler, declaration);
    if (declaration == nullptr && declarationThrows) throw std::bad_alloc();
  }
  void UnregisterContentHandler(CContentHandler* handler) override {
    ++unregistered;
    typesWhenUnregistered.push_back(handler->GetMimeTypes());
    if (unregisterThrows) throw 42;
  }
  void SetThumbnailer(CPreviewHandler* previewer, CThumbnailer* thumbnailer) override {
    ListEngine::SetThumbnailer(previewer, thumbnailer);
    if (thumbnailer == nullptr && previewerThrows) throw std::bad_alloc();
  }
  void UnregisterPreviewHandler(CPreviewHandler*) override {
    ++previewersUnregistered;
    if (previewerThrows) throw std::runtime_error("no list");
  }
};

// A handler whose own operations answer what only the whole object knows.
class WholeHandler : public CContentHandlerBase {
 public:
  explicit WholeHandler(CZorvanta* engine) : CContentHandlerBase(engine) {
    Name = "CH_TEST_WHOLE";
    SetTypes("x/base", "BASE");
  }
  const char* GetMimeTypes() override { return "x/whole"; }
  bool FindStart(CDataStream*, std::int64_t, bool*, std::int64_t*, std::int64_t*) override {
    return false;
  }
  bool FindEnd(CDataStream*, std::int64_t, std::int64_t*) override { return false; }
  bool FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) override { return false; }
};

TEST(GuardedHandler, DestroyingItLetsNothingThatTheEngineThrowsOut) {
  struct Case {
    const char* name;
    bool declarationThrows;
    bool unregisterThrows;
    bool logThrows;
    std::vector<std::string> logged;  // the level-5 lines
  };
  const std::string declaration =
      "CH_TEST_WHOLE 5 CH_TEST_WHOLE: an exception was thrown while its start declaration was "
      "withdrawn - ignored";
  const std::string unregister =
      "CH_TEST_WHOLE 5 CH_TEST_WHOLE: an exception was thrown while it was unregistered - ignored";
  const std::vector<Case> cases = {
      {"nothing throws", false, false, false, {}},
      {"the declaration's withdrawal throws", true, false, false, {declaration}},
      {"unregistering throws", false, true, false, {unregister}},
      {"both throw", true, true, false, {declaration, unregister}},
      {"both throw and so does the log", true, true, true, {declaration, unregister}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThrowingEngine engine;
    CContentHandler* handler = new zv::TGuardedHandler<WholeHandler>(&engine);
    ASSERT_EQ(engine.declarations.size(), 1u);
    engine.declarationThrows = c.declarationThrows;
    engine.unregisterThrows = c.unregisterThrows;
    engine.logThrows = c.logThrows;
    EXPECT_NO_THROW(delete handler);
    // Withdrawn once, whatever threw, and while the handler was whole.
    EXPECT_TRUE(engine.declarations.empty());
    EXPECT_EQ(engine.unregistered, 1);
    EXPECT_EQ(engine.typesWhenUnregistered, std::vector<std::string>{"x/whole"});
    std::vector<std::string> logged;
    for (const std::string& line : engine.logLines) {
      if (line.find(" 5 ") != std::string::npos) logged.push_back(line);
    }
    EXPECT_EQ(logged, c.logged);
  }
}

// A handler built without the guard is withdrawn by the base, on the same
// terms.
TEST(GuardedHandler, TheBaseWithdrawsAHandlerBuiltWithoutTheGuard) {
  ThrowingEngine engine;
  CContentHandler* handler = new WholeHandler(&engine);
  engine.unregisterThrows = true;
  EXPECT_NO_THROW(delete handler);
  EXPECT_EQ(engine.unregistered, 1);
  EXPECT_TRUE(engine.declarations.empty());
}

class Previewer : public CPreviewBase {
 public:
  explicit Previewer(CZorvanta* engine) : CPreviewBase(engine, "PV_TEST", kImage, "x/a") {}
  bool DecodeInfo(const char*, std::span<const std::uint8_t>, char*) override { return false; }
};

TEST(GuardedHandler, DestroyingAPreviewerLetsNothingThatTheEngineThrowsOut) {
  ThrowingEngine engine;
  CPreviewHandler* previewer = new Previewer(&engine);
  ASSERT_EQ(engine.thumbnailers.size(), 1u);
  engine.previewerThrows = true;
  EXPECT_NO_THROW(delete previewer);
  EXPECT_TRUE(engine.thumbnailers.empty());
  EXPECT_EQ(engine.previewersUnregistered, 1);
  EXPECT_EQ(engine.logLines,
            (std::vector<std::string>{
                "PV_TEST 5 PV_TEST: an exception was thrown while its thumbnail operation was "
                "withdrawn - ignored",
                "PV_TEST 5 PV_TEST: an exception was thrown while it was unregistered - ignored"}));
}

}  // namespace
