// Loads ZVCORE.so and a content-handler library from the folder given, asks
// the entry point for its handler twice, and ends normally by returning from
// main. Exit 0 when both calls gave the same handler; 3 when loading failed.
#include <dlfcn.h>

#include <cstdio>
#include <string>

class CZorvanta;
class CContentHandler;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tiff_unload_probe BIN_DIR PLUGIN_FILE\n");
    return 2;
  }
  const std::string dir = argv[1];
  void* core = dlopen((dir + "/ZVCORE.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* plugin = dlopen((dir + "/" + argv[2]).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (core == nullptr || plugin == nullptr) return 3;
  auto singleton = reinterpret_cast<CZorvanta* (*)()>(dlsym(core, "_GetZVSingleton"));
  auto entry = reinterpret_cast<CContentHandler* (*)(CZorvanta*)>(dlsym(plugin, "_GetCHInstance"));
  if (singleton == nullptr || entry == nullptr) return 3;
  CContentHandler* first = entry(singleton());
  CContentHandler* second = entry(nullptr);
  return first != nullptr && first == second ? 0 : 1;
}
