// Archives and documents made by Info-ZIP zip, arj, ps2pdf, qpdf and
// python3-xlwt come back byte for byte, with their type, from a raw image
// through zvscan; PDFs also with every handler, between PostScript, other
// PDFs and a PDF cut short. Skipped with a message where a tool is missing
// (scripts/deps.sh installs them).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/made_files.h"
#include "tests/e2e/placed_scan.h"
#include "tests/scan/image_files.h"

namespace {

using zvtest::FindTool;

// The PDF with an incremental update appended: a new object, its
// cross-reference table, a trailer pointing back at the previous one, and its
// own "%%EOF"; empty when the PDF has no "startxref".
std::string WithUpdate(const std::string& pdf) {
  const std::size_t prev = pdf.rfind("startxref");
  if (prev == std::string::npos) return {};
  const std::size_t digits = pdf.find_first_of("0123456789", prev + 9);
  if (digits == std::string::npos) return {};
  const std::string prevOffset = pdf.substr(digits, pdf.find_first_of("\r\n", digits) - digits);
  const std::size_t objAt = pdf.size();
  std::string update = "99 0 obj\n<< /Producer (update) >>\nendobj\n";
  const std::size_t xrefAt = objAt + update.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", objAt);
  update += "xref\n99 1\n" + std::string(entry) + "trailer\n<< /Size 100 /Prev " + prevOffset +
            " /Info 99 0 R >>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
  return pdf + update;
}

// A PostScript document of pages of text lines.
std::string PagesOfText(int pages, int linesPerPage) {
  std::ostringstream ps;
  ps << "%!PS-Adobe-3.0\n%%Pages: " << pages << "\n%%EndComments\n"
     << "/Times-Roman findfont 11 scalefont setfont\n";
  for (int page = 1; page <= pages; ++page) {
    ps << "%%Page: " << page << " " << page << "\n";
    for (int line = 0; line < linesPerPage; ++line)
      ps << "72 " << 760 - 14 * line << " moveto (Page " << page << ", line " << line
         << ": words of an ordinary document.) show\n";
    ps << "showpage\n";
  }
  ps << "%%EOF\n";
  return ps.str();
}
using zvtest::MadeFile;
using zvtest::RunProgram;

class DocumentFiles : public testing::Test {
 protected:
  bool Make(const std::string& tool, const std::vector<std::string>& args) {
    const zvtest::ZvscanRun run = RunProgram(tool, args);
    EXPECT_EQ(run.status, 0) << tool;
    return run.status == 0;
  }
  // A shell line, for the tools that read standard input or write standard
  // output.
  bool Shell(const std::string& line) { return Make("/bin/sh", {"-c", line}); }
  MadeFile Load(const std::string& name) {
    return {name, zvtest::ReadWholeFile(folder.Path(name))};
  }
  // The extensions of the recovered files that hold exactly the file's bytes.
  std::vector<std::string> ExtensionsOf(const MadeFile& f) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder.Path("out")))
      if (zvtest::ReadWholeFile(e.path()) == f.bytes) found.push_back(e.path().extension());
    return found;
  }
  // Some text files to archive.
  void Inputs() {
    folder.Write("a.txt", "A first member of the archive.\n");
    std::string b;
    for (int i = 0; i < 3000; ++i) b += "line " + std::to_string(i) + " of the second member\n";
    folder.Write("b.txt", b);
  }
  zvtest::ImageFolder folder;
};

// Streamed archives too, whose members keep their sizes in data descriptors
// behind their data: Info-ZIP's from a pipe (ZIP64 descriptors with their
// signature), a Java archive (signed descriptors, zeros in the local headers,
// as office suites write their documents) and Python's zipfile writing to a
// pipe, stored and deflated. Each between random bytes, on one medium, and
// each alone.
TEST_F(DocumentFiles, ZipArchivesComeBackStreamedOnesToo) {
  const std::string zip = FindTool("zip");
  if (zip.empty()) GTEST_SKIP() << "zip missing: archives not made";
  Inputs();
  const std::string dir = folder.Path("");
  ASSERT_TRUE(Shell("cd '" + dir + "' && " + zip + " -q -0 stored.zip a.txt b.txt"));
  ASSERT_TRUE(Shell("cd '" + dir + "' && " + zip + " -q deflated.zip a.txt b.txt && echo 'an archive comment' | " +
                    zip + " -q -z deflated.zip"));
  ASSERT_TRUE(Shell("cd '" + dir + "' && cat a.txt b.txt | " + zip + " -q - - | cat > streamed.zip"));
  std::vector<MadeFile> files = {Load("stored.zip"), Load("deflated.zip"), Load("streamed.zip")};
  if (const std::string jar = FindTool("jar"); !jar.empty()) {
    ASSERT_TRUE(Shell("cd '" + dir + "' && mkdir -p j/doc && cp a.txt b.txt j/doc && " + jar +
                      " cf made.jar -C j ."));
    files.push_back(Load("made.jar"));
  } else {
    std::printf("jar missing: no Java archive made\n");
  }
  if (const std::string python = FindTool("python3"); !python.empty()) {
    for (const char* method : {"ZIP_STORED", "ZIP_DEFLATED"}) {
      const std::string name = std::string("piped-") + method + ".zip";
      ASSERT_TRUE(Shell("cd '" + dir + "' && " + python +
                        " -c 'import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.stdout.buffer, \"w\", zipfile." + method +
                        ") as z:\n"
                        "  z.write(\"a.txt\"); z.write(\"b.txt\"); z.writestr(\"empty\", \"\")' | cat > " +
                        name));
      files.push_back(Load(name));
    }
  } else {
    std::printf("python3 missing: no archive of its zipfile made\n");
  }
  for (const MadeFile& f : files) {
    // Bit 3 in the first local header, and 0 as its compressed size, except
    // in the archives written to a seekable file.
    ASSERT_GE(f.bytes.size(), 30u) << f.name;
    const bool streamed = f.name.find("stored") == std::string::npos &&
                          f.name.find("deflated.zip") == std::string::npos;
    if (f.name.find("piped-") == 0 || f.name == "made.jar")
      EXPECT_EQ(f.bytes.compare(18, 4, std::string(4, '\0')), 0) << f.name;
    EXPECT_EQ((f.bytes[6] & 0x08) != 0, streamed) << f.name;
  }
  EXPECT_EQ(zvtest::NotRecovered(files, "CH_QUENNL_ARCHIVE_ZIP", dir), std::vector<std::string>{});
  EXPECT_EQ(ExtensionsOf(files[0]), std::vector<std::string>{".ZIP"});
  for (const MadeFile& f : files) {
    SCOPED_TRACE(f.name + " alone");
    std::filesystem::remove_all(folder.Path("out"));
    EXPECT_EQ(zvtest::NotRecovered({f}, "CH_QUENNL_ARCHIVE_ZIP", dir), std::vector<std::string>{});
  }
}

// Encrypted archives with stored members (Info-ZIP's -P: each member's data
// begins with the 12-byte encryption header) and ZIP64 archives: Info-ZIP
// reading a pipe into a file and with -fz (0xFFFFFFFF in the local headers,
// the sizes in their ZIP64 fields, a ZIP64 end record and its locator before
// the end record) and Python's zipfile with force_zip64 (the fields; from
// Python 3.12 on also 0xFFFFFFFF in the local headers), also as it writes an
// archive past 4 GiB. Each between random bytes, on one medium, and each
// alone.
TEST_F(DocumentFiles, EncryptedAndZip64ArchivesComeBack) {
  const std::string zip = FindTool("zip");
  if (zip.empty()) GTEST_SKIP() << "zip missing: archives not made";
  Inputs();
  const std::string dir = folder.Path("");
  ASSERT_TRUE(Shell("cd '" + dir + "' && : > empty.txt && " + zip +
                    " -q -P pw enc-empty.zip empty.txt && " + zip +
                    " -q -0 -P pw enc-stored.zip a.txt empty.txt b.txt && " + zip +
                    " -q -P pw enc-mixed.zip a.txt b.txt"));
  ASSERT_TRUE(Shell("cd '" + dir + "' && cat b.txt | " + zip + " -q - - > piped-in.zip"));
  ASSERT_TRUE(Shell("cd '" + dir + "' && " + zip + " -q -fz fz.zip a.txt b.txt empty.txt"));
  std::vector<MadeFile> files = {Load("enc-empty.zip"), Load("enc-stored.zip"),
                                 Load("enc-mixed.zip"), Load("piped-in.zip"), Load("fz.zip")};
  for (const MadeFile& f : files) {
    ASSERT_GE(f.bytes.size(), 30u) << f.name;
    if (f.name.find("enc-") == 0) {
      // Encrypted, and the first member stored.
      EXPECT_EQ(f.bytes[6] & 0x01, 1) << f.name;
      EXPECT_EQ(f.bytes.compare(8, 2, std::string(2, '\0')), 0) << f.name;
    } else {
      EXPECT_EQ(f.bytes.compare(18, 8, std::string(8, '\xFF')), 0) << f.name;
      EXPECT_EQ(f.bytes[6] & 0x08, 0) << f.name;
      EXPECT_NE(f.bytes.find("PK\x06\x06"), std::string::npos) << f.name;
    }
  }
  std::string python;
  for (const char* name : {"python3.13", "python3.12", "python3"})
    if (python.empty()) python = FindTool(name);
  if (!python.empty()) {
    // Then the same as Python writes an archive past 4 GiB (0xFFFFFFFF in every
    // header, the ZIP64 end record), its limits lowered to write it small.
    folder.Write("make64.py",
                 "import zipfile\n"
                 "def write(path):\n"
                 "  with zipfile.ZipFile(path, 'w') as z:\n"
                 "    for name, method in (('a.txt', zipfile.ZIP_DEFLATED),\n"
                 "                         ('b.txt', zipfile.ZIP_STORED),\n"
                 "                         ('empty.txt', zipfile.ZIP_STORED)):\n"
                 "      info = zipfile.ZipInfo(name)\n"
                 "      info.compress_type = method\n"
                 "      with open(name, 'rb') as i, z.open(info, 'w', force_zip64=True) as o:\n"
                 "        o.write(i.read())\n"
                 "write('python64.zip')\n"
                 "zipfile.ZIP64_LIMIT = 0\n"
                 "write('python-large.zip')\n");
    ASSERT_TRUE(Shell("cd '" + dir + "' && " + python + " make64.py"));
    files.push_back(Load("python-large.zip"));
    EXPECT_EQ(files.back().bytes.compare(18, 8, std::string(8, '\xFF')), 0);
    EXPECT_NE(files.back().bytes.find("PK\x06\x06"), std::string::npos);
    files.push_back(Load("python64.zip"));
    if (files.back().bytes.compare(18, 4, std::string(4, '\xFF')) != 0)
      std::printf("%s writes the sizes in the local headers beside the ZIP64 fields\n",
                  python.c_str());
  } else {
    std::printf("python3 missing: no archive of its zipfile made\n");
  }
  EXPECT_EQ(zvtest::NotRecovered(files, "CH_QUENNL_ARCHIVE_ZIP", dir), std::vector<std::string>{});
  for (const MadeFile& f : files) {
    SCOPED_TRACE(f.name + " alone");
    std::filesystem::remove_all(folder.Path("out"));
    EXPECT_EQ(zvtest::NotRecovered({f}, "CH_QUENNL_ARCHIVE_ZIP", dir), std::vector<std::string>{});
  }
}

TEST_F(DocumentFiles, ArjArchivesComeBackWhole) {
  const std::string arj = FindTool("arj");
  if (arj.empty()) GTEST_SKIP() << "arj missing: archives not made";
  Inputs();
  const std::string dir = folder.Path("");
  ASSERT_TRUE(Shell("cd '" + dir + "' && " + arj + " a -y one.arj a.txt >/dev/null"));
  ASSERT_TRUE(Shell("cd '" + dir + "' && " + arj + " a -y several.arj a.txt b.txt >/dev/null"));
  const std::vector<MadeFile> files = {Load("one.arj"), Load("several.arj")};
  EXPECT_EQ(zvtest::NotRecovered(files, "CH_QUENNL_ARCHIVE_ARJ", dir), std::vector<std::string>{});
  EXPECT_EQ(ExtensionsOf(files[1]), std::vector<std::string>{".ARJ"});
}

TEST_F(DocumentFiles, PdfsFromPs2pdfComeBackWithTheirUpdates) {
  const std::string ps2pdf = FindTool("ps2pdf");
  if (ps2pdf.empty()) GTEST_SKIP() << "ps2pdf (ghostscript) missing: PDFs not made";
  folder.Write("page.ps",
               "%!PS\n/Helvetica findfont 24 scalefont setfont\n72 700 moveto (A recovered page) "
               "show\n72 650 moveto (and a second line) show\nshowpage\n");
  ASSERT_TRUE(Make(ps2pdf, {folder.Path("page.ps"), folder.Path("plain.pdf")}));
  const std::string plain = zvtest::ReadWholeFile(folder.Path("plain.pdf"));
  const std::string updated = WithUpdate(plain);
  ASSERT_FALSE(updated.empty()) << "plain.pdf has no startxref";
  folder.Write("updated.pdf", updated);
  const std::vector<MadeFile> files = {Load("plain.pdf"), Load("updated.pdf")};
  EXPECT_EQ(zvtest::NotRecovered(files, "CH_QUENNL_DOCUMENT_PDF", folder.Path("")),
            std::vector<std::string>{});
  EXPECT_EQ(ExtensionsOf(files[1]), std::vector<std::string>{".PDF"});
}

// With every handler: a PDF followed by PostScript, by another PDF and by a
// PDF whose "%%EOF" line is missing; PDFs with an incremental update, a
// linearized one (its first page's section has a "%%EOF" of its own) and one
// whose pages are uncompressed text (qpdf's QDF form, with the XMP packet of
// ghostscript), each between random blocks. Every whole PDF and the
// PostScript come back byte for byte and nothing else comes back (no text
// from inside a PDF, no PDF holding a file behind it), but pieces of the cut
// PDF: its handler cannot tell where it stops, so it ends at the next file
// the scan recognises, inside it (its XMP packet) or behind it.
TEST_F(DocumentFiles, PdfsBetweenOtherFilesComeBackWithEveryHandler) {
  const std::string ps2pdf = FindTool("ps2pdf"), qpdf = FindTool("qpdf");
  if (ps2pdf.empty() || qpdf.empty())
    GTEST_SKIP() << "ps2pdf (ghostscript) or qpdf missing: PDFs not made";
  folder.Write("letter.ps", PagesOfText(2, 40));
  folder.Write("book.ps", PagesOfText(40, 48));
  ASSERT_TRUE(Make(ps2pdf, {folder.Path("letter.ps"), folder.Path("letter.pdf")}));
  ASSERT_TRUE(Make(ps2pdf, {folder.Path("book.ps"), folder.Path("book.pdf")}));
  // Linearized without object streams: the first page's section ends in a
  // "%%EOF" line of its own, with the rest of the document behind it.
  ASSERT_TRUE(Make(qpdf, {"--linearize", "--object-streams=disable", folder.Path("book.pdf"),
                          folder.Path("linear.pdf")}));
  ASSERT_TRUE(Make(qpdf, {"--qdf", "--object-streams=disable", folder.Path("book.pdf"),
                          folder.Path("qdf.pdf")}));
  const std::string letter = zvtest::ReadWholeFile(folder.Path("letter.pdf"));
  const std::string linear = zvtest::ReadWholeFile(folder.Path("linear.pdf"));
  const std::string qdf = zvtest::ReadWholeFile(folder.Path("qdf.pdf"));
  ASSERT_NE(qdf.find("BT"), std::string::npos) << "qpdf left the pages compressed";
  ASSERT_LT(linear.find("%%EOF"), linear.rfind("%%EOF")) << "linear.pdf has one \"%%EOF\"";
  const std::string updated = WithUpdate(letter);
  ASSERT_FALSE(updated.empty());
  // A PDF cut before its last "%%EOF" line.
  const std::string cut = linear.substr(0, linear.rfind("%%EOF"));
  ASSERT_LT(cut.size(), linear.size());

  const auto pdf = [](const std::string& name, const std::string& bytes) {
    return zvtest::PlacedFile{name, bytes, "PDF", "CH_QUENNL_DOCUMENT_PDF"};
  };
  zvtest::PlacedFile ps{"letter.ps", zvtest::ReadWholeFile(folder.Path("letter.ps")), "PS",
                        "CH_QUENNL_DOCUMENT_TEXT"};
  ps.zerosBehind = 1024;  // a text ends at its first zero
  const std::vector<zvtest::PlacedFile> files = {
      pdf("letter.pdf", letter), ps,  pdf("updated.pdf", updated), pdf("linear.pdf", linear),
      pdf("cut.pdf", cut),       pdf("qdf.pdf", qdf), pdf("letter again", letter)};
  const std::size_t kCut = 4;
  std::vector<std::string> expected;
  std::vector<std::int64_t> starts;
  const std::string image = folder.Write(
      "medium.img", zvtest::BuildPlacedImage(files, &expected, &starts));
  // The cut PDF and what lies behind it up to the next file.
  const std::string cutStretch = zvtest::ReadWholeFile(image).substr(
      static_cast<std::size_t>(starts[kCut]),
      static_cast<std::size_t>(starts[kCut + 1] - starts[kCut]));
  const zvtest::ZvscanRun run = zvtest::RunZvscan({image, folder.Path("out")});
  ASSERT_EQ(run.status, 0) << run.errors;

  std::vector<std::string> outputs;
  std::string listing;
  for (const auto& e : std::filesystem::directory_iterator(folder.Path("out"))) {
    outputs.push_back(zvtest::ReadWholeFile(e.path().string()));
    listing += " " + e.path().filename().string() + " (" + std::to_string(outputs.back().size()) +
               " bytes)";
  }
  for (std::size_t i = 0; i < files.size(); ++i)
    if (i != kCut)
      EXPECT_NE(std::find(outputs.begin(), outputs.end(), expected[i]), outputs.end())
          << files[i].name << " (" << expected[i].size() << " bytes) not among:" << listing;
  bool cutStart = false;
  for (const std::string& out : outputs) {
    if (std::find(expected.begin(), expected.end(), out) != expected.end()) continue;
    EXPECT_NE(cutStretch.find(out), std::string::npos)
        << "an output of " << out.size() << " bytes is no placed file nor a piece of the cut PDF"
        << " (outputs:" << listing << ")";
    cutStart = cutStart || cutStretch.rfind(out, 0) == 0;
  }
  EXPECT_TRUE(cutStart) << "nothing comes back from the cut PDF's start";
}

// A PDF cut before its "%%EOF" line, then a text, then a program that keeps a
// copy of a PDF trailer among its strings ("startxref", a NUL, "%%EOF"):
// that copy is no end of the cut PDF, so the text behind the PDF is a file of
// its own and comes back, as does a PDF behind the program.
TEST_F(DocumentFiles, ATrailerAmongAProgramsStringsEndsNoCutPdf) {
  using namespace std::string_literals;
  const std::string ps2pdf = FindTool("ps2pdf");
  if (ps2pdf.empty()) GTEST_SKIP() << "ps2pdf (ghostscript) missing: PDFs not made";
  folder.Write("letter.ps", PagesOfText(2, 40));
  ASSERT_TRUE(Make(ps2pdf, {folder.Path("letter.ps"), folder.Path("letter.pdf")}));
  const std::string letter = zvtest::ReadWholeFile(folder.Path("letter.pdf"));
  const std::string cut = letter.substr(0, letter.rfind("%%EOF"));
  ASSERT_LT(cut.size(), letter.size());
  std::string notes;
  for (int i = 0; i < 60; ++i) notes += "Note " + std::to_string(i) + ": bring the photos.\n";
  const std::string program = "\x7f" "ELF" + zvtest::RandomBytes(3000, 7) +
                              "\0/Size \0\nendstream\nendobj\n\nstartxref\n\0\n%%EOF\n\0"s +
                              zvtest::RandomBytes(2000, 8);
  zvtest::PlacedFile text{"notes.txt", notes, "TXT", "CH_QUENNL_DOCUMENT_TEXT"};
  text.slack = true;
  const std::vector<zvtest::PlacedFile> files = {
      {"cut.pdf", cut, "PDF"}, text, {"program", program, "bin"}, {"letter.pdf", letter, "PDF"}};
  std::vector<std::string> expected;
  const std::string image = folder.Write("medium.img", zvtest::BuildPlacedImage(files, &expected));
  const zvtest::ZvscanRun run = zvtest::RunZvscan({image, folder.Path("out")});
  ASSERT_EQ(run.status, 0) << run.errors;
  std::string listing;
  bool notesBack = false, letterBack = false;
  for (const auto& e : std::filesystem::directory_iterator(folder.Path("out"))) {
    const std::string out = zvtest::ReadWholeFile(e.path().string());
    listing += " " + e.path().filename().string() + " (" + std::to_string(out.size()) + " bytes)";
    notesBack = notesBack || out == notes;
    letterBack = letterBack || out == letter;
    if (out != notes)
      EXPECT_EQ(out.find(notes), std::string::npos)
          << e.path().filename() << " holds the text behind the cut PDF";
  }
  EXPECT_TRUE(notesBack) << "the text is not among:" << listing;
  EXPECT_TRUE(letterBack) << "the PDF behind the program is not among:" << listing;
}

TEST_F(DocumentFiles, SpreadsheetsFromXlwtComeBackTypedExcel) {
  const std::string python = FindTool("python3");
  if (python.empty() || RunProgram(python, {"-c", "import xlwt"}).status != 0)
    GTEST_SKIP() << "python3-xlwt missing: spreadsheets not made";
  const std::string script =
      "import sys, xlwt\nbook = xlwt.Workbook()\nsheet = book.add_sheet('Figures')\n"
      "for r in range(400):\n    for c in range(6):\n        sheet.write(r, c, r * c)\n"
      "book.save(sys.argv[1])\n";
  ASSERT_TRUE(Make(python, {"-c", script, folder.Path("sheet.xls")}));
  const std::vector<MadeFile> files = {Load("sheet.xls")};
  EXPECT_EQ(zvtest::NotRecovered(files, "CH_QUENNL_DOCUMENT_OLE", folder.Path("")),
            std::vector<std::string>{});
  EXPECT_EQ(ExtensionsOf(files[0]), std::vector<std::string>{".XLS"});
}

}  // namespace
