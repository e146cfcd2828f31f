// Loads the shipped core, hands it one preview library through LoadPVPlugin
// and ends normally by returning from main; what the libraries do at process
// end is what the caller watches. Exit 0 when the library registered one
// previewer; 3 when the core could not be loaded.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "plugin/zorvanta.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: preview_exit_probe PROGRAM_FOLDER LIBRARY_FILE\n");
    return 2;
  }
  const std::string folder = argv[1];
  void* core = dlopen((folder + "/ZVCORE.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (core == nullptr) return 3;
  auto singleton = reinterpret_cast<CZorvanta* (*)()>(dlsym(core, "_GetZVSingleton"));
  if (singleton == nullptr) return 3;
  CZorvanta* engine = singleton();
  engine->LoadPVPlugin((folder + "/" + argv[2]).c_str());
  return engine->GetPreviewHandlerCount() == 1 ? 0 : 1;
}
