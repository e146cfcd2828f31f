#include <gtest/gtest.h>

#include <string>

#include "gui/about/hidden_sequences.h"

namespace {

TEST(HiddenSequences, KeySequenceTable) {
  struct Case {
    const char* keys;
    std::string completed;  // per key: '-' nothing, '0' or '1' the sequence done
  } cases[] = {
      {"FOX", "--0"},
      {"CUB", "--1"},
      {"FOXCUB", "--0--1"},
      {"FOCUB", "----1"},   // C breaks FOX and starts CUB
      {"FCUB", "---1"},     // so does C right after F
      {"CUFOX", "----0"},   // F breaks CUB and starts FOX
      {"FOOX", "----"},     // O breaks FOX and starts nothing
      {"FFOX", "---0"},     // the second F starts over
      {"ZZFOXQ", "----0-"},
      {"XOF", "---"},
  };
  for (const Case& c : cases) {
    THiddenSequences sequences;
    std::string got;
    for (const char* k = c.keys; *k; ++k) {
      const int done = sequences.Feed(*k);
      got += done < 0 ? '-' : static_cast<char>('0' + done);
    }
    EXPECT_EQ(got, c.completed) << c.keys;
  }
}

TEST(HiddenSequences, MatchStateIsKeptBetweenKeys) {
  THiddenSequences sequences;
  sequences.Feed('F');
  EXPECT_EQ(sequences.Sequence(), 0);
  EXPECT_EQ(sequences.Position(), 1);
  sequences.Feed('Q');
  EXPECT_EQ(sequences.Sequence(), -1);
  EXPECT_EQ(sequences.Position(), -1);
}

}  // namespace
