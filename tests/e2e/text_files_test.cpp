// End to end with the text handler: real texts (the system's licences,
// documentation pages, a PostScript file, a UTF-16 text made by iconv), each
// with zeros behind it, come back byte for byte through zvscan; and the
// corpus's JPEGs and TIFFs between random data, scanned with every handler,
// give no text file inside another output or over a placed file's start
// (real_texts_test.cpp has the texts and non-texts a Debian system holds).
// Skipped with a message where the licences, a tool or the corpus is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/made_files.h"
#include "tests/e2e/placed_scan.h"
#include "tests/scan/image_files.h"
#include "tests/support/shared_corpus.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kText = "CH_QUENNL_DOCUMENT_TEXT";
// Zeros behind each text: more than the next refill, so the text ends at
// its first zero.
constexpr std::size_t kZerosBehind = 1024;

zvtest::PlacedFile Text(const std::string& name, std::string bytes, const char* extension) {
  zvtest::PlacedFile f{name, std::move(bytes), extension, kText};
  f.zerosBehind = kZerosBehind;
  return f;
}

// The first regular file under /usr/share/doc (in path order) with the
// extension and a size from 2 KiB to 1 MiB; empty when there is none.
fs::path FirstDocFile(const std::string& extension) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it("/usr/share/doc", error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file() || it->path().extension() != extension) continue;
    const auto size = it->file_size();
    if (size >= 2048 && size <= (1u << 20)) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found.empty() ? fs::path() : found.front();
}

TEST(TextFiles, LicencesComeBackByteForByte) {
  const fs::path dir = "/usr/share/common-licenses";
  std::vector<fs::path> licences;
  std::error_code error;
  for (const auto& e : fs::directory_iterator(dir, error))
    if (!e.is_symlink() && e.is_regular_file()) licences.push_back(e.path());
  if (licences.empty()) GTEST_SKIP() << "no licence texts in " << dir;
  std::sort(licences.begin(), licences.end());
  std::vector<zvtest::PlacedFile> files;
  for (const fs::path& p : licences)
    files.push_back(Text(p.filename().string(), zvtest::ReadWholeFile(p.string()), "TXT"));
  zvtest::ScanPlacedFiles(files, kText);
}

TEST(TextFiles, PagesPostScriptAndUtf16ComeBackByteForByte) {
  zvtest::ImageFolder folder;
  std::vector<zvtest::PlacedFile> files;
  const fs::path html = FirstDocFile(".html"), xml = FirstDocFile(".xml");
  if (html.empty() || xml.empty())
    std::fprintf(stderr, "note: no HTML or XML page under /usr/share/doc: %s%s left out\n",
                 html.empty() ? "HTML " : "", xml.empty() ? "XML" : "");
  if (!html.empty())
    files.push_back(Text(html.string(), zvtest::ReadWholeFile(html.string()), "HTM"));
  if (!xml.empty()) files.push_back(Text(xml.string(), zvtest::ReadWholeFile(xml.string()), "XML"));

  // PostScript is saved as PS, encapsulated PostScript (an EPSF header) as
  // EPS.
  struct PostScript {
    const char* header;
    const char* extension;
  };
  for (const auto& [header, extension] :
       {PostScript{"%!PS-Adobe-3.0", "PS"}, PostScript{"%!PS-Adobe-3.0 EPSF-3.0", "EPS"}}) {
    std::ostringstream ps;
    ps << header << "\n%%Creator: a test of the text handler\n%%Pages: 1\n%%EndComments\n"
       << "/Times-Roman findfont 14 scalefont setfont\n";
    for (int line = 0; line < 40; ++line)
      ps << "72 " << 760 - 16 * line << " moveto (Line " << line << " of a page of text.) show\n";
    ps << "showpage\n%%EOF\n";
    files.push_back(Text(header, ps.str(), extension));
  }

  // RTF as word processors write it: a header of control words, then text.
  std::ostringstream rtf;
  rtf << "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fnil"
         "\\fcharset0 Calibri;}{\\f1\\froman\\fprq2\\fcharset0 Times New Roman;}}\r\n"
         "{\\colortbl ;\\red0\\green0\\blue255;}\r\n"
         "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
         "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang9 ";
  for (int line = 0; line < 30; ++line)
    rtf << "This is line " << line
        << " of a letter, with \\b bold\\b0  and \\i italic\\i0  words.\\par\r\n";
  rtf << "}\r\n";
  files.push_back(Text("RTF", rtf.str(), "TXT"));

  const std::string iconv = zvtest::FindTool("iconv");
  const fs::path licence = "/usr/share/common-licenses/Apache-2.0";
  if (iconv.empty() || !fs::exists(licence)) {
    std::fprintf(stderr, "note: iconv or %s missing: no UTF-16 text\n", licence.c_str());
  } else {
    const std::string made = folder.Path("utf16.txt");
    const zvtest::ZvscanRun run =
        zvtest::RunProgram(iconv, {"-f", "UTF-8", "-t", "UTF-16", "-o", made, licence.string()});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string utf16 = zvtest::ReadWholeFile(made);
    ASSERT_GE(utf16.size(), 2u);
    ASSERT_EQ(utf16.substr(0, 2), std::string("\xFF\xFE")) << "iconv wrote no little-endian mark";
    files.push_back(Text("UTF-16 by iconv", utf16, "TXT"));
  }
  zvtest::ScanPlacedFiles(files, kText);
}

// What zvscan saved, with where its bytes lie on the image.
struct Output {
  std::string handler;
  std::int64_t start = -1;  // -1: not found whole on the image
  std::int64_t end = -1;
};

// The block start from which the output's bytes run on the image (the first
// not taken by an earlier output of the same bytes).
std::int64_t Locate(const std::string& image, const std::string& bytes,
                    const std::vector<Output>& taken) {
  for (std::size_t at = image.find(bytes); at != std::string::npos;
       at = image.find(bytes, at + 1)) {
    const auto start = static_cast<std::int64_t>(at);
    if (at % zvtest::kPlacedBlock != 0) continue;
    if (std::none_of(taken.begin(), taken.end(), [&](const Output& o) { return o.start == start; }))
      return start;
  }
  return -1;
}

TEST(TextFiles, NoTextInsideCorpusPicturesBetweenRandomData) {
  const fs::path corpus = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
  if (corpus.empty()) GTEST_SKIP() << "no sample corpus (../shared/corpus): pictures not placed";
  std::vector<fs::path> pictures;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff"))
      pictures.push_back(e.path());
  }
  std::sort(pictures.begin(), pictures.end());
  ASSERT_FALSE(pictures.empty());
  std::vector<zvtest::PlacedFile> files;
  for (const fs::path& p : pictures)
    files.push_back({p.lexically_relative(corpus).string(), zvtest::ReadWholeFile(p.string()), ""});
  std::vector<std::int64_t> placedStarts;
  const std::string image = zvtest::BuildPlacedImage(files, nullptr, &placedStarts);

  zvtest::ImageFolder folder;
  const std::string path = folder.Write("medium.zvi", image);
  const std::string out = folder.Path("out");
  const zvtest::ZvscanRun run = zvtest::RunZvscan({path, out});
  ASSERT_EQ(run.status, 0) << run.errors;
  // Lines "<n> <handler> <mime> <size>", then the summary.
  std::vector<Output> outputs;
  for (std::size_t i = 0; i + 1 < run.lines.size(); ++i) {
    std::istringstream line(run.lines[i]);
    int number = 0;
    Output o;
    line >> number >> o.handler;
    std::string bytes;
    for (const auto& e : fs::directory_iterator(out))
      if (e.path().stem() == std::to_string(number))
        bytes = zvtest::ReadWholeFile(e.path().string());
    o.start = Locate(image, bytes, outputs);
    o.end = o.start + static_cast<std::int64_t>(bytes.size());
    outputs.push_back(o);
  }
  // Texts that the pictures really hold, at a block start: none so far.
  struct Held {
    const char* picture;
    std::int64_t offset;  // in the picture
    const char* what;
  };
  const std::vector<Held> held = {};
  int texts = 0;
  for (const Output& t : outputs) {
    if (t.handler != kText) continue;
    ++texts;
    ASSERT_GE(t.start, 0) << "a text output that is not a run of the image";
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::int64_t start = placedStarts[i];
      const std::int64_t end = start + static_cast<std::int64_t>(files[i].bytes.size());
      const bool known = std::any_of(held.begin(), held.end(), [&](const Held& h) {
        return files[i].name == h.picture && start + h.offset == t.start;
      });
      EXPECT_FALSE(start >= t.start && start < t.end)
          << "the text at " << t.start << " runs over the start of " << files[i].name;
      EXPECT_TRUE(known || t.start < start || t.start >= end)
          << "the text at " << t.start << " lies inside " << files[i].name << " at offset "
          << t.start - start;
    }
    for (const Output& o : outputs)
      EXPECT_FALSE(&o != &t && o.start >= 0 && o.start <= t.start && t.end <= o.end)
          << "the text at " << t.start << " lies inside the " << o.handler << " output at "
          << o.start;
  }
  std::printf("%zu pictures placed, %zu outputs, %d of them texts\n", files.size(), outputs.size(),
              texts);
}

}  // namespace
