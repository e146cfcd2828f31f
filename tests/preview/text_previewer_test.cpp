// The text previewer and the framework's buffer and stream rules, through
// the shipped libraries loaded by the engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/imaging/test_images.h"
#include "plugin/preview_handler.h"
#include "tests/preview/shipped_previewers.h"
#include "tests/support/memory_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zvtest::MemoryStream;
using zvtest::PieceRecordingStream;

// Stops each test when either previewer failed to load, printing the core's load error.
class ShippedPreviewTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(shipped.picture, nullptr) << shipped.error;
    ASSERT_NE(shipped.text, nullptr) << shipped.error;
  }
  const zvtest::ShippedPreviewers& shipped = zvtest::LoadShippedPreviewers();
};

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Repeats a to z with no zero byte, so text made of it ends only where a buffer or the stream
// does; Letters(28) is "abcdefghijklmnopqrstuvwxyzab".
Bytes Letters(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>('a' + i % 26);
  return bytes;
}

// The main window's request: a buffer of 4096 bytes.
TEST_F(ShippedPreviewTest, TextPreviewerGivesTheFirstBytesUpToAZero) {
  Bytes zeroAtFive = Letters(50);
  // The fifth byte becomes zero, so the expected text is "abcd".
  zeroAtFive[4] = 0;
  const struct {
    const char* name;
    Bytes bytes;
    std::int64_t position;  // where the stream stands before the call
    bool unreadable;
    std::string text;
  } cases[] = {
      {"carriage return and line feed kept", Text("Hello\r\nabc"), 0, false, "Hello\r\nabc"},
      {"10000 bytes without a zero", Letters(10000), 0, false,
       std::string(reinterpret_cast<const char*>(Letters(4095).data()), 4095)},
      {"zero at the fifth byte", zeroAtFive, 0, false, "abcd"},
      {"empty file", {}, 0, false, ""},
      {"unreadable stream", Text("readable only in name"), 0, true, ""},
      {"stream standing at 100", Letters(150), 100, false,
       std::string(reinterpret_cast<const char*>(Letters(150).data()) + 100, 50)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream stream(c.bytes);
    // shortFrom 0 makes reads fall short from the first byte; GetText still answers true, with
    // empty text.
    if (c.unreadable) stream.shortFrom = 0;
    // Reading starts where the stream stands: from 100 in 150 bytes, 50 bytes come back.
    stream.SetPosition(c.position);
    // Filled with 'x' so a missing terminator would show in the compared string.
    std::vector<char> buffer(4096, 'x');
    int length = 4096;
    ASSERT_TRUE(shipped.text->GetText("text/plain", &stream, buffer.data(), &length));
    EXPECT_EQ(std::string(buffer.data()), c.text);
    // The returned length counts the terminator: 10000 letters give 4095 characters and a length
    // of 4096.
    EXPECT_EQ(length, static_cast<int>(c.text.size()) + 1);
    // No more bytes are read than the buffer can take.
    EXPECT_LE(stream.bytesRead, 4096);
  }
}

TEST_F(ShippedPreviewTest, GetTextKeepsWithinTheCallersLength) {
  const struct {
    const char* name;
    std::size_t fileBytes;
    int length;
    bool result;
    std::size_t characters;  // written before the zero
  } cases[] = {
      {"length 1", 10, 1, true, 0},
      {"10 characters in 4096", 10, 4096, true, 10},
      {"5000 characters in 4096", 5000, 4096, true, 4095},
      {"length 0", 10, 0, false, 0},
      {"length -1", 10, -1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream stream(Letters(c.fileBytes));
    std::vector<char> buffer(8192, 'x');
    // Marks the buffer so a refused call can be shown to have written nothing.
    std::strcpy(buffer.data(), "untouched");
    int length = c.length;
    // A length of 1 leaves room only for the terminator; 0 or a negative length is refused with
    // false.
    ASSERT_EQ(shipped.text->GetText("text/plain", &stream, buffer.data(), &length), c.result);
    if (c.result) {
      EXPECT_EQ(std::string(buffer.data()),
                std::string(reinterpret_cast<const char*>(Letters(c.characters).data()),
                            c.characters));
      EXPECT_EQ(length, static_cast<int>(c.characters) + 1);
    } else {
      EXPECT_STREQ(buffer.data(), "untouched");
      EXPECT_EQ(length, c.length);
      // A refused call never reads the stream.
      EXPECT_EQ(stream.reads, 0);
    }
  }
}

// GetInfo copies the whole stream, whatever the previewer, in pieces of
// 524288 bytes, and leaves it after the last byte; the text previewer then
// answers true with the buffer as it was.
TEST_F(ShippedPreviewTest, GetInfoCopiesTheStreamInPieces) {
  const struct {
    std::size_t size;
    std::vector<std::int64_t> pieces;
  } cases[] = {{0, {}}, {524288, {524288}}, {524289, {524288, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Both previewers are given "text/plain", and the piece sizes are checked the same way for
    // each.
    for (CPreviewHandler* previewer : {shipped.text, shipped.picture}) {
      PieceRecordingStream stream(Letters(c.size));
      // Starting a third of the way in does not shorten the copy: the pieces still cover the whole
      // size, e.g. 524289 bytes as 524288 and 1, and an empty stream asks for nothing.
      stream.SetPosition(static_cast<std::int64_t>(c.size / 3));
      char buffer[64] = "as it was";
      const bool result = previewer->GetInfo("text/plain", &stream, buffer);
      EXPECT_EQ(stream.asked, c.pieces) << previewer->GetName();
      EXPECT_EQ(stream.GetPosition(), static_cast<std::int64_t>(c.size));
      if (previewer == shipped.text) {
        EXPECT_TRUE(result);
        EXPECT_STREQ(buffer, "as it was");
      } else {
        EXPECT_FALSE(result);  // letters are no picture
      }
    }
  }
}

TEST_F(ShippedPreviewTest, AShortReadLeavesTheBitmapUntouched) {
  MemoryStream stream(img::test::MakeBmp(64, 64));
  ASSERT_GT(stream.GetSize(), 2000);
  // Reads fall short from byte 1000 of a bitmap of more than 2000 bytes, so the picture cannot be
  // read whole.
  stream.shortFrom = 1000;
  ZvBitmap sentinel;
  HBITMAP bitmap = &sentinel;
  EXPECT_FALSE(shipped.picture->GetBitmap("image/bitmap", &stream, &bitmap));
  // A failed decode leaves the caller's pointer as it was, not set to null.
  EXPECT_EQ(bitmap, &sentinel);
  char buffer[64] = "untouched";
  // The same short stream is reused: GetInfo also fails and keeps the buffer.
  EXPECT_FALSE(shipped.picture->GetInfo("image/bitmap", &stream, buffer));
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(ShippedPreviewTest, AWrongKindNeverTouchesTheStream) {
  enum Operation { kBitmap, kText, kLines };
  const struct {
    const char* name;
    CPreviewHandler* previewer;
    Operation operation;
  } cases[] = {
      {"text previewer, bitmap", shipped.text, kBitmap},
      {"text previewer, lines", shipped.text, kLines},
      {"picture previewer, text", shipped.picture, kText},
      {"picture previewer, lines", shipped.picture, kLines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream stream(img::test::MakePng(8, 4));
    // Position 7 and the sentinel values let each check below show that the call changed nothing.
    stream.SetPosition(7);
    HBITMAP bitmap = nullptr;
    char buffer[64] = "untouched";
    int length = sizeof buffer;
    // Each case calls an operation of a different kind from its previewer's, always with
    // "image/png".
    const bool result =
        c.operation == kBitmap ? c.previewer->GetBitmap("image/png", &stream, &bitmap)
        : c.operation == kText ? c.previewer->GetText("image/png", &stream, buffer, &length)
                               : c.previewer->GetLines("image/png", &stream, buffer, &length);
    EXPECT_FALSE(result);
    EXPECT_EQ(stream.reads, 0);
    EXPECT_EQ(stream.GetPosition(), 7);
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(length, 64);
  }
}

}  // namespace
