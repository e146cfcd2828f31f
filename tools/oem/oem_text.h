#pragma once
// The readable form of a branding file, which the oem tool compiles into the
// binary file and which it writes back from any branding file.
//
//   # a comment runs to the end of the line
//   Settings {                          a group; its children follow
//     UIStyle = int 0                   signed 32-bit; decimal or 0x hex
//     AboutURL = string "https://..."   quoted text (see quoted_text.h)
//     ShowWipe = flag true              true, false or a byte 0..255
//     Logo = blob file "logo.png"       the bytes of a file, found beside the
//                                       source or in a folder given to the tool
//     Raw = blob hex "0a0b" "0c"        hexadecimal bytes; quoted pieces join
//   }
//
// Names are bare (letters, digits and _ . - | * $ +) or quoted. Records are
// written in the order of the text, so a repeated name is kept as written
// (lookups find its first record).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads the bytes of a file named by a "blob file" entry; nothing when it
// cannot be found or read.
using OEMFileSource = std::function<std::optional<std::string>(const std::string& name)>;

// Compiles the text into a branding file. False with *error naming the line
// and the fault.
bool CompileOEMText(std::string_view text, const OEMFileSource& files,
                    std::vector<std::uint8_t>* out, std::string* error);

// Writes any branding file as text that compiles back to the same bytes
// (blobs as hex). False with *error when the file is not well-formed; the
// text then holds what was read before the fault.
bool DumpOEMFile(const std::vector<std::uint8_t>& bytes, std::string* text, std::string* error);
