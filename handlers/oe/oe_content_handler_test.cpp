// The Outlook Express handler on headers built in code: the signature picks
// the size field and the type, the size gives the end.
#include <gtest/gtest.h>

#include <string>

#include "core/zorvanta.h"
#include "oe_content_handler.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"

namespace {

using zvtest::Bytes;

void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A 512-byte header: signature, second word and the size at sizeAt.
Bytes Header(const Bytes& signature, std::uint32_t second, std::size_t sizeAt, std::uint32_t size) {
  Bytes b(512, 0x11);
  std::copy(signature.begin(), signature.end(), b.begin());
  PutU32(b, 4, second);
  PutU32(b, sizeAt, size);
  return b;
}

const Bytes kMbx = {'J', 'M', 'F', '6'};
const Bytes kIdx = {'J', 'M', 'F', '9'};
const Bytes kDbx = {0xCF, 0xAD, 0x12, 0xFE};

class OeTest : public testing::Test {
 protected:
  COEContentHandler handler{nullptr};
};

TEST_F(OeTest, TheHeaderGivesStartAndEnd) {
  // A message database's header: its signature and class id.
  Bytes database = Header(kDbx, 0, 124, 300001);
  const Bytes classId = {0xCF, 0xAD, 0x12, 0xFE, 0xC5, 0xFD, 0x74, 0x6F, 0x66, 0xE3,
                         0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0, 0x4F, 0xA3, 0x09, 0xD4};
  std::copy(classId.begin(), classId.end(), database.begin());
  // Its tree's root at 0x10000, which begins with its own offset; the same
  // header with other bytes there, or with no root, is a header alone.
  PutU32(database, 0xE4, 0x10000);
  Bytes lone = database;
  database.resize(0x10004, 0x11);
  PutU32(database, 0x10000, 0x10000);
  Bytes noRoot = lone;
  PutU32(noRoot, 0xE4, 0);
  struct Case {
    const char* what;
    Bytes header;
    std::int64_t end;  // -1: not reported
  };
  const Case cases[] = {
      {"a mailbox", Header(kMbx, 0x00010003, 16, 300000), 300000},
      {"a mailbox with another second word", Header(kMbx, 0x00010004, 16, 300000), -1},
      {"a message index", Header(kIdx, 0x00010004, 12, 4000), 4000},
      {"a message index with another second word", Header(kIdx, 0x00010003, 12, 4000), -1},
      {"a database with any second word", Header(kDbx, 0xDEADBEEF, 124, 9000), 9000},
      {"size 0", Header(kDbx, 0, 124, 0), -1},
      // Past the stream's end: a store the medium's end cut, within
      // "MaxSize" (64 MiB); a larger size there is damage.
      {"size 0x80000000", Header(kDbx, 0, 124, 0x80000000u), -1},
      {"a size beyond the stream", Header(kMbx, 0x00010003, 16, 300001), 300001},
      {"a database with its class id, beyond the stream", database, 300001},
      {"a database whose tree root does not point at itself, beyond the stream", lone, -1},
      {"a database without a tree root, beyond the stream", noRoot, -1},
      {"a database without its class id, beyond the stream", Header(kDbx, 0, 124, 300001), -1},
  };
  for (const Case& c : cases) {
    // The stream holds 300000 bytes from the header on.
    const Bytes after(300000 - c.header.size(), 0x22);
    const zvtest::SearchAnswer a = zvtest::ShiftedFindStart(handler, c.header, after);
    if (c.end < 0) {
      EXPECT_EQ(a, zvtest::SearchAnswer{}) << c.what;
    } else {
      EXPECT_EQ(a, (zvtest::SearchAnswer{true, true, 0, c.end})) << c.what;
    }
  }
}

TEST_F(OeTest, AStoreLargerThanMaxSizeIsReported) {
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 512));
  const Bytes header = Header(kDbx, 0, 124, 600 * 1024);
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, header, Bytes(600 * 1024, 0)).end, 600 * 1024);
}

std::string MimeOf(COEContentHandler& handler, const Bytes& file) {
  zvtest::MemoryStream stream(file);
  char buffer[1024] = "untouched";
  const bool ok = handler.GetMimeType(&stream, buffer);
  return ok ? std::string(buffer) : "false:" + std::string(buffer);
}

TEST_F(OeTest, TheSignatureGivesTheType) {
  EXPECT_EQ(MimeOf(handler, Header(kIdx, 0, 12, 1)), "application/x-oe-idx");
  EXPECT_EQ(MimeOf(handler, Header(kMbx, 0, 16, 1)), "application/x-oe-mbx");
  EXPECT_EQ(MimeOf(handler, Header(kDbx, 0, 124, 1)), "application/x-oe-dbx");
  EXPECT_EQ(MimeOf(handler, Header({'J', 'M', 'F', '7'}, 0, 16, 1)), "false:untouched");
  EXPECT_EQ(MimeOf(handler, Bytes(kIdx.begin(), kIdx.end())), "false:untouched");
}

TEST(OeScan, StoresComeBackTypedBetweenOtherData) {
  ZV::CZorvanta engine;
  COEContentHandler handler(&engine);
  const auto files = zvtest::ScanFixtures(
      engine,
      {{1024, Header(kMbx, 0x00010003, 16, 3000)}, {8192, Header(kIdx, 0x00010004, 12, 600)},
       {16384, Header(kDbx, 7, 124, 5000)}, {24576, Header(kDbx, 7, 124, 0)}},
      64);
  EXPECT_EQ(files, (std::vector<zvtest::Delivered>{
                       {1024, 1024 + 3000, "application/x-oe-mbx", "MBX"},
                       {8192, 8192 + 600, "application/x-oe-idx", "IDX"},
                       {16384, 16384 + 5000, "application/x-oe-dbx", "DBX"}}));
}

}  // namespace
