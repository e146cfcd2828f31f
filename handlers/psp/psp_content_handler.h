#pragma once
// CPSPContentHandler: finds Paint Shop Pro images by their signature and
// follows the chain of block heads behind it, so that FindStart reports each
// file whole; the scan never holds one open.
//
// Integer properties: "MinSize" and "MaxSize" (kilobytes). Only "MinSize"
// bounds a file: "MaxSize" plays no part, since real images grow larger than
// it. A block whose data runs past the end of the medium makes the file
// damage, and it is not reported. Writes no log lines.

#include <cstdint>
#include <vector>

#include "plugin/content_handler_base.h"

class CPSPContentHandler : public CContentHandlerBase {
 public:
  static constexpr const char* kPluginId = "CH_QUENNL_IMAGE_PSP";

  // Registers the handler with engine as its last step (not when engine is
  // null, as in the fuzz target).
  explicit CPSPContentHandler(CZorvanta* engine);

  // stream: the whole source, positioned at a block. True with *found,
  // *start and *end (absolute, end exclusive) when the signature stands
  // there, at least one block head follows the version, the chain of block
  // heads ends within the stream and the file is at least "MinSize" long;
  // false otherwise, nothing written. blockSize is not used.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // Whole files only: false, nothing read or written.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  // The block walk's read buffer, allocated once.
  std::vector<std::uint8_t> Buffer;
};
