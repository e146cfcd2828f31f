#pragma once
// COEContentHandler: the store files of Outlook Express: message index (IDX)
// and mailbox (MBX) files of version 4, database files (DBX) of version 5 and
// later. FindStart reports start and end together from the size field of the
// file header; GetMimeType tells the three kinds apart by their signature.
//
// Integer properties (defined in this order): "MinSize" and "MaxSize" KiB;
// real stores outgrow "MaxSize", so the size is not bounded by it.

#include <cstdint>

#include "plugin/content_handler_base.h"

class COEContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine as its last step (not when engine is
  // null, as in fuzz targets).
  explicit COEContentHandler(CZorvanta* engine);

  // True with *found, *start (the block) and *end = start + size when the
  // block begins with "JMF6" 03 00 01 00 (size at offset 16), "JMF9"
  // 04 00 01 00 (size at 12) or CF AD 12 FE (size at 124) and the size is
  // not 0 and ends within the stream. False otherwise, nothing written.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // Always false.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;
  // file: positioned at its start. "JMF9": application/x-oe-idx, "JMF6":
  // application/x-oe-mbx, CF AD 12 FE: application/x-oe-dbx; false, buffer
  // untouched, for anything else.
  bool GetMimeType(CDataStream* file, char* buffer) override;
};
