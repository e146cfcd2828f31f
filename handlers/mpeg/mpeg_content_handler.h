#pragma once
// CMPEGContentHandler: finds MPEG program streams (MPEG-1 system streams,
// MPEG-2 program streams, DVD VOB data) that begin with a pack start code at
// a block, and reports start and end together from FindStart.
//
// The end: where the stream's items, followed by their length fields, stop
// following one another (or a program end code not followed by a pack start
// code ends them); for a stream whose items cannot be followed at all, the
// first program end code not followed by a pack start code, else the last
// end code met within "MaxSize". A stream where neither proves more than its
// pack start code is not reported.
//
// Between calls the handler keeps what its last end-code search learnt about
// the scan's stream (mpeg_end_search.h), so the blocks inside a long refused
// stream are not searched again from the start.
//
// Integer properties: "MinSize" and "MaxSize" (KiB), the bounds of a file.

#include <cstdint>
#include <vector>

#include "mpeg_end_search.h"
#include "plugin/content_handler_base.h"

class CMPEGContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine (when there is one) as its last step.
  explicit CMPEGContentHandler(CZorvanta* engine);

  // stream: the whole source, positioned at a block. True with *found,
  // *start (the block) and *end when the block begins with 00 00 01 BA and
  // the stream's end lies past its pack start code and within "MinSize" and
  // "MaxSize".
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // The handler never leaves a file open: false, nothing read or written.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  std::vector<std::uint8_t> buffer_;  // the walk's and the search's read buffer
  mpeg::EndCodeSearch endCodes_;
};
