#pragma once
// Trailers that cameras and photo software append behind a JPEG's end of
// image, each recognised where it begins and taken only when its own
// structure proves where it ends: a footer that points back at its start, a
// size that accounts for every byte walked, or a directory whose entries
// land on the data they name. FORMAT.md describes the bytes of each.
//
// All offsets are absolute offsets of the stream (signed 64-bit bytes).

#include <cstdint>
#include <span>

class StreamCursor;

namespace jpeg {

// Answer of a trailer check that does not hold.
inline constexpr std::int64_t kNoTrailer = -1;

// Most entries of an AFCP, SEF or Samsung audio directory.
inline constexpr int kMaxTrailerEntries = 64;
// Most occurrences of a trailer's closing signature a forward search
// examines before it gives up (a signature may recur inside the data).
inline constexpr int kMaxFooterCandidates = 16;
// Most IPTC datasets walked in a Photo Mechanic trailer or a FotoStation IPTC
// record (real ones hold dozens).
inline constexpr int kMaxIptcRecords = 4096;
// Most records of a FotoStation trailer (it holds up to four kinds).
inline constexpr int kMaxFotoStationRecords = 16;
// Bytes from a vivo trailer's "cameralbum!" to its closing signature.
inline constexpr std::int64_t kMaxVivoTail = 64;

// One kind of trailer: its name in the log and its check. The check reads
// through cursor (never past its limit) and answers the offset behind the
// trailer that begins at t, or kNoTrailer. origin is the offset of the
// file's first byte, from which some trailers count their offsets.
struct TrailerKind {
  const char* name;
  std::int64_t (*end)(StreamCursor& cursor, std::int64_t origin, std::int64_t t);
};

// Every kind, in the order they are tried at each step.
std::span<const TrailerKind> VendorTrailers();

}  // namespace jpeg
