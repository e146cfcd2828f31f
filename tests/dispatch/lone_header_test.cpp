// A header whose declared size runs one byte past the medium's end, with
// other data between it and that end, is asked of its handler (loaded from
// the program folder): a header alone is what any copy of it repeats, so no
// file the medium's end cut is reported. The same header followed by what
// the format lets a reader check beyond it (a record of its chain, a chunk
// following a chunk, data that decodes) is one, reported cut.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/content_handler.h"
#include "tests/dispatch/all_handlers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Within every handler's smallest "MaxSize" for cut files (WMF: 512 KiB).
constexpr std::size_t kMedium = 256 * 1024;
constexpr std::uint32_t kPastTheEnd = kMedium + 1;

void Put(Bytes& b, std::size_t at, const void* bytes, std::size_t n) {
  std::memcpy(b.data() + at, bytes, n);
}
void PutText(Bytes& b, std::size_t at, const char* text) { Put(b, at, text, std::strlen(text)); }
void Put16LE(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32LE(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put32BE(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Random bytes of the medium's size; each builder writes its header (and,
// with evidence, what follows it in a real file) over them.
Bytes Medium(std::uint64_t seed) { return zvtest::RandomBytes(kMedium, seed); }

// A deflated member whose data (random bytes, deflated: stored blocks) runs
// past the end; without evidence its data is the medium's random bytes.
Bytes Zip(bool evidence) {
  Bytes b = Medium(1);
  const std::size_t dataAt = 30 + 8;
  std::uint32_t size = kPastTheEnd - dataAt;
  if (evidence) {
    const Bytes plain = zvtest::RandomBytes(2 * kMedium, 2);
    Bytes packed(compressBound(plain.size()));
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<Bytef*>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    size = static_cast<std::uint32_t>(z.total_out);
    deflateEnd(&z);
    Put(b, dataAt, packed.data(), kMedium - dataAt);
  }
  Put32LE(b, 0, 0x04034B50);
  Put16LE(b, 4, 20);
  Put16LE(b, 6, 0);
  Put16LE(b, 8, 8);
  Put32LE(b, 18, size);
  Put32LE(b, 22, 2 * size);
  Put16LE(b, 26, 8);
  Put16LE(b, 28, 0);
  PutText(b, 30, "file.txt");
  return b;
}

// The same member streamed (flag bit 3, sizes 0): its descriptor is sought
// up to the medium's end.
Bytes StreamedZip(bool evidence) {
  Bytes b = Zip(evidence);
  Put16LE(b, 6, 0x08);
  Put32LE(b, 18, 0);
  Put32LE(b, 22, 0);
  return b;
}

// A block head: "~BK", a zero byte, the id and the data's length.
void PutBlockHead(Bytes& b, std::size_t at, std::uint16_t id, std::uint32_t length) {
  PutText(b, at, "~BK");
  b[at + 3] = 0;
  Put16LE(b, at + 4, id);
  Put32LE(b, at + 6, length);
}

// Signature field, version, then the image attributes block; with evidence
// that block is whole (46 bytes) and a second block runs past the end.
Bytes Psp(bool evidence) {
  Bytes b = Medium(3);
  std::memset(b.data(), 0, 32);
  PutText(b, 0, "Paint Shop Pro Image File\n\x1A");
  Put32LE(b, 32, 0x0000000A);
  const std::size_t next = 46 + 46;
  PutBlockHead(b, 36, 0, evidence ? 46 : kPastTheEnd - 46);
  if (evidence) PutBlockHead(b, next, 1, kPastTheEnd - (next + 10));
  return b;
}

// A Unicode store's header with its size at 184; with evidence, the first
// allocation map page's trailer at 0x4400 + 496.
Bytes Pst(bool evidence) {
  Bytes b = Medium(4);
  std::memset(b.data(), 0, 512);
  PutText(b, 0, "!BDN");
  Put16LE(b, 10, 23);
  Put32LE(b, 184, kPastTheEnd);
  if (evidence) b[0x4400 + 496] = b[0x4400 + 497] = 0x84;
  return b;
}

// A sound whose first chunk is its data; with evidence "fmt " comes first.
Bytes Wave(bool evidence) {
  Bytes b = Medium(5);
  PutText(b, 0, "RIFF");
  Put32LE(b, 4, kPastTheEnd - 8);
  PutText(b, 8, "WAVE");
  std::size_t at = 12;
  if (evidence) {
    PutText(b, at, "fmt ");
    Put32LE(b, at + 4, 16);
    at += 8 + 16;
  }
  PutText(b, at, "data");
  Put32LE(b, at + 4, kPastTheEnd - (at + 8));
  return b;
}

// The header block with its first block (PRD: height, width, bits); with
// evidence a second block (TTW) follows it within the header block.
Bytes Mrw(bool evidence) {
  Bytes b = Medium(6);
  const std::uint8_t mrm[] = {0, 'M', 'R', 'M'}, prd[] = {0, 'P', 'R', 'D'},
                     ttw[] = {0, 'T', 'T', 'W'};
  Put(b, 0, mrm, 4);
  Put32BE(b, 4, 0x1000);
  Put(b, 8, prd, 4);
  Put32BE(b, 12, 24);
  std::memset(b.data() + 16, 0, 24);
  b[24] = 0x08;  // height 2048, width 2048, 16 bits: 8 MiB past the header
  b[26] = 0x08;
  b[32] = 16;
  if (evidence) {
    Put(b, 40, ttw, 4);
    Put32BE(b, 44, 0x1000 - 40);
  }
  return b;
}

// The header with the preview's offset (0x94) and the raw data's extent;
// with evidence the preview begins there.
Bytes Raf(bool evidence) {
  Bytes b = Medium(7);
  std::memset(b.data(), 0, 0x94);
  PutText(b, 0, "FUJIFILMCCD-RAW 0201FF383501");
  Put32BE(b, 84, 0x94);
  Put32BE(b, 100, 0x1000);
  Put32BE(b, 104, kPastTheEnd - 0x1000);
  if (evidence) {
    const std::uint8_t soi[] = {0xFF, 0xD8, 0xFF, 0xE1};
    Put(b, 0x94, soi, 4);
  }
  return b;
}

// The placeable and the standard header (largest record 64 words); with
// evidence records of 5 words fill the medium.
Bytes Wmf(bool evidence) {
  Bytes b = Medium(8);
  std::memset(b.data(), 0, 40);
  Put32LE(b, 0, 0x9AC6CDD7);
  Put16LE(b, 22, 1);
  Put16LE(b, 24, 9);
  Put16LE(b, 26, 0x0300);
  Put32LE(b, 28, (kPastTheEnd - 22 + 1) / 2);
  Put32LE(b, 34, 64);
  if (evidence)
    for (std::size_t at = 40; at + 10 <= kMedium; at += 10) {
      Put32LE(b, at, 5);
      Put16LE(b, at + 4, 0x020B);
    }
  return b;
}

// A database's signature, class id and size; its tree root at 0x10000,
// which with evidence begins with its own offset.
Bytes Dbx(bool evidence) {
  Bytes b = Medium(9);
  std::memset(b.data(), 0, 0x24BC);
  const std::uint8_t id[] = {0xCF, 0xAD, 0x12, 0xFE, 0xC5, 0xFD, 0x74, 0x6F, 0x66, 0xE3,
                             0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0, 0x4F, 0xA3, 0x09, 0xD4};
  Put(b, 0, id, sizeof id);
  Put32LE(b, 124, kPastTheEnd);
  Put32LE(b, 0xE4, 0x10000);
  if (evidence) Put32LE(b, 0x10000, 0x10000);
  return b;
}

// The main header, then a file header whose data runs past the end; the
// file header's CRC is its own with evidence, a copy's of another size
// without.
Bytes Arj(bool evidence) {
  Bytes b = Medium(10);
  std::memset(b.data(), 0, 80);
  Put16LE(b, 0, 0xEA60);
  Put16LE(b, 2, 34);
  b[4] = 30;
  b[10] = 2;
  // CRC of the main header (not checked), extended header size 0.
  const std::size_t file = 4 + 34 + 4 + 2;
  Put16LE(b, file, 0xEA60);
  Put16LE(b, file + 2, 26);
  b[file + 4] = 26;
  const std::size_t data = file + 4 + 26 + 4 + 2;
  Put32LE(b, file + 4 + 12, kPastTheEnd - data - (evidence ? 0 : 1000));
  Put32LE(b, file + 4 + 26, crc32(0, b.data() + file + 4, 26));
  Put32LE(b, file + 4 + 12, kPastTheEnd - data);
  if (evidence) Put32LE(b, file + 4 + 26, crc32(0, b.data() + file + 4, 26));
  return b;
}

struct LoneCase {
  const char* what;
  const char* handler;
  Bytes (*build)(bool evidence);
};

const LoneCase kCases[] = {
    {"ZIP member, deflated", "CH_QUENNL_ARCHIVE_ZIP", Zip},
    {"ZIP member, deflated and streamed", "CH_QUENNL_ARCHIVE_ZIP", StreamedZip},
    {"PSP image attributes block", "CH_QUENNL_IMAGE_PSP", Psp},
    {"PST header", "CH_QUENNL_DOCUMENT_PST", Pst},
    {"WAV data chunk", "CH_QUENNL_VIDEO_RIFF", Wave},
    {"MRW header block", "CH_QUENNL_IMAGE_MRW", Mrw},
    {"RAF header", "CH_QUENNL_IMAGE_RAF", Raf},
    {"WMF headers", "CH_QUENNL_IMAGE_WMF", Wmf},
    {"DBX header", "CH_QUENNL_DOCUMENT_OE", Dbx},
    {"ARJ file header", "CH_QUENNL_ARCHIVE_ARJ", Arj},
};

CContentHandler* HandlerNamed(ZV::CZorvanta& engine, const char* name) {
  for (int i = 0; i < engine.GetContentHandlerCount(); ++i)
    if (std::strcmp(engine.GetContentHandler(i)->GetName(), name) == 0)
      return engine.GetContentHandler(i);
  return nullptr;
}

// Whether FindStart at the medium's first byte reports a file past its end.
bool ReportedCut(CContentHandler& handler, const Bytes& medium) {
  zvtest::SpanStream stream(medium);
  stream.SetPosition(0);
  bool found = false;
  std::int64_t start = -1, end = -1;
  handler.FindStart(&stream, 512, &found, &start, &end);
  return found && start == 0 && end > static_cast<std::int64_t>(medium.size());
}

TEST(LoneHeader, IsNoCutFileWhereTheFormatShowsNothingBeyondIt) {
  ZV::CZorvanta* engine = zvtest::EngineWithAllHandlers();
  if (engine == nullptr || engine->GetContentHandlerCount() == 0)
    GTEST_SKIP() << "no handler libraries (ZV_BIN_DIR unset): lone headers not asked";
  for (const LoneCase& c : kCases) {
    SCOPED_TRACE(c.what);
    CContentHandler* handler = HandlerNamed(*engine, c.handler);
    ASSERT_NE(handler, nullptr) << c.handler;
    EXPECT_FALSE(ReportedCut(*handler, c.build(false))) << "a lone header told cut";
    EXPECT_TRUE(ReportedCut(*handler, c.build(true))) << "a file with evidence not told cut";
  }
}

}  // namespace
