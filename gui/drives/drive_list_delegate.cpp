#include "gui/drives/drive_list_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QStringList>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "gui/config/file_type_icons.h"
#include "gui/config/language.h"
#include "gui/config/system_queries.h"
#include "gui/drives/drive_line_layout.h"
#include "gui/drives/drive_rules.h"
#include "gui/drivetools/run_progress.h"
#include "plugin/data_source.h"

namespace {

constexpr int kTextIndent = 5;
constexpr int kTextTop = 2;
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

// The three texts of a source's line, and where they go on a line of the
// given rectangle (as far as the list shows it) in a font.
struct LineTexts {
  QString name;
  QString kind;
  QString status;
};

LineTexts TextsOf(CDataSource* source) {
  return {QString::fromStdString(DisplayName(source)),
          QString::fromStdString(AppLanguage->GetText(DriveKindKey(source->GetDriveType()))),
          QString::fromStdString(DriveStatusText(source, *AppLanguage))};
}

int TextLeft(const QRect& line) {
  return line.left() + TDriveListDelegate::kLineHeight + kTextIndent;
}

// Whole pixels, rounded up: a text measured a fraction short of its width
// would be shortened to it.
int Width(const QFontMetricsF& metrics, const QString& text) {
  return static_cast<int>(std::ceil(metrics.horizontalAdvance(text)));
}

// Where the texts go, and the rows of the state: one, or where it has rows
// of its own and is wider than the line, its pieces broken at spaces.
struct LineLayout {
  DriveLinePlacement placement;
  QStringList statusRows;
};

LineLayout Place(const QFontMetricsF& metrics, const LineTexts& texts, const QRect& line) {
  const DriveLineWidths widths{Width(metrics, texts.name), Width(metrics, texts.kind),
                               Width(metrics, texts.status)};
  LineLayout layout;
  layout.placement =
      PlaceDriveLineTexts(widths, line.right() - TextLeft(line) - kDriveLineTextGap,
                          line.right() - line.left() - kTextIndent - kDriveLineTextGap);
  DriveLinePlacement& p = layout.placement;
  layout.statusRows << texts.status;
  if (p.statusRow == 2 && widths.status > p.statusRoom) {
    layout.statusRows.clear();
    for (const std::string& row :
         BreakDriveLineText(texts.status.toStdString(), p.statusRoom, [&](const std::string& piece) {
           return Width(metrics, QString::fromStdString(piece));
         })) {
      layout.statusRows << QString::fromStdString(row);
    }
    p.rows = 2 + static_cast<int>(std::max<qsizetype>(1, layout.statusRows.size()));
  }
  return layout;
}

int RowHeight(const QFontMetricsF& metrics) {
  return DriveLineRowHeight(static_cast<int>(std::ceil(metrics.height())), kTextTop);
}

int LineHeight(const QFontMetricsF& metrics, const DriveLinePlacement& placement) {
  return std::max(TDriveListDelegate::kLineHeight, placement.rows * RowHeight(metrics));
}

// The line as far as the list shows it.
QRect VisibleLine(const QStyleOptionViewItem& option) {
  QRect line = option.rect;
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
    line.setRight(std::min(line.right(), view->viewport()->rect().right()));
  }
  return line;
}

// Fills the text's cell (from its origin to the line's right edge, one row
// high) with the line's background, then draws the text clipped to the line.
void DrawCellText(QPainter* painter, const QRect& line, const QBrush& background, int left, int top,
                  int height, const QString& text) {
  const QRect cell(QPoint(left, top), QPoint(line.right(), top + height - 1));
  painter->fillRect(cell.intersected(line), background);
  painter->drawText(cell.intersected(line), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    text);
}

}  // namespace

TDriveListDelegate::TDriveListDelegate(SourceFinder find, QObject* parent)
    : QStyledItemDelegate(parent), find_(std::move(find)) {}

CDataSource* TDriveListDelegate::SourceOf(const QModelIndex& index) const {
  return find_ ? find_(index.data(Qt::DisplayRole).toString()) : nullptr;
}

QSize TDriveListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  // As wide as the list shows: the line's text is the source's name (an
  // image's whole path), which is never drawn; sized by it, the line would
  // grow past the list and take the size or state at its right end out of
  // sight.
  QSize size(QStyledItemDelegate::sizeHint(option, index).width(), kLineHeight);
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
    size.setWidth(view->viewport()->width());
  }
  // As high as its texts need at that width.
  if (CDataSource* source = SourceOf(index)) {
    const QFontMetricsF metrics(option.font, option.widget);
    const LineLayout layout = Place(metrics, TextsOf(source), QRect(QPoint(0, 0), size));
    size.setHeight(LineHeight(metrics, layout.placement));
  }
  return size;
}

void TDriveListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  CDataSource* source = SourceOf(index);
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

  const QRect line = VisibleLine(option);
  const int top = line.top();
  const IconHandle icon = SourceIcon(source);
  const QIcon qicon = IconFromHandle(icon.get());
  qicon.paint(painter, QRect(line.left(), top, kLineHeight, kLineHeight),
              Qt::AlignLeft | Qt::AlignTop);

  // The name shortened in the middle (an image's path keeps its start and
  // its file name), the kind and the state at the end.
  const QFontMetricsF metrics(painter->font(), painter->device());
  const LineTexts texts = TextsOf(source);
  const LineLayout layout = Place(metrics, texts, line);
  const DriveLinePlacement& placement = layout.placement;
  const int textLeft = TextLeft(line);
  const int rowHeight = RowHeight(metrics);
  const auto rowTop = [&](int row) { return top + row * rowHeight + kTextTop; };
  DrawCellText(painter, line, background, textLeft, rowTop(0), rowHeight,
               metrics.elidedText(texts.name, Qt::ElideMiddle, placement.nameRoom));
  DrawCellText(painter, line, background, textLeft, rowTop(1), rowHeight,
               metrics.elidedText(texts.kind, Qt::ElideRight, placement.kindRoom));
  for (int i = 0; i < layout.statusRows.size(); ++i) {
    const QString status =
        metrics.elidedText(layout.statusRows[i], Qt::ElideRight, placement.statusRoom);
    DrawCellText(painter, line, background,
                 line.right() - Width(metrics, status) - kDriveLineTextGap,
                 rowTop(placement.statusRow + i), rowHeight, status);
  }
  painter->restore();
}

bool TDriveListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
  CDataSource* source = SourceOf(index);
  if (event == nullptr || event->type() != QEvent::ToolTip || source == nullptr) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  // The texts that the line shortens, whole (an image's path mostly).
  const QFontMetricsF metrics(option.font, option.widget);
  const LineTexts texts = TextsOf(source);
  const LineLayout layout = Place(metrics, texts, VisibleLine(option));
  const DriveLinePlacement& placement = layout.placement;
  QStringList shortened;
  if (Width(metrics, texts.name) > placement.nameRoom) shortened << texts.name;
  if (Width(metrics, texts.kind) > placement.kindRoom) shortened << texts.kind;
  for (const QString& row : layout.statusRows) {
    if (Width(metrics, row) > placement.statusRoom) {
      shortened << texts.status;
      break;
    }
  }
  if (shortened.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
    return false;
  }
  QToolTip::showText(event->globalPos(), shortened.join('\n'), view, option.rect);
  return true;
}
