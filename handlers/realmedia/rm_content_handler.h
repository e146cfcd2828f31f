#pragma once
// CRMContentHandler of CH_RMEDIA: finds RealMedia files (".RMF" signature)
// in raw data and walks their chunks to the first one whose id is not four
// upper-case letters; FindStart reports start and end together.
// (CH_RAUDIO has a class of the same name for RealAudio: the two live in
// separate libraries and share nothing but the family base.)
//
// Integer properties: "MinSize" and "MaxSize" (KiB), the bounds of a file.

#include <cstdint>
#include <vector>

#include "plugin/content_handler_base.h"

class CRMContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine (when there is one) as its last step.
  explicit CRMContentHandler(CZorvanta* engine);

  // stream: the whole source, positioned at a block. True with *found,
  // *start (the block) and *end when the block begins with ".RMF" and the
  // walk ends within "MinSize" and "MaxSize": at the first chunk that cannot
  // be read whole, whose id is not four upper-case letters, or whose size is
  // below its own 8-byte header. A chunk behind the first that the stream's
  // end cuts (its header, or its size running past) is a file the medium's
  // end cut, reported with an end past the stream's; a DATA chunk whose
  // packets all lie within the stream ends the file with it.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // The handler never leaves a file open: false, nothing read or written.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  std::vector<std::uint8_t> buffer_;  // the walk's read buffer
};
