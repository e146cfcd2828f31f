#pragma once
// A fresh folder per test holding copies of the test plugin libraries. A copy
// is a new file, so the dynamic linker treats it as a library that the process
// has not loaded yet, whatever earlier tests in the process loaded. The
// libraries record what of their code ran in the sandbox's marker folder.

#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "tests/support/recording_event_handler.h"

namespace zvtest {

class PluginSandbox {
 public:
  PluginSandbox();
  ~PluginSandbox();
  PluginSandbox(const PluginSandbox&) = delete;
  PluginSandbox& operator=(const PluginSandbox&) = delete;

  const std::string& Folder() const { return folder_; }
  // Copies the built test library (without ".so") into the sandbox, in
  // subfolder when given; the copy's absolute path.
  std::string Copy(const std::string& library, const std::string& subfolder = "");
  // The events that the library's code recorded ("loaded", "entry",
  // "unloaded"), in order; empty when none of its code ran.
  std::vector<std::string> Markers(const std::string& library) const;

 private:
  std::string folder_;
};

// A new engine that lives until the process ends, like the shipped one:
// loaded plugins keep its pointer, and their objects may still call it when
// the process exits.
ZV::CZorvanta* LastingEngine();

// The built test library's path (without ".so").
std::string BuiltTestLibrary(const std::string& library);
// Whether the process has the library at path loaded.
bool IsLoaded(const std::string& path);
// Whether dlclose of the last reference really unmaps a library in this build.
// Sanitizer runtimes keep closed libraries mapped, so tests that watch a
// library go away skip there.
bool DlcloseUnloads();
// "level text" of every "ZVCORE" log entry, in order.
std::vector<std::string> CoreLines(const RecordingEventHandler& events);
// "[category] level text" of every log entry, in order.
std::vector<std::string> AllLines(const RecordingEventHandler& events);

}  // namespace zvtest
