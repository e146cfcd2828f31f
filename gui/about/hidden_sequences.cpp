/*
 * Matches letters fed one at a time against the fixed sequences, keeping between calls which
 * sequence is being typed and how far.
 */
#include "gui/about/hidden_sequences.h"

int THiddenSequences::Feed(int key) {
  // A key that breaks the current match is tried once more from a clean state, so in FOCUB the C
  // starts CUB.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (sequence_ < 0) {
      for (int i = 0; i < static_cast<int>(kSequences.size()); ++i) {
        if (kSequences[i][0] == key) {
          sequence_ = i;
          position_ = 0;
          break;
        }
      }
      if (sequence_ < 0) return -1;
    }
    const char* letters = kSequences[sequence_];
    if (letters[position_] != key) {
      // Forget the match and take the key again from the start.
      sequence_ = position_ = -1;
      continue;
    }
    ++position_;
    if (letters[position_] != '\0') return -1;
    const int done = sequence_;
    sequence_ = position_ = -1;
    return done;
  }
  return -1;
}
