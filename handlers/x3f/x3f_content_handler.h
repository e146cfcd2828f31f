#pragma once
// CX3FContentHandler: Sigma raw images (X3F). A block that begins with
// "FOVb" opens a file; FindEnd later ends it at the first "PROP" tag at a
// 4-aligned offset of the window the scan hands over: behind the section
// directory when the tag is one of its entry types and the pointer closing
// the file names that directory, else 8 bytes behind the tag. When the tag
// is missing the scan decides the end. No log lines; every operation catches
// everything.

#include <cstdint>
#include <vector>

#include "plugin/content_handler_base.h"

class CX3FContentHandler : public CContentHandlerBase {
 public:
  static constexpr const char* kPluginId = "CH_QUENNL_IMAGE_X3F";
  // Bytes of the search's buffer (a multiple of 4).
  static constexpr std::int64_t kBufferSize = 65536;

  // Builds the handler and registers it with engine, last (not when engine
  // is null, as in the fuzz target).
  explicit CX3FContentHandler(CZorvanta* engine);

  // True with *found and *start = the stream's position when the 4 bytes
  // there are "FOVb". *end is never set: the file stays open. blockSize is
  // not used.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // window: from the file's start. Searches pieces of blockSize bytes from
  // offset 0, each at the offsets 0, 4, 8, ... of the piece whose 4 bytes lie
  // in it, up to the size limit at the window's position; so with a block
  // size that is a multiple of 4 every 4-aligned offset of the file. True
  // with *end = the end behind the section directory that holds the first
  // "PROP" as an entry's type, or else that tag + 8, when it lies within the
  // size limits;
  // false when it does not, and when no tag is found (blockSize <= 0: none
  // is looked for).
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  // Every file of this format has a recognisable start: false, nothing read.
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  // The search reads through this buffer, allocated once.
  std::vector<std::uint8_t> SearchBuffer;
};
