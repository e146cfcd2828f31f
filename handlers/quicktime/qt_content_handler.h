#pragma once
// CQTContentHandler: finds QuickTime and ISO media files (MOV, MP4, 3GP,
// 3G2) by the type of their first atom. FindStart reports only the start;
// the scan keeps the file open and later asks FindEnd on a window that
// begins at the start, and the handler walks the top-level atoms to the
// first header whose type is not four letters.
//
// Integer properties: "MinSize" and "MaxSize" (KiB), the bounds of a file.

#include <cstdint>
#include <vector>

#include "plugin/content_handler_base.h"

class CQTContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine (when there is one) as its last step.
  explicit CQTContentHandler(CZorvanta* engine);

  // stream: the whole source, positioned at a block. True with *found and
  // *start (the block) when bytes 4-7 of the block are "moov", "mdat",
  // "pnot", "wide", "ftyp" or "skip"; *end stays unset.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // window: from the file's start. True with *end, the offset of the first
  // top-level header whose type is not four ASCII letters, when it lies
  // within "MinSize" and "MaxSize"; false when a header cannot be read whole
  // (the last atom ends at the window's end, or an atom runs past it; an
  // atom size below 8, such as 0 or 1, skips nearly 4 GiB and does so).
  // The one exception: a closing index "mfra" of size 0 ends where the
  // "mfro" among its children says (see FORMAT.md), or gives no end.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;
  // From the file-type atom at the file's current position (always true):
  // none, "video/quicktime"; major brand "mmp4", "video/mp4"; a major brand
  // beginning "3gp", "video/3gpp"; "3g2" in bytes 20-22, "video/3gpp2";
  // anything else "video/mp4".
  bool GetMimeType(CDataStream* file, char* buffer) override;

 private:
  std::vector<std::uint8_t> buffer_;  // the atom walk's read buffer
};
