#pragma once
// CPDFContentHandler: PDF documents. FindStart recognises the "%PDF-" header
// and opens the file; FindEnd searches its window backwards for the last
// "%%EOF" that follows a line end.
//
// Integer properties (defined in this order): "MinSize" and "MaxSize" KiB;
// FindEnd searches only the first "MaxSize" KiB of its window.

#include <cstdint>
#include <vector>

#include "plugin/content_handler_base.h"

class CPDFContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine as its last step (not when engine is
  // null, as in fuzz targets).
  explicit CPDFContentHandler(CZorvanta* engine);

  // True with *found and *start (the block) when 12 bytes are readable and
  // the first 5 are "%PDF-"; *end stays unset.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // window: begins at the file, positioned at its start. True with *end just
  // after the last "%%EOF" within the window's first "MaxSize" KiB that
  // follows a CR or LF, and after the line end that follows it there (CR LF,
  // CR or LF), if any; a "%PDF-" header at a later block start (a multiple of
  // blockSize from the window's start) ends the search there. False when
  // there is none.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  // Always false; *start is not written.
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  std::vector<std::uint8_t> buffer_;
};
