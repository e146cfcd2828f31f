#pragma once
// The program's last stop for exceptions: whatever nothing else caught, in
// an event handler of a window or in an engine event, is handed to one
// installed handler (the main window's OnUncaughtException), which logs it.
// Nothing is ever shown; without a handler the exception is dropped.

#include <exception>
#include <functional>
#include <string>

using UncaughtExceptionHandler = std::function<void(std::exception_ptr)>;

// Installs the handler and returns the previous one (empty: none).
UncaughtExceptionHandler SetUncaughtExceptionHandler(UncaughtExceptionHandler handler);

// Hands the exception to the installed handler; never throws.
void HandleUncaughtException(std::exception_ptr exception);

// The class and message of an exception as the log line names them: the
// demangled type and what() of a std::exception, else "Exception" and "".
struct ExceptionDescription {
  std::string className;
  std::string message;
};
ExceptionDescription DescribeException(std::exception_ptr exception);

// Runs body and hands anything it throws to HandleUncaughtException. Used
// where an exception must not travel on: across a library boundary (the
// engine's calls into the program) or out of Qt's event delivery.
template <typename Body>
void CatchUncaught(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    HandleUncaughtException(std::current_exception());
  }
}
