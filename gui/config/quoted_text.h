#pragma once
// Quoted byte strings of the project's readable setting files (the user
// store and the branding source): "..." with the escapes \\ \" \n \r \t and
// \xHH (exactly two hexadecimal digits). Any byte can be written; the quoted
// form is plain ASCII.

#include <cstddef>
#include <string>
#include <string_view>

// The quoted form: bytes below 0x20, 0x7F and above are written as escapes.
std::string QuoteText(std::string_view bytes);

// Reads a quoted text that starts at text[*pos] (which must be the opening
// quote) and moves *pos past the closing quote. False, *pos unchanged, when
// there is no opening quote, no closing one, or an unknown escape.
bool ParseQuotedText(std::string_view text, std::size_t* pos, std::string* out);
