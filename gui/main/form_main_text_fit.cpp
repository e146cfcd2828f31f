// The main window made as large as its texts need in the language's font:
// the rules are in main_layout_fit.h; this file measures the controls and
// moves them.

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <initializer_list>

#include "gui/main/anchors.h"
#include "gui/main/form_main.h"

namespace {

// The width that the combo box needs to show its widest entry whole when it
// is picked: the entry's icon and name inside the style's frame and arrow.
int WidestEntryWidth(const QComboBox* combo) {
  const QFontMetrics metrics = combo->fontMetrics();
  int widest = 0;
  for (int row = 0; row < combo->count(); ++row) {
    widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(row)));
  }
  constexpr int kIconGap = 4;
  QStyleOptionComboBox option;
  option.initFrom(combo);
  option.iconSize = combo->iconSize();
  const QSize contents(widest + combo->iconSize().width() + kIconGap, metrics.height());
  return combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, combo).width();
}

// The width of a file-name cell of the list, its icon and margins included,
// for the given name.
int FileNameCellWidth(const QTreeWidget* list, const QString& name) {
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
  option.text = name;
  option.font = list->font();
  option.fontMetrics = list->fontMetrics();
  option.decorationSize = list->iconSize();
  return list->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), list).width();
}

}  // namespace

void TFormMain::FitFileListColumns() {
  // Room for a saved file's name: a prefix of four letters, five digits and
  // an extension of four letters. The column can be widened by hand.
  QHeaderView* heading = LVFiles->header();
  LVFiles->setColumnWidth(0, std::max(FileNameCellWidth(LVFiles, QStringLiteral("FILE00000.jpeg")),
                                      heading->sectionSizeHint(0)));
  // Where the properties column gets little (a tool column beside a narrow
  // window) it keeps room for its heading, and the list scrolls sideways.
  heading->setMinimumSectionSize(
      std::max(heading->sectionSizeHint(0), heading->sectionSizeHint(2)));
}

MainTextNeeds TFormMain::MeasureTextNeeds() const {
  MainTextNeeds needs;
  needs.fileTypeFrame = 2 * CLBFileTypes->frameWidth();
  // The file types outnumber the lines shown, so the scroll bar takes its
  // part of the width.
  const int scrollBar =
      CLBFileTypes->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, CLBFileTypes);
  const int widestType = CLBFileTypes->count() > 0 ? CLBFileTypes->sizeHintForColumn(0) : 0;
  needs.leftColumn =
      std::max(widestType + needs.fileTypeFrame + scrollBar, WidestEntryWidth(CBSearchFor));
  for (const QLabel* label : {LabelDrives, LabelSearchFor, LabelFileTypes}) {
    needs.leftColumn = std::max(needs.leftColumn, label->sizeHint().width());
  }
  needs.fileTypeRow = FileTypeRowHeight(CLBFileTypes->fontMetrics().height());
  if (!placement_.column) return needs;
  // The column's buttons are too low for a caption of two lines.
  const auto buttons = ToolButtons();
  for (int i = 0; i < tbCount; ++i) {
    if (!placement_.buttons[i]) continue;
    const QFontMetrics metrics = buttons[i]->fontMetrics();
    for (const QString& line : buttons[i]->text().split('\n')) {
      needs.toolButton =
          std::max(needs.toolButton, metrics.horizontalAdvance(line) + kToolCaptionMargin);
    }
  }
  return needs;
}

void TFormMain::FitLayoutToTexts() {
  const MainLayoutGrowth wanted =
      FitMainLayout(MeasureTextNeeds(), toolBar_.buttonWidth, designedListHeight_);
  if (wanted == textGrowth_) return;
  if (placement_.column && wanted.toolColumn != textGrowth_.toolColumn) {
    // The bottom panel keeps its width: the window takes the difference.
    GrowWindow(wanted.toolColumn - textGrowth_.toolColumn, 0);
    PlaceToolColumn(toolBar_.buttonWidth + wanted.toolColumn);
    LayoutPanels();
  }
  if (wanted.leftColumn != textGrowth_.leftColumn) {
    WidenLeftColumn(wanted.leftColumn - textGrowth_.leftColumn);
  }
  // The file-type list, anchored to the bottom, takes the whole of it: the
  // drive list's share starts above the new starting height.
  if (wanted.height != textGrowth_.height) {
    bottomAnchors_->SetShareFrom(LeftColumnShareFrom(startPanelHeight_, wanted.height));
    GrowWindow(0, wanted.height - textGrowth_.height);
  }
  textGrowth_ = wanted;
}

void TFormMain::GrowWindow(int dx, int dy) {
  const QSize target = size() + QSize(dx, dy);
  designedMinimum_.rwidth() += dx;
  setMinimumSize(designedMinimum_);
  resize(target);
  LayoutPanels();
}

void TFormMain::WidenLeftColumn(int dx) {
  // The right-hand controls stretched with the window; they move over by as
  // much and keep their width.
  GrowWindow(dx, 0);
  TAnchors& a = *bottomAnchors_;
  for (QWidget* w : std::initializer_list<QWidget*>{LabelDrives, LBDataSources, LabelSearchFor,
                                                    CBSearchFor, LabelFileTypes, CLBFileTypes}) {
    a.Move(w, w->geometry().adjusted(0, 0, dx, 0));
  }
  a.Move(SBCancelScan, SBCancelScan->geometry().translated(dx, 0));
  a.Move(LabelFiles, LabelFiles->geometry().translated(dx, 0));
  a.Move(LVFiles, LVFiles->geometry().adjusted(dx, 0, 0, 0));
  a.Move(PanelPreview, PanelPreview->geometry().adjusted(dx, 0, 0, 0));
}
