#pragma once
// The program's main routine as separate steps, so that a test can run the
// same start-up in its own process up to the message loop. The program's
// main() runs them all (RunProgram):
//
//   1. StartInstanceControl: the runtime folder and AppControl's objects;
//      a start that is not the first instance brings the running window
//      forward and ends here with exit code 0, or, when that instance is
//      ending, waits for its end and goes on as the first (later_start.h)
//   2. ReadArguments: "/debug" in any letter case sets DebugStart
//   3. CreateApplication
//   4. LoadConfiguration: "ZV.OEM" from the data folder (exit code 1 when
//      it is missing or broken), then the user settings
//   5. CreateForms: the main window first, which may end the process when
//      another window takes the raise request, then the about box
//   6. RunMessageLoop, then the process ends at once with exit code 0:
//      nothing is destroyed, saved or unloaded on that path

#include <memory>
#include <optional>

class TApplication;

namespace zvgui {

class MainRoutine {
 public:
  MainRoutine(int& argc, char** argv);
  ~MainRoutine();

  // Each step answers the exit code to end with, or nothing to go on.
  std::optional<int> StartInstanceControl();
  void ReadArguments();
  void CreateApplication();
  std::optional<int> LoadConfiguration();
  void CreateForms();
  int RunMessageLoop();

 private:
  int& argc_;
  char** argv_;
  std::unique_ptr<TApplication> app_;
};

// Runs every step and ends the process with its exit code.
[[noreturn]] void RunProgram(int argc, char** argv);

}  // namespace zvgui
