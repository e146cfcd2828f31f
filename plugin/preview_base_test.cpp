// The preview-handler framework: the stream copy, the kinds, and the buffer
// contracts of GetText and GetLines, through a previewer whose hooks are
// scripted.
#include "plugin/preview_base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/memory_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zvtest::MemoryStream;

// A stream that claims a size and must never be read.
class HugeStream : public MemoryStream {
 public:
  // One byte over kMaxCopyBytes, so CopyStreamToMemory must refuse on the size alone.
  std::int64_t GetSize() override { return CPreviewBase::kMaxCopyBytes + 1; }
  // Counts every call; StreamOverTheCapIsNotRead expects none.
  std::int64_t Read(std::int64_t, void*) override {
    ++reads;
    return 0;
  }
};

// Each hook records what it was given and counts its calls. With fail set it throws instead of
// answering; otherwise it returns the scripted text, lines and answer.
class ScriptedPreview : public CPreviewBase {
 public:
  // GetMimeTypes must hand back the list 'x/a;x/b' unchanged.
  explicit ScriptedPreview(int kind) : CPreviewBase(nullptr, "PV_QUENNL_SCRIPTED", kind, "x/a;x/b") {}

  bool DecodeInfo(const char*, std::span<const std::uint8_t> bytes, char* buffer) override {
    seen.assign(bytes.begin(), bytes.end());
    ++calls;
    if (fail) throw std::runtime_error("scripted");
    std::strcpy(buffer, "INFO=1\n");
    return true;
  }
  // Allocates a fresh ZvBitmap on success; the caller frees it with plat::DeleteObject.
  bool DecodeBitmap(const char*, std::span<const std::uint8_t> bytes, HBITMAP* bitmap) override {
    seen.assign(bytes.begin(), bytes.end());
    ++calls;
    // A different exception type from the other hooks, so the tests cover more than
    // std::runtime_error being turned into false.
    if (fail) throw std::bad_alloc();
    *bitmap = new ZvBitmap;
    return true;
  }
  bool DecodeText(const char*, CDataStream*, std::string* out, int maxLength) override {
    ++calls;
    limitSeen = maxLength;
    if (fail) throw std::runtime_error("scripted");
    *out = text;
    return answer;
  }
  bool DecodeLines(const char*, CDataStream*, std::vector<std::string>* out,
                   int maxLength) override {
    ++calls;
    limitSeen = maxLength;
    if (fail) throw std::runtime_error("scripted");
    *out = lines;
    return answer;
  }

  // The bytes last passed to DecodeInfo or DecodeBitmap.
  Bytes seen;
  int calls = 0;
  // The maxLength last passed to DecodeText or DecodeLines.
  int limitSeen = 0;
  bool fail = false;
  bool answer = true;
  // Used by DecodeText only; DecodeLines returns lines.
  std::string text;
  std::vector<std::string> lines;
};

Bytes Counting(std::size_t size) {
  Bytes bytes(size);
  // Byte i is i*7 plus i/251, kept to 8 bits, so the pattern does not repeat every 256 bytes and a
  // piece placed at the wrong offset shows up in the comparison.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Kind 1 is kImage. The previewer defines no properties, so every lookup fails and the outputs
// keep their values.
TEST(PreviewBase, IdentityAndNoProperties) {
  ScriptedPreview preview(CPreviewHandler::kImage);
  EXPECT_STREQ(preview.GetName(), "PV_QUENNL_SCRIPTED");
  EXPECT_STREQ(preview.GetMimeTypes(), "x/a;x/b");
  EXPECT_EQ(preview.GetKind(), 1);
  char name[1024] = "untouched";
  int value = 17;
  EXPECT_FALSE(preview.GetIntPropName(0, name));
  EXPECT_FALSE(preview.GetStrPropName(0, name));
  EXPECT_FALSE(preview.GetIntProp("MaxSize", &value));
  EXPECT_FALSE(preview.SetIntProp("MaxSize", 1));
  EXPECT_STREQ(name, "untouched");
  EXPECT_EQ(value, 17);
}

// The whole stream reaches the hook, asked for in pieces of 524288 bytes,
// and the stream is left after its last byte.
TEST(PreviewBase, CopiesTheWholeStreamInPieces) {
  // Zero bytes asks for nothing, exactly one piece asks once, and one byte more adds a second
  // piece of 1.
  const struct {
    std::size_t size;
    std::vector<std::int64_t> pieces;
  } cases[] = {
      {0, {}},
      {524288, {524288}},
      {524289, {524288, 1}},
  };
  for (const auto& c : cases) {
    // Both copying operations run through each case, since GetInfo needs no particular kind.
    for (bool info : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.size << (info ? " GetInfo" : " GetBitmap"));
      ScriptedPreview preview(CPreviewHandler::kImage);
      zvtest::PieceRecordingStream stream(Counting(c.size));
      // Starting mid-stream shows that the copy rewinds to 0 before reading.
      stream.SetPosition(static_cast<std::int64_t>(c.size / 2));
      char buffer[64] = "";
      HBITMAP bitmap = nullptr;
      EXPECT_TRUE(info ? preview.GetInfo("x/a", &stream, buffer)
                       : preview.GetBitmap("x/a", &stream, &bitmap));
      EXPECT_EQ(stream.asked, c.pieces);
      EXPECT_EQ(preview.seen, Counting(c.size));
      // After a full copy the stream stands after its last byte, not where the caller left it.
      EXPECT_EQ(stream.GetPosition(), static_cast<std::int64_t>(c.size));
      plat::DeleteObject(bitmap);
    }
  }
}

TEST(PreviewBase, ShortReadFailsWithOutputsUntouched) {
  ScriptedPreview preview(CPreviewHandler::kImage);
  MemoryStream stream(Counting(700000));
  // 700000 bytes take pieces of 524288 and 175712. The second piece crosses 600000, where the
  // stream is set to come back short, so the copy fails after one full piece.
  stream.shortFrom = 600000;
  ZvBitmap sentinel;
  HBITMAP bitmap = &sentinel;
  EXPECT_FALSE(preview.GetBitmap("x/a", &stream, &bitmap));
  EXPECT_EQ(bitmap, &sentinel);
  char buffer[16] = "untouched";
  // GetInfo copies from 0 again and fails the same way.
  EXPECT_FALSE(preview.GetInfo("x/a", &stream, buffer));
  EXPECT_STREQ(buffer, "untouched");
  // Neither hook ran, since both copies failed before decoding.
  EXPECT_EQ(preview.calls, 0);
}

// The size check alone refuses: no Read, no hook, and the outputs stay untouched.
TEST(PreviewBase, StreamOverTheCapIsNotRead) {
  ScriptedPreview preview(CPreviewHandler::kImage);
  HugeStream stream;
  HBITMAP bitmap = nullptr;
  char buffer[16] = "untouched";
  EXPECT_FALSE(preview.GetBitmap("x/a", &stream, &bitmap));
  EXPECT_FALSE(preview.GetInfo("x/a", &stream, buffer));
  EXPECT_EQ(stream.reads, 0);
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(preview.calls, 0);
}

// Each operation serves one kind; the others answer false before they touch
// the stream or the caller's outputs.
TEST(PreviewBase, WrongKindNeverTouchesTheStream) {
  enum Operation { kBitmap, kText, kLines };
  const struct {
    int kind;
    Operation operation;
  } cases[] = {
      {CPreviewHandler::kText, kBitmap}, {CPreviewHandler::kLines, kBitmap},
      {CPreviewHandler::kImage, kText},  {CPreviewHandler::kLines, kText},
      {CPreviewHandler::kImage, kLines}, {CPreviewHandler::kText, kLines},
  };
  // Each kind is paired with every operation that does not serve it; GetInfo is left out because
  // it serves every kind.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " operation " << c.operation);
    ScriptedPreview preview(c.kind);
    preview.text = "text";
    preview.lines = {"line"};
    MemoryStream stream(Counting(100));
    // A nonzero position shows the stream was not rewound, as a copy would have done.
    stream.SetPosition(7);
    HBITMAP bitmap = nullptr;
    char buffer[64] = "untouched";
    int length = sizeof buffer;
    bool result = c.operation == kBitmap ? preview.GetBitmap("x/a", &stream, &bitmap)
                  : c.operation == kText ? preview.GetText("x/a", &stream, buffer, &length)
                                         : preview.GetLines("x/a", &stream, buffer, &length);
    EXPECT_FALSE(result);
    EXPECT_EQ(stream.reads, 0);
    EXPECT_EQ(stream.GetPosition(), 7);
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_STREQ(buffer, "untouched");
    // length keeps its entry value of 64 when the call is refused.
    EXPECT_EQ(length, 64);
    EXPECT_EQ(preview.calls, 0);
  }
}

// One GetText or GetLines case: the inputs, and the result, buffer text and *length expected after
// the call.
struct LengthCase {
  const char* name;
  std::string text;    // what the text hook delivers
  int length;          // on entry
  // What the scripted hook answers.
  bool hookAnswer;
  bool result;
  std::string buffer;  // "untouched" when nothing is written
  int lengthAfter;
};

// Runs one GetText or GetLines case against a 8192-byte buffer.
void ExpectLengthCase(ScriptedPreview& preview, const LengthCase& c, bool lines) {
  SCOPED_TRACE(c.name);
  preview.answer = c.hookAnswer;
  preview.text = c.text;
  MemoryStream stream;
  // 8192 bytes, larger than any length used, so the length on entry is the only limit in play.
  std::vector<char> buffer(8192, 'x');
  std::strcpy(buffer.data(), "untouched");
  int length = c.length;
  // For GetLines the text field is set, but the hook returns preview.lines.
  const bool result = lines ? preview.GetLines("x/a", &stream, buffer.data(), &length)
                            : preview.GetText("x/a", &stream, buffer.data(), &length);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(std::string(buffer.data()), c.buffer);
  EXPECT_EQ(length, c.lengthAfter);
  // A failed call may not have reached the hook, and limitSeen would then hold an earlier case's
  // value.
  if (c.result) {
    EXPECT_EQ(preview.limitSeen, c.length);  // the hook gets the whole buffer size
  }
}

TEST(PreviewBase, GetTextKeepsWithinTheBuffer) {
  ScriptedPreview preview(CPreviewHandler::kText);
  const std::string ten = "0123456789";
  const std::string long5000(5000, 'a');
  // 'length 1' leaves room only for the zero, and 5000 characters in 4096 keep 4095 plus the zero.
  // Lengths 0 and -1 are refused before the hook, and a false hook answer writes nothing.
  const LengthCase cases[] = {
      {"length 1", ten, 1, true, true, "", 1},
      {"10 characters in 4096", ten, 4096, true, true, ten, 11},
      {"5000 characters in 4096", long5000, 4096, true, true, std::string(4095, 'a'), 4096},
      {"empty text", "", 4096, true, true, "", 1},
      {"length 0", ten, 0, true, false, "untouched", 0},
      {"length -1", ten, -1, true, false, "untouched", -1},
      {"hook false", ten, 4096, false, false, "untouched", 4096},
  };
  for (const LengthCase& c : cases) ExpectLengthCase(preview, c, false);
}

TEST(PreviewBase, GetLinesNeverSplitsALine) {
  ScriptedPreview preview(CPreviewHandler::kLines);
  preview.lines = {"ab", "cde"};
  // With 'ab' and 'cde' the text needs 3 + 4 bytes plus the zero, so 8 fits both and 7 only the
  // first. 3 fits neither, since 'ab\n' plus the zero needs 4.
  const LengthCase cases[] = {
      {"both fit", "", 8, true, true, "ab\ncde\n", 8},
      {"second does not fit", "", 7, true, true, "ab\n", 4},
      {"none fits", "", 3, true, true, "", 1},
      {"length 1", "", 1, true, true, "", 1},
      {"length 0", "", 0, true, false, "untouched", 0},
      {"length -1", "", -1, true, false, "untouched", -1},
      {"hook false", "", 100, false, false, "untouched", 100},
  };
  for (const LengthCase& c : cases) ExpectLengthCase(preview, c, true);

  // The first line that does not fit ends the text, even when a later one would.
  preview.lines = {"a", "toolong", "b"};
  // 'a\n' takes 2 of the 6 bytes; 'toolong' needs 8 more and ends the text, although 'b\n' would
  // still fit.
  ExpectLengthCase(preview, {"later line fits", "", 6, true, true, "a\n", 3}, true);
}

TEST(PreviewBase, AnErrorInAHookIsAFalseAnswer) {
  // Every hook throws. Each kind runs GetInfo and its own operation, and both answer false with
  // bitmap, buffer and length as they were set.
  for (int kind : {CPreviewHandler::kImage, CPreviewHandler::kText, CPreviewHandler::kLines}) {
    SCOPED_TRACE(kind);
    ScriptedPreview preview(kind);
    preview.fail = true;
    MemoryStream stream(Counting(10));
    HBITMAP bitmap = nullptr;
    char buffer[64] = "untouched";
    int length = sizeof buffer;
    // GetInfo serves every kind, so it reaches the throwing DecodeInfo each time.
    EXPECT_FALSE(preview.GetInfo("x/a", &stream, buffer));
    const bool result = kind == CPreviewHandler::kImage
                            ? preview.GetBitmap("x/a", &stream, &bitmap)
                        : kind == CPreviewHandler::kText
                            ? preview.GetText("x/a", &stream, buffer, &length)
                            : preview.GetLines("x/a", &stream, buffer, &length);
    EXPECT_FALSE(result);
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(length, 64);
  }
}

}  // namespace
