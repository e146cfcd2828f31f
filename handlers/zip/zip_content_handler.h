#pragma once
// CZIPContentHandler: ZIP archives. FindStart recognises a local file header
// and walks the archive's records (local headers with their data, the central
// directory, the end record) to report start and end together.
//
// Integer properties (defined in this order): "MinSize" and "MaxSize" KiB,
// the bounds of an archive's size.

#include <cstdint>
#include <vector>

#include "plugin/content_handler_base.h"

class CZIPContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine as its last step (not when engine is
  // null, as in fuzz targets).
  explicit CZIPContentHandler(CZorvanta* engine);

  // True with *found, *start (the block) and *end when the block begins with
  // a local file header and the walk meets one or more local headers (each
  // followed by its name, extra field and compressed data, plus its data
  // descriptor when flag bit 3 is set: zip_entry_end.h), one or more central
  // directory headers, in a ZIP64 archive the ZIP64 end record with its
  // locator, and the end record, all within "MaxSize" KiB and the stream; the
  // end follows the end record's comment. False otherwise, nothing written.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // Always false.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  std::vector<std::uint8_t> buffer_;
};
