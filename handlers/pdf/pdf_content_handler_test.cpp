// The PDF handler on documents built in code: the header opens a file; the
// first "%%EOF" line behind which the document does not go on ends it, and
// no end lies behind another document's start.
#include <gtest/gtest.h>

#include <string>

#include "core/zorvanta.h"
#include "pdf_content_handler.h"
#include "tests/support/handler_checks.h"

namespace {

using zvtest::Bytes;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string Nul() { return std::string(1, '\0'); }

// A small document body: header, one object, xref and trailer, without the
// final "%%EOF" line.
std::string Body() {
  return "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\nxref\n0 1\n0000000000 65535 f \n"
         "trailer << /Root 1 0 R >>\nstartxref\n9\n";
}

// An incremental update's body, without its "%%EOF" line.
std::string Update() {
  return "2 0 obj\n<< /Producer (update) >>\nendobj\nxref\n2 1\n0000000100 00000 n \n"
         "trailer << /Root 1 0 R /Prev 9 >>\nstartxref\n140\n";
}

class PdfTest : public testing::Test {
 protected:
  // The end FindEnd reports on a window of file + after; -1 when it reports
  // none.
  std::int64_t EndOf(const std::string& file, const Bytes& after = {}) {
    const zvtest::SearchAnswer a = zvtest::ShiftedFindEnd(handler, Text(file), after);
    return a.result ? a.end : -1;
  }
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

TEST_F(PdfTest, TheFirstMarkerTheDocumentDoesNotGoOnBehindEndsIt) {
  struct Case {
    const char* what;
    std::string file;   // the window's bytes
    std::int64_t end;   // -1: none; kWhole: the whole window
  };
  constexpr std::int64_t kWhole = -2;
  const std::string b = Body();
  const std::int64_t n = static_cast<std::int64_t>(b.size());
  const std::string u = Update();
  const Case cases[] = {
      {"CR LF before and after, then other data", b + "\r\n%%EOF\r\njunk %%EOF junk", n + 9},
      {"LF before and after", b + "\n%%EOF\njunk", n + 7},
      {"CR after", b + "\n%%EOF\rx", n + 7},
      {"nothing after in the window", b + "\n%%EOF", n + 6},
      {"zeros after, then an object", b + "\n%%EOF\n" + std::string(4, '\0') + u + "\n%%EOF\n",
       n + 7},
      {"an incremental update", b + "\n%%EOF\n" + u + "%%EOF\n", kWhole},
      {"an update behind white space", b + "\n%%EOF\r\n \t\r\n" + u + "%%EOF\r\n", kWhole},
      {"an update beginning with its cross-reference table",
       b + "\n%%EOF\nxref\n0 0\ntrailer << >>\nstartxref\n9\n%%EOF\n", kWhole},
      {"a comment line, then an update", b + "\n%%EOF\n% edited\n" + u + "%%EOF\n", kWhole},
      {"the marker twice", b + "\n%%EOF\n%%EOF\n", kWhole},
      {"another PDF behind it", b + "\n%%EOF\n" + b + "\n%%EOF\n", n + 7},
      {"PostScript behind it", b + "\n%%EOF\n%!PS-Adobe-3.0\n%%EOF\n", n + 7},
      {"a comment holding a NUL", b + "\n%%EOF\n%a" + std::string(1, '\0') + "\n" + u + "%%EOF\n",
       n + 7},
      {"a reference, not an object", b + "\n%%EOF\n12 0 R\n%%EOF\n", n + 7},
      {"a marker without a line end before it", b + "x%%EOF\n", -1},
      {"the marker at window offset 0", "%%EOF\n" + b, -1},
      {"a marker in the middle of a line", b + "\n%%EOFx\n", n + 6},
      // A program's copy of a trailer among its strings, NUL-terminated.
      {"a NUL on the line before the marker", b + "endobj\n\nstartxref\n" + Nul() + "\n%%EOF\n",
       -1},
      {"a NUL on the line before, then a marker", b + Nul() + "\r\n\r\n%%EOF\nx\n%%EOF\n", kWhole},
      {"a NUL on an earlier line",
       "%PDF-1.4\n1 0 obj\nstream\n" + Nul() + "\nendstream\nendobj\nstartxref\n9\n%%EOF\n",
       kWhole},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EndOf(c.file), c.end == kWhole ? static_cast<std::int64_t>(c.file.size()) : c.end)
        << c.what;
}

TEST_F(PdfTest, AnEndNeverLiesBehindAnotherDocumentAtABlockStart) {
  struct Case {
    const char* what;
    std::string first;  // laid out up to block 2 of the window
    std::string later;  // at block 2
    std::int64_t end;   // -1: none
  };
  const std::string b = Body();
  const std::string u = Update();
  const Case cases[] = {
      {"a PDF without a marker, then a PDF", b, b + "\n%%EOF\n", -1},
      {"a PDF without a marker, then PostScript", b, "%!PS-Adobe-3.0\n%%EOF\n", -1},
      {"an update cut short, then a PDF", b + "\n%%EOF\n" + u, b + "\n%%EOF\n", -1},
      {"a Type 1 font is no document", b + "stream\n", "%!PS-AdobeFont-1.0\nendstream\n%%EOF\n",
       1024 + 35},
  };
  for (const Case& c : cases) {
    std::string file = c.first;
    file.resize(1024, ' ');
    EXPECT_EQ(EndOf(file + c.later), c.end) << c.what;
  }
  // Off a block start a header is only data of this document.
  const std::string embedded = b + "stream\n%PDF-1.4 embedded\nendstream\n" + "\n%%EOF\n";
  EXPECT_EQ(EndOf(embedded), static_cast<std::int64_t>(embedded.size()));
}

TEST_F(PdfTest, MarkersAndUpdatesAcrossPieceBoundariesAreJudged) {
  // Data of every length around the search's piece size (64 KiB less its
  // look before and beyond) puts the marker, the line in front of it and the
  // update behind it across each boundary in turn.
  const std::string u = Update();
  for (std::size_t fill = 64240; fill < 64560; fill += 3) {
    const std::string head = Body() + std::string(fill, 'z') + "\n%%EOF\n";
    EXPECT_EQ(EndOf(head, Text("junk")), static_cast<std::int64_t>(head.size())) << fill;
    const std::string updated = head + u + "%%EOF\n";
    EXPECT_EQ(EndOf(updated, Text("junk")), static_cast<std::int64_t>(updated.size())) << fill;
    const std::string copied =
        Body() + std::string(fill, 'z') + Nul() + "\n%%EOF\n" + "x\n%%EOF\n";
    EXPECT_EQ(EndOf(copied, Text("junk")), static_cast<std::int64_t>(copied.size())) << fill;
  }
}

TEST_F(PdfTest, OnlyTheFirstMaxSizeKilobytesAreSearched) {
  const std::string file = Body() + std::string(1024 * 1024, 'z') + "\n%%EOF\n";
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 1024));
  EXPECT_EQ(EndOf(file), -1);
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  EXPECT_EQ(EndOf(file), static_cast<std::int64_t>(file.size()));
}

TEST_F(PdfTest, TheSearchReadsOnceForward) {
  const zvtest::ReadCounts reads =
      zvtest::CountSearchReads(handler, Text(Body()), 64 << 20);  // no marker at all
  EXPECT_LE(reads.findEnd, 1100);  // 64 MiB in pieces of nearly 64 KiB, each once
  EXPECT_LE(reads.findStart, 1);
}

TEST(PdfScan, DocumentsComeBackBetweenOtherData) {
  ZV::CZorvanta engine;
  CPDFContentHandler handler(&engine);
  const std::string a = Body() + "\r\n%%EOF\r\n";
  const std::string b = Body() + "\n%%EOF\n" + Update() + "%%EOF\n";
  const std::string cut = Body();  // its "%%EOF" line is missing
  const std::string c = Body() + "\n%%EOF\n";
  const auto files = zvtest::ScanFixtures(
      engine, {{1024, Text(a)}, {8192, Text(b)}, {16384, Text(cut)}, {20480, Text(c)}}, 64);
  const auto size = [](const std::string& s) { return static_cast<std::int64_t>(s.size()); };
  EXPECT_EQ(files, (std::vector<zvtest::Delivered>{
                       {1024, 1024 + size(a), "application/pdf", "PDF"},
                       {8192, 8192 + size(b), "application/pdf", "PDF"},
                       {16384, 20480, "application/pdf", "PDF"},
                       {20480, 20480 + size(c), "application/pdf", "PDF"}}));
}

}  // namespace
