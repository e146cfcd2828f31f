#pragma once
// Where the main window's tool buttons and logo go: a row at the top
// (style 0, the designed places) or a column at the left (style 1), with
// the buttons that the branding hides taken out and the rest closed up.
// Plain arithmetic over the branding's values, no widgets.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <functional>
#include <optional>

class COEMConfigGroup;

enum TToolButtonId {
  tbOptions,
  tbRescan,
  tbFormat,
  tbWipe,
  tbBackup,
  tbOpenFile,
  tbCloseFile,
  tbAbout,
  tbExit,
  tbHelp,
  tbCount
};

struct ToolBarSettings {
  int style = 0;  // 1: column at the left; anything else: row at the top
  int buttonWidth = 75;  // column only
  int buttonHeight = 50;
  bool showFormat = true;
  bool showWipe = true;
  bool showBackup = true;
  bool showFileButtons = true;
};

// Reads "Settings/UIStyle" and the four "Settings/Show..." flags (required:
// a missing one ends the program with the branding error) and the optional
// "Settings/ButtonWidth" and "Settings/ButtonHeight".
ToolBarSettings ReadToolBarSettings(const COEMConfigGroup& branding);

struct ToolBarPlacement {
  // Each button's place in the tool panel; nothing for a hidden button.
  std::array<std::optional<QRect>, tbCount> buttons;
  bool column = false;
  // Row: the logo's place in the tool panel. Column: in the bottom panel.
  QPoint logo;
  // Column: the tool panel's width and the window's smallest client height.
  int panelWidth = 0;
  int minClientHeight = 0;
  // Row: how much wider the window's smallest client width becomes.
  int minClientWidthGrowth = 0;
};

// Designed sizes and places of the row.
inline constexpr QSize kRowButtonSize{60, 75};
inline constexpr int kRowTop = 4;
inline constexpr int kRowLefts[tbHelp] = {4, 68, 132, 196, 260, 324, 388, 452, 516};
inline constexpr int kRowHelpLeft = 634;
inline constexpr int kRowLogoLeft = 700;
inline constexpr int kColumnGap = 4;
inline constexpr int kLogoMargin = 5;

// The row for a window of the given client width and a logo picture of the
// given size (0 x 0 when there is none).
ToolBarPlacement PlaceRow(const ToolBarSettings& settings, int clientWidth, QSize logo);
// The column for a tool panel of the given client height, beside a bottom
// panel of the given client width.
ToolBarPlacement PlaceColumn(const ToolBarSettings& settings, int panelHeight, int bottomWidth,
                             QSize logo);

// A tool button's caption for a button room pixels wide, width() measuring
// a line: a caption that fits stays as it is; a longer one is broken at the
// space that balances the two lines best ("Refresh drives" becomes
// "Refresh" over "drives"). A caption without a space stays one line, and
// the button elides it.
QString WrapCaption(const QString& caption, int room,
                    const std::function<int(const QString&)>& width);
