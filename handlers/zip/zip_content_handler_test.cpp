// The ZIP handler on archives built in code: the walk over local headers,
// central directory and end record gives start and end together.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <random>

#include <string>
#include <utility>

#include "core/zorvanta.h"
#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"
#include "zip_content_handler.h"

namespace {

using zvtest::Bytes;

// How an entry's sizes are stored: in the local header alone (kNone), or
// with flag bit 3 in a data descriptor behind the data as well: with the
// sizes also in the local header (kPlain without, kSigned with the
// descriptor's signature word), or with zeros there (kZeroSize, kZeroSigned;
// as office suites and Java archivers write), or with 0xFFFFFFFF there and
// 8-byte sizes in a signed descriptor (kZip64, as a ZIP64 streaming writer).
enum class Descriptor { kNone, kPlain, kZeroSize, kSigned, kZeroSigned, kZip64 };

// ZIP64 records without bit 3: none; 0xFFFFFFFF in the local headers with the
// sizes in their ZIP64 fields (as Python's zipfile with force_zip64 writes);
// those and a ZIP64 end record with its locator before the end record (as
// Info-ZIP writes with -fz or reading a pipe into a file).
enum class Zip64 { kNone, kFields, kFieldsAndEnd };

struct Entry {
  std::string name;
  std::string data;
  std::uint16_t method = 0;  // 0 stored; 8 deflated (the data stands for compressed bytes)
  // Traditional encryption: flag bit 0, and the data begins with the 12-byte
  // encryption header, which the uncompressed size leaves out.
  bool encrypted = false;
};

// Entries, their central directory and the end record with comment.
Bytes BuildZip(const std::vector<Entry>& entries, const std::string& comment = "",
               Descriptor descriptor = Descriptor::kNone, Zip64 zip64Records = Zip64::kNone) {
  Bytes b;
  std::vector<std::uint32_t> offsets;
  const bool zeros = descriptor == Descriptor::kZeroSize || descriptor == Descriptor::kZeroSigned;
  const bool zip64 = descriptor == Descriptor::kZip64;
  const bool fields = zip64Records != Zip64::kNone;
  const auto flagsOf = [&](const Entry& e) {
    return (descriptor == Descriptor::kNone ? 0 : 0x08) | (e.encrypted ? 0x01 : 0);
  };
  for (const Entry& e : entries) {
    offsets.push_back(static_cast<std::uint32_t>(b.size()));
    const std::uint32_t size = static_cast<std::uint32_t>(e.data.size());
    const std::uint32_t plain = e.encrypted ? size - 12 : size;
    const bool hidden = zeros || zip64 || fields;
    const std::uint32_t hiddenSize = zeros ? 0 : 0xFFFFFFFF;
    zvtest::AppendU32LE(b, 0x04034B50);
    zvtest::AppendU16LE(b, fields ? 45 : 20);
    zvtest::AppendU16LE(b, flagsOf(e));
    zvtest::AppendU16LE(b, e.method);
    zvtest::AppendU32LE(b, 0x21212121);  // time and date
    zvtest::AppendU32LE(b, 0x12345678);  // CRC
    zvtest::AppendU32LE(b, hidden ? hiddenSize : size);
    zvtest::AppendU32LE(b, hidden ? hiddenSize : plain);
    zvtest::AppendU16LE(b, static_cast<std::uint32_t>(e.name.size()));
    // A timestamp field before the ZIP64 field, as Info-ZIP writes them.
    zvtest::AppendU16LE(b, fields ? 9 + 20 : 0);
    zvtest::Append(b, e.name);
    if (fields) {
      zvtest::AppendU16LE(b, 0x5455);
      zvtest::AppendU16LE(b, 5);
      zvtest::Append(b, std::string("\x01\x21\x21\x21\x21", 5));
      zvtest::AppendU16LE(b, 0x0001);
      zvtest::AppendU16LE(b, 16);
      for (const std::uint32_t s : {plain, size}) {
        zvtest::AppendU32LE(b, s);
        zvtest::AppendU32LE(b, 0);
      }
    }
    zvtest::Append(b, e.data);
    if (descriptor == Descriptor::kSigned || descriptor == Descriptor::kZeroSigned || zip64)
      zvtest::AppendU32LE(b, 0x08074B50);
    if (descriptor != Descriptor::kNone) {
      zvtest::AppendU32LE(b, 0x12345678);
      for (const std::uint32_t s : {size, plain}) {
        zvtest::AppendU32LE(b, s);
        if (zip64) zvtest::AppendU32LE(b, 0);
      }
    }
  }
  const std::uint32_t directory = static_cast<std::uint32_t>(b.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const std::uint32_t size = static_cast<std::uint32_t>(e.data.size());
    zvtest::AppendU32LE(b, 0x02014B50);
    zvtest::AppendU16LE(b, 20);
    zvtest::AppendU16LE(b, 20);
    zvtest::AppendU16LE(b, flagsOf(e));
    zvtest::AppendU16LE(b, e.method);
    zvtest::AppendU32LE(b, 0x21212121);
    zvtest::AppendU32LE(b, 0x12345678);
    zvtest::AppendU32LE(b, size);
    zvtest::AppendU32LE(b, e.encrypted ? size - 12 : size);
    zvtest::AppendU16LE(b, static_cast<std::uint32_t>(e.name.size()));
    zvtest::AppendU16LE(b, 0);
    zvtest::AppendU16LE(b, 0);
    zvtest::AppendU16LE(b, 0);
    zvtest::AppendU16LE(b, 0);
    zvtest::AppendU32LE(b, 0);
    zvtest::AppendU32LE(b, offsets[i]);
    zvtest::Append(b, e.name);
  }
  const std::uint32_t directorySize = static_cast<std::uint32_t>(b.size()) - directory;
  if (zip64Records == Zip64::kFieldsAndEnd) {
    const std::uint32_t record = static_cast<std::uint32_t>(b.size());
    zvtest::AppendU32LE(b, 0x06064B50);
    zvtest::AppendU32LE(b, 44);  // the size of the rest, 8 bytes
    zvtest::AppendU32LE(b, 0);
    zvtest::AppendU16LE(b, 45);
    zvtest::AppendU16LE(b, 45);
    zvtest::AppendU32LE(b, 0);
    zvtest::AppendU32LE(b, 0);
    for (const std::uint32_t v : {static_cast<std::uint32_t>(entries.size()),
                                  static_cast<std::uint32_t>(entries.size()), directorySize,
                                  directory}) {
      zvtest::AppendU32LE(b, v);
      zvtest::AppendU32LE(b, 0);
    }
    zvtest::AppendU32LE(b, 0x07064B50);
    zvtest::AppendU32LE(b, 0);
    zvtest::AppendU32LE(b, record);
    zvtest::AppendU32LE(b, 0);
    zvtest::AppendU32LE(b, 1);
  }
  zvtest::AppendU32LE(b, 0x06054B50);
  zvtest::AppendU16LE(b, 0);
  zvtest::AppendU16LE(b, 0);
  zvtest::AppendU16LE(b, static_cast<std::uint32_t>(entries.size()));
  zvtest::AppendU16LE(b, static_cast<std::uint32_t>(entries.size()));
  zvtest::AppendU32LE(b, directorySize);
  zvtest::AppendU32LE(b, zip64Records == Zip64::kFieldsAndEnd ? 0xFFFFFFFF : directory);
  zvtest::AppendU16LE(b, static_cast<std::uint32_t>(comment.size()));
  zvtest::Append(b, comment);
  return b;
}

const std::vector<Entry> kTwo = {{"a.txt", "hello, archive\n"}, {"dir/b.bin", std::string(700, 'b')}};

// Bytes that stand for compressed data: no pattern, and now and then the
// two bytes that begin every record signature.
std::string Compressed(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random() & 0xFF);
  for (std::size_t i = 97; i + 1 < n; i += 389) s.replace(i, 2, "PK");
  return s;
}

// Data deflated as a writer does (raw deflate, no zlib wrapper).
std::string Deflated(const std::string& plain) {
  std::string packed(compressBound(static_cast<uLong>(plain.size())), '\0');
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  return packed;
}

// A deflated member, an empty one and a stored one.
const std::vector<Entry> kThree = {{"content.xml", Compressed(5000, 1), 8},
                                   {"empty", "", 8},
                                   {"mimetype", "application/vnd.oasis.opendocument.text"}};

// Members encrypted as Info-ZIP's -P does: stored ones (an empty file, a
// short text) and a deflated one, each behind its 12-byte encryption header.
const std::vector<Entry> kEncrypted = {{"empty.txt", Compressed(12, 2), 0, true},
                                       {"a.txt", Compressed(12, 3) + "hello, archive\n", 0, true},
                                       {"b.txt", Compressed(700, 4), 8, true}};

// The offsets of the first local header's ZIP64 field and of the ZIP64 end
// record, in an archive of BuildZip with Zip64::kFieldsAndEnd.
std::size_t FirstZip64Field(const std::vector<Entry>& entries) {
  return 30 + entries[0].name.size() + 9;
}
std::size_t Zip64EndRecord(const Bytes& archive, const std::string& comment) {
  return archive.size() - comment.size() - 22 - 20 - 56;
}

void PutU64LE(Bytes& b, std::size_t at, std::uint64_t v) {
  for (int k = 0; k < 8; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

class ZipTest : public testing::Test {
 protected:
  CZIPContentHandler handler{nullptr};
};

TEST_F(ZipTest, TheWalkGivesTheArchivesEnd) {
  struct Case {
    const char* what;
    Bytes archive;
    std::int64_t end;  // -1: not reported
  };
  const Bytes two = BuildZip(kTwo);
  Bytes onlyEnd = BuildZip({});
  onlyEnd.erase(onlyEnd.begin(), onlyEnd.end() - 22);
  Bytes cut = two;
  cut.resize(cut.size() - 10);
  const Bytes zeroSigned = BuildZip(kThree, "", Descriptor::kZeroSigned);
  const Bytes inner = BuildZip(kThree, "", Descriptor::kZeroSigned);
  const Bytes nested = BuildZip({{"inner.zip", std::string(inner.begin(), inner.end())}, kThree[0]},
                                "", Descriptor::kZeroSigned);
  // The first descriptor (behind the first member's data) names one byte more.
  Bytes wrongSize = zeroSigned;
  wrongSize[30 + kThree[0].name.size() + kThree[0].data.size() + 8] += 1;
  // The first local header and its data, then bytes that hold no descriptor:
  // a stored member's (nothing to check in it), a deflated member's whose
  // bytes do not decode, and a deflated member's cut inside its data, which
  // decodes up to the stream's end.
  const Bytes storedStreamed = BuildZip({kThree[2]}, "", Descriptor::kZeroSigned);
  Bytes noDescriptor(storedStreamed.begin(),
                     storedStreamed.begin() + 30 + kThree[2].name.size() + kThree[2].data.size());
  Bytes notDecoding(zeroSigned.begin(),
                    zeroSigned.begin() + 30 + kThree[0].name.size() + kThree[0].data.size());
  const Bytes realDeflated = BuildZip({{"content.xml", Deflated(kThree[0].data), 8}}, "",
                                      Descriptor::kZeroSigned);
  const Bytes cutDeflated(realDeflated.begin(), realDeflated.begin() + 30 + 11 + 2000);
  // Encrypted members with their sizes in the local headers and signed
  // descriptors (Info-ZIP writing a file), or streamed (writing a pipe).
  const Bytes encrypted = BuildZip(kEncrypted, "", Descriptor::kSigned);
  const Bytes encryptedStreamed = BuildZip(kEncrypted, "", Descriptor::kZeroSigned);
  // The same without the encryption flag: stored members whose sizes differ.
  Bytes notEncrypted = encrypted;
  notEncrypted[6] &= 0xFE;
  // The first streamed descriptor names an uncompressed size one byte more.
  Bytes encryptedWrongSize = encryptedStreamed;
  encryptedWrongSize[30 + kEncrypted[0].name.size() + 12 + 12] += 1;
  const Bytes fields = BuildZip(kThree, "", Descriptor::kNone, Zip64::kFields);
  const Bytes fieldsAndEnd = BuildZip(kThree, "a comment", Descriptor::kNone, Zip64::kFieldsAndEnd);
  const std::size_t field = FirstZip64Field(kThree);
  const std::size_t record = Zip64EndRecord(fieldsAndEnd, "a comment");
  // 0xFFFFFFFF in the local header and no ZIP64 field (another id).
  Bytes noField = fields;
  noField[field] = 0x02;
  // The ZIP64 field names one compressed byte more.
  Bytes fieldWrongSize = fields;
  fieldWrongSize[field + 12] += 1;
  Bytes noLocator = fieldsAndEnd;
  noLocator[record + 56 + 3] = 0x08;
  Bytes shortRecord = fieldsAndEnd;
  PutU64LE(shortRecord, record + 4, 43);
  Bytes hugeRecord = fieldsAndEnd;
  PutU64LE(hugeRecord, record + 4, ~std::uint64_t{0});
  const Case cases[] = {
      {"two stored files", two, static_cast<std::int64_t>(two.size())},
      {"encrypted members", encrypted, -2},
      {"encrypted members, streamed", encryptedStreamed, -2},
      {"stored members whose sizes differ by an encryption header, not encrypted", notEncrypted,
       -1},
      {"an encrypted descriptor whose sizes differ by 11", encryptedWrongSize, -1},
      {"ZIP64 fields in the local headers", fields, -2},
      {"ZIP64 fields and a ZIP64 end record", fieldsAndEnd, -2},
      {"0xFFFFFFFF without a ZIP64 field", noField, -1},
      {"a ZIP64 field whose size is not its data's", fieldWrongSize, -1},
      {"a ZIP64 end record without its locator", noLocator, -1},
      {"a ZIP64 end record shorter than its fields", shortRecord, -1},
      {"a ZIP64 end record whose size runs past the stream", hugeRecord, -1},
      {"a 10-byte comment", BuildZip(kTwo, "0123456789"), static_cast<std::int64_t>(two.size()) + 10},
      {"bit 3 with the size and a 12-byte descriptor", BuildZip(kTwo, "", Descriptor::kPlain),
       static_cast<std::int64_t>(two.size()) + 24},
      {"bit 3 with size 0", BuildZip(kTwo, "", Descriptor::kZeroSize),
       static_cast<std::int64_t>(two.size()) + 24},
      {"bit 3 with the size and a signed descriptor", BuildZip(kTwo, "", Descriptor::kSigned),
       static_cast<std::int64_t>(two.size()) + 32},
      {"bit 3 with size 0 and signed descriptors", zeroSigned, -2},
      {"bit 3 with size 0 and descriptors without signature",
       BuildZip(kThree, "a comment", Descriptor::kZeroSize), -2},
      {"bit 3 with ZIP64 descriptors", BuildZip(kThree, "", Descriptor::kZip64), -2},
      {"a streamed archive stored in a streamed archive", nested, -2},
      {"a descriptor whose size is not its data's", wrongSize, -1},
      // Data running on to the stream's end: the medium's end may have cut
      // the member, whose end is past it by an unknown amount.
      {"bit 3 with size 0 and no descriptor up to the stream's end", noDescriptor,
       static_cast<std::int64_t>(noDescriptor.size()) + 2000 + 1},
      // A header alone is no archive: its member's data must decode.
      {"bit 3, deflated, no descriptor, data that does not decode", notDecoding, -1},
      {"bit 3, deflated, cut inside its data", cutDeflated,
       static_cast<std::int64_t>(cutDeflated.size()) + 1},
      {"only an end record", onlyEnd, -1},
      // An archive the medium's end cut: its end is the end record's.
      {"cut inside its end record", cut, static_cast<std::int64_t>(two.size())},
  };
  for (const Case& c : cases) {
    // Other data follows; the stream ends behind it, so a cut archive ends in it.
    const Bytes after =
        c.archive == cut || c.archive == cutDeflated ? Bytes{} : Bytes(2000, 0x50);
    const zvtest::SearchAnswer a = zvtest::ShiftedFindStart(handler, c.archive, after);
    if (c.end == -2) {  // the whole archive
      EXPECT_EQ(a, (zvtest::SearchAnswer{true, true, 0, static_cast<std::int64_t>(c.archive.size())}))
          << c.what;
    } else if (c.end < 0) {
      EXPECT_EQ(a, zvtest::SearchAnswer{}) << c.what;
    } else {
      EXPECT_EQ(a, (zvtest::SearchAnswer{true, true, 0, c.end})) << c.what;
    }
  }
}

// A walk stopped by bytes the medium cannot give (an unreadable rest, a
// drive that stopped answering, unreadable blocks with readable ones
// behind) is an archive cut there: reported up to the end of the first
// block that could not be read, so that the scan saves every member read,
// tells the archive incomplete and asks every start behind it. Members
// followed by an unreadable rest were no archive; a streamed member whose
// descriptor could not be read was sought on through the zeros and taken
// as cut by the medium's end, over whatever lay behind; a directory that
// could not be read whole made no archive. Unreadable bytes the walk
// passed (inside a member's data whose descriptor it found) stay a hole in
// a whole archive, and readable bytes that are no directory no archive.
TEST_F(ZipTest, AWalkStoppedByUnreadableBytesIsAnArchiveCutThere) {
  const Bytes two = BuildZip(kTwo);
  const std::uint8_t central[] = {0x50, 0x4B, 0x01, 0x02};  // a directory header
  const auto directoryOf = [&](const Bytes& archive) {
    return static_cast<std::int64_t>(
        std::search(archive.begin(), archive.end(), std::begin(central), std::end(central)) -
        archive.begin());
  };
  const Bytes locals(two.begin(), two.begin() + directoryOf(two));
  const Bytes streamed = BuildZip(kThree, "", Descriptor::kZeroSigned);
  // The first member's descriptor, and the directory's second header.
  const std::int64_t descriptor =
      30 + static_cast<std::int64_t>(kThree[0].name.size() + kThree[0].data.size());
  const std::int64_t secondHeader =
      directoryOf(streamed) + 46 + static_cast<std::int64_t>(kThree[0].name.size());
  Bytes junkName = streamed;
  junkName[30] = 0x01;
  const struct Case {
    const char* what;
    const Bytes& archive;
    std::vector<std::pair<std::int64_t, std::int64_t>> unreadable;
    std::int64_t end;  // -1: not reported
  } cases[] = {
      {"members and an unreadable rest", locals,
       {{static_cast<std::int64_t>(locals.size()), static_cast<std::int64_t>(locals.size()) + 8192}},
       (static_cast<std::int64_t>(locals.size()) / 512 + 1) * 512},
      {"members and readable bytes that are no directory", locals, {}, -1},
      {"a streamed member whose descriptor and all behind cannot be read", streamed,
       {{descriptor - 100, static_cast<std::int64_t>(streamed.size()) + 100}},
       ((descriptor - 100) / 512 + 1) * 512},
      {"a streamed member whose descriptor cannot be read", streamed,
       {{descriptor - 100, descriptor + 200}}, ((descriptor - 100) / 512 + 1) * 512},
      {"a directory unreadable behind its first header", streamed,
       {{secondHeader + 10, secondHeader + 210}}, ((secondHeader + 10) / 512 + 1) * 512},
      {"unreadable bytes inside a streamed member's data", streamed, {{1000, 1300}},
       static_cast<std::int64_t>(streamed.size())},
      {"a streamed first member with a name of control bytes", junkName,
       {{descriptor - 100, descriptor + 200}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes medium = c.archive;
    medium.resize(c.archive.size() + 8192, 0x50);
    zvtest::MemoryStream stream(medium);
    stream.unreadable = c.unreadable;
    bool found = false;
    std::int64_t start = -1, end = -1;
    const bool answered = handler.FindStart(&stream, 512, &found, &start, &end);
    EXPECT_EQ(answered, c.end >= 0);
    if (c.end < 0) continue;
    EXPECT_TRUE(found);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, c.end);
  }
}

TEST_F(ZipTest, AnArchiveLargerThanMaxSizeIsNotReported) {
  const Bytes big = BuildZip({{"big", std::string(2 * 1024 * 1024 + 10, 'x')}});
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 4096));
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, big).end, static_cast<std::int64_t>(big.size()));
  ASSERT_TRUE(handler.SetIntProp("MaxSize", 2048));
  EXPECT_FALSE(zvtest::ShiftedFindStart(handler, big).found);
}

TEST_F(ZipTest, DamagedSizesEndTheWalkQuickly) {
  for (std::uint32_t size : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    Bytes archive = BuildZip(kTwo);
    for (int k = 0; k < 4; ++k) archive[18 + k] = static_cast<std::uint8_t>(size >> (8 * k));
    // 8 MiB hold 128 of the walk's 64 KiB pieces: a walk that read the claimed
    // bytes instead of stepping past them would take far more than 4 reads.
    const zvtest::ReadCounts reads = zvtest::CountSearchReads(handler, archive, 8 << 20);
    EXPECT_LE(reads.findStart, 4) << size;
  }
  // The same for sizes in ZIP64 fields: past the stream, and past what a
  // signed 64-bit offset holds.
  for (std::uint64_t size : {std::uint64_t{0x7FFFFFFF} << 8, ~std::uint64_t{0} >> 1,
                             ~std::uint64_t{0}}) {
    Bytes archive = BuildZip(kThree, "", Descriptor::kNone, Zip64::kFields);
    PutU64LE(archive, FirstZip64Field(kThree) + 12, size);
    const zvtest::ReadCounts reads = zvtest::CountSearchReads(handler, archive, 8 << 20);
    EXPECT_LE(reads.findStart, 4) << size;
    EXPECT_FALSE(zvtest::ShiftedFindStart(handler, archive).found) << size;
  }
  // Many empty local headers one after another are read in few pieces.
  Bytes many;
  for (int i = 0; i < 20000; ++i) {
    zvtest::AppendU32LE(many, 0x04034B50);
    many.resize(many.size() + 26, 0);
  }
  EXPECT_LE(zvtest::CountSearchReads(handler, many, 8 << 20).findStart, 20);
}

// A search for a descriptor reads the member's bytes once, however many
// record signatures they hold.
TEST_F(ZipTest, ASearchForADescriptorReadsOnce) {
  const Bytes zeroSigned = BuildZip(kThree, "", Descriptor::kZeroSigned);
  Bytes archive(zeroSigned.begin(),
                zeroSigned.begin() + 30 + kThree[0].name.size());
  for (int i = 0; i < (8 << 20) / 4; ++i) zvtest::AppendU32LE(archive, 0x04034B50);
  EXPECT_EQ(zvtest::ShiftedFindStart(handler, archive), zvtest::SearchAnswer{});
  // 8 MiB hold 128 of the walk's 64 KiB pieces.
  EXPECT_LE(zvtest::CountSearchReads(handler, archive, 8 << 20).findStart, 140);
}

TEST(ZipScan, ArchivesComeBackBetweenOtherData) {
  ZV::CZorvanta engine;
  CZIPContentHandler handler(&engine);
  const Bytes a = BuildZip(kTwo);
  const Bytes b = BuildZip(kTwo, "a comment", Descriptor::kPlain);
  const Bytes c = BuildZip(kThree, "", Descriptor::kZeroSigned);
  const Bytes d = BuildZip(kThree, "a comment", Descriptor::kZeroSize);
  const Bytes e = BuildZip(kEncrypted, "", Descriptor::kSigned);
  const Bytes f = BuildZip(kThree, "", Descriptor::kNone, Zip64::kFieldsAndEnd);
  const auto files = zvtest::ScanFixtures(
      engine, {{1024, a}, {8192, b}, {16384, c}, {32768, d}, {49152, e}, {57344, f}}, 160);
  const std::string mime = "application/x-zip-compressed";
  EXPECT_EQ(files, (std::vector<zvtest::Delivered>{
                       {1024, 1024 + static_cast<std::int64_t>(a.size()), mime, "ZIP"},
                       {8192, 8192 + static_cast<std::int64_t>(b.size()), mime, "ZIP"},
                       {16384, 16384 + static_cast<std::int64_t>(c.size()), mime, "ZIP"},
                       {32768, 32768 + static_cast<std::int64_t>(d.size()), mime, "ZIP"},
                       {49152, 49152 + static_cast<std::int64_t>(e.size()), mime, "ZIP"},
                       {57344, 57344 + static_cast<std::int64_t>(f.size()), mime, "ZIP"}}));
}

}  // namespace
