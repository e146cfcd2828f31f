#pragma once
// TApplication: the program's application object. Every exception that an
// event handler lets escape is caught in notify() and handed to the
// uncaught-exception handler (uncaught_exception.h) instead of ending the
// program.
//
// The program's message loop runs through RunMessageLoop and ends through
// EndMessageLoop, which also ends every loop running inside it (a modal box
// or dialog): the program ends whatever other window shows, the debug window
// that has no owner included. Outside RunMessageLoop (tests that drive the
// windows without it) EndMessageLoop does nothing, so that it cannot end a
// loop the test runs later.

#include <QApplication>

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Runs the application's message loop; its exit code.
int RunMessageLoop();
// Ends the loop of RunMessageLoop with exit code 0, when one runs (true).
bool EndMessageLoop();
