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
//   walk.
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
// lie 4 bytes past limit, or at the stream's end.
std::int64_t WalkPacks(BufferedReader& reader, std::int64_t p, std::int64_t limit);

}  // namespace mpeg
