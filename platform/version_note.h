#pragma once
// The version note that the build stamps into each library and program: an
// ELF note owned by "ZV" (with its terminating zero), of type 1, whose
// descriptor holds four little-endian 16-bit numbers major, minor, release
// and build. It is read from the file without loading it, through the
// bounded ELF reader, so a hostile file can neither make it read outside the
// file nor size a buffer.

#include <cstdint>

namespace plat {

// The version note of the file at path, packed into 64 bits: major in bits
// 48-63, minor in 32-47, release in 16-31, build in 0-15. False, *version
// untouched, when the file cannot be read, is not a regular file starting
// with a 64-bit little-endian ELF header, or carries no such note. The note
// is looked for in the note sections, then in the note segments (for files
// whose section headers were stripped); at most 64 KB of each and at most
// 256 notes in each are read.
bool ReadVersionNote(const char* path, std::uint64_t* version);

}  // namespace plat
