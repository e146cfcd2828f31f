#pragma once
// CDSSContentHandler: DSS dictation recordings. FindStart recognises the
// 4-byte signature and computes the whole file's size from two fields of
// the 1024-byte header, reporting start and end in one call.
//
// Integer properties (defined in this order): "MinSize" and "MaxSize" KiB;
// the search does not use them (recordings are sized by their header).

#include <cstdint>

#include "plugin/content_handler_base.h"

class CDSSContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine as its last step (not when engine is
  // null, as in fuzz targets).
  explicit CDSSContentHandler(CZorvanta* engine);

  // stream: the whole source at a block. True with *found, *start (the
  // block) and *end when the block begins with 02 "dss", 1024 header bytes
  // can be read, and the computed end lies within the stream. False
  // otherwise, nothing written. Reads 4 bytes, and the header only behind a
  // signature. blockSize is not used.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // Always false; nothing is read or written.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

  // The file size that a header's length count n and factor selector give.
  static std::int64_t FileSize(std::uint32_t count, std::uint8_t selector);
};
