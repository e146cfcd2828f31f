#include "gui/files/file_list_views.h"

#include <QEvent>
#include <algorithm>
#include <QIcon>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTreeView>

// Draws each item with the image of one role in place of its decoration.
class TFileImageDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  int role = Qt::DecorationRole;
  QSize size = kSmallIconSize;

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
    : QObject(details), details_(details), items_(new QListView(details)),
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
    // Room for the image and two lines of the name below it.
    items_->setGridSize({std::max(delegate_->size.width() + 24, 96),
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
