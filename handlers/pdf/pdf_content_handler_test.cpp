// The PDF handler on documents built in code: the header opens a file, the
// last "%%EOF" line in the window's first "MaxSize" KiB ends it.
#include <gtest/gtest.h>

#include <string>

#include "core/zorvanta.h"
#include "pdf_content_handler.h"
#include "tests/support/handler_checks.h"

namespace {

using zvtest::Bytes;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A small document body: header, one object, xref and trailer, without the
// final "%%EOF" line.
std::string Body() {
  return "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\nxref\n0 1\n0000000000 65535 f \n"
         "trailer << /Root 1 0 R >>\nstartxref\n9\n";
}

class PdfTest : public testing::Test {
 protected:
  CPDFContentHandler handler{nullptr};
};

TEST_F(PdfTest, TheHeaderOpensAFile) {
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, Text(Body())),
            (zvtest::SearchAnswer{true, true, 0, -1}));
  for (const char* other : {"%pdf-1.4 and more", "%PDF 1.4 and more", "%PDF1.4 and more"})
    EXPECT_EQ(zvtest::ShiftedFindStart(handler, Text(other)), zvtest::SearchAnswer{}) << other;
  // Only 11 readable bytes.
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, Text("%PDF-1.4\n%a")), zvtest::SearchAnswer{});
}

TEST_F(PdfTest, TheLastMarkerAndItsLineEndEndTheFile) {
  struct Case {
    const char* what;
    std::string file;
    std::string after;
    std::int64_t end;  // -1: none
  };
  const std::string b = Body();
  const std::int64_t n = static_cast<std::int64_t>(b.size());
  const Case cases[] = {
      {"CR LF before and after", b + "\r\n%%EOF\r\n", "junk %%EOF junk", n + 9},
      {"LF before and after", b + "\n%%EOF\n", "junk", n + 7},
      {"CR after", b + "\n%%EOF\r", "x", n + 7},
      {"nothing after in the window", b + "\n%%EOF", "", n + 6},
      {"two markers: the second wins", b + "\n%%EOF\n" + b + "\r%%EOF\n", "", 2 * n + 14},
      {"a marker without a line end before it", b + "x%%EOF\n", "", -1},
      {"the marker at window offset 0", "%%EOF\n" + b, "", -1},
      {"a marker in the first 1024 bytes", b + "\n%%EOF\n", std::string(5000, 'z'), n + 7},
  };
  for (const Case& c : cases) {
    const zvtest::SearchAnswer a = zvtest::ShiftedFindEnd(handler, Text(c.file), Text(c.after));
    EXPECT_EQ(a.result, c.end >= 0) << c.what;
    if (c.end >= 0) {
      EXPECT_EQ(a.end, c.end) << c.what;
    }
  }
}

TEST_F(PdfTest, AMarkerAcrossAPieceBoundaryIsFound) {
  // Trailing data of every length around the search's piece sizes puts the
  // marker across each boundary in turn.
  const std::string head = Body() + "\n%%EOF\n";
  for (std::size_t tail : {1016u, 1017u, 1018u, 1019u, 1020u, 1021u, 1022u, 1023u, 1024u, 1025u,
                           65520u, 65521u, 65522u, 65523u, 65524u, 65525u, 65526u, 65527u,
                           65528u, 65529u, 65530u, 65531u}) {
    const zvtest::SearchAnswer a =
        zvtest::ShiftedFindEnd(handler, Text(head), Bytes(tail, 'z'));
    EXPECT_EQ(a.end, static_cast<std::int64_t>(head.size())) << tail;
  }
}

TEST_F(PdfTest, OnlyTheFirstMaxSizeKilobytesAreSearched) {
  const std::string first = Body() + "\n%%EOF\n";
  const Bytes after = Text(std::string(1024 * 1024 - first.size() + 100, 'z') + "\n%%EOF\n");
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 1024));
  EXPECT_EQ(zvtest::ShiftedFindEnd(handler, Text(first), after).end,
            static_cast<std::int64_t>(first.size()));
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  EXPECT_EQ(zvtest::ShiftedFindEnd(handler, Text(first), after).end,
            static_cast<std::int64_t>(first.size() + after.size()));
}

TEST_F(PdfTest, ALaterDocumentAtABlockStartEndsTheSearch) {
  const std::string first = Body() + "\n%%EOF\n";
  const std::string later = Body() + "\n%%EOF\n";
  Bytes window = Text(first);
  window.resize(1024, 'z');  // the later document at block 2
  const Bytes after = Text(later);
  EXPECT_EQ(zvtest::ShiftedFindEnd(handler, window, after).end,
            static_cast<std::int64_t>(first.size()));
  // Off a block start, "%PDF-" is only data of this document.
  window.resize(1000);
  EXPECT_EQ(zvtest::ShiftedFindEnd(handler, window, after).end,
            static_cast<std::int64_t>(window.size() + later.size()));
}

TEST_F(PdfTest, TheSearchReadsInLargePieces) {
  const zvtest::ReadCounts reads =
      zvtest::CountSearchReads(handler, Text(Body()), 64 << 20);  // no marker at all
  EXPECT_LE(reads.findEnd, 2200);  // 64 MiB in 64 KiB pieces, forward for headers and back
  EXPECT_LE(reads.findStart, 1);
}

TEST(PdfScan, DocumentsComeBackBetweenOtherData) {
  ZV::CZorvanta engine;
  CPDFContentHandler handler(&engine);
  const std::string a = Body() + "\r\n%%EOF\r\n";
  const std::string b = Body() + "\n%%EOF\n" + Body() + "\n%%EOF\n";
  const auto files = zvtest::ScanFixtures(engine, {{1024, Text(a)}, {8192, Text(b)}}, 64);
  EXPECT_EQ(files, (std::vector<zvtest::Delivered>{
                       {1024, 1024 + static_cast<std::int64_t>(a.size()), "application/pdf", "PDF"},
                       {8192, 8192 + static_cast<std::int64_t>(b.size()), "application/pdf", "PDF"}}));
}

}  // namespace
