/*
 * Tests how SetTypes pairs MIME types with extensions, that GetMimeType returns the whole list,
 * and how GetSizeLimits clamps. It uses a handler built without an engine whose three searches
 * always answer false, and a stream that reports only a size and a position.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "plugin/content_handler_base.h"
#include "plugin/data_stream.h"

namespace {

class Handler : public CContentHandlerBase {
 public:
  // withLimits false leaves both size properties undefined, which exercises the fallbacks.
  Handler(const std::string& mimes, const std::string& exts, bool withLimits = true)
      : CContentHandlerBase(nullptr) {
    Name = "CH_TEST";
    SetTypes(mimes, exts);
    if (withLimits) {
      AddIntProp("MinSize", 0, 0, 4096, 512);
      AddIntProp("MaxSize", 131072, 2048, 4194303, 512);
    }
  }
  using CContentHandlerBase::GetSizeLimits;
  bool FindStart(CDataStream*, std::int64_t, bool*, std::int64_t*, std::int64_t*) override { return false; }
  bool FindEnd(CDataStream*, std::int64_t, std::int64_t*) override { return false; }
  bool FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) override { return false; }
};

// A stream that only has a size and a position.
class SizedStream : public CDataStream {
 public:
  SizedStream(std::int64_t size, std::int64_t pos) : size_(size), pos_(pos) {}
  std::int64_t GetPosition() override { return pos_; }
  void SetPosition(std::int64_t p) override { pos_ = p; }
  std::int64_t Seek(std::int64_t, int) override { return pos_; }
  std::int64_t GetSize() override { return size_; }
  std::int64_t Read(std::int64_t, void*) override { return 0; }

 private:
  std::int64_t size_, pos_;
};

std::string Extension(Handler& h, const char* mime) {
  char buffer[1024] = "<untouched>";
  if (!h.GetExtension(mime, buffer)) return "<none>";
  return buffer;
}

TEST(SetTypes, PairsMimeTypesWithExtensions) {
  struct Case {
    const char* mimes;
    const char* exts;
    const char* query;
    const char* expected;
  } cases[] = {
      {"a/1;a/2;a/3", "X;Y", "a/3", ""},
      {"a/1;a/2;a/3", "X;Y", "a/2", "Y"},
      {"a/1;a/2", "X;Y;Z", "a/2", "Y"},
      {"a/1;a/2;a/1", "X;Y;Z", "a/1", "Z"},
      {"", "TIFF", "", "TIFF"},
      {"a/1;", "X;Y", "", "Y"},
      {"image/tiff", "TIFF", "IMAGE/TIFF", "<none>"},
      {"image/tiff;image/x-nef", "TIFF;NEF", "image/tiff;image/x-nef", "<none>"},
  };
  for (const Case& c : cases) {
    // A fresh handler per case keeps each case's map separate.
    Handler h(c.mimes, c.exts);
    EXPECT_EQ(Extension(h, c.query), c.expected) << c.mimes << " / " << c.exts << " ? " << c.query;
  }
}

TEST(SetTypes, MimeTypeOfAFileIsTheWholeList) {
  Handler h("image/tiff;image/x-nef", "TIFF;NEF");
  char buffer[1024];
  ASSERT_TRUE(h.GetMimeType(nullptr, buffer));
  EXPECT_STREQ(buffer, "image/tiff;image/x-nef");
  EXPECT_STREQ(h.GetMimeTypes(), "image/tiff;image/x-nef");
}

TEST(SizeLimits, ClampToWhatIsLeftAndToMaxSize) {
  struct Case {
    int maxKb;
    std::int64_t size, pos, expectedMax;
  } cases[] = {
      {131072, 10'000'000, 4'000'000, 6'000'000},
      {131072, 200'000'000, 0, 134'217'728},
      {2097152, 1LL << 40, 0, 2'147'483'648LL},
  };
  for (const Case& c : cases) {
    Handler h("a/b", "B");
    // The case's MaxSize value must be the one GetSizeLimits reads.
    h.AddIntProp("MaxSize", c.maxKb, 0, 0x7fffffff, 1);
    SizedStream s(c.size, c.pos);
    // The -5 presets show that both outputs are written.
    std::int64_t mn = -5, mx = -5;
    h.GetSizeLimits(&s, &mn, &mx);
    EXPECT_EQ(mx, c.expectedMax);
    EXPECT_EQ(mn, 0);
  }
}

TEST(SizeLimits, FallbacksWithoutPropertiesAndNegativeMinimum) {
  Handler bare("a/b", "B", false);
  SizedStream s(5000, 1000);
  std::int64_t mn = -5, mx = -5;
  bare.GetSizeLimits(&s, &mn, &mx);
  // 4000 bytes are left after position 1000, but without "MaxSize" the whole size is used.
  EXPECT_EQ(mx, 5000) << "the whole stream, not what is left";
  EXPECT_EQ(mn, 0);

  Handler negative("a/b", "B");
  // -3 KB gives -3072, which is raised to 0; a MaxSize of 0 gives a limit of 0.
  negative.AddIntProp("MinSize", -3, -10, 10, 1);
  negative.AddIntProp("MaxSize", 0, 0, 10, 1);
  negative.GetSizeLimits(&s, &mn, &mx);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(mx, 0);
}

}  // namespace
