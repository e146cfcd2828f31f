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

namespace {
constexpr int kLineBytesRole = Qt::UserRole;
}  // namespace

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
    const std::string line = FormatLogLine(category, text);
    auto* item = new QListWidgetItem(QString::fromUtf8(line.data(), static_cast<int>(line.size())));
    item->setData(kLineBytesRole, QByteArray(line.data(), static_cast<int>(line.size())));
    const int selected = LB->currentRow();
    LB->addItem(item);
    const int row = RowAfterAppend(selected, LB->count());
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
    // The line is lost; logging must never fail the engine's caller.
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
  ScrollLater();
}

std::vector<std::string> TFormDebug::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(LB->count()));
  for (int i = 0; i < LB->count(); ++i) {
    lines.push_back(LB->item(i)->data(kLineBytesRole).toByteArray().toStdString());
  }
  return lines;
}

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
