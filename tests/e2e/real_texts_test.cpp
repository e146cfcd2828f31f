// The text handler on the texts that a Debian system installs, each laid on a
// medium as a file system leaves it (its last sector filled up with zeros)
// with random data behind: licences, packages' copyright files, rendered
// manual pages, C headers, makefiles, tab- and comma-separated tables, HTML,
// XML, RTF, PostScript and UTF-16LE made by iconv all come back byte for byte
// through zvscan with every handler. And executables and shared libraries,
// with sound, pictures, PDF streams and MIDI, give no text; nor do programs'
// help strings padded up to sectors' ends and a table of 32-bit numbers, built
// in code, which join them whatever the machine has installed. Each kind is taken
// from a fixed, evenly spread sample of what is installed, so the test stays
// short; what is absent is left out with a note, and the test skips when
// nothing is there at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "handlers/text/program_data_fixture.h"
#include "tests/e2e/made_files.h"
#include "tests/e2e/non_text_files.h"
#include "tests/e2e/placed_scan.h"
#include "tests/scan/image_files.h"
#include "tests/support/shared_corpus.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kText = "CH_QUENNL_DOCUMENT_TEXT";
// Files above this size are left out of the samples (the time of the test).
constexpr std::uintmax_t kLargest = 1 << 20;
// The characters that a text must begin with ("LeadInChars").
constexpr std::size_t kLeadIn = 32;

// count paths of the sorted list, evenly spread over it (all when fewer).
std::vector<fs::path> Sample(std::vector<fs::path> paths, std::size_t count) {
  std::sort(paths.begin(), paths.end());
  if (paths.size() <= count) return paths;
  std::vector<fs::path> picked;
  for (std::size_t i = 0; i < count; ++i) picked.push_back(paths[i * paths.size() / count]);
  return picked;
}

// Regular files (not links) under dir whose name passes keep, from 1 byte to
// kLargest.
template <typename Keep>
std::vector<fs::path> FilesUnder(const fs::path& dir, bool recursive, Keep keep) {
  std::vector<fs::path> found;
  std::error_code error;
  const auto take = [&](const fs::directory_entry& e) {
    std::error_code ignored;
    if (e.is_symlink(ignored) || !e.is_regular_file(ignored) || !keep(e.path())) return;
    const auto size = e.file_size(ignored);
    if (!ignored && size > 0 && size <= kLargest) found.push_back(e.path());
  };
  if (recursive) {
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error))
      take(*it);
  } else {
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
      take(*it);
  }
  return found;
}

bool Ends(const fs::path& p, const std::string& suffix) {
  const std::string name = p.filename().string();
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Single quotes for a shell word; paths holding one are not used.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

class Corpus {
 public:
  explicit Corpus(const zvtest::ImageFolder& folder) : folder_(folder) {}

  // Adds a text (file bytes) under its kind; one holding a NUL (but a
  // UTF-16 one) is no text, and one shorter than the handler's lead-in of
  // characters cannot be told from a string: both are left out with a note.
  void Add(const std::string& kind, const std::string& name, std::string bytes) {
    if (bytes.empty()) return;
    if (bytes.size() < kLeadIn) {
      notes_.push_back(name + " has fewer than " + std::to_string(kLeadIn) +
                       " characters, a text's lead-in: not placed");
      return;
    }
    if (kind != "utf16" && bytes.find('\0') != std::string::npos) {
      notes_.push_back(name + " holds a NUL: not a text");
      return;
    }
    ++counts_[kind];
    zvtest::PlacedFile f{kind + " " + name, std::move(bytes), "", kText};
    f.slack = true;
    texts_.push_back(std::move(f));
  }
  void AddFiles(const std::string& kind, const std::vector<fs::path>& paths) {
    if (paths.empty()) notes_.push_back("no " + kind + " found: left out");
    for (const fs::path& p : paths) Add(kind, p.string(), zvtest::ReadWholeFile(p.string()));
  }
  void Note(const std::string& note) { notes_.push_back(note); }

  // Runs a shell script (made of quoted words only); false with a note when
  // it fails.
  bool Shell(const std::string& what, const std::string& script) {
    const zvtest::ZvscanRun run = zvtest::RunProgram("/bin/sh", {"-c", script});
    if (run.status != 0) notes_.push_back(what + " failed: " + run.errors);
    return run.status == 0;
  }

  const std::vector<zvtest::PlacedFile>& Texts() const { return texts_; }
  const std::vector<std::string>& Notes() const { return notes_; }
  std::string Counts() const {
    std::string s;
    for (const auto& [kind, n] : counts_)
      s += (s.empty() ? "" : ", ") + kind + " " + std::to_string(n);
    return s;
  }
  const zvtest::ImageFolder& Folder() const { return folder_; }

 private:
  const zvtest::ImageFolder& folder_;
  std::vector<zvtest::PlacedFile> texts_;
  std::vector<std::string> notes_;
  std::map<std::string, int> counts_;
};

// Manual pages rendered as a reader sees them (man -P cat, 80 columns), in
// parallel.
void AddManualPages(Corpus& corpus) {
  const std::string man = zvtest::FindTool("man");
  if (man.empty()) return corpus.Note("man missing: no manual pages");
  std::vector<fs::path> pages;
  for (const char* section : {"man1", "man3", "man5", "man7", "man8"}) {
    const auto some =
        FilesUnder(fs::path("/usr/share/man") / section, false, [](const fs::path& p) {
          return Ends(p, ".gz") && p.string().find('\'') == std::string::npos;
        });
    pages.insert(pages.end(), some.begin(), some.end());
  }
  pages = Sample(pages, 8);
  std::string script = "export MANWIDTH=80 LC_ALL=C.UTF-8 MAN_DISABLE_SECCOMP=1\n";
  for (std::size_t i = 0; i < pages.size(); ++i)
    script += Quoted(man) + " -P cat -l " + Quoted(pages[i].string()) + " > " +
              Quoted(corpus.Folder().Path("man" + std::to_string(i))) + " 2>/dev/null &\n";
  script += "wait\n";
  if (pages.empty()) return corpus.Note("no manual pages installed");
  if (!corpus.Shell("man", script)) return;
  for (std::size_t i = 0; i < pages.size(); ++i)
    corpus.Add("man", pages[i].filename().string(),
               zvtest::ReadWholeFile(corpus.Folder().Path("man" + std::to_string(i))));
}

// Tables as programs write them: tab-separated with a header, comma- and
// semicolon-separated numbers, comma-separated with quoted text.
void AddTables(Corpus& corpus) {
  std::ostringstream tsv, csv, quoted, semicolons;
  tsv << "n\tname\tsize\tdate\tstate\n";
  csv << "time,x,y,z,pressure,temperature\n";
  quoted << "id,title,author,year,price\n";
  semicolons << "Datum;Menge;Preis;Summe\n";
  const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};
  for (int i = 0; i < 400; ++i) {
    tsv << i << "\t" << words[i % 7] << "_" << i * 7 % 13 << "\t" << 1000 + i * 37 % 9000
        << "\t2024-" << 1 + i % 12 << "-" << 1 + i % 28 << "\t" << (i % 3 ? "ok" : "failed")
        << "\n";
    csv << i * 0.25 << "," << (i * 37 % 1000) / 10.0 << "," << -(i * 53 % 700) / 7.0 << ","
        << (i * 11 % 100) / 100.0 << "," << 1013.25 - i % 17 << "," << 20.5 + i % 9 * 0.1 << "\n";
    quoted << i << ",\"" << words[i % 7] << " and " << words[(i + 3) % 7] << "\",\"" << words[i % 5]
           << ", " << words[(i + 1) % 7] << "\"," << 1950 + i % 70 << "," << 5 + i % 40 << ".99\n";
    semicolons << 1 + i % 28 << "." << 1 + i % 12 << ".2023;" << i % 17 << ";" << i % 50 << ","
               << i % 100 << ";" << i % 17 * (i % 50) << "\n";
  }
  corpus.Add("table", "tab-separated", tsv.str());
  corpus.Add("table", "comma-separated numbers", csv.str());
  corpus.Add("table", "comma-separated with quotes", quoted.str());
  corpus.Add("table", "semicolon-separated", semicolons.str());
  corpus.AddFiles("table", FilesUnder("/usr/share/distro-info", false,
                                      [](const fs::path& p) { return Ends(p, ".csv"); }));
}

// A makefile as people write it: recipes indented with tabs.
std::string Makefile() {
  std::string m = "# Builds the tools.\nCC ?= cc\nCFLAGS += -O2 -Wall\n\nall: tool1 tool2\n\n";
  for (int i = 1; i <= 20; ++i) {
    const std::string t = "tool" + std::to_string(i);
    m += t + ": " + t + ".o common.o\n\t$(CC) $(LDFLAGS) -o $@ $^ $(LIBS)\n\n" + t + ".o: " + t +
         ".c common.h\n\t$(CC) $(CFLAGS) -c -o $@ $<\n\n";
  }
  return m + "clean:\n\trm -f *.o tool*\n\n.PHONY: all clean\n";
}

// RTF as a word processor writes a letter: a header of control words, then
// paragraphs.
std::string Rtf(const std::string& text) {
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fnil"
      "\\fcharset0 Calibri;}}\r\n{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
      "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang9 ";
  for (const char c : text) {
    if (c == '\\' || c == '{' || c == '}') rtf += '\\';
    if (c == '\n') {
      rtf += "\\par\r\n";
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      rtf += '?';
    } else {
      rtf += c;
    }
  }
  return rtf + "}\r\n";
}

void AddUtf16(Corpus& corpus, const std::vector<fs::path>& sources) {
  const std::string iconv = zvtest::FindTool("iconv");
  if (iconv.empty()) return corpus.Note("iconv missing: no UTF-16");
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // The last one with a byte-order mark, as iconv's "UTF-16" writes it.
    const char* encoding = i + 1 == sources.size() ? "UTF-16" : "UTF-16LE";
    const std::string made = corpus.Folder().Path("utf16-" + std::to_string(i));
    const zvtest::ZvscanRun run =
        zvtest::RunProgram(iconv, {"-f", "UTF-8", "-t", encoding, "-o", made, sources[i].string()});
    if (run.status != 0) {
      corpus.Note("iconv failed on " + sources[i].string());
      continue;
    }
    corpus.Add("utf16", std::string(encoding) + " " + sources[i].string(),
               zvtest::ReadWholeFile(made));
  }
}

void BuildCorpus(Corpus& corpus) {
  const auto licences =
      FilesUnder("/usr/share/common-licenses", false, [](const fs::path&) { return true; });
  corpus.AddFiles("licence", Sample(licences, licences.size()));

  std::vector<fs::path> copyrights, html, xml, makefiles;
  for (const fs::path& p :
       FilesUnder("/usr/share/doc", true, [](const fs::path&) { return true; })) {
    const std::string name = p.filename().string();
    if (name == "copyright" && p.parent_path().parent_path() == "/usr/share/doc")
      copyrights.push_back(p);
    if (Ends(p, ".html") || Ends(p, ".htm")) html.push_back(p);
    if (Ends(p, ".xml")) xml.push_back(p);
    if (name == "Makefile" || name == "makefile" || name == "GNUmakefile" || Ends(p, ".mk"))
      makefiles.push_back(p);
  }
  // Many packages share one copyright text: each distinct text once.
  std::set<std::string> seen;
  std::vector<fs::path> distinct;
  for (const fs::path& p : Sample(copyrights, copyrights.size()))
    if (seen.insert(zvtest::ReadWholeFile(p.string())).second) distinct.push_back(p);
  corpus.AddFiles("copyright", Sample(distinct, 60));

  AddManualPages(corpus);
  corpus.AddFiles("header", Sample(FilesUnder("/usr/include", false,
                                              [](const fs::path& p) { return Ends(p, ".h"); }),
                                   30));
  const auto dpkgMakefiles =
      FilesUnder("/usr/share/dpkg", false, [](const fs::path& p) { return Ends(p, ".mk"); });
  makefiles.insert(makefiles.end(), dpkgMakefiles.begin(), dpkgMakefiles.end());
  corpus.AddFiles("makefile", Sample(makefiles, 10));
  corpus.Add("makefile", "written with tabs", Makefile());
  AddTables(corpus);
  corpus.AddFiles("html", Sample(html, 10));
  for (const char* dir : {"/usr/share/xml", "/usr/share/mime/packages", "/usr/share/dbus-1"}) {
    const auto more = FilesUnder(dir, true, [](const fs::path& p) { return Ends(p, ".xml"); });
    xml.insert(xml.end(), more.begin(), more.end());
  }
  corpus.AddFiles("xml", Sample(xml, 10));

  std::vector<fs::path> postscript;
  std::error_code error;
  for (const auto& e : fs::directory_iterator("/usr/share/ghostscript", error)) {
    const auto init = FilesUnder(e.path() / "Resource" / "Init", false,
                                 [](const fs::path& p) { return Ends(p, ".ps"); });
    postscript.insert(postscript.end(), init.begin(), init.end());
  }
  postscript = Sample(postscript, 6);
  for (const char* dir : {"/usr/share/vim/vim90/print", "/usr/share/vim/vim91/print"}) {
    const auto print =
        Sample(FilesUnder(dir, false, [](const fs::path& p) { return Ends(p, ".ps"); }), 2);
    postscript.insert(postscript.end(), print.begin(), print.end());
  }
  corpus.AddFiles("postscript", postscript);

  if (!licences.empty()) {
    corpus.Add("rtf", "a licence as a letter",
               Rtf(zvtest::ReadWholeFile(licences.front().string())));
    corpus.Add("rtf", "another licence", Rtf(zvtest::ReadWholeFile(licences.back().string())));
  }
  const fs::path shared = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
  if (!shared.empty() && fs::exists(shared / "exiftool" / "RTF.rtf"))
    corpus.Add("rtf", "RTF.rtf of the sample corpus",
               zvtest::ReadWholeFile((shared / "exiftool" / "RTF.rtf").string()));

  std::vector<fs::path> utf16Sources;
  for (const char* name : {"Apache-2.0", "GPL-3", "MPL-2.0"})
    if (fs::exists(fs::path("/usr/share/common-licenses") / name))
      utf16Sources.push_back(fs::path("/usr/share/common-licenses") / name);
  if (fs::exists(corpus.Folder().Path("man0")))
    utf16Sources.push_back(corpus.Folder().Path("man0"));
  if (fs::exists("/usr/include/stdio.h")) utf16Sources.push_back("/usr/include/stdio.h");
  AddUtf16(corpus, utf16Sources);
}

TEST(RealTexts, TextsThatDebianInstallsComeBackByteForByte) {
  zvtest::ImageFolder folder;
  Corpus corpus(folder);
  BuildCorpus(corpus);
  for (const std::string& note : corpus.Notes()) std::printf("note: %s\n", note.c_str());
  const auto& texts = corpus.Texts();
  if (texts.size() < 20) GTEST_SKIP() << "too few texts installed (" << texts.size() << ")";

  const std::string image = folder.Write("medium.zvi", zvtest::BuildPlacedImage(texts));
  const std::string out = folder.Path("out");
  const zvtest::ZvscanRun run = zvtest::RunZvscan({image, out});
  ASSERT_EQ(run.status, 0) << run.errors;
  std::multiset<std::string> outputs;
  for (const auto& e : fs::directory_iterator(out))
    outputs.insert(zvtest::ReadWholeFile(e.path().string()));
  std::size_t exact = 0;
  for (const zvtest::PlacedFile& t : texts) {
    const auto found = outputs.find(t.bytes);
    if (found != outputs.end()) {
      ++exact;
      outputs.erase(found);
    } else {
      ADD_FAILURE() << t.name << " (" << t.bytes.size() << " bytes) does not come back whole";
    }
  }
  std::string others;
  for (const std::string& o : outputs)
    others += std::to_string(o.size()) + " bytes: " + o.substr(0, 60) + "\n";
  EXPECT_TRUE(outputs.empty()) << outputs.size() << " outputs that are no placed text:\n" << others;
  std::printf("%zu of %zu texts exact (%s)\n", exact, texts.size(), corpus.Counts().c_str());
}

// ELF files of the system, from /usr/bin and the shared libraries, an evenly
// spread sample of at most count of each.
std::vector<zvtest::PlacedFile> Executables(std::size_t count) {
  std::vector<zvtest::PlacedFile> files;
  const auto elf = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && std::string(magic, 4) ==
                                    "\x7f"
                                    "ELF";
  };
  for (const char* dir : {"/usr/bin", "/usr/lib/x86_64-linux-gnu"}) {
    const auto found = FilesUnder(dir, false, [&](const fs::path& p) {
      return (std::string(dir) == "/usr/bin" ||
              p.filename().string().find(".so") != std::string::npos) &&
             elf(p);
    });
    for (const fs::path& p : Sample(found, count))
      files.push_back({p.string(), zvtest::ReadWholeFile(p.string()), ""});
  }
  return files;
}

// Whether the text handler reads text as UTF-16, whose NUL is a zero unit:
// behind a byte-order mark, or with zero high bytes in half its first units.
bool Utf16(const std::string& text) {
  if (text.rfind("\xff\xfe", 0) == 0) return true;
  std::size_t zeroHigh = 0;
  for (std::size_t u = 0; u < kLeadIn && 2 * u + 1 < text.size(); ++u)
    zeroHigh += text[2 * u + 1] == '\0' ? 1 : 0;
  return 2 * zeroHigh >= kLeadIn;
}

TEST(RealTexts, NoTextInExecutablesLibrariesSoundAndPictures) {
  if (const std::string missing = zvtest::MissingNonTextTool(ZV_CONVERT); !missing.empty())
    GTEST_SKIP() << missing << " missing: no non-text files made";
  std::vector<zvtest::PlacedFile> files = Executables(40);
  if (files.empty()) std::printf("no ELF files in /usr/bin or /usr/lib/x86_64-linux-gnu\n");
  // Whatever the machine has installed, programs' help strings that NULs and
  // padding end at sectors' ends, at several offsets in their blocks.
  for (const std::size_t origin : {96u, 1000u, 4500u})
    files.push_back({"help strings at " + std::to_string(origin),
                     textfix::HelpStringTable(origin, 40, 3u + origin), ""});
  const std::size_t executables = files.size();
  zvtest::ImageFolder folder;
  zvtest::MakeNonTextFiles(ZV_CONVERT, folder, &files);
  files.push_back({"32-bit numbers", textfix::NumberTable32(2000, 9u), ""});
  if (HasFailure()) return;
  std::size_t bytes = 0;
  for (const auto& f : files) bytes += f.bytes.size();

  std::vector<std::int64_t> starts;
  const std::string medium = zvtest::BuildPlacedImage(files, nullptr, &starts);
  const std::string image = folder.Write("medium.zvi", medium);
  const zvtest::ZvscanRun run = zvtest::RunZvscan({"--handlers", kText, image, folder.Path("out")});
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_FALSE(run.lines.empty());
  // A program may hold a document of its own that no NUL ends (a help text
  // kept as an array of characters, a table of names in UTF-16): a text,
  // found as one. A string of its string tables ends at a NUL (in UTF-16 a
  // zero unit), and is no text where more data follows in its sector; the
  // rest of a string read from a sector's start, whose NUL and padding end
  // at the sector's end, reads as a short text file and its slack, and may
  // come back as one. Nothing in the other files is text.
  int documents = 0, rests = 0;
  for (const auto& e : fs::directory_iterator(folder.Path("out"))) {
    const std::string text = zvtest::ReadWholeFile(e.path().string());
    const std::size_t at = medium.find(text);
    const auto in = std::upper_bound(starts.begin(), starts.end(), static_cast<std::int64_t>(at));
    const std::size_t file = static_cast<std::size_t>(in - starts.begin()) - 1;
    const std::size_t end = at + text.size();
    const bool document = at != std::string::npos && in != starts.begin() && file < executables &&
                          end + 1 < medium.size() &&
                          !(medium[end] == '\0' && (!Utf16(text) || medium[end + 1] == '\0'));
    const std::size_t sectorEnd = (end + zvtest::kPlacedBlock) / zvtest::kPlacedBlock *
                                  zvtest::kPlacedBlock;
    const bool rest = at != std::string::npos && in != starts.begin() && file < executables &&
                      at % zvtest::kPlacedBlock == 0 && sectorEnd <= medium.size() &&
                      medium.find_first_not_of('\0', end) >= sectorEnd;
    if (document) {
      ++documents;
      std::printf("a document inside %s: %s\n", files[file].name.c_str(),
                  text.substr(0, 60).c_str());
    }
    rests += rest ? 1 : 0;
    EXPECT_TRUE(document || rest) << e.path().filename().string() << " (" << text.size()
                                  << " bytes) is no text: " << text.substr(0, 60);
  }
  std::printf(
      "%zu executables and libraries, %zu other files, %zu bytes: %zu texts, %d of them "
      "documents inside programs, %d the rests of strings to their sectors' ends\n",
      executables, files.size() - executables, bytes, run.lines.size() - 1, documents, rests);
}

}  // namespace
