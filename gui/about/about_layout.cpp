#include "gui/about/about_layout.h"

#include <algorithm>

namespace {

constexpr int kMargin = 5;   // around the logo
constexpr int kEdge = 10;    // between the address and the right edge
constexpr int kGap = 10;     // between the parts
constexpr int kLineGap = 5;  // between the button's line and the address's

}  // namespace

AboutBottomLayout LayOutAboutBottom(int width, QSize logo, QSize ok, QSize url) {
  AboutBottomLayout layout;
  layout.logo = QRect(QPoint(kMargin, kMargin), logo);
  const int lineHeight = std::max(logo.height() + 2 * kMargin, ok.height() + 2 * kMargin);
  layout.height = lineHeight;
  const int urlWidth = std::min(url.width(), std::max(0, width - 2 * kEdge));
  const int urlLeft = width - kEdge - urlWidth;
  const int okTop = (lineHeight - ok.height()) / 2;
  const int logoRight = logo.isEmpty() ? 0 : layout.logo.right() + 1;
  const int roomLeft = logoRight + kGap;
  const int roomRight = urlLeft - kGap;
  const int centred = (width - ok.width()) / 2;
  if (centred >= roomLeft && centred + ok.width() <= roomRight) {
    layout.ok = QRect(QPoint(centred, okTop), ok);
  } else if (roomRight - roomLeft >= ok.width()) {
    layout.ok = QRect(QPoint(roomLeft + (roomRight - roomLeft - ok.width()) / 2, okTop), ok);
  } else {
    // The address on a line of its own under the button.
    layout.ok = QRect(QPoint(std::max(centred, roomLeft), okTop), ok);
    layout.url = QRect(urlLeft, lineHeight, urlWidth, url.height());
    layout.height = lineHeight + url.height() + kLineGap;
    return layout;
  }
  layout.url = QRect(urlLeft, (lineHeight - url.height()) / 2, urlWidth, url.height());
  return layout;
}
