/*
 * Assertion helpers shared by the tests of handlers derived from CTiffRawContentHandler. Each
 * takes the handler by reference and reports through gtest's EXPECT and ASSERT macros, so a
 * failing ASSERT returns from the helper only, not from the calling test.
 */
#include "tiff_raw_checks.h"

#include <gtest/gtest.h>

#include "tests/support/handler_checks.h"
#include "tests/support/memory_stream.h"

namespace tifffix {

void CheckHeaderRecognition(CTiffRawContentHandler& handler, HeaderFamily own) {
  for (const HeaderCase& c : RawHeaderCases()) {
    zvtest::SearchAnswer a = zvtest::ShiftedFindStart(handler, c.head);
    EXPECT_TRUE(a.result) << c.name;
    // Found must match exactly: only the handler's own family yields true, while the other family
    // and neither yield false.
    EXPECT_EQ(a.found, c.family == own) << c.name;
    EXPECT_EQ(a.start, 0) << c.name;
    EXPECT_EQ(a.end, -1) << c.name;
  }
}

void CheckFailedSearchKeepsNothing(CTiffRawContentHandler& handler,
                                   const std::vector<std::uint8_t>& good, std::int64_t goodEnd) {
  std::vector<std::uint8_t> broken(good.begin(), good.end() - 20);  // cut inside the directory
  std::int64_t end = -1;
  zvtest::MemoryStream first(good);
  ASSERT_TRUE(handler.FindEnd(&first, 512, &end));
  // HoldsParse tells whether the reader and analyzer of the last search are kept.
  EXPECT_TRUE(handler.HoldsParse());
  zvtest::MemoryStream second(broken);
  end = -1;
  // The failed search on broken must drop the parse kept from first.
  EXPECT_FALSE(handler.FindEnd(&second, 512, &end));
  EXPECT_EQ(end, -1);
  EXPECT_FALSE(handler.HoldsParse());
  // A fresh stream over good shows that the handler works again after the failure.
  zvtest::MemoryStream third(good);
  ASSERT_TRUE(handler.FindEnd(&third, 512, &end));
  EXPECT_EQ(end, goodEnd);
  EXPECT_TRUE(handler.HoldsParse());
}

std::vector<std::string> LogTextsOf(const zvtest::RecordingEventHandler& events,
                                    const std::string& category) {
  std::vector<std::string> texts;
  for (const auto& e : events.Of("Log")) {
    if (e.category != category) continue;
    EXPECT_EQ(e.level, 1) << e.text;
    texts.push_back(e.text);
  }
  return texts;
}

std::pair<std::string, std::string> TypeOfAnyStream(CTiffRawContentHandler& handler) {
  // 100 bytes of noise with no header, for which the handler is still expected to answer a type.
  zvtest::MemoryStream noise(Noise(100, 1));
  char mime[1024] = {};
  char extension[1024] = {};
  EXPECT_TRUE(handler.GetMimeType(&noise, mime));
  EXPECT_TRUE(handler.GetExtension(mime, extension));
  return {mime, extension};
}

}  // namespace tifffix
