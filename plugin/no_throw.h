#pragma once
// No exception crosses a library boundary: each virtual operation that a
// plugin implements runs its body through NoThrow, which answers the
// operation's failure value (false, null, nothing) when the body throws.

#include <utility>

template <typename R, typename F>
R NoThrow(R failure, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    return failure;
  }
}

template <typename F>
void NoThrow(F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
  }
}
