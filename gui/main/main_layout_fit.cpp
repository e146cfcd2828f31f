/*
 * Growth of each part of the window past its design, clamped at zero.
 */
#include "gui/main/main_layout_fit.h"

#include <algorithm>

MainLayoutGrowth FitMainLayout(const MainTextNeeds& needs, int buttonWidth, int listHeight) {
  MainLayoutGrowth g;
  g.leftColumn = std::max(0, needs.leftColumn - kDesignedLeftColumnWidth);
  g.toolColumn = needs.toolButton > 0 ? std::max(0, needs.toolButton - buttonWidth) : 0;
  // With rows of 18 pixels and a frame of 4: 8*18+4 = 148, so a 66-pixel list grows by 82.
  const int wanted = kFileTypeLinesShown * needs.fileTypeRow + needs.fileTypeFrame;
  g.height = std::max(0, wanted - listHeight);
  return g;
}

int FileTypeRowHeight(int fontHeight) { return std::max(kDesignedFileTypeRowHeight, fontHeight); }

int LeftColumnShareFrom(int startPanelHeight, int textGrowthHeight) {
  return startPanelHeight + std::max(0, textGrowthHeight);
}
