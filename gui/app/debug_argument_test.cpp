/*
 * Checks that only the exact option, in any letter case, is taken; prefixes, other option signs,
 * padding and the empty string are not.
 */
#include <gtest/gtest.h>

#include "gui/app/debug_argument.h"

namespace {

TEST(DebugArgument, MatchesOnlyTheWholeOptionInAnyCase) {
  struct Case {
    const char* argument;
    bool debug;
  } cases[] = {
      {"/debug", true},   {"/DEBUG", true},   {"/DeBuG", true},  {"/debugx", false},
      {"-debug", false},  {"--debug", false}, {"debug", false},  {"/debu", false},
      {" /debug", false}, {"/debug ", false}, {"", false},       {"\\debug", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDebugArgument(c.argument), c.debug) << c.argument;
}

}  // namespace
