#pragma once
// Texts built for the language table's placeholders.

#include <string>

// The parameter text that names the application in window titles and
// texts: four lines "SHORTAPPNAME=", "LONGAPPNAME=", "SHORTVERSION=a.b",
// "LONGVERSION=a.b.c.d", each ended by "\n". The names come from the
// branding values "Settings/ShortApplicationName" and
// "Settings/LongApplicationName" (both required), or, where one is empty,
// from "Generic.ShortApplicationName" / "Generic.LongApplicationName"; the
// version is the program file's product version. False, out unchanged,
// when the program file's version cannot be read.
bool AppNameParameters(std::string& out);
// The same with the version of the given file.
bool AppNameParametersFor(const std::string& programFile, std::string& out);
