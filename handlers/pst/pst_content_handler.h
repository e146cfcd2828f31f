#pragma once
// CPSTContentHandler: personal folder files of Outlook in the 32-bit (ANSI)
// format. FindStart reports start and end together from the file size in
// the header.
//
// Integer properties (defined in this order): "MinSize" and "MaxSize" KiB,
// the bounds of a file's size.

#include <cstdint>

#include "plugin/content_handler_base.h"

class CPSTContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine as its last step (not when engine is
  // null, as in fuzz targets).
  explicit CPSTContentHandler(CZorvanta* engine);

  // True with *found, *start (the block) and *end = start + size when the
  // block begins with "!BDN", the version (16 bits at offset 10) is below 23
  // (the Unicode layout keeps no 32-bit size at 168), and the size at offset
  // 168 lies within "MinSize".."MaxSize" KiB and the stream and is not 0.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // Always false.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;
};
