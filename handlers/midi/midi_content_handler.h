#pragma once
// CMIDIContentHandler: Standard MIDI files. FindStart recognises the "MThd"
// header chunk and opens the file; FindEnd walks the track chunks that the
// header announces.
//
// Integer properties (defined in this order): "MinSize" and "MaxSize" KiB,
// the bounds of a file's size in FindEnd.

#include <cstdint>
#include <vector>

#include "plugin/content_handler_base.h"

class CMIDIContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine as its last step (not when engine is
  // null, as in fuzz targets).
  explicit CMIDIContentHandler(CZorvanta* engine);

  // stream: the whole source at a block. True with *found and *start (the
  // block) when the block begins with "MThd"; *end stays unset. False
  // otherwise, nothing written. Reads 4 bytes. blockSize is not used.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // window: begins at the file, positioned at 0. True with *end, the length
  // over the header chunk (taken as 14 bytes) and the announced "MTrk"
  // chunks, within "MinSize".."MaxSize" and the window; a last chunk that
  // runs past the window ends the file at the window's end. False when a
  // chunk head is short or not "MTrk".
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  // Always false; *start is not written.
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  std::vector<std::uint8_t> buffer_;
};
