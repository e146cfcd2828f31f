#pragma once
// CASCIIContentHandler (CH_QUENNL_DOCUMENT_ASCII): the earlier text handler.
// It recognises 7-bit text in raw data by the statistics of a CTextState
// over a sliding window: a lead-in must pass a test of its valid and invalid
// runs, then reading goes on while the window still looks like text, and
// the text ends at the oldest long invalid run of the last window. Start and
// end are reported together. GetMimeType names HTML, XML or plain text from
// the first 299 bytes.
//
// The library is stamped with an earlier version than the engine's, so the
// engine's version rule refuses it when it is offered; its code is exercised
// through its _impl library only.
//
// Integer properties (defined in this order, all in characters after
// "MinSize" and "MaxSize" KiB, which the handler does not consult):
// "LeadInSize", "LeadInTotalValidChars", "LeadInSeqValidChars",
// "LeadInSeqInvalidChars", "LeadInInitialSeqValidChars", "SampleSize",
// "SampleTotalValidChars", "SampleSeqValidChars", "SampleSeqInvalidChars",
// "LeadOutSeqInvalidChars". Each default is also the value used when a
// property cannot be read.

#include <cstdint>
#include <vector>

#include "plugin/content_handler_base.h"

class CASCIIContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine as its last step (not when engine is
  // null, as in fuzz targets).
  explicit CASCIIContentHandler(CZorvanta* engine);

  // stream: the whole source at a block p. True with *found, *start = p and
  // *end when a text starts there; the end is the first index of the oldest
  // invalid run of "LeadOutSeqInvalidChars" in the last window, or the
  // stream's end when the text runs into it. Reads forward from p only.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // "text/html", "text/xml" or "text/plain", from the first 299 bytes of
  // file (read from its position). Always true.
  bool GetMimeType(CDataStream* file, char* buffer) override;
  // Always false; nothing is read or written.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;

 private:
  int IntProp(const char* name, int fallback);

  std::vector<std::uint8_t> buffer_;
};
