#pragma once
// CRMContentHandler of CH_RAUDIO: finds RealAudio files (".ra" signature) in
// raw data and walks their 16-byte record headers to the first record that
// does not begin with four letters, or, for a version 4 or 5 header, to the
// file size the header declares; FindStart reports start and end together.
// (CH_RMEDIA has a class of the same name for RealMedia: the two live in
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
  // *start (the block) and *end when the block begins with ".ra" and the
  // walk ends within "MinSize" and "MaxSize": at the first record that cannot
  // be read whole or does not begin with four ASCII letters, or at the end
  // of the data where a record's length runs past it. A version 4 or 5
  // header (".ra4" or ".ra5" at offset 8) ends the file at its declared size
  // without reading behind it.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // The handler never leaves a file open: false, nothing read or written.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  std::vector<std::uint8_t> buffer_;  // the walk's read buffer
};
