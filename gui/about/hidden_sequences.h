#pragma once
// The about box's two hidden key sequences, typed with Shift and Alt held.
// A key that does not fit the sequence being typed starts over, and may
// itself start a sequence.

#include <array>

class THiddenSequences {
 public:
  // Three upper-case letters each: the first shows the hidden picture, the
  // second the credit line.
  static constexpr std::array<const char*, 2> kSequences = {"FOX", "CUB"};

  // Feeds one key (a letter's key code, 'A'..'Z') that came with Shift and
  // Alt held; answers the index of the sequence it completes, else -1.
  int Feed(int key);

  int Sequence() const { return sequence_; }
  int Position() const { return position_; }

 private:
  int sequence_ = -1;
  int position_ = -1;
};
