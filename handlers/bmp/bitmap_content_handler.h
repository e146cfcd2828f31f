#pragma once
// CBitmapContentHandler: finds Windows and OS/2 bitmaps ("BM" files) and
// reports each one whole from FindStart, sized by the file-size field of its
// header. The scan never holds a bitmap open, so FindEnd is never needed.
//
// Integer properties: "MinSize" and "MaxSize" (kilobytes). A bitmap is
// reported only when its size lies within both and within the bytes left on
// the medium. Log lines go to the engine under "CH_DIB".

#include <cstdint>

#include "plugin/content_handler_base.h"

class CBitmapContentHandler : public CContentHandlerBase {
 public:
  static constexpr const char* kPluginId = "CH_QUENNL_IMAGE_BITMAP";
  static constexpr const char* kLogCategory = "CH_DIB";

  // Registers the handler with engine as its last step (not when engine is
  // null, as in the fuzz target).
  explicit CBitmapContentHandler(CZorvanta* engine);

  // stream: the whole source, positioned at a block. True when a bitmap
  // header stands there (its information header passes the planes or
  // compression test); *found, *start and *end (absolute, end exclusive) are
  // written only when the file's size also fits the limits and the stream.
  // blockSize is not used.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // Whole files only: false, nothing read or written.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;
};
