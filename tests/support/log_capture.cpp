/*
 * Installs a debug sink that appends every line, restoring the previous sink afterwards.
 */
#include "tests/support/log_capture.h"

namespace zvtest {

DebugOutputCapture::DebugOutputCapture() {
  previous_ = plat::SetDebugSink([this](std::string_view l) { lines.emplace_back(l); });
}

DebugOutputCapture::~DebugOutputCapture() { plat::SetDebugSink(previous_); }

}  // namespace zvtest
