#include "gui/filetypes/mask_matcher.h"

#include <set>

#include "gui/app/gui_log.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The end of the set that starts at mask[at] == '[' (the index just past
// its ']'), or npos when it is never closed. A ']' right after "[" or "[!"
// is a member, as in the usual glob rule.
std::size_t SetEnd(std::string_view mask, std::size_t at) {
  std::size_t i = at + 1;
  if (i < mask.size() && mask[i] == '!') ++i;
  if (i < mask.size() && mask[i] == ']') ++i;
  while (i < mask.size() && mask[i] != ']') ++i;
  return i < mask.size() ? i + 1 : std::string_view::npos;
}

// Whether c is in the set mask[begin, end) (without its brackets).
bool InSet(char c, std::string_view set) {
  bool negate = false;
  if (!set.empty() && set[0] == '!') {
    negate = true;
    set.remove_prefix(1);
  }
  const char lc = Lower(c);
  bool found = false;
  for (std::size_t i = 0; i < set.size() && !found; ++i) {
    if (i + 2 < set.size() && set[i + 1] == '-') {
      const char lo = Lower(set[i]), hi = Lower(set[i + 2]);
      found = lc >= lo && lc <= hi;
      i += 2;
    } else {
      found = Lower(set[i]) == lc;
    }
  }
  return found != negate;
}

}  // namespace

bool IsWellFormedMask(std::string_view mask) {
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] != '[') continue;
    const std::size_t end = SetEnd(mask, i);
    if (end == std::string_view::npos) return false;
    i = end - 1;
  }
  return true;
}

bool MatchesMask(std::string_view text, std::string_view mask) {
  if (!IsWellFormedMask(mask)) return false;
  // Iterative matching with one backtrack point for the last "*": linear in
  // practice and never recursive, whatever the mask.
  std::size_t t = 0, m = 0;
  std::size_t starMask = std::string_view::npos, starText = 0;
  while (t < text.size()) {
    if (m < mask.size()) {
      const char c = mask[m];
      if (c == '*') {
        starMask = m++;
        starText = t;
        continue;
      }
      if (c == '?') {
        ++m;
        ++t;
        continue;
      }
      if (c == '[') {
        const std::size_t end = SetEnd(mask, m);
        if (InSet(text[t], mask.substr(m + 1, end - m - 2))) {
          m = end;
          ++t;
          continue;
        }
      } else if (Lower(c) == Lower(text[t])) {
        ++m;
        ++t;
        continue;
      }
    }
    if (starMask == std::string_view::npos) return false;
    m = starMask + 1;
    t = ++starText;
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

void ReportMalformedMask(const std::string& what, const std::string& text) {
  static std::set<std::string> reported;
  if (!reported.insert(what + '\n' + text).second) return;
  LogMain(4, what + " holds a mask with an unclosed set, which matches nothing: \"" + text + "\"");
}
