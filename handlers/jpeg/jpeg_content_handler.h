#pragma once
// CJpegContentHandler: finds JPEG, JFIF and EXIF photographs in raw data,
// from their start signature to their end-of-image marker (and the data
// behind it that provably belongs to them), and reports each
// whole file from FindStart (the scan never holds a JPEG open).
//
// Integer properties (defined in this order): "MinSize" KiB (not used by the
// search), "MaxSize" KiB (the size limit of a file), "ExhaustiveScan" bytes
// (how far after the block position a signature may start).

#include <cstdint>

#include "handlers/jpeg/header_walks.h"
#include "plugin/content_handler_base.h"

class CJpegContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine as its last step.
  explicit CJpegContentHandler(CZorvanta* engine);

  // stream: the whole source, positioned at the block. Looks for FF D8 FF at
  // 0..ExhaustiveScan bytes after the position. True only with a whole file:
  // *found, *start (the signature) and *end (behind its EOI and the further
  // images and trailers proven to follow it, or at the FF of the next
  // image's SOI), absolute offsets. blockSize is not used.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // window: positioned at the file's SOI (not checked). True with *end, an
  // offset in the window, as for FindStart.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  // True with *start = 0 when the window begins with FF D8 FF.
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  // The header walks of FindStart that ended before a start of scan.
  jpeg::HeaderWalks Walks;
};
