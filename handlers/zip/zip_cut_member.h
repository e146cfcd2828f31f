#pragma once
// Whether the data of an archive's first member, cut by the stream's end,
// reads as a member's: the evidence a cut archive needs when its walk read
// no record but that member's local header. A header's fields are what any
// copy of it repeats; the data behind it is where a real archive shows
// itself:
// - deflated data (method 8) decodes from its first byte up to the stream's
//   end, or for its first kDecodedEnough bytes, without an error and without
//   ending there (an end inside the stream would have been followed by the
//   next record, which the walk did not find);
// - bzip2, LZMA, zstd, xz, JPEG and WavPack data begins with its own
//   signature (as far as the stream holds it);
// - stored data (method 0) whose sizes the header gives: the two sizes agree
//   (the compressed one 12 bytes more where the member is encrypted).
// Data the format lets nothing check (a streamed stored member, encrypted
// data, other methods) is kept: the header is then all a reader has.

#include <cstdint>

#include "zip_entry_end.h"

class CDataStream;

namespace zip {

// Input bytes of a deflated member whose clean decoding is evidence enough;
// random bytes fail within a few hundred.
inline constexpr std::int64_t kDecodedEnough = 1 << 20;

// header: the member's local header; dataStart: its data's first byte;
// streamEnd: the stream's size (the data runs on past it).
bool CutDataReadsAsMember(CDataStream* stream, const LocalHeader& header, std::int64_t dataStart,
                          std::int64_t streamEnd);

}  // namespace zip
