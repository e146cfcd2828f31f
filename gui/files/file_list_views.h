#pragma once
// TFileListViews: the recovered-file list in its five view modes over one
// item model. The report (details) is the tree LVFiles itself; the other
// four modes show a list view that lies over the tree, fills it, and shares
// its model and its selection, so that switching modes never rebuilds an
// item and the selection stays.
//
// Column 0 of the model carries each file's record (kRecordRole, as a
// quintptr) and its three images: its small icon as the decoration, its
// thumbnail and its type's large icon in the roles below (QPixmap).

#include <QObject>
#include <QSize>

#include "gui/files/view_modes.h"

class QAbstractItemView;
class QListView;
class QStyledItemDelegate;
class QTreeView;
class TFileImageDelegate;

inline constexpr int kRecordRole = 0x0100;         // Qt::UserRole: the row's CFileInfo*
inline constexpr int kThumbnailRole = 0x0100 + 1;  // Qt::UserRole + 1
inline constexpr int kLargeIconRole = 0x0100 + 2;
inline constexpr QSize kThumbnailSize{64, 64};
inline constexpr QSize kLargeIconSize{32, 32};
inline constexpr QSize kSmallIconSize{16, 16};

class TFileListViews : public QObject {
 public:
  // details: the list in its report style, whose model the other modes show.
  explicit TFileListViews(QTreeView* details);

  // Shows the list in the style of the modes, with the image list of that style.
  void Apply(const CFileListViewModes& modes);

  // Scrolls both views to their top, for a list just emptied: the views
  // keep their scroll positions across a reset, and the rows of the next
  // scan were laid out scrolled as far as the rows before had been, the
  // first of them out of sight.
  void ShowFromTop();
  // Lays out the rows added since the items view last did, before an event
  // pass draws it. The view drops its layout at each row added and lays
  // the rows out again from a timer of its own, which the pass runs after
  // drawing: while a scan adds rows between passes, every pass drew the
  // view empty, the rows of the scan before with it.
  void LayOutNewRows();
  // The view of the four modes other than details.
  QListView* ItemsView() const { return items_; }
  // The view that shows now.
  QAbstractItemView* Current() const;
  // The role whose image the items view shows, and its size.
  int ImageRole() const;
  QSize ImageSize() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTreeView* details_;
  QListView* items_;
  TFileImageDelegate* delegate_;
};
