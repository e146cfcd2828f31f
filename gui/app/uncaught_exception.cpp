/*
 * Keeps the one installed uncaught-exception handler, calls it without letting it throw, and turns
 * an exception_ptr into a class name and message for the log.
 */
#include "gui/app/uncaught_exception.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <utility>

namespace {

UncaughtExceptionHandler& InstalledHandler() {
  // A function-local static exists on first use, whatever order other globals are set up in.
  static UncaughtExceptionHandler handler;
  return handler;
}

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                               std::free);
  // A nonzero status or null result falls back to the raw type name.
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

}  // namespace

UncaughtExceptionHandler SetUncaughtExceptionHandler(UncaughtExceptionHandler handler) {
  return std::exchange(InstalledHandler(), std::move(handler));
}

void HandleUncaughtException(std::exception_ptr exception) {
  try {
    if (InstalledHandler()) InstalledHandler()(exception);
  } catch (...) {
    // The handler's own failure has nowhere left to go.
  }
}

ExceptionDescription DescribeException(std::exception_ptr exception) {
  try {
    // A null exception_ptr skips the rethrow and gets the generic description.
    if (exception) std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    return {Demangle(typeid(e).name()), e.what()};
  } catch (...) {
  }
  return {"Exception", ""};
}
