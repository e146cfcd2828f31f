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
  // While held (during a scan, which logs every read of the medium), new
  // lines are kept but not added to the list one by one: ShowLines adds
  // them in one go; ShowLinesIfVisible (each event pass of the scan) only
  // while the window shows. Releasing the hold lists them at once when the
  // window shows, else once events are next processed, and showing the
  // window lists them too. Lines() and the saved file always have every line.
  void HoldLines(bool hold);
  void ShowLines();
  void ShowLinesIfVisible();
  // Saves the list through the save dialog (file-dialog runner). A file
  // that cannot be written is reported as an uncaught exception, which the
  // main window logs, and the previous file stays whole.
  void Button1Click();

  // The lines as they were logged, oldest first, byte for byte.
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
  bool holding_ = false;
  std::vector<std::string> lines_;  // every line; the list shows them as text
};

// The debug window, once the main window has created it.
extern TFormDebug* FormDebug;
