/*
 * Gives each loader test a unique temporary folder whose markers subfolder is exported as
 * ZV_LOADER_MARKERS, fresh copies of built test libraries placed there by Copy, and the marker
 * lines read back by Markers. The free helpers build library paths, check loading with
 * RTLD_NOLOAD, probe dlclose once and format recorded log events.
 */
#include "tests/loader/plugin_sandbox.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zvtest {

namespace fs = std::filesystem;

PluginSandbox::PluginSandbox() {
  std::string pattern = (fs::temp_directory_path() / "zv-loader-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so the string must be writable and afterwards
  // holds the created folder's name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  fs::create_directory(folder_ + "/markers");
  setenv("ZV_LOADER_MARKERS", (folder_ + "/markers").c_str(), 1);
}

PluginSandbox::~PluginSandbox() {
  unsetenv("ZV_LOADER_MARKERS");
  std::error_code ignored;
  // Loaded copies stay mapped after their files are gone.
  fs::remove_all(folder_, ignored);
}

std::string PluginSandbox::Copy(const std::string& library, const std::string& subfolder) {
  fs::path target = fs::path(folder_) / subfolder;
  fs::create_directories(target);
  target /= library + ".so";
  // copy_file with default options throws if the target exists, so one library can be copied only
  // once per subfolder.
  fs::copy_file(BuiltTestLibrary(library) + ".so", target);
  return target.string();
}

std::vector<std::string> PluginSandbox::Markers(const std::string& library) const {
  std::vector<std::string> lines;
  std::ifstream in(folder_ + "/markers/" + library + ".log");
  // A missing log file leaves the stream failed, so the result is empty.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

ZV::CZorvanta* LastingEngine() {
  // Held by a pointer that is never freed, so the engines stay reachable.
  static auto* engines = new std::vector<ZV::CZorvanta*>();
  engines->push_back(new ZV::CZorvanta());
  return engines->back();
}

std::string BuiltTestLibrary(const std::string& library) {
  return std::string(ZV_LOADER_PLUGIN_DIR) + "/" + library;
}

bool IsLoaded(const std::string& path) {
  // RTLD_NOLOAD gives a handle only for a library already loaded, adding a reference that the
  // dlclose below drops again.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

bool DlcloseUnloads() {
  // The static lambda runs the probe once per process, and later calls reuse its answer.
  static const bool unloads = [] {
    // The probe's sandbox points the markers at its own folder; the calling
    // test's sandbox gets its folder back afterwards.
    const char* markers = getenv("ZV_LOADER_MARKERS");
    std::string saved = markers ? markers : "";
    bool result = false;
    {
      PluginSandbox probe;
      std::string path = probe.Copy("CH_LDT_NOENTRY");
      if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        dlclose(handle);
        // The fresh copy had only this one reference, so still finding it loaded means dlclose
        // kept it mapped.
        result = !IsLoaded(path);
      }
    }
    if (markers) {
      setenv("ZV_LOADER_MARKERS", saved.c_str(), 1);
    } else {
      unsetenv("ZV_LOADER_MARKERS");
    }
    return result;
  }();
  return unloads;
}

std::vector<std::string> CoreLines(const RecordingEventHandler& events) {
  std::vector<std::string> lines;
  for (const EventRecord& r : events.Of("Log"))
    if (r.category == "ZVCORE") lines.push_back(std::to_string(r.level) + " " + r.text);
  return lines;
}

std::vector<std::string> AllLines(const RecordingEventHandler& events) {
  std::vector<std::string> lines;
  for (const EventRecord& r : events.Of("Log"))
    lines.push_back("[" + r.category + "] " + std::to_string(r.level) + " " + r.text);
  return lines;
}

}  // namespace zvtest
