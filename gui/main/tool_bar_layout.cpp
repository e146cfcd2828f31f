/*
 * Turns the branding's tool-bar values into places for the tool buttons and the logo, and breaks
 * long tool captions into two lines. ReadToolBarSettings reads the values once. PlaceRow or
 * PlaceColumn then works out a ToolBarPlacement from those values and the window's sizes, giving
 * no rectangle to a hidden button. The row uses the designed button size and left edges. The
 * column uses the branding's button width and height. WrapCaption stands apart and measures
 * through the function it is given.
 */
#include "gui/main/tool_bar_layout.h"

#include "gui/config/oem_config.h"

#include <algorithm>

ToolBarSettings ReadToolBarSettings(const COEMConfigGroup& branding) {
  ToolBarSettings s;
  s.style = branding.GetValueByPath("Settings/UIStyle")->GetInt();
  // FindValueByPath gives null for an absent value, which keeps the default of 50 high and 75
  // wide.
  if (const COEMConfigValue* v = branding.FindValueByPath("Settings/ButtonHeight")) {
    s.buttonHeight = v->GetInt();
  }
  if (const COEMConfigValue* v = branding.FindValueByPath("Settings/ButtonWidth")) {
    s.buttonWidth = v->GetInt();
  }
  s.showFormat = branding.GetValueByPath("Settings/ShowFormat")->GetBool();
  s.showWipe = branding.GetValueByPath("Settings/ShowWipe")->GetBool();
  s.showBackup = branding.GetValueByPath("Settings/ShowBackup")->GetBool();
  s.showFileButtons = branding.GetValueByPath("Settings/ShowFileButtons")->GetBool();
  return s;
}

ToolBarPlacement PlaceRow(const ToolBarSettings& s, int clientWidth, QSize logo) {
  int left[tbCount];
  bool shown[tbCount];
  // Options to Exit start at their designed left edges. Help's place comes later, measured from
  // the logo.
  for (int i = 0; i < tbHelp; ++i) {
    left[i] = kRowLefts[i];
    shown[i] = true;
  }
  shown[tbHelp] = true;
  // Each hidden button's place goes to the next one, which passes its own
  // on: the shown buttons close up from the left in their designed order.
  auto closeUp = [&](int hidden) {
    shown[hidden] = false;
    // Hiding Format (2) shifts each later place right by one index, so Wipe gets 132 and Backup
    // 196. The hides run in index order, so each later index already holds its closed-up place.
    for (int i = tbExit; i > hidden; --i) left[i] = left[i - 1];
  };
  if (!s.showFormat) closeUp(tbFormat);
  if (!s.showWipe) closeUp(tbWipe);
  if (!s.showBackup) closeUp(tbBackup);
  // The two file buttons go together: About takes OpenFile's place and Exit takes CloseFile's.
  // With nothing else hidden that puts About at 324 and Exit at 388.
  if (!s.showFileButtons) {
    shown[tbOpenFile] = shown[tbCloseFile] = false;
    left[tbExit] = left[tbCloseFile];
    left[tbAbout] = left[tbOpenFile];
  }
  ToolBarPlacement p;
  p.logo = QPoint(clientWidth - logo.width() - kLogoMargin, kRowTop);
  // Help sits a margin to the left of the logo. A 744-wide client with no logo puts the logo at
  // 739 and Help at 674.
  left[tbHelp] = p.logo.x() - kRowButtonSize.width() - kLogoMargin;
  for (int i = 0; i < tbCount; ++i) {
    if (shown[i]) p.buttons[i] = QRect(QPoint(left[i], kRowTop), kRowButtonSize);
  }
  p.minClientWidthGrowth = logo.width() + 2 * kLogoMargin;
  return p;
}

ToolBarPlacement PlaceColumn(const ToolBarSettings& s, int panelHeight, int bottomWidth,
                             QSize logo) {
  // The flags are in TToolButtonId order. Help is always shown and is counted among the stacked
  // rows.
  const bool shown[tbCount] = {true, true, s.showFormat, s.showWipe, s.showBackup,
                               s.showFileButtons, s.showFileButtons, true, true, true};
  ToolBarPlacement p;
  p.column = true;
  int rows = 0;
  for (int i = 0; i < tbCount; ++i) {
    if (!shown[i]) continue;
    p.buttons[i] = QRect(kColumnGap, kColumnGap + rows * (kColumnGap + s.buttonHeight),
                         s.buttonWidth, s.buttonHeight);
    ++rows;
  }
  // Help sits at the foot of the column.
  p.buttons[tbHelp]->moveTop(panelHeight - kColumnGap - s.buttonHeight);
  p.panelWidth = 2 * kColumnGap + s.buttonWidth;
  // Ten buttons of height 50 need 10 * 54 + 8 = 548 pixels.
  p.minClientHeight = rows * (kColumnGap + s.buttonHeight) + 2 * kColumnGap;
  p.logo = QPoint(bottomWidth - logo.width() - kLogoMargin, 4);
  return p;
}

QString WrapCaption(const QString& caption, int room,
                    const std::function<int(const QString&)>& width) {
  // Any space becomes a candidate break point. Both halves are trimmed, and a break that leaves an
  // empty half (at either end or in doubled spaces) is skipped.
  if (width(caption) <= room) return caption;
  QString best = caption;
  int bestWidest = -1;
  for (qsizetype at = caption.indexOf(' '); at >= 0; at = caption.indexOf(' ', at + 1)) {
    const QString first = caption.left(at).trimmed();
    const QString second = caption.mid(at + 1).trimmed();
    if (first.isEmpty() || second.isEmpty()) continue;
    const int widest = std::max(width(first), width(second));
    // The break whose wider line is narrowest wins, and a tie keeps the earlier break. The winner
    // is kept even when its wider line is still too wide. With no usable space the caption comes
    // back unchanged.
    if (bestWidest < 0 || widest < bestWidest) {
      bestWidest = widest;
      best = first + '\n' + second;
    }
  }
  return best;
}
