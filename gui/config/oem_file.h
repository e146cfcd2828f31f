#pragma once
// The branding file format: a header, the top-level node records one after
// the other (each group followed by its children) and a trailer. All
// integers little-endian.
//
//   offset 0  u32  magic 0xABCD1234
//   offset 4  u32  format version 0x00010000 (no other is accepted)
//   offset 8  u16  number of top-level records
//   ...            the records
//   after     u32  magic 0xABCD1234 (bytes after it are not read)
//
//   record:  u16 kind (0 group, 1 string, 2 integer, 3 flag, 4 blob),
//            u16 name length n, n name bytes (no terminator), payload:
//     group   u16 child count c, then c records
//     string  u16 length m, m bytes
//     integer i32
//     flag    u8 (any byte but 0 is true)
//     blob    u32 length b, b bytes
//
// A name or string ends at its first zero byte; the declared bytes are
// consumed all the same.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr std::uint32_t kOEMFileMagic = 0xABCD1234u;
constexpr std::uint32_t kOEMFileVersion = 0x00010000u;

// Record kinds of the file. A group is 0 here, while a node's kind byte in
// the tree is 1 for a group; kinds 1 to 4 are the tree's value types.
enum OEMRecordKind : std::uint16_t {
  kOEMRecordGroup = 0,
  kOEMRecordString = 1,
  kOEMRecordInteger = 2,
  kOEMRecordFlag = 3,
  kOEMRecordBlob = 4,
};

// Groups nest at most this deep, and a file holds at most this many records;
// beyond either the file is refused as corrupt. A real branding file holds a
// few hundred records; the cap keeps a crafted one from filling the memory
// with millions of five-byte records.
constexpr int kOEMMaxDepth = 64;
constexpr std::uint32_t kOEMMaxRecords = 1u << 18;

// Receives the records of a file in file order. Views are valid only during
// the call. A false answer stops the walk, which then fails.
class COEMFileVisitor {
 public:
  virtual ~COEMFileVisitor() = default;
  virtual bool BeginGroup(std::string_view name, std::uint16_t childCount) = 0;
  virtual bool EndGroup() = 0;
  virtual bool String(std::string_view name, std::string_view text) = 0;
  virtual bool Integer(std::string_view name, std::int32_t number) = 0;
  // The flag byte as stored (the tree keeps 0 or 1).
  virtual bool Flag(std::string_view name, std::uint8_t raw) = 0;
  virtual bool Blob(std::string_view name, std::span<const std::uint8_t> bytes) = 0;
};

enum class OEMParseResult {
  kOk,
  kBadHeader,  // fewer than 8 bytes, or wrong magic or version: nothing visited
  kCorrupt,    // short or malformed record, too deep, too many, or trailer missing
};

// Walks a whole branding file held in memory. Every declared length is
// compared with the bytes left before anything is taken, so no allocation or
// read depends on an unchecked field. On kCorrupt, *error (when given) names
// the offset and the fault.
OEMParseResult ParseOEMFile(std::span<const std::uint8_t> bytes, COEMFileVisitor& visitor,
                            std::string* error = nullptr);

// Builds a branding file record by record. Counts are filled in when a group
// ends; limits of the format (names and texts up to 65535 bytes, 65535
// children per group) make the call fail and the writer unusable.
class COEMFileWriter {
 public:
  COEMFileWriter();

  bool BeginGroup(std::string_view name);
  bool EndGroup();
  bool String(std::string_view name, std::string_view text);
  bool Integer(std::string_view name, std::int32_t number);
  bool Flag(std::string_view name, std::uint8_t raw);
  bool Blob(std::string_view name, std::span<const std::uint8_t> bytes);

  // Ends the file (trailing magic) and hands it over. False when a group is
  // still open or a call failed before; *error tells which.
  bool Finish(std::vector<std::uint8_t>* out, std::string* error = nullptr);

 private:
  bool Record(OEMRecordKind kind, std::string_view name);
  bool Fail(std::string message);
  void PutU16(std::uint16_t v);
  void PutU32(std::uint32_t v);

  struct OpenGroup {
    std::size_t countOffset;
    std::uint32_t count;
  };
  std::vector<std::uint8_t> bytes_;
  std::vector<OpenGroup> open_;  // open_[0] is the root
  std::string error_;
};
