#pragma once
// CARJContentHandler: ARJ archives. FindStart recognises the main header and
// walks the file headers and their data to the end-of-archive header, to
// report start and end together.
//
// Integer properties (defined in this order): "MinSize" and "MaxSize" KiB,
// the bounds of an archive's size.

#include <cstdint>
#include <vector>

#include "plugin/content_handler_base.h"

class CARJContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine as its last step (not when engine is
  // null, as in fuzz targets).
  explicit CARJContentHandler(CZorvanta* engine);

  // True with *found, *start (the block) and *end when the block begins with
  // a main header (id 60 EA, basic header size 33..2600, file type 2) and
  // the walk over the file headers (each with one extended header at most,
  // then its compressed data) meets the end-of-archive header (size 0)
  // within "MaxSize" KiB and the stream; the end follows that header.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // Always false.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  std::vector<std::uint8_t> buffer_;
};
