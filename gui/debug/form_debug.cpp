#include "gui/debug/form_debug.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "gui/app/file_dialog_runner.h"
#include "gui/app/uncaught_exception.h"
#include "gui/config/atomic_file.h"
#include "gui/debug/log_list.h"

TFormDebug* FormDebug = nullptr;

// The class of the error a failed save reports; its name shows in the log.
class EFCreateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

TFormDebug::TFormDebug(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("FormDebug");
  setWindowTitle("FormDebug");
  resize(696, 480);
  LB = new QListWidget(this);
  LB->setObjectName("LB");
  LB->setUniformItemSizes(true);
  auto* bottom = new QWidget(this);
  bottom->setObjectName("PanelBottom");
  Button1 = new QPushButton("&Save", bottom);
  Button1->setObjectName("Button1");
  auto* bottomLayout = new QHBoxLayout(bottom);
  bottomLayout->addWidget(Button1);
  bottomLayout->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(LB);
  layout->addWidget(bottom);
  connect(Button1, &QPushButton::clicked, this, &TFormDebug::Button1Click);

  SD = new QFileDialog(this);
  SD->setObjectName("SD");
  SD->setAcceptMode(QFileDialog::AcceptSave);
  SD->setFileMode(QFileDialog::AnyFile);
  SD->setDefaultSuffix("log");
  SD->setNameFilters({"Log files (*.log)", "All files (*)"});
  SD->selectNameFilter("Log files (*.log)");
  FormCreate();
}

void TFormDebug::FormCreate() { SD->setDirectory(QDir::homePath()); }

void TFormDebug::AddLogLine(const char* category, int, const char* text) {
  try {
    lines_.push_back(FormatLogLine(category, text));
    if (holding_) return;
    ShowLines();
  } catch (...) {
    // The line is lost; logging must never fail the engine's caller.
  }
}

void TFormDebug::HoldLines(bool hold) {
  holding_ = hold;
  if (hold) return;
  if (isVisible()) {
    ShowLines();
  } else {
    // Listed once events are processed again: the scan returns first.
    QTimer::singleShot(0, this, [this] { ShowLines(); });
  }
}

void TFormDebug::ShowLinesIfVisible() {
  if (isVisible()) ShowLines();
}

void TFormDebug::ShowLines() {
  try {
    const std::size_t shown = static_cast<std::size_t>(LB->count());
    if (shown >= lines_.size()) return;
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(lines_.size() - shown));
    for (std::size_t i = shown; i < lines_.size(); ++i) {
      texts.push_back(
          QString::fromUtf8(lines_[i].data(), static_cast<qsizetype>(lines_[i].size())));
    }
    const int selected = LB->currentRow();
    // The selection follows a batch as it follows one line: the rule looks
    // at the line that was last before the batch.
    const int before = RowAfterAppend(selected, static_cast<int>(shown) + 1);
    LB->addItems(texts);
    const int row = before == selected ? selected : LB->count() - 1;
    if (row != selected) {
      // Scrolling lays out every line of the list, so a scan that logs
      // thousands of lines would lay it out thousands of times: the list
      // scrolls once when events are next processed, or when it is shown.
      LB->setAutoScroll(false);
      LB->setCurrentRow(row);
      LB->setAutoScroll(true);
      ScrollLater();
    }
  } catch (...) {
    // The lines stay in the log and show with the next ones.
  }
}

void TFormDebug::ScrollLater() {
  if (scrollPending_) return;
  scrollPending_ = true;
  QTimer::singleShot(0, this, [this] {
    scrollPending_ = false;
    if (LB->isVisible() && LB->currentItem() != nullptr) LB->scrollToItem(LB->currentItem());
  });
}

void TFormDebug::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowLines();
  ScrollLater();
}

std::vector<std::string> TFormDebug::Lines() const { return lines_; }

void TFormDebug::Button1Click() {
  CatchUncaught([this] {
    const std::optional<QString> chosen = RunFileDialog(*SD);
    if (!chosen) return;
    SD->setDirectory(QFileInfo(*chosen).absolutePath());
    const std::string path = chosen->toStdString();
    std::string error;
    if (!WriteFileAtomically(path, LogFileBytes(Lines()), &error, 0644)) {
      throw EFCreateError("Cannot create file \"" + path + "\". " + error);
    }
  });
}
