// Archives and documents made by Info-ZIP zip, arj, ps2pdf and python3-xlwt
// come back byte for byte, with their type, from a raw image through zvscan.
// Skipped with a message where a tool is missing (scripts/deps.sh installs
// them).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/made_files.h"
#include "tests/scan/image_files.h"

namespace {

using zvtest::FindTool;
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

TEST_F(DocumentFiles, ZipArchivesComeBackAndStreamedOnesAreRefused) {
  const std::string zip = FindTool("zip");
  if (zip.empty()) GTEST_SKIP() << "zip missing: archives not made";
  Inputs();
  const std::string dir = folder.Path("");
  ASSERT_TRUE(Shell("cd '" + dir + "' && " + zip + " -q -0 stored.zip a.txt b.txt"));
  ASSERT_TRUE(Shell("cd '" + dir + "' && " + zip + " -q deflated.zip a.txt b.txt && echo 'an archive comment' | " +
                    zip + " -q -z deflated.zip"));
  ASSERT_TRUE(Shell("cd '" + dir + "' && cat a.txt b.txt | " + zip + " -q - - | cat > streamed.zip"));
  const std::vector<MadeFile> files = {Load("stored.zip"), Load("deflated.zip"), Load("streamed.zip")};
  EXPECT_EQ(zvtest::NotRecovered(files, "CH_QUENNL_ARCHIVE_ZIP", dir),
            std::vector<std::string>{"streamed.zip"});
  EXPECT_EQ(ExtensionsOf(files[0]), std::vector<std::string>{".ZIP"});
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
  // An incremental update: a second body, its cross-reference table, a
  // trailer pointing back at the first, and its own "%%EOF".
  const std::string plain = zvtest::ReadWholeFile(folder.Path("plain.pdf"));
  const std::size_t prev = plain.rfind("startxref");
  ASSERT_NE(prev, std::string::npos);
  const std::string prevOffset = plain.substr(prev + 10, plain.find('\n', prev + 10) - prev - 10);
  const std::size_t objAt = plain.size();
  std::string update = "99 0 obj\n<< /Producer (update) >>\nendobj\n";
  const std::size_t xrefAt = objAt + update.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", objAt);
  update += "xref\n99 1\n" + std::string(entry) + "trailer\n<< /Size 100 /Prev " + prevOffset +
            " /Info 99 0 R >>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
  folder.Write("updated.pdf", plain + update);
  const std::vector<MadeFile> files = {Load("plain.pdf"), Load("updated.pdf")};
  EXPECT_EQ(zvtest::NotRecovered(files, "CH_QUENNL_DOCUMENT_PDF", folder.Path("")),
            std::vector<std::string>{});
  EXPECT_EQ(ExtensionsOf(files[1]), std::vector<std::string>{".PDF"});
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
