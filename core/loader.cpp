// Plugin loading under the version rule, and source enumeration.
//
// The loader keeps no list of its own: "already loaded" is the dynamic
// linker's answer, and a library whose entry point returned its object stays
// loaded until the process ends (its handle is dropped on purpose).
#include <dlfcn.h>
#include <elf.h>

#include <cerrno>
#include <string>

#include "core/file_version.h"
#include "core/zorvanta.h"
#include "platform/elf_file.h"
#include "platform/last_error.h"
#include "plugin/content_handler.h"
#include "plugin/data_source_module.h"
#include "plugin/preview_handler.h"

namespace ZV {
namespace {

// Owns a dlopen handle until Release; closes it on every other way out.
class LibraryHandle {
 public:
  explicit LibraryHandle(void* handle) : handle_(handle) {}
  LibraryHandle(const LibraryHandle&) = delete;
  LibraryHandle& operator=(const LibraryHandle&) = delete;
  ~LibraryHandle() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  void* get() const { return handle_; }
  void Release() { handle_ = nullptr; }

 private:
  void* handle_;
};

// Plugins answer null texts only by mistake; a log line must not crash on one.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

// Calls an entry point. Entry points catch everything themselves; this guard
// keeps a faulty library's exception from leaving the engine too.
template <typename Object>
Object* CallEntryPoint(void* symbol, ::CZorvanta* engine) {
  try {
    return reinterpret_cast<Object* (*)(::CZorvanta*)>(symbol)(engine);
  } catch (...) {
    return nullptr;
  }
}

// Looks at the file before dlopen sees it: 0 when it may be handed over,
// else the Windows error code for the refusal: 2 no such file, 193 not a
// complete shared library for this machine, 126 unreadable.
std::uint32_t CheckLibraryFile(const char* path) {
  int error = 0;
  std::optional<plat::ReadOnlyFile> file = plat::ReadOnlyFile::Open(path, &error);
  if (!file) {
    return error == ENOENT || error == ENOTDIR ? plat::ERROR_FILE_NOT_FOUND
                                               : plat::ERROR_MOD_NOT_FOUND;
  }
  plat::ElfHeader header;
  if (!plat::ReadElfHeader(*file, &header) || header.type != ET_DYN ||
      header.machine != plat::HostElfMachine() || !plat::LoadableSegmentsInsideFile(*file, header))
    return plat::ERROR_BAD_EXE_FORMAT;
  return 0;
}

}  // namespace

// What differs between the three kinds of plugin library.
struct CZorvanta::PluginKind {
  const char* tag;         // "CH", "PV" or "DS" in the log lines
  const char* entryPoint;  // the exported entry point's name
  // Calls the entry point and takes in its object. False when it gave none;
  // otherwise *loaded is the end of the success line from "Loaded ".
  bool (*Bind)(CZorvanta& engine, void* entry, const std::string& where, std::string* loaded);

  static bool BindContentHandler(CZorvanta& engine, void* entry, const std::string& where,
                                 std::string* loaded) {
    CContentHandler* handler = CallEntryPoint<CContentHandler>(entry, &engine);
    if (handler == nullptr) return false;
    *loaded = "module " + where + " containing CH Plugin " + Text(handler->GetName()) +
              " supporting mime type(s) " + Text(handler->GetMimeTypes());
    return true;
  }

  static bool BindPreviewHandler(CZorvanta& engine, void* entry, const std::string& where,
                                 std::string* loaded) {
    CPreviewHandler* handler = CallEntryPoint<CPreviewHandler>(entry, &engine);
    if (handler == nullptr) return false;
    *loaded = "plugin " + where + " containing PV Plugin " + Text(handler->GetName());
    return true;
  }

  static bool BindDataSourceModule(CZorvanta& engine, void* entry, const std::string& where,
                                   std::string* loaded) {
    CDataSourceModule* module = CallEntryPoint<CDataSourceModule>(entry, &engine);
    if (module == nullptr) return false;
    std::string name = Text(module->GetName());
    // A later library's module of the same name replaces the earlier one,
    // which stays alive in its library but is no longer enumerated.
    engine.Modules_.insert_or_assign(name, module);
    *loaded = "module " + where + " containing DS Plugin " + name;
    return true;
  }
};

void CZorvanta::LoadPlugin(const PluginKind& kind, const char* path) {
  const std::string tag = kind.tag;
  const std::string pathText = path;

  if (void* loaded = dlopen(path, RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(loaded);  // the query took a reference of its own
    Log(kCoreCategory, 4,
        ("Ignoring request to load " + tag + " plugin from " + pathText +
         " - Module already loaded")
            .c_str());
    return;
  }

  // The rule reads the plugin's file, never runs it: a refused library's code
  // (constructors included) must not execute.
  const std::uint64_t version = GetFileVersion(path);
  // The core's own file does not change while it is loaded: read it once.
  static const std::uint64_t own = GetFileVersion(nullptr);
  const std::string versionText = FormatFileVersion(version);
  if ((version >> 16) != (own >> 16)) {
    Log(kCoreCategory, 4,
        ("Ignoring request to load " + tag + " plugin from " + pathText +
         " - Version mismatch: My version " + FormatFileVersion(own) + " Plugin version" +
         versionText)
            .c_str());
    return;
  }

  const std::string where = pathText + " version " + versionText;
  // dlopen searches the library path for a relative name, so it might load a
  // different file from the one whose version was just read.
  if (path[0] != '/') {
    Log(kCoreCategory, 4,
        ("Error loading " + tag + " Plugin " + where + ": " +
         std::to_string(plat::ERROR_BAD_PATHNAME))
            .c_str());
    return;
  }

  // A truncated library would crash the process inside dlopen; anything
  // else that dlopen refuses (a missing dependency, an unresolved symbol)
  // is "module not found".
  std::uint32_t refusal = CheckLibraryFile(path);
  LibraryHandle library(refusal == 0 ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr);
  if (library.get() == nullptr) {
    if (refusal == 0) refusal = plat::ERROR_MOD_NOT_FOUND;
    Log(kCoreCategory, 4,
        ("Error loading " + tag + " Plugin " + where + ": " + std::to_string(refusal)).c_str());
    return;
  }

  void* entry = dlsym(library.get(), kind.entryPoint);
  if (entry == nullptr) {
    Log(kCoreCategory, 4,
        ("Error locating " + tag + " Plugin " + where +
         " entrypoint: " + std::to_string(plat::ERROR_PROC_NOT_FOUND))
            .c_str());
    return;  // unloaded after the line
  }

  std::string loaded;
  if (!kind.Bind(*this, entry, where, &loaded)) {
    Log(kCoreCategory, 4, ("Error initializing " + tag + " Plugin " + where).c_str());
    return;  // unloaded after the line
  }
  library.Release();
  Log(kCoreCategory, 2, ("Loaded " + loaded).c_str());
}

void CZorvanta::LoadCHPlugin(const char* path) {
  static constexpr PluginKind kKind{"CH", "_GetCHInstance", &PluginKind::BindContentHandler};
  LoadPlugin(kKind, path);
}

void CZorvanta::LoadPVPlugin(const char* path) {
  static constexpr PluginKind kKind{"PV", "_GetPVInstance", &PluginKind::BindPreviewHandler};
  LoadPlugin(kKind, path);
}

void CZorvanta::LoadDSPlugin(const char* path) {
  static constexpr PluginKind kKind{"DS", "_GetDSInstance", &PluginKind::BindDataSourceModule};
  LoadPlugin(kKind, path);
}

void CZorvanta::EnumerateSources() {
  for (const auto& [name, module] : Modules_) {
    if (!module->IsSupported()) continue;
    Log(kCoreCategory, 1, ("Scanning sources with " + Text(module->GetName()) + " plugin").c_str());
    module->EnumerateSources(this, 0);
  }
}

}  // namespace ZV
