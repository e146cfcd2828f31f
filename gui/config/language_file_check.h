#pragma once
// What is wrong with the text of a language file, in words for the log: a
// file that is empty, cut short or not a profile at all loads few or no
// texts, and the program then shows raw keys; the log says why.

#include <string>
#include <string_view>

// "" for a text that looks whole; else the first problem found: no texts at
// all, binary data (control characters), lines that are neither a section, a comment
// nor name=value (how many, and the first), a last line without its end.
std::string LanguageFileProblem(std::string_view text);
