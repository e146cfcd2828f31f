// End to end with the text handler: real texts (the system's licences,
// documentation pages, a PostScript file, a UTF-16 text made by iconv), each
// with zeros behind it, come back byte for byte through zvscan; and the
// corpus's JPEGs and TIFFs between random data, scanned with every handler,
// give no text file inside another output or over a placed file's start;
// nor do sound, pictures, PDF streams, MIDI and random data made by Debian
// tools. Skipped with a message where the licences, a tool or the corpus is
// absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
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
  // Licences whose first block the text rule refuses, so that the text found
  // begins a block later; each with its reason.
  const std::map<std::string, const char*> refused = {
      {"Artistic", "tabs among its first 32 characters (a tab is no character of text)"},
      {"MPL-2.0", "a row of 34 '=' in its first block (17 equal bytes reject a block)"},
  };
  const fs::path dir = "/usr/share/common-licenses";
  std::vector<fs::path> licences;
  std::error_code error;
  for (const auto& e : fs::directory_iterator(dir, error))
    if (!e.is_symlink() && e.is_regular_file()) licences.push_back(e.path());
  if (licences.empty()) GTEST_SKIP() << "no licence texts in " << dir;
  std::sort(licences.begin(), licences.end());
  std::vector<zvtest::PlacedFile> files;
  for (const fs::path& p : licences) {
    const std::string name = p.filename().string();
    if (const auto r = refused.find(name); r != refused.end()) {
      std::printf("%s left out: %s\n", name.c_str(), r->second);
      continue;
    }
    files.push_back(Text(name, zvtest::ReadWholeFile(p.string()), "TXT"));
  }
  zvtest::ScanPlacedFiles(files, kText);
}

TEST(TextFiles, PagesPostScriptAndUtf16ComeBackByteForByte) {
  zvtest::ImageFolder folder;
  std::vector<zvtest::PlacedFile> files;
  const fs::path html = FirstDocFile(".html"), xml = FirstDocFile(".xml");
  if (html.empty() || xml.empty())
    std::fprintf(stderr, "note: no HTML or XML page under /usr/share/doc: %s%s left out\n",
                 html.empty() ? "HTML " : "", xml.empty() ? "XML" : "");
  if (!html.empty()) files.push_back(Text(html.string(), zvtest::ReadWholeFile(html.string()), "HTM"));
  if (!xml.empty()) files.push_back(Text(xml.string(), zvtest::ReadWholeFile(xml.string()), "XML"));

  // PostScript is typed application/postscript, which the handler has no
  // extension for: zvscan names it with its fallback.
  std::ostringstream ps;
  ps << "%!PS-Adobe-3.0\n%%Creator: a test of the text handler\n%%Pages: 1\n%%EndComments\n"
        "/Times-Roman findfont 14 scalefont setfont\n";
  for (int line = 0; line < 40; ++line)
    ps << "72 " << 760 - 16 * line << " moveto (Line " << line << " of a page of text.) show\n";
  ps << "showpage\n%%EOF\n";
  files.push_back(Text("PostScript", ps.str(), "bin"));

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

// The data between "stream" and "endstream" of each stream in a PDF but its
// metadata packet (XMP, which is XML text).
std::vector<std::string> PdfStreams(const std::string& pdf) {
  std::vector<std::string> streams;
  for (std::size_t at = pdf.find("stream\n"); at != std::string::npos;
       at = pdf.find("stream\n", at + 1)) {
    if (at >= 3 && pdf.compare(at - 3, 3, "end") == 0) continue;
    const std::size_t end = pdf.find("endstream", at);
    if (end == std::string::npos) break;
    const std::string data = pdf.substr(at + 7, end - at - 7);
    if (data.rfind("<?xpacket", 0) != 0) streams.push_back(data);
  }
  return streams;
}

// Sound, pictures, PDF streams, MIDI and random data made by Debian tools:
// the text handler finds no text among them. (Pictures are written without
// their metadata: an XMP packet is a text of its own.)
TEST(TextFiles, NoTextAmongNonTextFiles) {
  const std::string sox = zvtest::FindTool("sox"), convert = ZV_CONVERT,
                    ps2pdf = zvtest::FindTool("ps2pdf"), abc2midi = zvtest::FindTool("abc2midi");
  if (sox.empty() || convert.empty() || ps2pdf.empty() || abc2midi.empty())
    GTEST_SKIP() << "sox, ImageMagick's convert, ps2pdf or abc2midi missing: no files made";
  zvtest::ImageFolder folder;
  std::vector<zvtest::PlacedFile> files;
  const auto make = [&](const std::string& tool, std::vector<std::string> args,
                        const std::string& name) {
    args.push_back(folder.Path(name));
    const zvtest::ZvscanRun run = zvtest::RunProgram(tool, args);
    EXPECT_EQ(run.status, 0) << name << ": " << run.errors;
    files.push_back({name, zvtest::ReadWholeFile(folder.Path(name)), ""});
  };
  const std::vector<std::vector<std::string>> sounds = {
      {"-r", "8000", "-b", "8", "synth", "3", "sine", "100", "vol", "0.3"},
      {"-r", "8000", "-b", "8", "synth", "3", "pinknoise", "vol", "0.05"},
      {"-r", "11025", "-b", "8", "synth", "3", "brownnoise", "vol", "0.1"},
      {"-r", "8000", "-b", "8", "synth", "3", "sine", "50-2000", "vol", "0.5"},
      {"-r", "44100", "-b", "16", "synth", "2", "sine", "440", "vol", "0.01"},
      {"-r", "16000", "-b", "16", "synth", "2", "pinknoise", "vol", "0.003"},
      {"-r", "44100", "-b", "16", "synth", "2", "brownnoise", "vol", "0.2"}};
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    // sox -n -r R -b B -c 1 OUT synth ...: the output goes before the effect.
    std::vector<std::string> ordered = {"-n"};
    ordered.insert(ordered.end(), sounds[i].begin(), sounds[i].begin() + 4);
    ordered.insert(ordered.end(), {"-c", "1", folder.Path("s" + std::to_string(i) + ".wav")});
    ordered.insert(ordered.end(), sounds[i].begin() + 4, sounds[i].end());
    const zvtest::ZvscanRun run = zvtest::RunProgram(sox, ordered);
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string name = "s" + std::to_string(i) + ".wav";
    files.push_back({name, zvtest::ReadWholeFile(folder.Path(name)), ""});
  }
  const std::vector<std::string> plasma = {"-seed", "5", "-size", "320x240", "plasma:fractal"};
  const std::vector<std::string> gray = {"-size", "320x240", "gradient:gray10-gray40",
                                         "-colorspace", "Gray"};
  const auto with = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
    a.insert(a.end(), more);
    return a;
  };
  make(convert, {"logo:", "-strip"}, "logo.bmp");
  make(convert, with(plasma, {"-strip"}), "plasma.bmp");
  make(convert, with(gray, {"-strip"}), "gray.bmp");
  make(convert, {"logo:", "-strip", "-compress", "None"}, "raw.psd");
  make(convert, {"logo:", "-strip", "-compress", "RLE"}, "rle.psd");
  make(convert, with(plasma, {"-strip", "-compress", "RLE"}), "plasma.psd");
  make(convert, with(gray, {"-strip", "-compress", "RLE"}), "gray-rle.psd");
  make(convert, with(gray, {"-strip", "-compress", "None"}), "gray-raw.psd");
  make(convert, {"logo:", "-strip", "-compress", "None"}, "logo.tif");
  make(convert, with(gray, {"-strip", "-compress", "None", "-depth", "16"}), "gray16.tif");
  make(convert, with(plasma, {"-strip", "-compress", "LZW"}), "plasma.tif");

  // A page with a picture and text, whose streams ps2pdf compresses.
  std::ostringstream ps;
  ps << "%!PS\n/Times-Roman findfont 20 scalefont setfont\n72 700 moveto (A page) show\n"
        "72 300 translate 400 300 scale\n64 48 8 [64 0 0 -48 0 48] "
        "{currentfile 64 string readhexstring pop} image\n";
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) ps << std::hex << (0x10 + (x * y + y) % 0xE0);
    ps << "\n";
  }
  ps << "showpage\n";
  const std::string page = folder.Write("page.ps", ps.str());
  ASSERT_EQ(zvtest::RunProgram(ps2pdf, {page, folder.Path("page.pdf")}).status, 0);
  const std::vector<std::string> streams =
      PdfStreams(zvtest::ReadWholeFile(folder.Path("page.pdf")));
  ASSERT_FALSE(streams.empty());
  for (std::size_t i = 0; i < streams.size(); ++i)
    files.push_back({"PDF stream " + std::to_string(i), streams[i], ""});

  const std::string abc = folder.Write(
      "tune.abc", "X:1\nT:Tune\nM:4/4\nL:1/8\nK:G\nGABc dedB|dedB G4|]\nV:2\nG,2B,2 D2G2|]\n");
  ASSERT_EQ(zvtest::RunProgram(abc2midi, {abc, "-o", folder.Path("tune.mid")}).status, 0);
  files.push_back({"MIDI", zvtest::ReadWholeFile(folder.Path("tune.mid")), ""});
  files.push_back({"random", zvtest::RandomBytes(1 << 20, 4242), ""});
  if (HasFailure()) return;

  const std::string image = folder.Write("medium.zvi", zvtest::BuildPlacedImage(files));
  const zvtest::ZvscanRun run = zvtest::RunZvscan({"--handlers", kText, image, folder.Path("out")});
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_FALSE(run.lines.empty());
  std::string found;
  for (const auto& e : fs::directory_iterator(folder.Path("out")))
    found += e.path().filename().string() + ": " +
             zvtest::ReadWholeFile(e.path().string()).substr(0, 80) + "\n";
  EXPECT_EQ(run.lines.size(), 1u) << "texts found among " << files.size() << " files:\n" << found;
  EXPECT_EQ(run.lines.back().rfind("recovered 0 files", 0), 0u) << run.lines.back();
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
      if (e.path().stem() == std::to_string(number)) bytes = zvtest::ReadWholeFile(e.path().string());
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
