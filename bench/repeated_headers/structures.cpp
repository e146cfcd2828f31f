#include "structures.h"

#include <cstring>

namespace rhbench {
namespace {

void Le16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void Le32(std::uint8_t* at, std::uint32_t v) {
  Le16(at, v & 0xFFFF);
  Le16(at + 2, v >> 16);
}
void Be16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 8);
  at[1] = static_cast<std::uint8_t>(v);
}
void Be32(std::uint8_t* at, std::uint32_t v) {
  Be16(at, v >> 16);
  Be16(at + 2, v & 0xFFFF);
}
void Bytes(std::uint8_t* at, std::initializer_list<std::uint8_t> bytes) {
  std::memcpy(at, bytes.begin(), bytes.size());
}
void Text(std::uint8_t* at, const char* text) { std::memcpy(at, text, std::strlen(text)); }

// ARJ: a main header (basic size 33, file type 2) and a file header whose
// compressed data reaches the next copy's main header, which the walk reads
// as one more file header (compressed size 0 at its offset 16): no end
// header anywhere.
void Arj(std::uint8_t* b, std::uint32_t next) {
  constexpr std::uint32_t kHeader = 4 + 33 + 4 + 2;  // id, size, basic, CRC, extended size
  Bytes(b, {0x60, 0xEA});
  Le16(b + 2, 33);
  b[10] = 2;
  std::uint8_t* file = b + kHeader;
  Bytes(file, {0x60, 0xEA});
  Le16(file + 2, 33);
  Le32(file + 16, next - 2 * kHeader);
}

// ASF: the Header Object GUID with an object size that leads to the next
// copy; the last object runs past the data.
void Asf(std::uint8_t* b, std::uint32_t next) {
  Bytes(b, {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62,
            0xCE, 0x6C});
  Le32(b + 16, next);
}

// Bitmap: a Windows bitmap of 16 x 16 pixels whose file size is next.
void Bmp(std::uint8_t* b, std::uint32_t next) {
  Text(b, "BM");
  Le32(b + 2, next);
  Le32(b + 10, 54);
  Le32(b + 14, 40);
  Le32(b + 18, 16);
  Le32(b + 22, 16);
  b[26] = 1;
  b[28] = 24;
}

// Canon raw: the heap header and no "Cano" anywhere: its end is searched.
void Crw(std::uint8_t* b, std::uint32_t) {
  Bytes(b, {'I', 'I', 0x1A, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'});
}

// DSS: the signature; the length count (at 512) is the next block's first
// bytes, so a lone copy claims far past the medium.
void Dss(std::uint8_t* b, std::uint32_t) { Bytes(b, {0x02, 'd', 's', 's'}); }

// GIF: a comment extension whose data sub-blocks run through the block and
// go on in the next one: the next block's "G" (71) is read as a length that
// lands on the sub-block chain at its offset 72. No trailer, no terminator.
void Gif(std::uint8_t* b, std::uint32_t) {
  Text(b, "GIF89a");
  Le16(b + 6, 16);
  Le16(b + 8, 16);
  b[13] = 0x21;
  b[14] = 0xFE;
  b[15] = 56;    // to 72
  b[72] = 255;   // to 328
  b[328] = 183;  // to 512
}

// JPEG: SOI and an APP1 segment whose length reaches the next copy's SOI,
// which the header walk steps over, and so on through the medium.
void Jpeg(std::uint8_t* b, std::uint32_t next) {
  Bytes(b, {0xFF, 0xD8, 0xFF, 0xE1});
  Be16(b + 4, next - 4);
}

// The TIFF layout of TIFF, ORF and Leica raws: one directory whose
// sub-directory array points at the directories of the next 121 copies
// (offsets count from the file's start, so only an array reaches on from
// every start alike).
void TiffLayout(std::uint8_t* b, std::uint32_t next, std::initializer_list<std::uint8_t> magic) {
  constexpr std::uint32_t kArray = 8 + 2 + 12 + 4;
  constexpr std::uint32_t kCount = (kBlock - kArray) / 4;
  Bytes(b, magic);
  Le32(b + 4, 8);
  Le16(b + 8, 1);
  Le16(b + 10, 330);  // SubIFDs
  Le16(b + 12, 4);    // LONG
  Le32(b + 14, kCount);
  Le32(b + 18, kArray);
  for (std::uint32_t i = 0; i < kCount; ++i) Le32(b + kArray + 4 * i, (i + 1) * next + 8);
}
void Tiff(std::uint8_t* b, std::uint32_t next) { TiffLayout(b, next, {'I', 'I', 42, 0}); }
void Orf(std::uint8_t* b, std::uint32_t next) { TiffLayout(b, next, {'I', 'I', 'R', 'O'}); }
void Leica(std::uint8_t* b, std::uint32_t next) { TiffLayout(b, next, {'I', 'I', 0x55, 0}); }

// MIDI: a header declaring 65,535 tracks and an MTrk chunk whose length
// reaches the next copy's MTrk.
void Midi(std::uint8_t* b, std::uint32_t next) {
  Text(b, "MThd");
  Be32(b + 4, 6);
  Be16(b + 8, 1);
  Be16(b + 10, 0xFFFF);
  Be16(b + 12, 96);
  Text(b + 14, "MTrk");
  Be32(b + 18, next - 8);
}

// MP3: one MPEG-1 layer III frame of 504 bytes (112 kbit/s, 32 kHz) and 8
// bytes before the next copy's: every frame follows within the search's
// reach, none directly behind the one before.
void Mp3(std::uint8_t* b, std::uint32_t) { Bytes(b, {0xFF, 0xFB, 0x88, 0x00}); }

// MPEG program stream: an MPEG-2 pack header and a PES packet that reaches
// the next copy's pack; no end code.
void Mpeg(std::uint8_t* b, std::uint32_t next) {
  Bytes(b, {0, 0, 1, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8});
  Bytes(b + 14, {0, 0, 1, 0xE0});
  Be16(b + 18, next - 20);
}

// Minolta raw: a header block of next - 8 bytes and no samples.
void Mrw(std::uint8_t* b, std::uint32_t next) {
  Bytes(b, {0, 'M', 'R', 'M'});
  Be32(b + 4, next - 8);
  Bytes(b + 8, {0, 'P', 'R', 'D'});
}

// Outlook Express database: size next.
void Dbx(std::uint8_t* b, std::uint32_t next) {
  Bytes(b, {0xCF, 0xAD, 0x12, 0xFE});
  Le32(b + 124, next);
}

// Compound document: 109 FAT sectors, the i-th the file's sector i, so the
// end search reads the 109 blocks behind each start (other copies, whose
// FAT tables count as entries) and sets the end far on.
void Ole(std::uint8_t* b, std::uint32_t) {
  Bytes(b, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
  Le16(b + 30, 9);
  Le32(b + 44, 109);
  Le32(b + 68, 0xFFFFFFFE);
  for (std::uint32_t i = 0; i < 109; ++i) Le32(b + 76 + 4 * i, i);
}

// PDF: a header, one object and an end marker; the next copy's "%PDF-" is
// another document.
void Pdf(std::uint8_t* b, std::uint32_t) {
  Text(b, "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
}

// PNG: the signature, an IHDR chunk and a tEXt chunk whose length reaches the
// next copy's IHDR; no IEND.
void Png(std::uint8_t* b, std::uint32_t next) {
  Bytes(b, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  Be32(b + 8, 13);
  Text(b + 12, "IHDR");
  Be32(b + 16, 16);
  Be32(b + 20, 16);
  b[24] = 8;
  b[25] = 2;
  Be32(b + 33, next - 37);
  Text(b + 37, "tEXt");
}

// PSD: a header whose run-length row table (2 bytes for each of 1 Mi rows,
// 2 MiB) runs over the blocks behind it.
void PsdHeader(std::uint8_t* b, std::uint32_t height, std::uint32_t width, std::uint16_t rle) {
  Text(b, "8BPS");
  Be16(b + 4, 1);
  Be16(b + 12, 1);
  Be32(b + 14, height);
  Be32(b + 18, width);
  Be16(b + 22, 8);
  Be16(b + 24, 1);
  Be16(b + 38, rle);
}
void Psd(std::uint8_t* b, std::uint32_t) { PsdHeader(b, 1u << 20, 1, 1); }
// The claiming PSD: raw pixels, one row of next - 40 bytes.
void PsdClaim(std::uint8_t* b, std::uint32_t next) { PsdHeader(b, 1, next - 40, 0); }

// Paint Shop Pro: the signature and a ~BK block whose length reaches the next
// copy's block.
void Psp(std::uint8_t* b, std::uint32_t next) {
  std::memcpy(b, "Paint Shop Pro Image File\n\x1a", 27);
  Le16(b + 32, 5);
  Text(b + 36, "~BK");
  Le16(b + 40, 0);
  Le32(b + 42, next - 10);
}

// Outlook personal folders, the ANSI layout: size next.
void Pst(std::uint8_t* b, std::uint32_t next) {
  Text(b, "!BDN");
  Le16(b + 10, 14);
  Le32(b + 168, next);
}

// QuickTime: a "moov" atom that reaches the next copy's.
void QuickTime(std::uint8_t* b, std::uint32_t next) {
  Be32(b, next);
  Text(b + 4, "moov");
}

// Fuji raw: a last part that ends at next.
void Raf(std::uint8_t* b, std::uint32_t next) {
  Text(b, "FUJIFILMCCD-RAW ");
  Be32(b + 100, 256);
  Be32(b + 104, next - 256);
}

// RAR 1.5-4: the marker and a file block whose data reaches the next copy's
// marker, which the walk reads as a 7-byte block of type 72.
void Rar(std::uint8_t* b, std::uint32_t next) {
  Bytes(b, {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00});
  b[7 + 2] = 0x74;
  Le16(b + 7 + 3, 0x8000);
  Le16(b + 7 + 5, 11);
  Le32(b + 7 + 7, next - 7 - 11);
}

// RealAudio: the file header and a record whose length reaches the next
// copy's record; the last one runs past the data.
void RealAudio(std::uint8_t* b, std::uint32_t next) {
  Bytes(b, {'.', 'r', 'a', 0xFD});
  Be32(b + 12, 16);
  Text(b + 32, "DATA");
  Be32(b + 44, next - 16);
}

// RealMedia: the .RMF chunk and a PROP chunk that reaches the next copy's.
void RealMedia(std::uint8_t* b, std::uint32_t next) {
  Text(b, ".RMF");
  Be32(b + 4, 32);
  Text(b + 32, "PROP");
  Be32(b + 36, next);
}

// RIFF AVI: size next.
void Riff(std::uint8_t* b, std::uint32_t next) {
  Text(b, "RIFF");
  Le32(b + 4, next - 8);
  Text(b + 8, "AVI ");
}

// Text: a whole block of prose, so the text goes on through every copy.
void TextBlock(std::uint8_t* b, std::uint32_t) {
  static const char* const kWords[] = {"the",   "scan",  "reads", "every", "block", "of",
                                       "medium", "and",  "finds", "where", "lost",  "files",
                                       "begin", "end,",  "then",  "saves", "them",  "at",
                                       "once.", "Each",  "format", "has",  "its",   "own"};
  std::size_t at = 0, w = 0, line = 0;
  while (at < kBlock) {
    const char* word = kWords[(w * 7 + w / 5) % std::size(kWords)];
    for (const char* c = word; *c != '\0' && at < kBlock; ++c) b[at++] = static_cast<std::uint8_t>(*c);
    if (at < kBlock) b[at++] = (++line % 11 == 0) ? '\n' : ' ';
    ++w;
  }
}

// WMF: a placeable metafile of next bytes.
void Wmf(std::uint8_t* b, std::uint32_t next) {
  Bytes(b, {0xD7, 0xCD, 0xC6, 0x9A});
  Le16(b + 22, 1);
  Le16(b + 24, 9);
  Le16(b + 26, 0x300);
  Le32(b + 28, (next - 22) / 2);
}

// Sigma raw: the header and no "PROP" anywhere: its end is searched.
void X3f(std::uint8_t* b, std::uint32_t) { Bytes(b, {'F', 'O', 'V', 'b', 0, 0, 2, 0}); }

// ZIP: a stored local file header whose data reaches the next copy's local
// header; no central directory anywhere.
void Zip(std::uint8_t* b, std::uint32_t next) {
  Bytes(b, {'P', 'K', 3, 4});
  Le16(b + 4, 20);
  const std::uint32_t data = next - 30 - 8;
  Le32(b + 18, data);
  Le32(b + 22, data);
  Le16(b + 26, 8);
  Text(b + 30, "data.bin");
}

}  // namespace

const std::vector<Structure>& Structures() {
  static const std::vector<Structure> kAll = {
      {"arj", "CH_ARJARC", "main header and file headers chaining, no end header", Arj, false},
      {"asf", "CH_ASFMEDIA", "Header Object GUID, object size to the next copy", Asf, false},
      {"bmp", "CH_DIB", "bitmap whose file size reaches the next copy", Bmp, true},
      {"crw", "CH_CANONRAW", "Canon raw header, no end", Crw, false},
      {"dss", "CH_DICTATION", "DSS signature, count in the next block", Dss, false},
      {"gif", "CH_GIFIMG", "comment sub-blocks chaining through every block, no trailer", Gif,
       false},
      {"jpeg", "CH_JFIF", "SOI and APP1 reaching the next copy's SOI", Jpeg, false},
      {"leica", "CH_LEICARAW", "directory with sub-directories at the next 121 copies", Leica,
       false},
      {"midi", "CH_MIDIMUS", "65,535 tracks, MTrk chunks chaining", Midi, false},
      {"mp3", "CH_MPAUDIO", "one 504-byte frame, 8 bytes to the next copy's", Mp3, false},
      {"mpeg", "CH_MPEGVID", "pack header and PES packet reaching the next pack, no end code",
       Mpeg, false},
      {"mrw", "CH_MINOLTARAW", "Minolta raw whose header block reaches the next copy", Mrw, true},
      {"oe", "CH_DBXMAIL", "DBX whose size reaches the next copy", Dbx, true},
      {"ole", "CH_OLEDOC", "109 FAT sectors, the blocks behind the header", Ole, false},
      {"olympus", "CH_OLYRAW", "directory with sub-directories at the next 121 copies", Orf,
       false},
      {"pdf", "CH_PDFDOC", "header, one object and %%EOF", Pdf, false},
      {"png", "CH_PNGIMG", "IHDR and a tEXt chunk reaching the next copy's IHDR, no IEND", Png,
       false},
      {"psd", "CH_PSDDOC", "run-length row table of 1 Mi rows over the blocks behind", Psd,
       false, PsdClaim},
      {"psp", "CH_PSPIMG", "~BK block reaching the next copy's block", Psp, false},
      {"pst", "CH_PSTMAIL", "PST whose size reaches the next copy", Pst, true},
      {"quicktime", "CH_QTMOVIE", "moov atom reaching the next copy's", QuickTime, false},
      {"raf", "CH_FUJIRAW", "Fuji raw whose last part ends at the next copy", Raf, true},
      {"rar", "CH_RARARC", "marker and a file block reaching the next marker, no end block", Rar,
       false},
      {"realaudio", "CH_RAUDIO", "file header and records chaining", RealAudio, false},
      {"realmedia", "CH_RMEDIA", ".RMF and PROP chunks chaining", RealMedia, false},
      {"riff", "CH_RIFFCONT", "RIFF AVI whose size reaches the next copy", Riff, true},
      {"text", "CH_PLAINTEXT", "a block of prose", TextBlock, false},
      {"tiff", "CH_TIFFIMG", "directory with sub-directories at the next 121 copies", Tiff,
       false},
      {"wmf", "CH_METAFILE", "placeable metafile whose size reaches the next copy", Wmf, true},
      {"x3f", "CH_SIGMARAW", "Sigma raw header, no PROP", X3f, false},
      {"zip", "CH_ZIPARC", "stored local headers chaining, no central directory", Zip, false},
  };
  return kAll;
}

}  // namespace rhbench
