#pragma once
// CRAFContentHandler: Fuji raw images (RAF). The header names the file's
// length as an offset and a length whose sum ends the file (or, for cameras
// with two sensors, the second sensor's data right behind that), so
// FindStart reports the whole file at once.
//
// "MaxSize" does not bound the file: current cameras write raws above its
// default. The end must lie beyond the start and within the stream (the
// whole-file rule), so a damaged header can neither stall the scan nor make
// it skip past the end of the medium. No log lines; every operation catches
// everything.

#include <cstdint>

#include "plugin/content_handler_base.h"

class CRAFContentHandler : public CContentHandlerBase {
 public:
  static constexpr const char* kPluginId = "CH_QUENNL_IMAGE_RAF";

  // Builds the handler and registers it with engine, last (not when engine
  // is null, as in the fuzz target).
  explicit CRAFContentHandler(CZorvanta* engine);

  // True with *found, *start = the stream's position and *end = start +
  // offset + length when the 16 bytes there are "FUJIFILMCCD-RAW " and the
  // two big-endian numbers at 100 and 104 give an end within the stream
  // beyond the start. When the offset at 128 is that end and the length at
  // 132 is not 0 (a second sensor's data), *end lies that length further on,
  // if that is within the stream. blockSize is not used.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // Whole files only: false, nothing read.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  // false, nothing read.
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;
};
