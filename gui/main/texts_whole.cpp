/*
 * Checks, through gtest expectations, that the texts of the main window are drawn whole at the
 * widgets' present geometry. ExpectEveryTextWhole takes the form's file-type list, its
 * search-group combo, labels, status fields, visible tool buttons and file-list headings in turn.
 * For each one it compares the text's measured width with the room that the widget or its style
 * gives it. All measuring uses each widget's own font metrics and style, so the numbers mean
 * something only once the form is shown and laid out.
 */
#include "gui/main/texts_whole.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QTreeWidget>

#include "gui/main/form_main.h"
#include "gui/main/main_layout_fit.h"

namespace {

// The room is the combo's edit field, which leaves out the drop-down arrow. Each item's text width
// plus the icon width must fit inside it.
void ExpectSearchGroupsWhole(QComboBox* groups) {
  QStyleOptionComboBox option;
  option.initFrom(groups);
  const QRect field = groups->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, groups);
  // An empty combo fails here, and ASSERT returns from this helper only, so the caller's other
  // checks still run.
  ASSERT_GT(groups->count(), 0);
  for (int row = 0; row < groups->count(); ++row) {
    EXPECT_LE(
        groups->fontMetrics().horizontalAdvance(groups->itemText(row)) + groups->iconSize().width(),
        field.width())
        << groups->itemText(row).toStdString();
  }
}

// The text of a read-only field fits between its frame and margins, so that
// none of its digits is scrolled out of sight.
void ExpectFieldWhole(QLineEdit* field) {
  QStyleOptionFrame option;
  option.initFrom(field);
  // initFrom leaves lineWidth unset, so it is given the default frame width here.
  // SE_LineEditContents then takes off a frame as wide as the one the line edit draws.
  option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
  QRect inside = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
  inside = inside.marginsRemoved(field->textMargins());
  // The line edit keeps a small margin of its own on each side of the text.
  constexpr int kLineEditMargin = 2;
  // With a 100-pixel contents rectangle after the text margins, for example, the text may be at
  // most 96 pixels wide.
  EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()),
            inside.width() - 2 * kLineEditMargin)
      << field->objectName().toStdString() << ": " << field->text().toStdString();
}

}  // namespace

// The list must hold more rows than kFileTypeLinesShown, and every row's hinted width must fit the
// viewport.
void ExpectFileTypesWhole(QListWidget* types) {
  ASSERT_GT(types->count(), kFileTypeLinesShown);
  for (int row = 0; row < types->count(); ++row) {
    EXPECT_LE(types->sizeHintForIndex(types->model()->index(row, 0)).width(),
              types->viewport()->width())
        << types->item(row)->text().toStdString();
  }
  // Row 0's height stands for every row, so the viewport must be tall enough for
  // kFileTypeLinesShown rows of that height.
  EXPECT_GE(types->viewport()->height(), kFileTypeLinesShown * types->sizeHintForRow(0));
}

void ExpectEveryTextWhole(TFormMain& form) {
  ExpectFileTypesWhole(form.CLBFileTypes);
  ExpectSearchGroupsWhole(form.CBSearchFor);

  for (QLabel* label : {form.LabelDrives, form.LabelSearchFor, form.LabelFileTypes, form.LabelFiles,
                        form.LabelFileCount, form.LabelCurrentSector, form.LabelProgress}) {
    // Each label must be at least as wide as its size hint, or its text is cut.
    EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
  }
  for (QLineEdit* field : {form.EditFileCount, form.EditCurrentSector}) ExpectFieldWhole(field);

  for (QToolButton* b : {form.SBOptions, form.SBRescan, form.SBFormat, form.SBWipe, form.SBBackup,
                         form.SBOpenFile, form.SBCloseFile, form.SBAbout, form.SBExit, form.SBHelp,
                         form.SBStartScan, form.SBCancelScan}) {
    // Buttons hidden by the branding are skipped.
    if (!b->isVisible()) continue;
    // With its line breaks turned back into spaces, the caption must equal its action's text.
    // Wrapping may split the words into lines but must not change them.
    EXPECT_EQ(b->text().split('\n').join(' '), b->defaultAction()->text());
    for (const QString& line : b->text().split('\n')) {
      // Each line of a wrapped caption is measured on its own against the button width less
      // kToolCaptionMargin.
      EXPECT_LE(b->fontMetrics().horizontalAdvance(line), b->width() - kToolCaptionMargin)
          << line.toStdString();
    }
  }

  QHeaderView* heading = form.LVFiles->header();
  const QAbstractItemView* rows = form.LVFiles;
  // Each column must be as wide as its heading's hint and also as wide as the rows' hint for that
  // column.
  for (int column = 0; column < heading->count(); ++column) {
    EXPECT_GE(heading->sectionSize(column), heading->sectionSizeHint(column))
        << form.LVFiles->headerItem()->text(column).toStdString();
    // The widest row of the column, its icon and margins included.
    EXPECT_GE(heading->sectionSize(column), rows->sizeHintForColumn(column))
        << "rows of " << form.LVFiles->headerItem()->text(column).toStdString();
  }
}
