#pragma once
// The one rule by which a handler reports a whole file (start and end) from
// FindStart. The scan delivers such a file at once and goes on behind it, so
// a wrong end either loses the files it covers or cuts this one; the rule
// refuses what cannot be a file on this stream:
// - the end must lie beyond the start (an empty file would stall the scan);
// - the end must lie within the stream (the data source's end): a size field
//   that points past the medium is damage, not a file;
// - where the format bounds its files by "MaxSize", end - start must not
//   exceed maxBytes, the max of GetSizeLimits at the start. Formats whose
//   real files outgrow the default "MaxSize" pass kNoSizeBound.
// The scan's guard against an end at or before the block stays as a net.
//
// A file the medium's end cut is not damage: where a handler read its
// structure from its start up to the stream's end and that structure runs
// on past it (a declared size, a member, an object or a tag still going),
// it reports the file with the end the structure declares, past the
// stream's end (ReportCutFile). What guards a whole file guards it too:
// the start lies within the stream and the declared size within maxBytes; a
// structure broken before the stream's end is no such evidence, and stays
// refused.
//
// Such a file claims only what its walk read (walked: the end of the last
// record it checked; the bytes a buffered reader fetched past it are not
// read for this). Every start behind that is asked as if the file were not
// there: the first file found there ends it, else the medium's end does.
// Either way it is saved from its start and told cut. A walk that stopped
// at a header whose size runs on past the medium's end has read the header
// only: a stray copy of a large file's first sector hides nothing.

#include <cstdint>

class CDataStream;

namespace zv {

inline constexpr std::int64_t kNoSizeBound = -1;

// True when [start, end) may be reported on a stream of streamSize bytes.
inline bool IsWholeFile(std::int64_t start, std::int64_t end, std::int64_t streamSize,
                        std::int64_t maxBytes) {
  if (start < 0 || end <= start || end > streamSize) return false;
  return maxBytes == kNoSizeBound || end - start <= maxBytes;
}

// Writes found = true, start and end when the rule accepts the file, and
// leaves all three alone otherwise. Answers whether the file was reported.
bool ReportWholeFile(CDataStream* stream, std::int64_t start, std::int64_t end,
                     std::int64_t maxBytes, bool* found, std::int64_t* startOut,
                     std::int64_t* endOut);

// An end past a stream's end whose amount the structure does not tell (a
// header or a record cut by the end, whose size is not read yet): the
// stream's end and one byte more.
inline std::int64_t PastTheEnd(std::int64_t streamSize) { return streamSize + 1; }

// True when [start, end) may be reported as a file the stream's end cut.
inline bool IsCutFile(std::int64_t start, std::int64_t end, std::int64_t streamSize,
                      std::int64_t maxBytes) {
  if (start < 0 || start >= streamSize || end <= streamSize) return false;
  return maxBytes == kNoSizeBound || end - start <= maxBytes;
}

// walked: where the walk stood when the file was found cut; kAllRead:
// everything the search read (a walk that reads exactly what it checks).
inline constexpr std::int64_t kAllRead = -1;

// Writes found = true, start and end (past the stream's end) when
// IsCutFile accepts the file, and leaves all three alone otherwise. An
// accepted file's walked end is told to a stream that takes it
// (plugin/walked_end.h).
bool ReportCutFile(CDataStream* stream, std::int64_t start, std::int64_t end,
                   std::int64_t maxBytes, bool* found, std::int64_t* startOut,
                   std::int64_t* endOut, std::int64_t walked = kAllRead);

// ReportWholeFile for an end within the stream, ReportCutFile past it: for
// a handler whose read of the structure up to the stream's end is the
// evidence (a header whose size it checked, a walk that met nothing but
// its own records).
bool ReportWholeOrCutFile(CDataStream* stream, std::int64_t start, std::int64_t end,
                          std::int64_t maxBytes, bool* found, std::int64_t* startOut,
                          std::int64_t* endOut, std::int64_t walked = kAllRead);

}  // namespace zv
