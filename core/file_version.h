#pragma once
// File versions of the core library and its plugins, as the version rule of
// the plugin loader compares them. Private to the core library.
//
// A version is four 16-bit numbers packed into 64 bits: major in bits 48-63,
// minor in 32-47, release in 16-31, build in 0-15. 0 means "no readable
// version".

#include <cstdint>
#include <string>

namespace ZV {

// The version stamped into the ELF file at path (the note owned by "ZV" of
// type 1), read from the file without loading it; 0 when the file cannot be
// read, is not a 64-bit ELF file or carries no such note. A null path stands
// for the file that holds the core library's code: ZVCORE.so, or the program
// itself when the core is linked into it.
std::uint64_t GetFileVersion(const char* path);

// "major.minor.release.build", each part in unsigned decimal.
std::string FormatFileVersion(std::uint64_t version);

// The path of the file that holds the core library's code; empty when it
// cannot be found.
std::string CoreLibraryPath();

}  // namespace ZV
