#pragma once
// CQTContentHandler: finds QuickTime and ISO media files (MOV, MP4, 3GP,
// 3G2) by the type of their first atom. FindStart reports only the start;
// the scan keeps the file open and later asks FindEnd on a window that
// begins at the start, and the handler walks the top-level atoms to the
// first header whose type is not four letters.
//
// Integer properties: "MinSize" and "MaxSize" (KiB), the bounds of a file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/content_handler_base.h"
#include "plugin/search_memo.h"

class CQTContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine (when there is one) as its last step.
  explicit CQTContentHandler(CZorvanta* engine);

  // stream: the whole source, positioned at a block. True with *found and
  // *start (the block) when the block begins with an atom of type "moov",
  // "mdat", "pnot", "wide", "ftyp" or "skip" that can be a movie's first
  // atom (its size and the atom behind it, see FORMAT.md) and is not a
  // top-level atom of the movie this handler found last; *end stays unset.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // window: from the file's start. True with *end, the offset of the first
  // top-level header whose type is not four ASCII letters (or is a later
  // "ftyp", the next file's first atom), when it lies at or above
  // "MinSize" (past "MaxSize" too: that end was read); an atom of size 1
  // goes on by its 64-bit size. False when a header cannot be read whole
  // (the last atom ends at the window's end, or an atom runs past it; an
  // atom size of 0 or 2 to 7 skips nearly 4 GiB and does so). A header the
  // medium cannot give ends the walk there, within "MaxSize".
  // A window from the start FindStart reported last up to the end of its
  // stream ends with the medium: there the last atom ending with the window
  // ends the movie, and a header the window's end cuts gives the window's
  // end and one byte more; an atom that runs past the stream's end (the
  // window reaching at least the stream's last block) gives its declared
  // end, within "MaxSize": a movie the medium's end cut.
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
  // The top-level atoms of the movie whose start FindStart reported last:
  // next is the offset of the first one not yet passed, limit the movie's
  // furthest end ("MaxSize" from its start).
  struct MovieWalk {
    std::int64_t next = -1;
    std::int64_t limit = 0;
  };
  // Whether a top-level atom of the movie found last begins at p (the walk
  // moves on to p). Such a block is that movie's own data (a fragment's
  // "mdat", say), not a movie of its own.
  bool OwnAtom(CDataStream* stream, std::int64_t p);

  std::vector<std::uint8_t> buffer_;  // the atom walk's read buffer
  zv::SearchMemo<MovieWalk> memo_;
  // The start FindStart reported last (-1: none yet), the size of the
  // stream it was found on and its first bytes (up to kHeadSeal), by which
  // FindEnd knows a window from that start.
  static constexpr std::size_t kHeadSeal = 32;
  std::int64_t lastStart_ = -1;
  std::int64_t lastStreamSize_ = -1;
  std::array<std::uint8_t, kHeadSeal> lastHead_{};
  std::int64_t lastHeadLength_ = 0;
};
