#include "gui/drives/drive_list_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <memory>
#include <string>

#include "gui/config/file_type_icons.h"
#include "gui/config/language.h"
#include "gui/config/system_queries.h"
#include "gui/drives/drive_rules.h"
#include "gui/drivetools/run_progress.h"
#include "plugin/data_source.h"

namespace {

constexpr int kTextIndent = 5;
constexpr int kTextTop = 2;
constexpr int kSecondRow = 16;
constexpr int kStatusGap = 5;
constexpr std::size_t kNameBufferSize = 1024;

// An icon handle destroyed once the line is drawn.
struct IconHandleDeleter {
  void operator()(ZvIcon* icon) const { plat::DestroyIcon(icon); }
};
using IconHandle = std::unique_ptr<ZvIcon, IconHandleDeleter>;

IconHandle SourceIcon(CDataSource* source) {
  HICON icon = nullptr;
  if (source->GetIcon(&icon) && icon != nullptr) return IconHandle(icon);
  return IconHandle(GetShellDefaultIcon());
}

std::string DisplayName(CDataSource* source) {
  char buffer[kNameBufferSize] = {};
  if (!source->GetDisplayName(buffer)) return {};
  buffer[kNameBufferSize - 1] = '\0';
  return buffer;
}

// Fills the text's cell (from its origin to the line's right edge, one row
// high) with the line's background, then draws the text clipped to the line.
void DrawCellText(QPainter* painter, const QRect& line, const QBrush& background, int left, int top,
                  const QString& text) {
  const QRect cell(QPoint(left, top), QPoint(line.right(), top + kSecondRow - 1));
  painter->fillRect(cell.intersected(line), background);
  painter->drawText(cell.intersected(line), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    text);
}

}  // namespace

TDriveListDelegate::TDriveListDelegate(SourceFinder find, QObject* parent)
    : QStyledItemDelegate(parent), find_(std::move(find)) {}

QSize TDriveListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  // As wide as the list shows: the line's text is the source's name (an
  // image's whole path), which is never drawn; sized by it, the line would
  // grow past the list and take the size or state at its right end out of
  // sight.
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
    return QSize(view->viewport()->width(), kLineHeight);
  }
  return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kLineHeight);
}

void TDriveListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  CDataSource* source = find_ ? find_(index.data(Qt::DisplayRole).toString()) : nullptr;
  if (source == nullptr) return;

  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const QPalette::ColorGroup group =
      option.state.testFlag(QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
  const QBrush background =
      option.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base);
  const QColor foreground =
      option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);

  painter->save();
  painter->setClipRect(option.rect);
  painter->fillRect(option.rect, background);
  painter->setPen(foreground);
  painter->setFont(option.font);

  // The line as far as the list shows it.
  QRect line = option.rect;
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
    line.setRight(std::min(line.right(), view->viewport()->rect().right()));
  }
  int left = line.left();
  int top = line.top();
  const int square = line.height();
  const IconHandle icon = SourceIcon(source);
  const QIcon qicon = IconFromHandle(icon.get());
  qicon.paint(painter, QRect(left, top, square, square), Qt::AlignLeft | Qt::AlignTop);
  left += square;

  // The state or size goes right-aligned on the second row beside the kind
  // text. Where the two do not fit side by side, it goes onto the first row
  // beside the name when that leaves the name whole or a third of the room
  // at least; otherwise it stays on the second row and the kind text is
  // shortened. The name is shortened in the middle to the room left.
  const QFontMetrics metrics = painter->fontMetrics();
  const QString name = QString::fromStdString(DisplayName(source));
  const QString kind =
      QString::fromStdString(AppLanguage->GetText(DriveKindKey(source->GetDriveType())));
  const QString status = QString::fromStdString(DriveStatusText(source, *AppLanguage));
  const int textLeft = left + kTextIndent;
  const int room = line.right() - textLeft - kStatusGap;
  const int statusWidth = metrics.horizontalAdvance(status);
  const int besideStatus = room - statusWidth - kStatusGap;
  const bool firstRow = metrics.horizontalAdvance(kind) > besideStatus &&
                        besideStatus >= std::min(metrics.horizontalAdvance(name), room / 3);
  DrawCellText(
      painter, line, background, textLeft, top + kTextTop,
      metrics.elidedText(name, Qt::ElideMiddle, std::max(0, firstRow ? besideStatus : room)));
  DrawCellText(
      painter, line, background, textLeft, top + kSecondRow + kTextTop,
      metrics.elidedText(kind, Qt::ElideRight, std::max(0, firstRow ? room : besideStatus)));
  DrawCellText(painter, line, background, line.right() - statusWidth - kStatusGap,
               (firstRow ? top : top + kSecondRow) + kTextTop, status);
  painter->restore();
}
