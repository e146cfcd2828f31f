/*
 * Catches exceptions escaping event delivery, and keeps a file-local flag of whether
 * RunMessageLoop's loop runs, so EndMessageLoop exits only then.
 */
#include "gui/app/application.h"

#include "gui/app/uncaught_exception.h"

namespace {

bool messageLoopRunning = false;

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleUncaughtException(std::current_exception());
    // False reports the event as not handled.
    return false;
  }
}

int RunMessageLoop() {
  messageLoopRunning = true;
  const int code = QApplication::exec();
  messageLoopRunning = false;
  return code;
}

bool EndMessageLoop() {
  if (!messageLoopRunning) return false;
  QCoreApplication::exit(0);
  return true;
}
