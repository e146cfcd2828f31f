#pragma once
// TFormDebug: the debug window. It lists every line the engine logs from
// the main window's deferred start-up on, whether it is visible or not, and
// saves the list as a text file for a bug report. Shown at start with
// "/debug" and at any time with Ctrl+Alt+D in the main window; closing it
// only hides it.

#include <QWidget>
#include <string>
#include <vector>

class QFileDialog;
class QListWidget;
class QPushButton;

class TFormDebug : public QWidget {
  Q_OBJECT

 public:
  explicit TFormDebug(QWidget* parent = nullptr);

  // Bound to the engine's Log event. Never throws: a line that cannot be
  // added is lost.
  void AddLogLine(const char* category, int level, const char* text);
  // Saves the list through the save dialog (file-dialog runner). A file
  // that cannot be written is reported as an uncaught exception, which the
  // main window logs, and the previous file stays whole.
  void Button1Click();

  // The lines as they were logged, oldest first.
  std::vector<std::string> Lines() const;

  QListWidget* LB = nullptr;
  QPushButton* Button1 = nullptr;
  QFileDialog* SD = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  // Scrolls to the selected line once the events are next processed.
  void ScrollLater();
  bool scrollPending_ = false;
};

// The debug window, once the main window has created it.
extern TFormDebug* FormDebug;
