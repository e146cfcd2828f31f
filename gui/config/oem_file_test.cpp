/*
 * Checks the branding file reader and writer, mostly through COEMConfig::Load. Files are built
 * either with COEMFileWriter or byte by byte with the little-endian helpers, so that layouts the
 * writer refuses to produce can also be fed to the parser. A value planted before loading shows
 * whether a failed load left the tree alone, as on a bad header, or emptied it, as on any later
 * fault. The cases cover every record kind, the cut at the first zero byte, duplicate names, every
 * truncation, corrupt records, both limits, and the writer's own refusals.
 */
#include "gui/config/oem_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gui/config/oem_config.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutU16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(Bytes& b, std::uint32_t v) {
  PutU16(b, static_cast<std::uint16_t>(v));
  PutU16(b, static_cast<std::uint16_t>(v >> 16));
}
// Writes only a record's kind and name; the payload is left to the caller, so a test can write any
// length field it needs.
void PutName(Bytes& b, std::uint16_t kind, std::string_view name) {
  PutU16(b, kind);
  PutU16(b, static_cast<std::uint16_t>(name.size()));
  b.insert(b.end(), name.begin(), name.end());
}
// Header with the given top-level count; records follow.
Bytes Header(std::uint16_t count) {
  Bytes b;
  PutU32(b, kOEMFileMagic);
  PutU32(b, kOEMFileVersion);
  PutU16(b, count);
  return b;
}
// Returns the same vector, so one expression can close a file and pass it on.
Bytes& Trailer(Bytes& b) {
  PutU32(b, kOEMFileMagic);
  return b;
}

// Every record kind, nested groups, an empty string, an empty blob and an
// empty group.
Bytes EveryKind() {
  COEMFileWriter w;
  // The image holds a zero byte, which a blob keeps, while a name or string would end there.
  const std::uint8_t image[] = {0x89, 'P', 'N', 'G', 0, 1, 2};
  EXPECT_TRUE(w.BeginGroup("Settings"));
  EXPECT_TRUE(w.String("HelpFileName", "help.html"));
  EXPECT_TRUE(w.String("Empty", ""));
  EXPECT_TRUE(w.Integer("ButtonHeight", -25));
  // The flag byte 2 is stored as written and must still read back as true.
  EXPECT_TRUE(w.Flag("ShowWipe", 2));
  EXPECT_TRUE(w.Flag("ShowFormat", 0));
  EXPECT_TRUE(w.BeginGroup("Nested"));
  EXPECT_TRUE(w.BeginGroup("Deeper"));
  EXPECT_TRUE(w.Blob("Image", image));
  EXPECT_TRUE(w.Blob("NoBytes", {}));
  EXPECT_TRUE(w.EndGroup());
  EXPECT_TRUE(w.EndGroup());
  EXPECT_TRUE(w.EndGroup());
  EXPECT_TRUE(w.BeginGroup("EmptyGroup"));
  EXPECT_TRUE(w.EndGroup());
  Bytes out;
  EXPECT_TRUE(w.Finish(&out));
  return out;
}

// Plants "Before" so that a test can tell whether Load cleared the tree.
COEMConfig& Sentinel(COEMConfig& tree) {
  tree.CreateValue("Before")->SetInt(1);
  return tree;
}

TEST(BrandingFile, EveryRecordKindLoads) {
  COEMConfig tree;
  ASSERT_TRUE(tree.Load(EveryKind()));
  EXPECT_EQ(tree.FindValue("Before"), nullptr);  // the tree was cleared first
  EXPECT_EQ(tree.GetValueByPath("Settings/HelpFileName")->GetString(), "help.html");
  const COEMConfigValue* empty = tree.GetValueByPath("Settings/Empty");
  EXPECT_EQ(empty->GetType(), COEMConfigValue::kString);
  EXPECT_EQ(empty->GetString(), "");
  EXPECT_EQ(tree.GetValueByPath("Settings/ButtonHeight")->GetInt(), -25);
  EXPECT_TRUE(tree.GetValueByPath("Settings/ShowWipe")->GetBool());
  EXPECT_EQ(tree.GetValueByPath("Settings/ShowFormat")->GetType(), COEMConfigValue::kFlag);
  EXPECT_FALSE(tree.GetValueByPath("Settings/ShowFormat")->GetBool());
  const COEMConfigValue* image = tree.GetValueByPath("Settings/Nested/Deeper/Image");
  ASSERT_EQ(image->GetBlobSize(), 7u);
  EXPECT_EQ(Bytes(image->GetBlob(), image->GetBlob() + 7), (Bytes{0x89, 'P', 'N', 'G', 0, 1, 2}));
  const COEMConfigValue* noBytes = tree.GetValueByPath("Settings/Nested/Deeper/NoBytes");
  EXPECT_EQ(noBytes->GetType(), COEMConfigValue::kBlob);
  EXPECT_EQ(noBytes->GetBlob(), nullptr);
  const COEMConfigGroup* emptyGroup = tree.GetGroup("EmptyGroup");
  EXPECT_EQ(emptyGroup->NextValue(nullptr), nullptr);
  EXPECT_EQ(emptyGroup->NextGroup(nullptr), nullptr);
}

TEST(BrandingFile, SmallestFileIsAnEmptyTreeAndTrailingBytesAreIgnored) {
  Bytes smallest = Header(0);
  Trailer(smallest);
  // 4 bytes of magic, 4 of version, 2 of count and 4 of trailer.
  ASSERT_EQ(smallest.size(), 14u);
  COEMConfig tree;
  EXPECT_TRUE(Sentinel(tree).Load(smallest));
  EXPECT_EQ(tree.NextValue(nullptr), nullptr);

  Bytes extra = EveryKind();
  // Bytes after the trailing magic are never read, so the file still loads.
  extra.insert(extra.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x00});
  EXPECT_TRUE(tree.Load(extra));
  EXPECT_NE(tree.FindGroup("Settings"), nullptr);
}

TEST(BrandingFile, NamesAndTextsEndAtTheirFirstZeroByte) {
  Bytes b = Header(2);
  // The name is declared as the 4 bytes "ab\0d"; the loader sees "ab", and the next record still
  // starts right after "d".
  PutName(b, kOEMRecordInteger, std::string("ab\0d", 4));
  PutU32(b, 7);
  PutName(b, kOEMRecordString, "T");
  PutU16(b, 5);
  // Five bytes are declared and read as "xy".
  b.insert(b.end(), {'x', 'y', 0, 'z', 'z'});
  Trailer(b);
  COEMConfig tree;
  ASSERT_TRUE(tree.Load(b));
  EXPECT_EQ(tree.GetValue("ab")->GetInt(), 7);
  EXPECT_EQ(tree.GetValue("T")->GetString(), "xy");
}

TEST(BrandingFile, FirstRecordOfANameWins) {
  COEMFileWriter w;
  ASSERT_TRUE(w.BeginGroup("Settings"));
  ASSERT_TRUE(w.Integer("UIStyle", 1));
  ASSERT_TRUE(w.EndGroup());
  // Lookups reach only the first "Settings" group, so nothing inside the second one is found.
  ASSERT_TRUE(w.BeginGroup("Settings"));
  ASSERT_TRUE(w.Integer("UIStyle", 2));
  ASSERT_TRUE(w.Integer("OnlyHere", 3));
  ASSERT_TRUE(w.EndGroup());
  ASSERT_TRUE(w.Integer("After", 4));
  Bytes file;
  ASSERT_TRUE(w.Finish(&file));
  COEMConfig tree;
  ASSERT_TRUE(tree.Load(file));
  EXPECT_EQ(tree.GetValueByPath("Settings/UIStyle")->GetInt(), 1);
  EXPECT_EQ(tree.FindValueByPath("Settings/OnlyHere"), nullptr);
  // "After" reads as 4 only if the parser consumed both groups in full.
  EXPECT_EQ(tree.GetValue("After")->GetInt(), 4);  // the file stayed in step
}

TEST(BrandingFile, WrongHeaderLeavesTheTreeAlone) {
  Bytes versionPlusOne = Header(0), versionOne = Header(0), badMagic = Header(0);
  // Byte 4 is the low byte of the version, so this gives 0x00010001; with byte 6 also cleared it
  // becomes 0x00000001.
  versionPlusOne[4] = 1;
  versionOne[4] = 1;
  versionOne[6] = 0;
  badMagic[0] = 0x35;
  // The four-byte file has the magic but no version to read.
  for (const Bytes& b : {versionPlusOne, versionOne, badMagic, Bytes{0x34, 0x12, 0xCD, 0xAB}}) {
    COEMConfig tree;
    Bytes file = b;
    // Each header is refused before Clear, so the planted value survives.
    EXPECT_FALSE(Sentinel(tree).Load(Trailer(file)));
    EXPECT_NE(tree.FindValue("Before"), nullptr);
  }
}

TEST(BrandingFile, EveryCutFails) {
  const Bytes whole = EveryKind();
  // Every prefix fails, down to the whole file missing a single trailer byte.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    COEMConfig tree;
    EXPECT_FALSE(Sentinel(tree).Load(std::span(whole.data(), length))) << length;
    // Below 8 bytes, magic and version cannot both be read, so the header is bad and the tree
    // untouched; from 8 bytes on the header passes and the failure empties the tree.
    if (length < 8) {
      EXPECT_NE(tree.FindValue("Before"), nullptr) << length;
    } else {
      EXPECT_EQ(tree.NextValue(nullptr), nullptr) << length;
      EXPECT_EQ(tree.NextGroup(nullptr), nullptr) << length;
    }
  }
}

TEST(BrandingFile, CorruptFilesAreRefusedWithAnEmptyTree) {
  struct Case {
    const char* what;
    Bytes file;
  };
  std::vector<Case> cases;
  {
    Bytes b = Header(1);
    PutName(b, 5, "K");
    PutU32(b, 0);
    cases.push_back({"kind above 4", Trailer(b)});
  }
  {
    Bytes b = Header(1);
    PutName(b, kOEMRecordBlob, "Huge");
    // 0xFFFFFFFF is declared while 20 bytes remain; the length is refused before anything is
    // taken.
    PutU32(b, 0xFFFFFFFFu);
    b.insert(b.end(), 16, 0);
    cases.push_back({"blob longer than the file", Trailer(b)});
  }
  {
    Bytes b = Header(1);
    PutU16(b, kOEMRecordString);
    // A name length of 0xFFFF while only 6 bytes remain.
    PutU16(b, 0xFFFF);
    b.insert(b.end(), {'a', 'b'});
    cases.push_back({"name longer than the file", Trailer(b)});
  }
  {
    Bytes b = Header(1);
    PutName(b, kOEMRecordString, "S");
    PutU16(b, 400);
    b.insert(b.end(), 10, 'x');
    cases.push_back({"string longer than the file", Trailer(b)});
  }
  {
    Bytes b = Header(1);
    PutName(b, kOEMRecordGroup, "G");
    // Three children are announced but one is given: the trailer is read as the next record
    // header, and that record's name cannot be read.
    PutU16(b, 3);
    PutName(b, kOEMRecordInteger, "A");
    PutU32(b, 1);
    cases.push_back({"group with fewer children than counted", Trailer(b)});
  }
  {
    Bytes b = Header(1);
    PutName(b, kOEMRecordInteger, "A");
    PutU32(b, 1);
    // The final u32 is 0, not the magic.
    PutU32(b, 0);
    cases.push_back({"trailing magic 0", b});
  }
  {
    Bytes b = Header(2);
    PutName(b, kOEMRecordInteger, "A");
    PutU32(b, 1);
    cases.push_back({"fewer top-level records than counted", Trailer(b)});
  }
  {
    Bytes b = Header(1);
    // The loop runs 65 times, so the innermost group sits at depth 65, one past kOEMMaxDepth.
    for (int depth = 0; depth <= kOEMMaxDepth; ++depth) {
      PutName(b, kOEMRecordGroup, "G");
      PutU16(b, 1);
    }
    PutName(b, kOEMRecordFlag, "F");
    b.push_back(1);
    cases.push_back({"groups nested one level too deep", Trailer(b)});
  }
  {
    // 5 groups of 65535 empty flags each: more records than a file may hold.
    Bytes b = Header(5);
    for (int g = 0; g < 5; ++g) {
      PutName(b, kOEMRecordGroup, "");
      PutU16(b, 0xFFFF);
      for (int i = 0; i < 0xFFFF; ++i) {
        PutName(b, kOEMRecordFlag, "");
        b.push_back(1);
      }
    }
    cases.push_back({"too many records", Trailer(b)});
  }
  for (const Case& c : cases) {
    COEMConfig tree;
    EXPECT_FALSE(Sentinel(tree).Load(c.file)) << c.what;
    EXPECT_EQ(tree.NextValue(nullptr), nullptr) << c.what;
    EXPECT_EQ(tree.NextGroup(nullptr), nullptr) << c.what;
    // A visitor that accepts everything shows the fault comes from the bytes rather than from a
    // refusal; the message still carries an offset.
    struct Quiet : COEMFileVisitor {
      bool BeginGroup(std::string_view, std::uint16_t) override { return true; }
      bool EndGroup() override { return true; }
      bool String(std::string_view, std::string_view) override { return true; }
      bool Integer(std::string_view, std::int32_t) override { return true; }
      bool Flag(std::string_view, std::uint8_t) override { return true; }
      bool Blob(std::string_view, std::span<const std::uint8_t>) override { return true; }
    } quiet;
    std::string error;
    EXPECT_EQ(ParseOEMFile(c.file, quiet, &error), OEMParseResult::kCorrupt) << c.what;
    EXPECT_NE(error.find("offset "), std::string::npos) << c.what << ": " << error;
  }
}

TEST(BrandingFile, DeepestAllowedNestingLoads) {
  COEMFileWriter w;
  // 64 nested groups, then the flag one level below them, where the parser applies no depth check.
  for (int depth = 0; depth < kOEMMaxDepth; ++depth) ASSERT_TRUE(w.BeginGroup("G"));
  ASSERT_TRUE(w.Flag("F", 1));
  for (int depth = 0; depth < kOEMMaxDepth; ++depth) ASSERT_TRUE(w.EndGroup());
  Bytes file;
  ASSERT_TRUE(w.Finish(&file));
  COEMConfig tree;
  ASSERT_TRUE(tree.Load(file));
  std::string path;
  // The path has 64 "G/" segments.
  for (int depth = 0; depth < kOEMMaxDepth; ++depth) path += "G/";
  EXPECT_TRUE(tree.GetValueByPath(path + "F")->GetBool());

  COEMFileWriter tooDeep;
  for (int depth = 0; depth < kOEMMaxDepth; ++depth) ASSERT_TRUE(tooDeep.BeginGroup("G"));
  // The writer refuses a 65th open group, matching the parser's limit.
  EXPECT_FALSE(tooDeep.BeginGroup("G"));
}

TEST(BrandingFileWriter, RefusesWhatTheFormatCannotHold) {
  std::string error;
  Bytes out;
  {
    COEMFileWriter w;
    // A name of 65536 bytes; Finish then hands back the stored first error, which mentions the
    // name.
    EXPECT_FALSE(w.String(std::string(0x10000, 'n'), "v"));
    EXPECT_FALSE(w.Finish(&out, &error));
    EXPECT_NE(error.find("name"), std::string::npos);
  }
  {
    COEMFileWriter w;
    EXPECT_FALSE(w.String("n", std::string(0x10000, 'v')));
  }
  {
    COEMFileWriter w;
    ASSERT_TRUE(w.BeginGroup("G"));
    EXPECT_FALSE(w.Finish(&out, &error));
    EXPECT_NE(error.find("open"), std::string::npos);
  }
  {
    COEMFileWriter w;
    // Only the root is open, and it cannot be closed.
    EXPECT_FALSE(w.EndGroup());
  }
  {
    COEMFileWriter w;
    ASSERT_TRUE(w.BeginGroup("G"));
    // 65535 children fill the group's count, so the next one is refused.
    for (int i = 0; i < 0xFFFF; ++i) ASSERT_TRUE(w.Flag("", 1));
    EXPECT_FALSE(w.Flag("", 1));
  }
}

}  // namespace
