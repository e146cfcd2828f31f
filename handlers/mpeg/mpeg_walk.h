#pragma once
// The two ways to the end of a program stream that begins with a pack start
// code at p. Both answer the running end: the offset just past the last
// piece of the stream they could prove, p + 4 (the pack start code alone)
// when they proved none.
//
// - WalkPacks follows the stream's items (pack headers, system headers, PES
//   packets and program end codes) by their length fields while they follow
//   one another and lie within the limit. A system header, a PES packet or
//   an end code moves the running end past it; a pack header alone does not.
//   An end code that is not followed at once by a pack start code ends the
//   walk, and so does a pack that begins another stream (StartsNewStream).
// - EndCodeSearch looks at the bytes themselves for program end codes, for a
//   stream whose items the walk cannot follow (see mpeg_end_search.h).

#include <cstdint>
#include <span>

class BufferedReader;

namespace mpeg {

// Whether the first bytes at p (head, as many as were at hand, at least 4)
// let WalkPacks get past p + 4: a valid pack header followed by the start
// code of an item. False means WalkPacks would answer p + 4; it is the cheap
// test run before the walk.
bool MayWalkPacks(std::span<const std::uint8_t> head);

// The running end of the items that follow one another from the pack header
// at p and end at or before limit (the bytes after an end code, which say
// whether the stream goes on, may lie beyond it). The reader's limit must
// lie 4 bytes past limit, or at the stream's end. how, when given, learns
// how the walk stopped.
struct WalkStop {
  // At an end code that no pack start code follows (the stream's own end),
  // rather than at bytes the walk could not follow.
  bool ended = false;
  // The clock of the last pack header the walk passed.
  std::int64_t lastClock = -1;
  // At a pack header that begins another stream (StartsNewStream), which
  // the running end stops before.
  bool newStream = false;
};
std::int64_t WalkPacks(BufferedReader& reader, std::int64_t p, std::int64_t limit,
                       WalkStop* how = nullptr);

// How far past the last item a walk could prove the next pack start code is
// looked for after the walk broke. Muxers write packs of about 2 KiB (DVD
// and ffmpeg 2048 bytes, VCD 2324), so a damaged pack or a lost cluster
// leaves the next one well within this.
inline constexpr std::int64_t kResumeGap = 32 * 1024;

// How far the clock of the pack after a break may lie ahead of the last one
// before it: 10 seconds of 90 kHz ticks. The clock of a stream rises from
// pack to pack; a pack whose clock does not rise, or lies far ahead, belongs
// to another stream (a file placed behind a stream that has no end code, a
// copy of the same recording among them).
inline constexpr std::int64_t kResumeClockGap = 10 * 90000;

// The most zero bytes a walk crosses between one item and the next pack
// start code: muxers fill the end of a pack with zeros where its packets
// leave room (a VCD's packs of 2324 bytes end in 20). Less than a sector.
inline constexpr std::int64_t kMostPackPadding = 511;

// A pack header met by a walk after the first, as StartsNewStream judges it.
struct PackMet {
  bool mpeg1 = false;  // its kind: MPEG-1 rather than MPEG-2
  std::int64_t clock = 0;
  // A system header follows it at once.
  bool systemHeader = false;
  // It is a DVD navigation pack (a PCI packet, private stream 2, follows
  // the system header at once) that goes on from the last one the walk
  // passed: its system header lists the same streams, byte for byte, and
  // the sector number its PCI packet gives it (nv_pck_lbn) is the last
  // one's and the sectors of 2048 bytes between them.
  bool sameNavigation = false;
  // Zero bytes lay between the item before it and its start code.
  bool afterPadding = false;
};

// Whether a pack header met by a walk begins another stream rather than
// going on with the one whose last pack header had the clock lastClock and
// was of MPEG-1 (lastMpeg1). A stream ends at evidence of another file:
// - a pack of the other kind (MPEG-1 against MPEG-2): a stream keeps one;
// - a clock that does not go on from lastClock (it lies below it, or more
//   than kResumeClockGap ahead) at a pack that a system header follows,
//   unless that is a DVD navigation pack going on from the stream's last
//   one (sameNavigation): a muxer writes the system header with a stream's
//   first pack and starts the stream's clock there, so files written one
//   behind the other on a medium (two VOBs, a VOB and an MPEG-1 file, two
//   DVD streams of ffmpeg, whose navigation packs are numbered 0) meet so;
//   a DVD's VOB file holds its titles one behind the other, each beginning
//   with a navigation pack with the clock started over, the disc's system
//   header and its sector number in the file;
// - a clock that does not go on behind zero bytes (a file's slack, then
//   another file at the next sector), whatever follows the pack.
// A pack without a system header whose clock jumps, straight behind the
// item before, is left to the walk; so is a pack behind a pack's padding
// whose clock goes on.
bool StartsNewStream(const PackMet& pack, std::int64_t lastClock, bool lastMpeg1);

// The running end of a stream whose walk from p broke at runningEnd (not at
// its own end code), its last pack header having the clock lastClock: from
// the next pack start code within kResumeGap whose clock goes on from
// lastClock, the packs are walked again, hop after hop, and the running end
// moves past the end code that ends such a walk. Without one it stays at
// runningEnd.
std::int64_t ResumeAfterBreaks(BufferedReader& reader, std::int64_t runningEnd,
                               std::int64_t lastClock, std::int64_t limit);

}  // namespace mpeg
