#pragma once
// TApplication: the program's application object. Every exception that an
// event handler lets escape is caught in notify() and handed to the
// uncaught-exception handler (uncaught_exception.h) instead of ending the
// program.

#include <QApplication>

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
