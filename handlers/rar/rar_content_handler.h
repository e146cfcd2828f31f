#pragma once
// CRARContentHandler: RAR archives, versions 1.5 to 4 and version 5.
// FindStart recognises the 7-byte marker (8 bytes for version 5) and opens
// the file; FindEnd walks the block chain of the marker's version.
//
// Integer properties (defined in this order): "MinSize" and "MaxSize" KiB;
// the walk does not consult them.

#include <cstdint>
#include <vector>

#include "plugin/content_handler_base.h"

class CRARContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine as its last step (not when engine is
  // null, as in fuzz targets).
  explicit CRARContentHandler(CZorvanta* engine);

  // True with *found and *start (the block) when the block begins with
  // 52 61 72 21 1A 07 00 or 52 61 72 21 1A 07 01 00; *end stays unset.
  // Reads 7 or 8 bytes.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // window: begins at the file. True with *end after the end-of-archive
  // block (type 7B), or after the last whole block of a known type (72..7B)
  // before damaged or foreign data. Version 5: see rar5::WalkToEnd. False
  // when the window does not begin with a marker, and when a block the
  // window's end cuts (its head, its size or its data) comes first: the
  // archive goes on past the window, and where the window ends with the
  // medium, the scan saves it to there and tells it cut.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  // Always false; *start is not written.
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  std::vector<std::uint8_t> buffer_;
};
