#pragma once
// CCanonRawContentHandler: Canon raw images of the heap kind (CRW). A block
// that begins with the 14-byte heap header opens a file; its end is found
// later, in the window the scan hands to FindEnd, by a two-phase byte search:
// the first "Cano" and then the first 32-bit value that points back to the
// structure holding it (see FORMAT.md). The search is a heuristic, not a walk
// of the heap: when it fails the scan decides the end.
//
// Log lines go to the engine under "CH_CANONRAW" at level 1. Every operation
// catches everything: no exception leaves the library.

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/content_handler_base.h"

class CCanonRawContentHandler : public CContentHandlerBase {
 public:
  static constexpr const char* kPluginId = "CH_QUENNL_IMAGE_CANONRAW";
  static constexpr const char* kLogCategory = "CH_CANONRAW";
  // Bytes of one read of the end search; consecutive reads overlap by 4.
  static constexpr std::int64_t kReadSize = 32772;

  // Builds the handler and registers it with engine, last (not when engine
  // is null, as in the fuzz target).
  explicit CCanonRawContentHandler(CZorvanta* engine);

  // True with *found and *start = the stream's position when the 13 bytes
  // there are "II" 1A 00, two bytes of any value and "HEAPCCD". *end is never
  // set: the file stays open. blockSize is not used.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // window: from the file's start, at its position (the file start). True
  // with *end, a length from the window's offset 0, when the search meets
  // its target value. False when the header length cannot be read, when the
  // window ends first ("EOF at" line) or when the search passes the size
  // limit ("Reached max permitted size" line; *end is then the window
  // position + the limit). blockSize is not used.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  // Every file of this format has a recognisable start: false, nothing read.
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  // One line to the engine's log under kLogCategory, level 1.
  void LogLine(const std::string& text);

  // The end search's read buffer, kReadSize bytes, allocated once.
  std::vector<std::uint8_t> SearchBuffer;
};
