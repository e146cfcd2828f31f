#include "gui/drives/drive_list_delegate.h"

#include <QApplication>
#include <QPainter>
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

// Fills the text's cell (from its origin to the line's right edge) with the
// line's background, then draws the text clipped to the line.
void DrawCellText(QPainter* painter, const QRect& line, const QBrush& background, int left,
                  int top, const QString& text) {
  const QRect cell(QPoint(left, top), QPoint(line.right(), line.bottom()));
  painter->fillRect(cell.intersected(line), background);
  painter->drawText(cell.intersected(line), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    text);
}

}  // namespace

TDriveListDelegate::TDriveListDelegate(SourceFinder find, QObject* parent)
    : QStyledItemDelegate(parent), find_(std::move(find)) {}

QSize TDriveListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kLineHeight);
}

void TDriveListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  CDataSource* source = find_ ? find_(index.data(Qt::DisplayRole).toString()) : nullptr;
  if (source == nullptr) return;

  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const QPalette::ColorGroup group =
      option.state.testFlag(QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
  const QBrush background = option.palette.brush(
      group, selected ? QPalette::Highlight : QPalette::Base);
  const QColor foreground = option.palette.color(
      group, selected ? QPalette::HighlightedText : QPalette::Text);

  painter->save();
  painter->setClipRect(option.rect);
  painter->fillRect(option.rect, background);
  painter->setPen(foreground);
  painter->setFont(option.font);

  const QRect line = option.rect;
  int left = line.left();
  int top = line.top();
  const int square = line.height();
  const IconHandle icon = SourceIcon(source);
  const QIcon qicon = IconFromHandle(icon.get());
  qicon.paint(painter, QRect(left, top, square, square), Qt::AlignLeft | Qt::AlignTop);
  left += square;

  DrawCellText(painter, line, background, left + kTextIndent, top + kTextTop,
               QString::fromStdString(DisplayName(source)));
  top += kSecondRow;
  DrawCellText(painter, line, background, left + kTextIndent, top + kTextTop,
               QString::fromStdString(AppLanguage->GetText(DriveKindKey(source->GetDriveType()))));

  const QString status = QString::fromStdString(DriveStatusText(source, *AppLanguage));
  const int width = painter->fontMetrics().horizontalAdvance(status);
  DrawCellText(painter, line, background, line.right() - width - kStatusGap, top + kTextTop,
               status);
  painter->restore();
}
