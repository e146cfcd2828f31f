#pragma once
// Where the about box's bottom panel puts its three parts: the upgrade logo
// at the top left, the OK button in the middle, the web address at the
// right. The OK button stays centred while it leaves the address whole;
// otherwise it moves into the middle of the room between logo and address,
// and when that room is too small the address takes a line of its own
// below the button. No part covers another, and the address shows whole.

#include <QRect>
#include <QSize>

struct AboutBottomLayout {
  QRect logo, ok, url;
  int height = 0;  // of the panel
};

// width: the panel's (the about picture's); logo, ok, url: the sizes the
// three parts need.
AboutBottomLayout LayOutAboutBottom(int width, QSize logo, QSize ok, QSize url);
