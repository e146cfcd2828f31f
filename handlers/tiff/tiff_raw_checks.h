#pragma once
// Checks that the tests of the Leica and Olympus handlers share: each runs a
// handler of CTiffRawContentHandler's kind through a case that differs
// between the two only in what the handler must answer.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/recording_event_handler.h"
#include "tiff_fixtures.h"
#include "tiff_raw_content_handler.h"

namespace tifffix {

// FindStart on every header of RawHeaderCases (through the shift check):
// found exactly for the headers of family own, the start written and the end
// left alone for every one.
void CheckHeaderRecognition(CTiffRawContentHandler& handler, HeaderFamily own);

// A successful FindEnd on good keeps the parse, a failed one on a copy of
// good cut inside its directory keeps none and leaves end alone, and the next
// one on good gives goodEnd again.
void CheckFailedSearchKeepsNothing(CTiffRawContentHandler& handler,
                                   const std::vector<std::uint8_t>& good, std::int64_t goodEnd);

// The texts of the Log events under category, each checked for level 1.
std::vector<std::string> LogTextsOf(const zvtest::RecordingEventHandler& events,
                                    const std::string& category);

// GetMimeType on a stream of noise, then GetExtension of that type.
std::pair<std::string, std::string> TypeOfAnyStream(CTiffRawContentHandler& handler);

}  // namespace tifffix
