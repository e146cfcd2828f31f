#pragma once
// CASFContentHandler: finds Advanced Systems Format files (Windows Media
// audio and video) in raw data. A file starts at a block that begins with one
// of the known object or type GUIDs; from there the walk follows the chain of
// top-level objects (GUID, 64-bit size) until it meets a GUID it does not
// know, and FindStart reports start and end together.
//
// Integer properties: "MinSize" and "MaxSize" (KiB) are defined for the
// program's property dialog but do not bound what the walk finds: an ASF
// file's end is bounded only by the data.
//
// Log lines, category "CH_ASFMEDIA": "Starting ASF Object scan" (level 2) for
// every recognised start, and "Found GUID <guid>" (level 1) for every known
// GUID the walk meets, the first one included.

#include <cstdint>
#include <span>
#include <vector>

#include "plugin/content_handler_base.h"

class CASFContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine (when there is one) as its last step.
  explicit CASFContentHandler(CZorvanta* engine);

  // stream: the whole source, positioned at a block. True with *found,
  // *start (the block) and *end (the first object whose GUID is unknown),
  // absolute offsets. False when the block does not begin with a known GUID,
  // when a read comes back short (the data ends inside the chain, or with its
  // last object), or when the first object's size is below its own header.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // The handler never leaves a file open: false, nothing read or written.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;
  // Always "video/x-ms-asf" (so every file is saved as ASF); the file is not
  // read.
  bool GetMimeType(CDataStream* file, char* buffer) override;

 private:
  // True, with the log line, when the 16 bytes are a GUID of the table.
  bool IsKnownObject(std::span<const std::uint8_t, 16> guid);

  std::vector<std::uint8_t> buffer_;  // the walk's read buffer
};
