#include "plugin/plugin_discovery.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "plugin/zorvanta.h"

namespace zv {

namespace {

struct KindInfo {
  const char* prefix;  // also the sub-folder's name
  void (CZorvanta::*load)(const char*);
};

KindInfo Info(PluginKind kind) {
  switch (kind) {
    case PluginKind::kDataSource:
      return {"DS", &CZorvanta::LoadDSPlugin};
    case PluginKind::kContentHandler:
      return {"CH", &CZorvanta::LoadCHPlugin};
    case PluginKind::kPreview:
      break;
  }
  return {"PV", &CZorvanta::LoadPVPlugin};
}

constexpr char kSuffix[] = ".so";

bool MatchesPattern(const std::string& name, const char* prefix) {
  const std::size_t p = std::strlen(prefix), s = std::strlen(kSuffix);
  return name.size() >= p + s && strncasecmp(name.c_str(), prefix, p) == 0 &&
         strcasecmp(name.c_str() + name.size() - s, kSuffix) == 0;
}

bool AlreadyLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);  // drops only the reference just taken
  return true;
}

// Empty when the file at path may be loaded, else why not. Links are
// followed: what counts is the file that would be loaded.
std::string Untrusted(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};  // the engine reports what it cannot open
  if ((st.st_mode & S_IWOTH) != 0) return "any account may write to it";
  if (st.st_uid != ::getuid() && st.st_uid != 0) {
    return "it belongs to user id " + std::to_string(st.st_uid);
  }
  return {};
}

void LogRefusal(CZorvanta* engine, const char* category, const std::string& path,
                const std::string& reason) {
  engine->Log(category, 4, ("Not loading plugins from " + path + ": " + reason).c_str());
}

}  // namespace

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string exe(path, static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  return slash == 0 ? "/" : exe.substr(0, slash);
}

std::vector<std::string> FindPluginFiles(const std::string& folder, PluginKind kind) {
  const char* prefix = Info(kind).prefix;
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (MatchesPattern(name, prefix)) names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());  // byte order
  std::vector<std::string> paths;
  const std::string base = folder == "/" ? "" : folder;
  for (const std::string& name : names) paths.push_back(base + "/" + name);
  return paths;
}

void LoadPluginsOfKind(CZorvanta* engine, PluginKind kind, const std::string& folder,
                       const char* category) {
  const std::vector<std::string> paths = FindPluginFiles(folder, kind);
  if (paths.empty()) return;
  if (std::string why = Untrusted(folder); !why.empty()) {
    LogRefusal(engine, category, folder, why);
    return;
  }
  const auto load = Info(kind).load;
  for (const std::string& path : paths) {
    if (std::string why = Untrusted(path); !why.empty()) {
      LogRefusal(engine, category, path, why);
    } else if (!AlreadyLoaded(path)) {
      (engine->*load)(path.c_str());
    }
  }
}

void LoadPlugins(CZorvanta* engine, const std::string& folder, const char* category) {
  for (PluginKind kind : {PluginKind::kDataSource, PluginKind::kContentHandler, PluginKind::kPreview}) {
    LoadPluginsOfKind(engine, kind, folder, category);
    LoadPluginsOfKind(engine, kind, folder + "/" + Info(kind).prefix, category);
  }
}

}  // namespace zv
