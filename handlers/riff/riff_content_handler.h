#pragma once
// CRIFFContentHandler: finds RIFF files (AVI video, WAVE audio, RIFF MIDI) in
// both byte orders. The header states the size of the whole file, so
// FindStart reports start and end together, within the size limits.
//
// Integer properties: "MinSize" and "MaxSize" (KiB), the bounds of a file.

#include <cstdint>

#include "plugin/content_handler_base.h"

class CRIFFContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine (when there is one) as its last step.
  explicit CRIFFContentHandler(CZorvanta* engine);

  // stream: the whole source, positioned at a block. True with *found,
  // *start (the block) and *end (start + the header's size + 8) when the
  // block begins with "RIFF" (sizes little-endian) or "RIFX" (big-endian) and
  // the file lies within the data, "MinSize" and "MaxSize".
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // The handler never leaves a file open: false, nothing read or written.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;
  // From the form type at offset 8 of the file: "AVI " video/avi, "WAVE"
  // audio/wav, "RMID" audio/x-rmid. False, buffer untouched, for any other
  // form type or a file shorter than 12 bytes.
  bool GetMimeType(CDataStream* file, char* buffer) override;
};
