/*
 * Implements the three report functions of the header: each checks the span against the stream's
 * current size with IsWholeFile or IsCutFile and writes found, start and end only when it is
 * accepted, so a refused file leaves the caller's outputs as they were. ReportWholeOrCutFile picks
 * one of the two by where end lies.
 */
#include "plugin/whole_file.h"

#include "plugin/data_stream.h"
#include "plugin/walked_end.h"

namespace zv {

bool ReportWholeFile(CDataStream* stream, std::int64_t start, std::int64_t end,
                     std::int64_t maxBytes, bool* found, std::int64_t* startOut,
                     std::int64_t* endOut) {
  if (!IsWholeFile(start, end, stream->GetSize(), maxBytes)) return false;
  *found = true;
  *startOut = start;
  *endOut = end;
  return true;
}

bool ReportCutFile(CDataStream* stream, std::int64_t start, std::int64_t end,
                   std::int64_t maxBytes, bool* found, std::int64_t* startOut,
                   std::int64_t* endOut, std::int64_t walked) {
  if (!IsCutFile(start, end, stream->GetSize(), maxBytes)) return false;
  // The walked end reaches only a stream that also derives from CWalkedEnd, found at run time;
  // with kAllRead, or on any other stream, nothing is told.
  if (walked != kAllRead)
    if (auto* taker = dynamic_cast<CWalkedEnd*>(stream)) taker->TellWalkedEnd(walked);
  *found = true;
  *startOut = start;
  *endOut = end;
  return true;
}

bool ReportWholeOrCutFile(CDataStream* stream, std::int64_t start, std::int64_t end,
                          std::int64_t maxBytes, bool* found, std::int64_t* startOut,
                          std::int64_t* endOut, std::int64_t walked) {
  // On a stream of 1000 bytes, an end of 1200 goes to ReportCutFile, while an end of 1000 or less
  // goes to ReportWholeFile.
  if (end > stream->GetSize())
    return ReportCutFile(stream, start, end, maxBytes, found, startOut, endOut, walked);
  return ReportWholeFile(stream, start, end, maxBytes, found, startOut, endOut);
}

}  // namespace zv
