#pragma once
// CPNGContentHandler: recognises PNG images by their 8-byte signature and
// finds their end by walking the chunks from IHDR to IEND. A start opens a
// file; the scan asks FindEnd later on a window from that start.
//
// Integer properties: "MinSize" and "MaxSize" (kilobytes). Writes no log
// lines.

#include <cstdint>
#include <vector>

#include "plugin/content_handler_base.h"

class CPNGContentHandler : public CContentHandlerBase {
 public:
  static constexpr const char* kPluginId = "CH_QUENNL_IMAGE_PNG";

  // Registers the handler with engine as its last step (not when engine is
  // null, as in the fuzz target).
  explicit CPNGContentHandler(CZorvanta* engine);

  // stream: the whole source, positioned at a block. True with *found and
  // *start (the position) when the PNG signature stands there; *end is left
  // alone. blockSize is not used.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // window: positioned at the file's signature (not checked), which is its
  // offset 0. Walks the chunks; the first must be IHDR, every type four
  // letters. Writes *end, the window position behind IEND's CRC (or behind
  // the chunk that carried the walk past the limit), and is true when it
  // lies within "MinSize" and the limit ("MaxSize" or the window, the
  // smaller). False without an end when a chunk does not fit the window.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  // The walk's read buffer, allocated once.
  std::vector<std::uint8_t> Buffer;
};
