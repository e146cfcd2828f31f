// The about box's bottom panel: every part whole and none over another.
#include "gui/about/about_layout.h"

#include <gtest/gtest.h>

namespace {

// Each case gives the panel width and the logo, button and address sizes, and states whether the
// address must land on its own line below the button.
TEST(AboutLayout, NoPartCoversAnotherAndTheAddressShowsWhole) {
  const struct {
    const char* name;
    int width;
    QSize logo, ok, url;
    bool ownLine;  // the address under the button
  } cases[] = {
      {"short address: the button stays centred", 417, {90, 60}, {75, 25}, {120, 16}, false},
      {"an address that leaves room beside the logo", 417, {90, 60}, {75, 25}, {200, 16}, false},
      {"the default address at the default font", 417, {90, 60}, {75, 25}, {260, 16}, true},
      {"no logo", 417, {0, 0}, {75, 25}, {228, 16}, false},
      {"a long address takes a line of its own", 417, {90, 60}, {75, 25}, {330, 16}, true},
      {"a large font", 417, {90, 60}, {120, 40}, {300, 30}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AboutBottomLayout layout = LayOutAboutBottom(c.width, c.logo, c.ok, c.url);
    const QRect panel(0, 0, c.width, layout.height);
    EXPECT_EQ(layout.ok.size(), c.ok);
    EXPECT_EQ(layout.url.size(), c.url);
    for (const QRect& part : {layout.logo, layout.ok, layout.url}) {
      // The no-logo case yields a logo with no area, so only parts with area are checked against
      // the panel.
      if (!part.isEmpty()) {
        EXPECT_TRUE(panel.contains(part)) << part.x() << "," << part.y();
      }
    }
    // The button and the address never overlap, in any case; the logo is checked only when there
    // is one.
    EXPECT_FALSE(layout.ok.intersects(layout.url));
    if (!c.logo.isEmpty()) {
      EXPECT_FALSE(layout.ok.intersects(layout.logo));
      EXPECT_FALSE(layout.url.intersects(layout.logo));
    }
    // The own-line expectation is read from the layout: the address's top at or below the button's
    // bottom.
    EXPECT_EQ(layout.url.top() >= layout.ok.bottom(), c.ownLine);
  }
  // Centred when there is room.
  const AboutBottomLayout roomy = LayOutAboutBottom(417, {90, 60}, {75, 25}, {100, 16});
  // A 100-pixel address leaves room, so the button sits at (417 − 75) / 2 = 171.
  EXPECT_EQ(roomy.ok.left(), (417 - 75) / 2);
}

}  // namespace
