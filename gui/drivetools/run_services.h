#pragma once
// What a backup or wipe run takes from the program around it, handed in so
// that tests and the benchmark put in their own: the message pump, the
// clock, the portable-drive stop signal and the engine's log. The runs
// themselves know no widget.

#include <cstdint>
#include <functional>
#include <string>

class CZorvanta;

struct RunServices {
  // Processes the pending window messages once: Cancel, the end of the
  // session and the main window's timers take effect here.
  std::function<void()> pump;
  // Milliseconds of a monotonic clock; differences are taken modulo 2^32.
  std::function<std::uint32_t()> tickCount;
  // The portable-drive stop signal, tested without waiting.
  std::function<bool()> stopRequested;
  // The engine whose log takes the run's lines; null writes none.
  CZorvanta* engine = nullptr;
};

// Milliseconds of std::chrono::steady_clock, wrapping at 2^32.
std::uint32_t SteadyTickCount();

// The view a run reports to: its dialog, or a test's recorder. Boxes are
// modal and answered before the call returns.
class CRunView {
 public:
  virtual ~CRunView() = default;
  // The progress text (plain text).
  virtual void ShowProgress(const std::string& text) = 0;
  // The gauge, 0 to 100.
  virtual void ShowGauge(int percent) = 0;
  // An error box with the single button OK.
  virtual void ShowError(const std::string& text) = 0;
  // An information box with the single button OK (results, exceptions).
  virtual void ShowInformation(const std::string& text) = 0;
  // A warning box with Yes and No, where No is the default and the Escape
  // button; true only for Yes.
  virtual bool ConfirmWarning(const std::string& text) = 0;
  // The run's work is over (done, cancelled, refused, given up or failed):
  // nothing is left that a cancel could stop; only the end's boxes follow.
  virtual void WorkEnded() {}
};
