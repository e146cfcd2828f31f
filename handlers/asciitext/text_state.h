#pragma once
// CTextState: running statistics of valid and invalid characters over a
// sliding window, for the older text handler. A character is valid when it
// is a tab, a line feed, a carriage return or lies in 0x20..0x7F; every
// other byte is invalid. The state keeps, in order of position, the runs of
// each class that still reach into the window [n - W, n) (each cut at the
// window's first index), so every count below is about that window.

#include <cstdint>
#include <deque>

class CTextState {
 public:
  // windowSize: W, the number of latest characters the counts look at
  // (at least 1).
  explicit CTextState(int windowSize);

  // Adds one character, the next in order.
  void AddChar(std::uint8_t byte);

  // Characters added so far.
  int Count() const { return count_; }
  // Valid characters in the window.
  int TotalValid() const;
  // Length of the longest valid (invalid) run in the window; 0 for none.
  int LongestValid() const;
  int LongestInvalid() const;
  // The number of valid characters the text began with (see AddChar).
  int InitialRun() const { return initialRun_; }
  // The first index of the oldest invalid run in the window at least k
  // characters long; Count() when there is none.
  int LeadOut(int k) const;

  static bool IsValid(std::uint8_t byte) {
    return byte == 9 || byte == 10 || byte == 13 || (byte >= 0x20 && byte <= 0x7F);
  }

 private:
  struct Run {
    int first;
    int end;  // one past the last index
  };
  void Slide(std::deque<Run>& runs) const;
  static int Longest(const std::deque<Run>& runs);

  int window_;
  int count_ = 0;
  bool lastValid_ = false;
  int initialRun_ = 0;
  std::deque<Run> valid_;
  std::deque<Run> invalid_;
};
