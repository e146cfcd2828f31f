#include "asf_guids.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "plugin/span_reader.h"

namespace asf {
namespace {

// The GUIDs in their text form, exactly as the ASF object and type tables
// give them, in search order: the top-level, header and header-extension
// objects, then the stream types, error-correction types, reserved GUIDs,
// mutual-exclusion and bandwidth-sharing types and payload-extension systems.
constexpr std::string_view kGuidTexts[kGuidCount] = {
    "75B22630-668E-11CF-A6D9-00AA0062CE6C",  // 1 Header
    "75B22636-668E-11CF-A6D9-00AA0062CE6C",  // 2 Data
    "33000890-E5B1-11CF-89F4-00A0C90349CB",  // 3 Simple Index
    "D6E229D3-35DA-11D1-9034-00A0C90349BE",  // 4 Index
    "FEB103F8-12AD-4C64-840F-2A1D2F7AD48C",  // 5 Media Object Index
    "3CB73FD0-0C4A-4803-953D-EDF7B6228F0C",  // 6 Timecode Index
    "8CABDCA1-A947-11CF-8EE4-00C00C205365",  // 7 File Properties
    "B7DC0791-A9B7-11CF-8EE6-00C00C205365",  // 8 Stream Properties
    "5FBF03B5-A92E-11CF-8EE3-00C00C205365",  // 9 Header Extension
    "86D15240-311D-11D0-A3A4-00A0C90348F6",  // 10 Codec List
    "1EFB1A30-0B62-11D0-A39B-00A0C90348F6",  // 11 Script Command
    "F487CD01-A951-11CF-8EE6-00C00C205365",  // 12 Marker
    "D6E229DC-35DA-11D1-9034-00A0C90349BE",  // 13 Bitrate Mutual Exclusion
    "75B22635-668E-11CF-A6D9-00AA0062CE6C",  // 14 Error Correction
    "75B22633-668E-11CF-A6D9-00AA0062CE6C",  // 15 Content Description
    "D2D0A440-E307-11D2-97F0-00A0C95EA850",  // 16 Extended Content Description
    "2211B3FA-BD23-11D2-B4B7-00A0C955FC6E",  // 17 Content Branding
    "7BF875CE-468D-11D1-8D82-006097C9A2B2",  // 18 Stream Bitrate Properties
    "2211B3FB-BD23-11D2-B4B7-00A0C955FC6E",  // 19 Content Encryption
    "298AE614-2622-4C17-B935-DAE07EE9289C",  // 20 Extended Content Encryption
    "FF889EF1-ADEE-40DA-9E71-98704BB928CE",  // 21 Alt Extended Content Encryption
    "2211B3FC-BD23-11D2-B4B7-00A0C955FC6E",  // 22 Digital Signature
    "1806D474-CADF-4509-A4BA-9AABCB96AAE8",  // 23 Padding
    "14E6A5CB-C672-4332-8399-A96952065B5A",  // 24 Extended Stream Properties
    "A08649CF-4775-4670-8A16-6E35357566CD",  // 25 Advanced Mutual Exclusion
    "D1465A40-5A79-4338-B71B-E36B8FD6C249",  // 26 Group Mutual Exclusion
    "D4FED15B-88D3-454F-81F0-ED5C45999E24",  // 27 Stream Prioritization
    "A69609E6-517B-11D2-B6AF-00C04FD908E9",  // 28 Bandwidth Sharing
    "7C4346A9-EFE0-4BFC-B229-393EDE415C85",  // 29 Language List
    "C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA",  // 30 Metadata
    "44231C94-9498-49D1-A141-1D134E457054",  // 31 Metadata Library
    "D6E229DF-35DA-11D1-9034-00A0C90349BE",  // 32 Index Parameters
    "6B203BAD-3F11-4E84-ACA8-D7613DE2CFA7",  // 33 Media Object Index Parameters
    "F55E496D-9797-4B5D-8C8B-604DFE9BFB24",  // 34 Timecode Index Parameters
    "F8699E40-5B4D-11CF-A8FD-00805F5C442B",  // 35 Audio Media
    "BC19EFC0-5B4D-11CF-A8FD-00805F5C442B",  // 36 Video Media
    "59DACFC0-59E6-11D0-A3AC-00A0C90348F6",  // 37 Command Media
    "B61BE100-5B4E-11CF-A8FD-00805F5C442B",  // 38 JFIF Media
    "35907DE0-E415-11CF-A917-00805F5C442B",  // 39 Degradable JPEG Media
    "91BD222C-F21C-497A-8B6D-5AA86BFC0185",  // 40 File Transfer Media
    "3AFB65E2-47EF-40F2-AC2C-70A90D71D343",  // 41 Binary Media
    "776257D4-C627-41CB-8F81-7AC7FF1C40CC",  // 42 Web Stream Media Subtype
    "DA1E6B13-8359-4050-B398-388E965BF00C",  // 43 Web Stream Format
    "20FB5700-5B55-11CF-A8FD-00805F5C442B",  // 44 No Error Correction
    "BFC3CD50-618F-11CF-8BB2-00AA00B4E220",  // 45 Audio Spread
    "ABD3D211-A9BA-11CF-8EE6-00C00C205365",  // 46 Reserved 1
    "86D15241-311D-11D0-A3A4-00A0C90348F6",  // 47 Reserved 2
    "4B1ACBE3-100B-11D0-A39B-00A0C90348F6",  // 48 Reserved 3
    "4CFEDB20-75F6-11CF-9C0F-00A0C90349CB",  // 49 Reserved 4
    "D6E22A00-35DA-11D1-9034-00A0C90349BE",  // 50 Mutex Language
    "D6E22A01-35DA-11D1-9034-00A0C90349BE",  // 51 Mutex Bitrate
    "D6E22A02-35DA-11D1-9034-00A0C90349BE",  // 52 Mutex Unknown
    "AF6060AA-5197-11D2-B6AF-00C04FD908E9",  // 53 Bandwidth Sharing Exclusive
    "AF6060AB-5197-11D2-B6AF-00C04FD908E9",  // 54 Bandwidth Sharing Partial
    "399595EC-8667-4E2D-8FDB-98814CE76C1E",  // 55 Payload Extension System Timecode
    "E165EC0E-19ED-45D7-B4A7-25CBD1E28E9B",  // 56 Payload Extension System File Name
    "D590DC20-07BC-436C-9CF7-F3BBFBF1A4DC",  // 57 Payload Extension System Content Type
    "1B1EE554-F9EA-4BC8-821A-376B74E4C4B8",  // 58 Payload Extension System Pixel Aspect Ratio
    "C6BD9450-867F-4907-83A3-C77921B733AD",  // 59 Payload Extension System Sample Duration
};

constexpr std::uint8_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  throw "not a hexadecimal digit";  // a compile-time error in a constant expression
}

constexpr std::uint8_t HexByte(std::string_view text, std::size_t at) {
  return static_cast<std::uint8_t>(HexDigit(text[at]) << 4 | HexDigit(text[at + 1]));
}

// The medium's byte order of a GUID given in text form: the first three
// groups reversed (little-endian), the last eight bytes as written.
constexpr Guid ToMediumOrder(std::string_view text) {
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
      text[23] != '-')
    throw "not a GUID";
  // Where each stored byte's two digits begin in the text.
  constexpr std::size_t kDigitsAt[16] = {6, 4, 2, 0, 11, 9, 16, 14,
                                         19, 21, 24, 26, 28, 30, 32, 34};
  Guid g{};
  for (std::size_t i = 0; i < 16; ++i) g[i] = HexByte(text, kDigitsAt[i]);
  return g;
}

constexpr std::array<Guid, kGuidCount> MakeTable() {
  std::array<Guid, kGuidCount> table{};
  for (std::size_t i = 0; i < kGuidCount; ++i) table[i] = ToMediumOrder(kGuidTexts[i]);
  return table;
}

constexpr std::array<Guid, kGuidCount> kTable = MakeTable();

// For every first byte, the table entries that begin with it, in table order
// (kNone ends a list). No first byte begins more than kPerByte entries.
constexpr std::size_t kPerByte = 8;
constexpr std::uint8_t kNone = 0xFF;
using ByFirstByte = std::array<std::array<std::uint8_t, kPerByte>, 256>;

constexpr ByFirstByte MakeIndex() {
  ByFirstByte index{};
  for (auto& list : index) list.fill(kNone);
  for (std::size_t i = 0; i < kGuidCount; ++i) {
    auto& list = index[kTable[i][0]];
    std::size_t n = 0;
    while (list[n] != kNone) {
      if (++n == kPerByte) throw "too many GUIDs share a first byte";
    }
    list[n] = static_cast<std::uint8_t>(i);
  }
  return index;
}

constexpr ByFirstByte kIndex = MakeIndex();

}  // namespace

const Guid& KnownGuid(std::size_t index) { return kTable[index]; }

int FindKnownGuid(std::span<const std::uint8_t, 16> bytes) {
  for (std::uint8_t i : kIndex[bytes[0]]) {
    if (i == kNone) break;
    if (std::memcmp(kTable[i].data(), bytes.data(), 16) == 0) return i;
  }
  return -1;
}

std::string FormatGuid(std::span<const std::uint8_t, 16> bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%lx-%hx-%hx-%hhx%hhx%hhx%hhx%hhx%hhx%hhx%hhx",
                static_cast<unsigned long>(LoadU32LE(bytes.data())),
                static_cast<unsigned short>(LoadU16LE(bytes.data() + 4)),
                static_cast<unsigned short>(LoadU16LE(bytes.data() + 6)), bytes[8], bytes[9],
                bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

}  // namespace asf
