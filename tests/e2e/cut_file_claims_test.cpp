// What a file the medium's end cuts may hide. Its handler read its structure
// only so far (a header whose size runs on past the end, a chain up to a
// record the end cuts); the files lying behind that are asked for as if it
// were not there, weak ones (an MP3 without a tag, a text) too, and each
// comes back whole, the cut file ending where the first of them begins.
// Besides: the medium's last byte is its end, wherever inside a sector it
// lies (an archive cut there is saved and told cut), and a file ending at
// that byte is whole. Tools that are missing, and the sample corpus where it
// is absent, skip their cases with a message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/made_files.h"
#include "tests/e2e/placed_scan.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"
#include "tests/support/shared_corpus.h"

namespace {

using zvtest::FindTool;

constexpr std::size_t kSector = 512;
constexpr std::size_t kHeadBytes = 4096;

void PutLE(std::string& s, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(value >> (8 * i));
}

std::string PadToSector(std::string bytes, char fill, std::uint32_t seed = 0) {
  const std::size_t pad = (kSector - bytes.size() % kSector) % kSector;
  return bytes + (fill == 'r' ? zvtest::RandomBytes(pad, seed) : std::string(pad, '\0'));
}

// A text of about size bytes: lines of words.
std::string Text(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"the", "medium", "card", "holds", "files", "of",
                                       "many", "kinds", "and", "each", "one", "comes",
                                       "back", "whole", "when", "scanned"};
  std::string text;
  std::uint32_t x = seed * 2654435761u + 1;
  for (int word = 0; text.size() < size; ++word) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    text += kWords[x % 16];
    text += word % 11 == 10 ? "\n" : " ";
  }
  text.resize(size - 1);
  return text + "\n";
}

// An MP3 without an ID3v2 tag (its frames from the first byte), made by
// lame; empty when sox or lame is missing.
std::string UntaggedMp3(const zvtest::ImageFolder& folder, const std::string& name,
                        const std::string& seconds) {
  const std::string sox = FindTool("sox"), lame = FindTool("lame");
  if (sox.empty() || lame.empty()) return {};
  const std::string wav = folder.Path(name + ".wav"), mp3 = folder.Path(name + ".mp3");
  zvtest::RunProgram(sox, {"-n", "-r", "44100", "-c", "2", wav, "synth", seconds, "sine", "523"});
  zvtest::RunProgram(lame, {"--quiet", "-b", "128", "--id3v1-only", "--tt", name, wav, mp3});
  return zvtest::ReadWholeFile(mp3);
}

// What one scan saved: each file's bytes and its line, by number.
struct Saved {
  std::string bytes;
  std::string line;
  bool Cut() const { return line.find(" cut, no end found") != std::string::npos; }
};

std::vector<Saved> Scan(const zvtest::ImageFolder& folder, const std::string& medium,
                        const std::vector<std::string>& handlers = {}) {
  const std::string image = folder.Write("medium.img", medium);
  std::vector<std::string> args = {image, folder.Path("out")};
  if (!handlers.empty()) {
    std::string list;
    for (const std::string& h : handlers) list += (list.empty() ? "" : ",") + h;
    args.insert(args.begin(), {"--handlers", list});
  }
  const zvtest::ZvscanRun run = zvtest::RunZvscan(args);
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::vector<std::string> bytes = zvtest::SavedByNumber(folder.Path("out"));
  std::vector<Saved> saved;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    saved.push_back({bytes[i], i < run.lines.size() ? run.lines[i] : std::string()});
  return saved;
}

bool SavedExactly(const std::vector<Saved>& saved, const std::string& bytes) {
  for (const Saved& s : saved)
    if (s.bytes == bytes) return true;
  return false;
}

// Random sectors, the head at a sector start, then the files behind it, each
// at a sector start behind random sectors, its last sector filled up with
// zeros as a file system leaves it (a text ends where its bytes do); the
// medium ends with the last one. headAt, at: where the head and the files
// lie.
std::string Medium(const std::string& head, const std::vector<std::string>& behind,
                   std::size_t* headAt, std::vector<std::size_t>* at) {
  std::string medium = zvtest::RandomBlocks(3, 91);
  *headAt = medium.size();
  medium += PadToSector(head, 'r', 92);
  for (std::size_t i = 0; i < behind.size(); ++i) {
    medium += zvtest::RandomBlocks(1 + i % 2, 93 + static_cast<std::uint32_t>(i));
    at->push_back(medium.size());
    medium += PadToSector(behind[i], 'z');
  }
  return medium;
}

// Every file behind the head comes back exactly; the head, where it is
// saved, ends no further than where the first of them begins, told cut.
void ExpectNothingHidden(const std::string& kind, const std::string& head,
                         const std::vector<std::string>& behind) {
  SCOPED_TRACE(kind);
  zvtest::ImageFolder folder;
  std::size_t headAt = 0;
  std::vector<std::size_t> at;
  const std::string medium = Medium(head, behind, &headAt, &at);
  const std::vector<Saved> saved = Scan(folder, medium);
  for (std::size_t i = 0; i < behind.size(); ++i)
    EXPECT_TRUE(SavedExactly(saved, behind[i])) << "file " << i << " behind the head is lost";
  for (const Saved& s : saved) {
    if (s.bytes.compare(0, 64, head, 0, 64) != 0) continue;
    EXPECT_LE(s.bytes.size(), at[0] - headAt) << s.line;
    EXPECT_TRUE(s.Cut()) << s.line;
  }
}

// The first 4 KiB of large files, each built as its writer lays it out.
std::string WavHead() {
  // 300 s of 16-bit stereo at 44.1 kHz: fmt and data chunks.
  const std::uint32_t data = 300u * 44100 * 4;
  std::string h = std::string("RIFF") + "...." + "WAVEfmt " + std::string(20, '\0') + "data....";
  PutLE(h, 4, data + 36, 4);
  PutLE(h, 16, 16, 4);
  PutLE(h, 20, 1, 2);
  PutLE(h, 22, 2, 2);
  PutLE(h, 24, 44100, 4);
  PutLE(h, 28, 44100 * 4, 4);
  PutLE(h, 32, 4, 2);
  PutLE(h, 34, 16, 2);
  PutLE(h, 40, data, 4);
  for (int n = 0; h.size() < kHeadBytes; ++n) {
    const auto v = static_cast<std::int16_t>(8000 * std::sin(n * 2 * M_PI * 440 / 44100));
    std::string sample(4, '\0');
    PutLE(sample, 0, static_cast<std::uint16_t>(v), 2);
    PutLE(sample, 2, static_cast<std::uint16_t>(v), 2);
    h += sample;
  }
  return h.substr(0, kHeadBytes);
}

std::string ZipHead() {
  // A deflated member of 62.9 MB, its sizes in the local header.
  const std::string name = "holiday.mov";
  std::string h(30, '\0');
  PutLE(h, 0, 0x04034B50, 4);
  PutLE(h, 4, 20, 2);
  PutLE(h, 8, 8, 2);
  PutLE(h, 14, 0x1234ABCD, 4);
  PutLE(h, 18, 62900000, 4);
  PutLE(h, 22, 63400000, 4);
  PutLE(h, 26, name.size(), 2);
  h += name;
  return h + zvtest::RandomBytes(kHeadBytes - h.size(), 31);
}

std::string BmpHead() {
  // 4096 × 4096 pixels of 24 bits, bottom-up.
  const std::uint32_t pixels = 4096u * 4096 * 3;
  std::string h(54, '\0');
  h[0] = 'B';
  h[1] = 'M';
  PutLE(h, 2, pixels + 54, 4);
  PutLE(h, 10, 54, 4);
  PutLE(h, 14, 40, 4);
  PutLE(h, 18, 4096, 4);
  PutLE(h, 22, 4096, 4);
  PutLE(h, 26, 1, 2);
  PutLE(h, 28, 24, 2);
  PutLE(h, 34, pixels, 4);
  PutLE(h, 38, 2835, 4);
  PutLE(h, 42, 2835, 4);
  for (std::size_t i = 0; h.size() < kHeadBytes; ++i) h += static_cast<char>(i * 7 / 3);
  return h;
}

std::string PstHead() {
  // A Unicode store of 29 MB: its 512-byte header, then its first pages.
  std::string h(kHeadBytes, '\0');
  h.replace(0, 4, "!BDN");
  PutLE(h, 8, 0x4D53, 2);
  PutLE(h, 10, 23, 2);
  PutLE(h, 12, 19, 2);
  PutLE(h, 14, 1, 2);
  PutLE(h, 184, 29073408, 8);
  return h;
}

std::string DbxHead() {
  // A message database of 20 MB: its signature and class id, its size.
  std::string h = zvtest::RandomBytes(kHeadBytes, 33);
  const std::string id(
      "\xCF\xAD\x12\xFE\xC5\xFD\x74\x6F\x66\xE3\xD1\x11\x9A\x4E\x00\xC0\x4F\xA3\x09\xD4", 20);
  h.replace(0, id.size(), id);
  PutLE(h, 124, 20000000, 4);
  return h;
}

std::string WmfHead() {
  // A placeable metafile of 400,000 bytes: both headers, then records.
  std::string h = zvtest::RandomBytes(kHeadBytes, 35);
  PutLE(h, 0, 0x9AC6CDD7, 4);
  PutLE(h, 22, 1, 2);
  PutLE(h, 24, 9, 2);
  PutLE(h, 26, 0x300, 2);
  PutLE(h, 28, 200000, 4);
  return h;
}

std::string MrwHead() {
  // A raw of 2000 x 3000 samples of 12 bits (9 MB): the header block of
  // 2040 bytes holds PRD with the sizes and TTW running to its end, the raw
  // data behind it.
  std::string h = zvtest::RandomBytes(kHeadBytes, 37);
  const auto putBE = [&h](std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) h[at + i] = static_cast<char>(value >> (8 * (bytes - 1 - i)));
  };
  const std::uint32_t block = 2040;
  h.replace(0, 4, std::string("\0MRM", 4));
  putBE(4, block, 4);
  h.replace(8, 4, std::string("\0PRD", 4));
  putBE(12, 24, 4);
  h.replace(16, 8, "21810002");
  putBE(24, 2000, 2);
  putBE(26, 3000, 2);
  putBE(28, 2000, 2);
  putBE(30, 3000, 2);
  h[32] = 12;
  h[33] = 0x59;
  putBE(34, 0, 2);
  putBE(36, 0, 4);
  h.replace(40, 4, std::string("\0TTW", 4));
  putBE(44, block - 40, 4);
  h.replace(48, 8, std::string("MM\0\x2A\0\0\0\x08", 8));
  return h;
}

std::string RafHead() {
  // A raw of 48 MB: the camera's texts, the embedded preview right behind
  // the header (its offset at 84), the last part's offset and length at 100.
  std::string h = zvtest::RandomBytes(kHeadBytes, 39);
  const auto putBE = [&h](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<char>(value >> (8 * (3 - i)));
  };
  std::string texts = "FUJIFILMCCD-RAW 0201FF129502X-T20";
  texts.resize(84, '\0');
  h.replace(0, texts.size(), texts);
  putBE(84, 0x94);
  putBE(88, 1500000);
  putBE(92, 0);
  putBE(96, 0);
  putBE(100, 0x180000);
  putBE(104, 48000000);
  h.replace(108, 0x94 - 108, std::string(0x94 - 108, '\0'));
  h.replace(0x94, 12, std::string("\xFF\xD8\xFF\xE1\x40\x00" "Exif\0\0", 12));
  return h;
}

std::string HeadOfMade(const std::string& tool, const std::vector<std::string>& args,
                       const std::string& path) {
  if (tool.empty()) return {};
  const zvtest::ZvscanRun run = zvtest::RunProgram(tool, args);
  if (run.status != 0) return {};
  return zvtest::ReadWholeFile(path).substr(0, kHeadBytes);
}

TEST(CutFileClaims, StrayHeadsHideNeitherAnUntaggedMp3NorATextBehindThem) {
  zvtest::ImageFolder folder;
  const std::string mp3 = UntaggedMp3(folder, "tone", "2.5");
  if (mp3.empty()) GTEST_SKIP() << "sox or lame missing: no MP3 made to lie behind the heads";
  const std::string text = Text(6766, 5);
  struct Head {
    std::string kind;
    std::string bytes;
  };
  std::vector<Head> heads = {{"WAV", WavHead()}, {"ZIP", ZipHead()}, {"BMP", BmpHead()},
                             {"PST", PstHead()}, {"DBX", DbxHead()}, {"WMF", WmfHead()},
                             {"MRW", MrwHead()}, {"RAF", RafHead()}};
  const std::string ffmpeg = FindTool("ffmpeg");
  const std::string wmv = folder.Path("long.wmv");
  heads.push_back({"WMV (ffmpeg)",
                   HeadOfMade(ffmpeg,
                              {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc=size=320x240:rate=25:duration=20", "-b:v", "800k", wmv},
                              wmv)});
  const std::string arj = FindTool("arj");
  const std::string big = folder.Write("big.bin", zvtest::RandomBytes(400000, 17));
  heads.push_back(
      {"ARJ (arj)", HeadOfMade(arj, {"a", "-y", "-e", folder.Path("big.arj"), big},
                               folder.Path("big.arj"))});
  for (const Head& head : heads) {
    if (head.bytes.size() < kHeadBytes) {
      std::printf("%s head not made: its tool is missing or failed\n", head.kind.c_str());
      continue;
    }
    ExpectNothingHidden(head.kind, head.bytes, {mp3, text});
  }
}

// A header whose size runs one byte past the medium's end, texts and MP3s
// behind it.
TEST(CutFileClaims, AHeaderClaimingOneBytePastTheEndHidesNothingBehindIt) {
  zvtest::ImageFolder folder;
  const std::string mp3 = UntaggedMp3(folder, "first", "1.5");
  const std::string other = UntaggedMp3(folder, "second", "2");
  if (mp3.empty() || other.empty()) GTEST_SKIP() << "sox or lame missing: no MP3 made";
  const std::vector<std::string> behind = {Text(3000, 1), mp3, Text(10689, 2), other};
  std::string psp(200, '\0');
  psp.replace(0, 28, std::string("Paint Shop Pro Image File\n\x1A\0", 28));
  PutLE(psp, 32, 5, 2);
  psp.replace(36, 4, std::string("~BK\0", 4));
  std::string pst = PstHead().substr(0, kSector);
  for (const bool isPsp : {true, false}) {
    std::string head = isPsp ? psp : pst;
    std::size_t headAt = 0;
    std::vector<std::size_t> at;
    const std::size_t size = Medium(head, behind, &headAt, &at).size();
    // The size field, so that the header's end lies one byte past the medium's.
    if (isPsp)
      PutLE(head, 42, size + 1 - (headAt + 46), 4);
    else
      PutLE(head, 184, size + 1 - headAt, 8);
    ExpectNothingHidden(isPsp ? "PSP" : "PST", head, behind);
  }
}

// Archives cut by the medium's end at byte counts that are no multiple of a
// sector, inside their last KiB (central directory, end records): each is
// saved from its start to the medium's last byte and told cut.
TEST(CutFileClaims, ArchivesCutAtAnyByteOfTheirLastKibAreSavedAndToldCut) {
  zvtest::ImageFolder folder;
  std::vector<std::string> members;
  for (std::uint32_t i = 0; i < 6; ++i)
    members.push_back(folder.Write("member" + std::to_string(i) + ".bin",
                                   zvtest::RandomBytes(700 + 37 * i, 50 + i)));
  struct Archive {
    std::string kind;
    std::string handler;
    std::string bytes;
  };
  std::vector<Archive> archives;
  if (const std::string zip = FindTool("zip"); !zip.empty()) {
    std::vector<std::string> args = {"-q", "-j", "-0", folder.Path("a.zip")};
    args.insert(args.end(), members.begin(), members.end());
    zvtest::RunProgram(zip, args);
    archives.push_back({"ZIP", "CH_ZIPARC", zvtest::ReadWholeFile(folder.Path("a.zip"))});
  } else {
    std::printf("zip missing: no cut ZIP made\n");
  }
  if (const std::string arj = FindTool("arj"); !arj.empty()) {
    std::vector<std::string> args = {"a", "-y", "-e", folder.Path("a.arj")};
    args.insert(args.end(), members.begin(), members.end());
    zvtest::RunProgram(arj, args);
    archives.push_back({"ARJ", "CH_ARJARC", zvtest::ReadWholeFile(folder.Path("a.arj"))});
  } else {
    std::printf("arj missing: no cut ARJ made\n");
  }
  for (const Archive& a : archives) {
    ASSERT_GT(a.bytes.size(), 2048u) << a.kind << " not made";
    for (std::size_t cut = a.bytes.size() - 1024; cut < a.bytes.size(); cut += 9) {
      SCOPED_TRACE(a.kind + " cut at " + std::to_string(cut) + " of " +
                   std::to_string(a.bytes.size()));
      zvtest::ImageFolder scan;
      const std::vector<Saved> saved =
          Scan(scan, zvtest::RandomBlocks(5, 70) + a.bytes.substr(0, cut), {a.handler});
      EXPECT_EQ(saved.size(), 1u);
      if (saved.size() != 1) continue;
      EXPECT_TRUE(saved[0].bytes == a.bytes.substr(0, cut)) << saved[0].line;
      EXPECT_TRUE(saved[0].Cut()) << saved[0].line;
    }
  }
}

// A compound document last on the medium: its last byte is the medium's, and
// the text inside it does not make it cut.
TEST(CutFileClaims, ADocumentEndingAtTheMediumsLastByteIsWhole) {
  const std::filesystem::path corpus = zvtest::SharedCorpus(ZV_SOURCE_ROOT);
  if (corpus.empty()) GTEST_SKIP() << "no sample corpus (../shared/corpus): document not tested";
  const std::string doc = zvtest::ReadWholeFile(corpus / "iped/test_mockDoc1.doc");
  if (doc.empty()) GTEST_SKIP() << "iped/test_mockDoc1.doc missing from " << corpus;
  zvtest::ImageFolder folder;
  const std::vector<Saved> saved = Scan(folder, zvtest::RandomBlocks(9, 60) + doc);
  ASSERT_FALSE(saved.empty());
  EXPECT_TRUE(saved[0].bytes == doc) << saved[0].line;
  EXPECT_FALSE(saved[0].Cut()) << saved[0].line;
}

}  // namespace
