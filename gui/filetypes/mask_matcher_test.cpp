/*
 * Runs MatchesMask over a table of text and mask pairs, then IsWellFormedMask over closed and
 * unclosed sets. The table covers whole-text matching, "*" and "?", sets with ranges and "!", and
 * letters in either case. It also covers empty masks and texts, unclosed sets, a "]" as a set
 * member, blanks, and a long text that needs the "*" backtracking.
 */
#include <gtest/gtest.h>

#include "gui/filetypes/mask_matcher.h"

namespace {

TEST(MaskMatcher, MaskTable) {
  struct Case {
    const char* text;
    const char* mask;
    bool matches;
  } cases[] = {
      {"image/jpeg", "image/jpeg", true},
      {"image/jpeg", "image/*", true},
      {"image/jpeg", "*", true},
      {"", "*", true},
      {"image/jpeg", "*/jpeg", true},
      {"image/jpeg", "image/", false},   // whole text against whole mask
      {"image/jpeg", "mage/jpeg", false},
      {"image/jpeg", "image/jp?g", true},
      {"image/jpg", "image/jp?g", false},  // "?" is exactly one character
      {"image/jpeg", "image/????", true},
      {"image/jpeg", "image/?????", false},
      {"image/tiff", "image/[a-u]iff", true},
      {"image/viff", "image/[a-u]iff", false},
      {"image/x-cr2", "image/x-[abc]r2", true},
      {"image/x-dr2", "image/x-[abc]r2", false},
      {"image/x-nef", "image/x-[!x]*", true},
      {"image/x-xcf", "image/x-[!x]*", false},
      {"IMAGE/JPEG", "image/jpeg", true},   // letters without regard to case
      {"image/jpeg", "IMAGE/J*", true},
      {"image/JPEG", "image/[i-k]peg", true},
      {"image/jpeg", "", false},            // empty mask matches only an empty text
      {"", "", true},
      {"image/jpeg", "image/[jpeg", false}, // unclosed set matches nothing
      {"image/[jpeg", "image/[jpeg", false},
      {"a]b", "a[]]b", true},               // "]" first in a set is a member
      {" image/jpeg", "image/*", false},    // blanks are characters
      {" image/jpeg", " image/*", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*c", false},
      {"image|jpeg", "image|jp*", true},
  };
  // The message names the text and the mask, so a failure shows which case of the table broke.
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesMask(c.text, c.mask), c.matches) << "\"" << c.text << "\" ~ \"" << c.mask << "\"";
  }
}

TEST(MaskMatcher, WellFormedMasks) {
  EXPECT_TRUE(IsWellFormedMask("image/*"));
  EXPECT_TRUE(IsWellFormedMask("[a-c]x[!y]"));
  EXPECT_FALSE(IsWellFormedMask("image/[jp"));
  // The mask ends after "!", before any "]".
  EXPECT_FALSE(IsWellFormedMask("[!"));
  // A "]" right after "[" is a member of the set, so this set still has no closing "]".
  EXPECT_FALSE(IsWellFormedMask("a[]"));
}

}  // namespace
