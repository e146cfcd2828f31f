#pragma once
// TDriveListDelegate: draws a line of the drive list LBDataSources, 32
// pixels high: the source's icon in a square at the left; the display name
// on the first row and the kind text on the second, both right of the icon;
// the state or size right-aligned on the second row beside the kind text,
// or on the first row beside the name where the second cannot hold both.
// Where neither row can, the line is one row higher and the state takes
// the third, from the line's left edge, and more rows where it is wider
// than the line (drive_line_layout.h decides), so the list's lines differ
// in height. A line is drawn as far as the list shows it; a display name longer
// than the list (an image's path) is shortened in the middle, and its
// tooltip shows it whole.
// The line's text is the source's name; the source is looked up by it at
// each paint, and a name that the engine no longer knows draws nothing. A
// change of a source's texts changes its line's height: the list lays its
// lines out again (TFormMain does).

#include <QStyledItemDelegate>
#include <functional>

class CDataSource;

class TDriveListDelegate : public QStyledItemDelegate {
 public:
  static constexpr int kLineHeight = 32;

  // find: the engine's source of a name, or null.
  using SourceFinder = std::function<CDataSource*(const QString& name)>;
  TDriveListDelegate(SourceFinder find, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // A tooltip shows the texts that the line shortens, whole; none where
  // every text shows.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  CDataSource* SourceOf(const QModelIndex& index) const;

  SourceFinder find_;
};
