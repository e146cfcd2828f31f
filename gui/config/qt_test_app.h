#pragma once
// The one QApplication of a test program, created on first use on the
// offscreen platform so that no test needs a display.

#include <QApplication>
#include <cstdlib>

inline QApplication* EnsureTestApplication() {
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "zv-test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return app;
}
