#pragma once
// CMP3ContentHandler: MPEG audio streams (MP3), with or without a leading
// ID3v2 tag. FindStart hops from frame to frame by each header's frame
// length, lets the next header lie up to "MaxInterFrameSpace" - 1 bytes
// further on, takes in a trailing ID3v1 tag or Lyrics3 blocks, and reports
// start and end together.
//
// Integer properties (defined in this order): "MinSize" and "MaxSize" KiB
// (the bounds of a file), "MinFrameLength" and "MaxFrameLength" bytes (the
// frame lengths that count), "MaxInterFrameSpace" bytes (how far from where a
// frame ends the next header is looked for; 0 recognises nothing).
//
// A stream longer than "MaxSize" is refused whole. The refused walk follows
// the frame chain on to its end once and remembers that end, so the later
// blocks inside the stream are refused without a walk of their own; the
// first block within "MaxSize" of the chain's end whose first frame header
// lies within "MaxInterFrameSpace" then gives a file: the stream's last
// part.
//
// On hostile data nearly every block may hold a frame header whose chain
// breaks off before it counts. A refused walk remembers, for each header it
// met, how many frames its chain holds; a later block whose walk meets one of
// those headers (the chains of neighbouring blocks are the same chain) is
// answered from the count without walking the rest again, so the frame
// search costs in proportion to the medium, not to the blocks times the
// chain.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "plugin/buffered_reader.h"
#include "plugin/content_handler_base.h"
#include "plugin/search_memo.h"

class CMP3ContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine as its last step (not when engine is
  // null, as in fuzz targets).
  explicit CMP3ContentHandler(CZorvanta* engine);

  // stream: the whole source at a block p. True with *found, *start = p and
  // *end when 20 frames (10 behind an ID3v2 tag) of one stream follow from p,
  // at least half of them directly behind the frame before, and the file
  // lies within "MinSize".."MaxSize" and the stream. False otherwise, nothing
  // written. blockSize is not used.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // Always false; nothing is read or written.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

  // The offset in bytes of the first acceptable frame header that starts in
  // bytes[0..count), with *length its frame length; -1 when there is none.
  static std::int64_t SearchFrame(std::span<const std::uint8_t> bytes, int count, int minLength,
                                  int maxLength, int* length);

 private:
  // What a walk refused for its length learnt: where its frame chain ends.
  struct ChainEnd {
    std::int64_t end = 0;
  };
  // A frame header met by a walk: its offset and its 4 bytes (big-endian).
  struct FrameAt {
    std::int64_t header = -1;
    std::uint32_t bytes = 0;
  };
  // What refused walks learnt about short chains: for each header they met,
  // the frames of its chain from that header on (its own included) up to
  // where the chain breaks off, and the header's bytes, compared whenever the
  // header is met again. A chain depends only on the bytes from its header
  // on, so the count holds for every walk that meets the header.
  struct ChainCount {
    int frames = 0;
    std::uint32_t bytes = 0;
  };
  struct ShortChains {
    std::map<std::int64_t, ChainCount> byHeader;
    // The frame properties and the sectors the counts were made with.
    int minFrameLength = 0;
    int maxFrameLength = 0;
    int maxInterFrameSpace = 0;
    std::int64_t sectorSize = 0;
    std::int64_t sectorPhase = 0;
  };

  // Moves the reader to the end of the next frame whose header starts within
  // "MaxInterFrameSpace" bytes of its position; false when there is none, or
  // when the first header there is no frame of the stream whose last header
  // is *last (mp3::SameStream; 0 before the stream's first frame). A frame of
  // the stream right at the position may be shorter than "MinFrameLength".
  // *last then holds the new header; met, when given, receives it with its
  // offset.
  // A frame cut by the medium's end right behind the frame before it sets
  // cutEnd_ to where the frame ends.
  bool NextFrame(BufferedReader& reader, std::uint32_t* last, FrameAt* met = nullptr);
  // Whether the reader's last bytes (fewer than a header, up to the
  // medium's end) begin a header of the stream whose last header is last:
  // then cutEnd_ is set past the end and the reader moved to it.
  bool CutHeader(BufferedReader& reader, std::uint32_t last);
  // Whether the next file begins by the header found `at` bytes past the
  // reader's position (bytes: the bytes from there, through the header):
  // an ID3v2 tag at a sector start before it, the header at a sector start
  // behind other bytes, or at a sector start right behind the frame before
  // it with the encoder's stream information (a Xing, Info or VBRI frame).
  // Sector starts are counted from the block asked about.
  bool NewStreamAhead(BufferedReader& reader, std::span<const std::uint8_t> bytes,
                      std::int64_t at);
  // The frames of the chain that starts at the header met, when a refused
  // walk counted them; -1 otherwise (and all counts are forgotten when the
  // header's bytes differ from those counted).
  int KnownChain(const FrameAt& met);
  // Records the counts of a chain of `frames` frames whose first headers a
  // walk met (met[j] starts a chain of frames - j).
  void RememberChain(std::span<const FrameAt> met, int frames, std::int64_t block);
  // The file's end behind its last frame at e: ID3v1 and Lyrics3 blocks.
  std::int64_t Tail(BufferedReader& reader, std::int64_t e);

  CDataStream* Stream = nullptr;
  int MinFrameLength = 0;
  int MaxFrameLength = 0;
  int MaxInterFrameSpace = 0;
  // The block of the current FindStart, the scan's block size (the sectors
  // in which files begin), and the end of a last frame cut by the medium's
  // end (-1: none).
  std::int64_t blockStart_ = 0;
  std::int64_t sectorSize_ = 512;
  std::int64_t cutEnd_ = -1;
  std::vector<std::uint8_t> buffer_;
  zv::SearchMemo<ChainEnd> memo_;
  zv::SearchMemo<ShortChains> chains_;
};
