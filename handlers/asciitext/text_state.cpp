#include "text_state.h"

#include <algorithm>

CTextState::CTextState(int windowSize) : window_(std::max(1, windowSize)) {}

void CTextState::Slide(std::deque<Run>& runs) const {
  if (runs.empty()) return;
  const int low = count_ - window_;
  Run& oldest = runs.front();
  if (oldest.first < low) oldest.first = low;
  if (oldest.end <= oldest.first) runs.pop_front();
}

void CTextState::AddChar(std::uint8_t byte) {
  const bool valid = IsValid(byte);
  if (count_ == 0) {
    count_ = 1;
    lastValid_ = valid;
    (valid ? valid_ : invalid_).push_back({0, 1});
    if (valid) initialRun_ = 1;
    return;
  }
  ++count_;
  if (count_ >= window_) {
    Slide(valid_);
    Slide(invalid_);
  }
  std::deque<Run>& runs = valid ? valid_ : invalid_;
  if (valid == lastValid_ && !runs.empty()) {
    // The text has held valid characters only so far. (Asked of the runs
    // in the window instead, a text whose first invalid bytes had left the
    // window would count as opening with valid ones.)
    if (valid && initialRun_ == count_ - 1) initialRun_ = count_;
    ++runs.back().end;
  } else {
    runs.push_back({count_ - 1, count_});
    lastValid_ = valid;
  }
}

int CTextState::TotalValid() const {
  int total = 0;
  for (const Run& r : valid_) total += r.end - r.first;
  return total;
}

int CTextState::Longest(const std::deque<Run>& runs) {
  int longest = 0;
  for (const Run& r : runs) longest = std::max(longest, r.end - r.first);
  return longest;
}

int CTextState::LongestValid() const { return Longest(valid_); }
int CTextState::LongestInvalid() const { return Longest(invalid_); }

int CTextState::LeadOut(int k) const {
  for (const Run& r : invalid_)
    if (r.end - r.first >= k) return r.first;
  return count_;
}
