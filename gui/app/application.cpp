#include "gui/app/application.h"

#include "gui/app/uncaught_exception.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleUncaughtException(std::current_exception());
    return false;
  }
}
