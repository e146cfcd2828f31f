#pragma once
// CWMFContentHandler: finds placeable Windows metafiles and reports each one
// whole from FindStart, sized by the word count of the standard metafile
// header behind the 22-byte placeable header.
//
// Integer properties: "MinSize" and "MaxSize" (kilobytes). Only "MinSize"
// bounds a metafile: "MaxSize" plays no part, since metafiles larger than it
// are still metafiles. A size that runs past the end of the medium is damage
// and is not reported. Writes no log lines.

#include <cstdint>

#include "plugin/content_handler_base.h"

class CWMFContentHandler : public CContentHandlerBase {
 public:
  static constexpr const char* kPluginId = "CH_QUENNL_IMAGE_WMF";

  // Registers the handler with engine as its last step (not when engine is
  // null, as in the fuzz target).
  explicit CWMFContentHandler(CZorvanta* engine);

  // stream: the whole source, positioned at a block. True with *found,
  // *start and *end (absolute, end exclusive) when the placeable key stands
  // there, the file is at least "MinSize" long and it ends within the
  // stream; false otherwise, nothing written. blockSize is not used.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // Whole files only: false, nothing read or written.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;
};
