/*
 * Reads and writes the branding file format. The parser reads the bytes once through a
 * bounds-checked reader, recurses into each group record, and hands every record to the visitor in
 * file order, counting records and group depth against the limits; the first fault is stored
 * together with its offset. The writer appends records to one byte buffer and keeps a stack of
 * open groups, each holding the offset of its zero placeholder count, which EndGroup and Finish
 * patch in. After its first failure, every later writer call fails.
 */
#include "gui/config/oem_file.h"

#include "plugin/span_reader.h"

namespace {

class Parser {
 public:
  Parser(std::span<const std::uint8_t> bytes, COEMFileVisitor& visitor, std::string* error)
      : in_(bytes), visitor_(visitor), error_(error) {}

  // The header is read before any visitor call, so a kBadHeader result means nothing was visited.
  OEMParseResult Run() {
    std::uint32_t magic = 0, version = 0;
    if (!in_.ReadU32LE(&magic) || magic != kOEMFileMagic || !in_.ReadU32LE(&version) ||
        version != kOEMFileVersion) {
      return OEMParseResult::kBadHeader;
    }
    std::uint16_t count = 0;
    if (!in_.ReadU16LE(&count)) return Corrupt("top-level count cut short");
    // Top-level records are at depth 1, so a group here is the first level of nesting.
    for (std::uint32_t i = 0; i < count; ++i) {
      // Node has already stored its message, so the result is returned without another.
      if (!Node(1)) return OEMParseResult::kCorrupt;
    }
    std::uint32_t trailer = 0;
    // Only the four bytes after the last record are read; anything beyond them is ignored.
    if (!in_.ReadU32LE(&trailer) || trailer != kOEMFileMagic) {
      return Corrupt("trailing magic missing");
    }
    return OEMParseResult::kOk;
  }

 private:
  OEMParseResult Corrupt(const char* what) {
    Fail(what);
    return OEMParseResult::kCorrupt;
  }
  bool Fail(const char* what) {
    // Only the first message is kept, and only into a string that starts empty; a caller's
    // non-empty string is left as it is.
    if (error_ != nullptr && error_->empty()) {
      *error_ = "offset " + std::to_string(in_.Position()) + ": " + what;
    }
    return false;
  }

  // A counted byte run, cut at its first zero byte.
  bool Text(std::size_t length, std::string_view* out) {
    std::span<const std::uint8_t> raw;
    // ReadSpan takes the bytes only when that many remain, so a declared length beyond the input
    // fails here.
    if (!in_.ReadSpan(length, &raw)) return false;
    std::string_view s(reinterpret_cast<const char*>(raw.data()), raw.size());
    *out = s.substr(0, s.find('\0'));
    return true;
  }

  bool Node(int depth) {
    std::uint16_t kind = 0, nameLength = 0;
    std::string_view name;
    if (!in_.ReadU16LE(&kind) || !in_.ReadU16LE(&nameLength))
      return Fail("record header cut short");
    if (!Text(nameLength, &name)) return Fail("name runs past the end");
    // Every record counts toward the limit, groups included, so the 262145th record of the file
    // fails.
    if (++records_ > kOEMMaxRecords) return Fail("too many records");
    switch (kind) {
      case kOEMRecordGroup: {
        // Only group records check depth: 64 nested groups load, a 65th fails, and a value inside
        // the 64th group is still accepted.
        if (depth > kOEMMaxDepth) return Fail("groups nested too deep");
        std::uint16_t count = 0;
        if (!in_.ReadU16LE(&count)) return Fail("child count cut short");
        if (!visitor_.BeginGroup(name, count)) return Fail("refused by the reader");
        for (std::uint32_t i = 0; i < count; ++i) {
          if (!Node(depth + 1)) return false;
        }
        // A refusing visitor becomes a stored message and a false result through Fail; otherwise
        // the result is true.
        return visitor_.EndGroup() || Fail("refused by the reader");
      }
      case kOEMRecordString: {
        std::uint16_t length = 0;
        std::string_view text;
        if (!in_.ReadU16LE(&length) || !Text(length, &text))
          return Fail("string runs past the end");
        return visitor_.String(name, text) || Fail("refused by the reader");
      }
      case kOEMRecordInteger: {
        std::uint32_t raw = 0;
        if (!in_.ReadU32LE(&raw)) return Fail("integer cut short");
        // The stored bits are read as two's complement, so 0xFFFFFFE7 gives -25.
        return visitor_.Integer(name, static_cast<std::int32_t>(raw)) ||
               Fail("refused by the reader");
      }
      case kOEMRecordFlag: {
        std::uint8_t raw = 0;
        if (!in_.ReadU8(&raw)) return Fail("flag cut short");
        return visitor_.Flag(name, raw) || Fail("refused by the reader");
      }
      case kOEMRecordBlob: {
        std::uint32_t length = 0;
        std::span<const std::uint8_t> bytes;
        // A blob length of up to 0xFFFFFFFF is checked against the remaining bytes before anything
        // is taken; the visitor gets a view into the input, not a copy.
        if (!in_.ReadU32LE(&length) || !in_.ReadSpan(length, &bytes)) {
          return Fail("blob runs past the end");
        }
        return visitor_.Blob(name, bytes) || Fail("refused by the reader");
      }
      default:
        return Fail("unknown record kind");
    }
  }

  SpanReader in_;
  COEMFileVisitor& visitor_;
  std::string* error_;
  // Records seen so far in the whole file, at every depth.
  std::uint32_t records_ = 0;
};

}  // namespace

OEMParseResult ParseOEMFile(std::span<const std::uint8_t> bytes, COEMFileVisitor& visitor,
                            std::string* error) {
  return Parser(bytes, visitor, error).Run();
}

// ---------------------------------------------------------------- writer

COEMFileWriter::COEMFileWriter() {
  PutU32(kOEMFileMagic);
  PutU32(kOEMFileVersion);
  // The root is an open group like any other: its count sits at offset 8 as a zero placeholder
  // until Finish writes it.
  open_.push_back(OpenGroup{bytes_.size(), 0});
  PutU16(0);
}

void COEMFileWriter::PutU16(std::uint16_t v) {
  // Low byte first, since the format is little-endian.
  bytes_.push_back(static_cast<std::uint8_t>(v));
  bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void COEMFileWriter::PutU32(std::uint32_t v) {
  PutU16(static_cast<std::uint16_t>(v));
  PutU16(static_cast<std::uint16_t>(v >> 16));
}

bool COEMFileWriter::Fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
  return false;
}

bool COEMFileWriter::Record(OEMRecordKind kind, std::string_view name) {
  // Once a failure is stored, every record call fails, so a broken file can never be finished.
  if (!error_.empty()) return false;
  if (name.size() > 0xFFFF)
    return Fail("name longer than 65535 bytes: " + std::string(name, 0, 40));
  // The count is checked before it is raised, so a group takes 65535 children and the next one
  // fails.
  if (open_.back().count == 0xFFFF) return Fail("more than 65535 children in one group");
  ++open_.back().count;
  PutU16(kind);
  PutU16(static_cast<std::uint16_t>(name.size()));
  bytes_.insert(bytes_.end(), name.begin(), name.end());
  return true;
}

bool COEMFileWriter::BeginGroup(std::string_view name) {
  if (!Record(kOEMRecordGroup, name)) return false;
  // open_ also holds the root, so with 64 groups open its size is 65 and a 65th BeginGroup fails;
  // the bytes Record already appended stay, but Finish refuses the file.
  if (open_.size() > static_cast<std::size_t>(kOEMMaxDepth)) {
    return Fail("groups nested deeper than " + std::to_string(kOEMMaxDepth));
  }
  open_.push_back(OpenGroup{bytes_.size(), 0});
  PutU16(0);
  return true;
}

bool COEMFileWriter::EndGroup() {
  if (!error_.empty()) return false;
  // A size of 1 means only the root is open, and the root cannot be closed.
  if (open_.size() < 2) return Fail("group closed that was never opened");
  OpenGroup g = open_.back();
  open_.pop_back();
  bytes_[g.countOffset] = static_cast<std::uint8_t>(g.count);
  bytes_[g.countOffset + 1] = static_cast<std::uint8_t>(g.count >> 8);
  return true;
}

bool COEMFileWriter::String(std::string_view name, std::string_view text) {
  // The text is checked before Record, so an oversized text never counts as a child.
  if (text.size() > 0xFFFF) return Fail("string longer than 65535 bytes: " + std::string(name));
  if (!Record(kOEMRecordString, name)) return false;
  PutU16(static_cast<std::uint16_t>(text.size()));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return true;
}

bool COEMFileWriter::Integer(std::string_view name, std::int32_t number) {
  if (!Record(kOEMRecordInteger, name)) return false;
  PutU32(static_cast<std::uint32_t>(number));
  return true;
}

bool COEMFileWriter::Flag(std::string_view name, std::uint8_t raw) {
  if (!Record(kOEMRecordFlag, name)) return false;
  bytes_.push_back(raw);
  return true;
}

bool COEMFileWriter::Blob(std::string_view name, std::span<const std::uint8_t> bytes) {
  if (bytes.size() > 0xFFFFFFFFu) return Fail("blob larger than 4 GiB: " + std::string(name));
  if (!Record(kOEMRecordBlob, name)) return false;
  PutU32(static_cast<std::uint32_t>(bytes.size()));
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return true;
}

bool COEMFileWriter::Finish(std::vector<std::uint8_t>* out, std::string* error) {
  // A still-open group is reported only when nothing failed before, so the first message is the
  // one kept.
  if (error_.empty() && open_.size() != 1) Fail("a group was left open");
  if (!error_.empty()) {
    if (error != nullptr) *error = error_;
    return false;
  }
  // The count is patched into a copy, so bytes_ keeps its placeholder and another Finish builds
  // the file again from the same records.
  std::vector<std::uint8_t> done = bytes_;
  std::uint32_t count = open_[0].count;
  done[open_[0].countOffset] = static_cast<std::uint8_t>(count);
  done[open_[0].countOffset + 1] = static_cast<std::uint8_t>(count >> 8);
  // The trailing magic, written low byte first.
  for (int i = 0; i < 4; ++i) done.push_back(static_cast<std::uint8_t>(kOEMFileMagic >> (8 * i)));
  *out = std::move(done);
  return true;
}
