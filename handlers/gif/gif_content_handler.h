#pragma once
// CGIFContentHandler: recognises GIF87a and GIF89a images by their signature
// and finds their end by walking the block structure to the trailer. A start
// opens a file; the scan asks FindEnd later on a window from that start.
//
// Integer properties: "MinSize" and "MaxSize" (kilobytes). Log lines go to
// the engine under "CH_GIFIMG".

#include <cstdint>
#include <vector>

#include "plugin/content_handler_base.h"

class CGIFContentHandler : public CContentHandlerBase {
 public:
  static constexpr const char* kPluginId = "CH_QUENNL_IMAGE_GIF";
  static constexpr const char* kLogCategory = "CH_GIFIMG";

  // Registers the handler with engine as its last step (not when engine is
  // null, as in the fuzz target).
  explicit CGIFContentHandler(CZorvanta* engine);

  // stream: the whole source, positioned at a block. True with *found and
  // *start (the position) when "GIF87a" or "GIF89a" stands there; *end is
  // left alone. blockSize is not used.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // window: positioned at the file's signature (not checked). Walks the
  // blocks to the trailer (3B) and writes *end, the window position behind
  // it; true when the length from the start position lies within "MinSize"
  // and the limit ("MaxSize" or the window, the smaller). False without an
  // end when the walk runs out of the window or meets a byte that introduces
  // no block (logged at level 1).
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  // The walk's read buffer, allocated once.
  std::vector<std::uint8_t> Buffer;
};
