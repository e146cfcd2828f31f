#include "gui/files/file_list_views.h"

#include <QEvent>
#include <QIcon>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>

namespace {

// Room left free around an item in its cell, in pixels.
constexpr int kCellPadding = 4;
// The name that the large-image views make room for on one line.
constexpr char kWidestUsualName[] = "DOC00001.xlsx";

}  // namespace

// Draws each item with the image of one role in place of its decoration.
class TFileImageDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  int role = Qt::DecorationRole;
  QSize size = kSmallIconSize;
  // Each item takes its whole cell of the grid, so that a name is shortened
  // only when the cell cannot hold it: the style would size an item by its
  // image and the first item's name, and shorten longer names to fit that.
  QSize cell;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return cell.isValid() ? cell : QStyledItemDelegate::sizeHint(option, index);
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->decorationSize = size;
    if (role == Qt::DecorationRole) return;
    const QPixmap image = index.data(role).value<QPixmap>();
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->icon = image.isNull() ? QIcon() : QIcon(image);
  }
};

TFileListViews::TFileListViews(QTreeView* details)
    : QObject(details),
      details_(details),
      items_(new QListView(details)),
      delegate_(new TFileImageDelegate(items_)) {
  items_->setObjectName("LVFilesItems");
  items_->setModel(details->model());
  QItemSelectionModel* own = items_->selectionModel();
  items_->setSelectionModel(details->selectionModel());
  delete own;
  items_->setSelectionMode(details->selectionMode());
  items_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  items_->setContextMenuPolicy(details->contextMenuPolicy());
  items_->setItemDelegate(delegate_);
  items_->setUniformItemSizes(true);
  items_->setMovement(QListView::Static);
  items_->setResizeMode(QListView::Adjust);
  items_->setWrapping(true);
  items_->setTextElideMode(Qt::ElideMiddle);
  items_->setGeometry(details->rect());
  items_->hide();
  details->installEventFilter(this);
}

void TFileListViews::ShowFromTop() {
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(details_),
                                  static_cast<QAbstractItemView*>(items_)}) {
    view->verticalScrollBar()->setValue(0);
    view->horizontalScrollBar()->setValue(0);
  }
}

void TFileListViews::LayOutNewRows() {
  if (items_->isHidden() || items_->model()->rowCount() == 0) return;
  // Asking where a row lies makes the view lay out the rows it has pending.
  items_->visualRect(items_->model()->index(0, 0));
}

QAbstractItemView* TFileListViews::Current() const {
  return items_->isHidden() ? static_cast<QAbstractItemView*>(details_) : items_;
}

int TFileListViews::ImageRole() const { return delegate_->role; }
QSize TFileListViews::ImageSize() const { return delegate_->size; }

void TFileListViews::Apply(const CFileListViewModes& modes) {
  if (modes.Style() == FileListStyle::kReport) {
    const bool hadFocus = items_->hasFocus();
    items_->hide();
    details_->setFocusProxy(nullptr);
    if (hadFocus) details_->setFocus();
    return;
  }
  const int lineHeight = items_->fontMetrics().height();
  if (modes.ShowsLargeImages()) {
    const bool thumbnails = modes.LargeImages() == LargeImageList::kThumbnails;
    delegate_->role = thumbnails ? kThumbnailRole : kLargeIconRole;
    delegate_->size = thumbnails ? kThumbnailSize : kLargeIconSize;
    items_->setViewMode(QListView::IconMode);
    items_->setFlow(QListView::LeftToRight);
    items_->setWordWrap(true);
    // Room for the image and two lines of the name below it; a name of a
    // recovered file ("IMG0001.jpg", a few letters more for long prefixes)
    // fits on one.
    const int nameWidth =
        items_->fontMetrics().horizontalAdvance(kWidestUsualName) + 2 * kCellPadding;
    items_->setGridSize({std::max({delegate_->size.width() + 24, 96, nameWidth}),
                         delegate_->size.height() + 2 * lineHeight + 12});
  } else {
    delegate_->role = Qt::DecorationRole;
    delegate_->size = kSmallIconSize;
    items_->setViewMode(QListView::ListMode);
    items_->setWordWrap(false);
    // Small icons run in rows, the list in columns.
    const bool rows = modes.Style() == FileListStyle::kSmallIcons;
    items_->setFlow(rows ? QListView::LeftToRight : QListView::TopToBottom);
    items_->setGridSize({160, std::max(kSmallIconSize.height(), lineHeight) + 4});
  }
  items_->setIconSize(delegate_->size);
  const QSize grid = items_->gridSize();
  delegate_->cell = {grid.width() - kCellPadding, grid.height() - kCellPadding};
  items_->setWrapping(true);
  items_->setGeometry(details_->rect());
  items_->show();
  items_->raise();
  items_->scrollTo(items_->currentIndex());
  items_->doItemsLayout();
  items_->viewport()->update();
  const bool hadFocus = details_->hasFocus();
  details_->setFocusProxy(items_);
  if (hadFocus) items_->setFocus();
}

bool TFileListViews::eventFilter(QObject* watched, QEvent* event) {
  if (watched == details_ && event->type() == QEvent::Resize) items_->setGeometry(details_->rect());
  return QObject::eventFilter(watched, event);
}
