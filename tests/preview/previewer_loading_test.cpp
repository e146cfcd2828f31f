// The shipped preview libraries as the engine's loader takes them in: their
// identity, the single object of each entry point, where a bitmap is freed,
// and what a process that loaded them does when it ends.
#include <dlfcn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "platform/handles.h"
#include "platform/imaging/test_images.h"
#include "plugin/preview_handler.h"
#include "tests/preview/shipped_previewers.h"
#include "tests/support/memory_stream.h"

namespace {

using zvtest::LoadShippedPreviewers;
using zvtest::ProgramFolder;

// Every test of this fixture shares the one process-wide load; SetUp stops a test at the first
// missing piece and prints the core's load error or the logged load lines.
class ShippedPreviewers : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(shipped.engine, nullptr) << shipped.error;
    ASSERT_NE(shipped.picture, nullptr) << testing::PrintToString(shipped.loadLines);
    ASSERT_NE(shipped.text, nullptr) << testing::PrintToString(shipped.loadLines);
  }
  // Bound to the object LoadShippedPreviewers keeps for the whole process, so the engine and both
  // handlers are the same in every test and must stay loaded.
  const zvtest::ShippedPreviewers& shipped = LoadShippedPreviewers();
};

// The size check comes first so that text.size() - end.size() cannot wrap below zero; "a.so"
// against "/PV_PICTURE.so" is false without comparing.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(ShippedPreviewers, EachLibraryRegistersItsOnePreviewer) {
  const struct {
    const char* file;
    CPreviewHandler* handler;
    const char* name;
    int kind;
    const char* mimeTypes;
  } cases[] = {
      {"PV_PICTURE.so", shipped.picture, "PV_QUENNL_IMAGE", 1,
       "image/jpeg;image/tiff;image/png;image/x-crw;image/gif;image/x-raf;image/x-nef;"
       "image/x-kdc;image/x-olympus-raw;image/x-cr2;image/bitmap"},
      {"PV_TEXTVIEW.so", shipped.text, "PV_QUENNL_ASCII", 2, "text/plain;text/html;text/xml"},
  };
  // loadLines[i] is matched to cases[i], so the picture library's line must come first, in the
  // order Load calls LoadPVPlugin.
  ASSERT_EQ(shipped.loadLines.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.file);
    const std::string& line = shipped.loadLines[i];
    // rfind with start 0 can only match at position 0, so this checks the line's prefix; the
    // version text between prefix and suffix is left unchecked.
    EXPECT_EQ(line.rfind("[ZVCORE] 2 Loaded plugin " + ProgramFolder() + "/" + c.file + " version ",
                         0),
              0u)
        << line;
    EXPECT_TRUE(EndsWith(line, std::string(" containing PV Plugin ") + c.name)) << line;
    EXPECT_STREQ(c.handler->GetName(), c.name);
    EXPECT_EQ(c.handler->GetKind(), c.kind);
    EXPECT_STREQ(c.handler->GetMimeTypes(), c.mimeTypes);
    // No previewer has properties.
    char name[1024] = "untouched";
    // A false answer for index 0 means the handler lists no property of either kind.
    EXPECT_FALSE(c.handler->GetIntPropName(0, name));
    EXPECT_FALSE(c.handler->GetStrPropName(0, name));
  }
  // The registry is in name order.
  ASSERT_EQ(shipped.engine->GetPreviewHandlerCount(), 2);
  // Index 0 is the text previewer although the picture library was loaded first: "PV_QUENNL_ASCII"
  // sorts before "PV_QUENNL_IMAGE".
  EXPECT_EQ(shipped.engine->GetPreviewHandler(0), shipped.text);
  EXPECT_EQ(shipped.engine->GetPreviewHandler(1), shipped.picture);
}

TEST_F(ShippedPreviewers, ALaterEntryCallWithAnotherEngineGivesTheSameObject) {
  const struct {
    const char* file;
    CPreviewHandler* handler;
  } cases[] = {{"PV_PICTURE.so", shipped.picture}, {"PV_TEXTVIEW.so", shipped.text}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // RTLD_NOLOAD only returns a handle for a library already in the process, so no second copy is
    // made; the dlclose below drops only the reference this call added.
    void* library = dlopen((ProgramFolder() + "/" + c.file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto entry =
        reinterpret_cast<CPreviewHandler* (*)(CZorvanta*)>(dlsym(library, "_GetPVInstance"));
    ASSERT_NE(entry, nullptr);
    // Kept alive: a previewer may hold on to whatever engine it was given.
    static auto* other = new ZV::CZorvanta();
    EXPECT_EQ(entry(other), c.handler);
    // Calling the entry point with another engine registers nothing there and adds nothing to the
    // shipped engine.
    EXPECT_EQ(other->GetPreviewHandlerCount(), 0);
    EXPECT_EQ(shipped.engine->GetPreviewHandlerCount(), 2);
    dlclose(library);
  }
}

TEST_F(ShippedPreviewers, ABitmapIsFreedByTheLibraryThatMadeIt) {
  zvtest::MemoryStream stream(img::test::MakePng(8, 4));
  HBITMAP bitmap = nullptr;
  ASSERT_TRUE(shipped.picture->GetBitmap("image/png", &stream, &bitmap));
  ASSERT_NE(bitmap, nullptr);
  ASSERT_NE(bitmap->release, nullptr);
  Dl_info info{};
  // dladdr maps the release function's address to the object file that holds its code, showing
  // which library's code will free the bitmap.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(bitmap->release), &info), 0);
  EXPECT_TRUE(EndsWith(info.dli_fname, "/PV_PICTURE.so")) << info.dli_fname;
  plat::DeleteObject(bitmap);
}

// Runs the probe on one library with the debug output on standard error.
struct ProbeRun {
  // Stays -1 when popen fails.
  int status = -1;
  std::string output;
};
ProbeRun RunProbe(const std::string& library) {
  // ZV_DEBUG_OUTPUT=1 is set for the child only, and 2>&1 sends its standard error into the pipe
  // so the debug lines land in output.
  const std::string command = std::string("ZV_DEBUG_OUTPUT=1 '") + ZV_PREVIEW_EXIT_PROBE + "' '" +
                              ProgramFolder() + "' " + library + " 2>&1";
  ProbeRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) run.output.append(chunk, n);
  // pclose returns the child's wait status, which the caller decodes with WIFEXITED and
  // WEXITSTATUS.
  run.status = pclose(pipe);
  return run;
}

std::size_t CountLines(const std::string& output, const std::string& line) {
  std::size_t count = 0;
  // Each search restarts one byte after the last match, so overlapping occurrences are each
  // counted.
  for (std::size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) {
    ++count;
  }
  return count;
}

// At process end the text library deletes its previewer, which unregisters
// once; the picture library deletes nothing.
TEST(PreviewLibrariesAtProcessEnd, TheTextPreviewerUnregistersOnceAndTheProcessEndsNormally) {
  const struct {
    const char* library;
    const char* name;
    std::size_t unregisterLines;
  } cases[] = {
      {"PV_TEXTVIEW.so", "PV_QUENNL_ASCII", 1},
      {"PV_PICTURE.so", "PV_QUENNL_IMAGE", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    const ProbeRun run = RunProbe(c.library);
    // A probe ended by a signal fails here, before its exit code is looked at.
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_EQ(CountLines(run.output, std::string("[ZVCORE] Preview Handler ") + c.name +
                                         " unregistered\n"),
              c.unregisterLines)
        << run.output;
    EXPECT_EQ(CountLines(run.output, "can't unregister"), 0u) << run.output;
  }
}

}  // namespace
