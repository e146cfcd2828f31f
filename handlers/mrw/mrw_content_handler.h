#pragma once
// CMRWContentHandler: Minolta raw images (MRW). The file's size follows from
// its header: the header block's length and the raw data's height, width and
// bits per sample. FindStart reports the whole file at once when that size
// lies within "MinSize" and "MaxSize" (and so within the stream). No log
// lines; every operation catches everything.

#include <cstdint>

#include "plugin/content_handler_base.h"

class CMRWContentHandler : public CContentHandlerBase {
 public:
  static constexpr const char* kPluginId = "CH_QUENNL_IMAGE_MRW";

  // Builds the handler and registers it with engine, last (not when engine
  // is null, as in the fuzz target).
  explicit CMRWContentHandler(CZorvanta* engine);

  // True with *found, *start = the stream's position and *end = start +
  // 8 + L + ceil(H * W * B / 8) when the file begins with 00 "MRM" and that
  // size lies within the size limits at the position (see FORMAT.md).
  // blockSize is not used.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // Whole files only: false, nothing read.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  // false, nothing read.
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;
};
