#pragma once
// CPDFContentHandler: PDF documents. FindStart recognises the "%PDF-" header
// and opens the file; FindEnd searches its window forward for the first
// "%%EOF" line behind which the document does not go on, and never past the
// start of another document.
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
  // window: begins at the file, positioned at its start; only its first
  // "MaxSize" KiB are read, once, forward. True with *end just after the
  // first "%%EOF" that follows a CR or LF and behind which the document does
  // not go on (behind it, after white space and comment lines, neither an
  // object "N G obj", nor "xref", nor another "%%EOF"), and after the line
  // end that follows it (CR LF, CR or LF), if any. A later document at a block
  // start (a multiple of blockSize from the window's start) beginning "%PDF-"
  // or "%!PS" (but "%!PS-AdobeFont") ends the search there. False when the
  // window holds no such end.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  // Always false; *start is not written.
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  std::vector<std::uint8_t> buffer_;
};
