#include "plugin/plugin_discovery.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

#include "plugin/zorvanta.h"

namespace zv {

namespace {

struct KindInfo {
  const char* prefix;  // also the sub-folder's name
  void (CZorvanta::*load)(const char*);
  const char* library;  // what a library of the kind is called in a message
  const char* libraries;  // and more than one
};

KindInfo Info(PluginKind kind) {
  switch (kind) {
    case PluginKind::kDataSource:
      return {"DS", &CZorvanta::LoadDSPlugin, "data-source library", "data-source libraries"};
    case PluginKind::kContentHandler:
      return {"CH", &CZorvanta::LoadCHPlugin, "content-handler library",
              "content-handler libraries"};
    case PluginKind::kPreview:
      break;
  }
  return {"PV", &CZorvanta::LoadPVPlugin, "previewer library", "previewer libraries"};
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

// Paths already refused in the log of one load: the program folder holds
// libraries of every kind, and a refusal of it is told once, not once per
// kind that looks there.
using ToldRefusals = std::set<std::string>;

void Refuse(CZorvanta* engine, const char* category, const std::string& path,
            const std::string& reason, PluginSearch* search, ToldRefusals* told) {
  if (told->insert(path).second) {
    engine->Log(category, 4, ("Not loading plugins from " + path + ": " + reason).c_str());
  }
  search->refused.push_back(path + ": " + reason);
}

PluginSearch LoadKind(CZorvanta* engine, PluginKind kind, const std::string& folder,
                      const char* category, ToldRefusals* told) {
  PluginSearch search;
  const std::vector<std::string> paths = FindPluginFiles(folder, kind);
  search.found = static_cast<int>(paths.size());
  if (paths.empty()) return search;
  if (std::string why = Untrusted(folder); !why.empty()) {
    Refuse(engine, category, folder, why, &search, told);
    return search;
  }
  const auto load = Info(kind).load;
  for (const std::string& path : paths) {
    if (std::string why = Untrusted(path); !why.empty()) {
      Refuse(engine, category, path, why, &search, told);
    } else if (!AlreadyLoaded(path)) {
      (engine->*load)(path.c_str());
      ++search.offered;
    }
  }
  return search;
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

PluginSearch LoadPluginsOfKind(CZorvanta* engine, PluginKind kind, const std::string& folder,
                               const char* category) {
  ToldRefusals told;
  return LoadKind(engine, kind, folder, category, &told);
}

PluginLoadReport LoadPlugins(CZorvanta* engine, const std::string& folder, const char* category) {
  PluginLoadReport report;
  ToldRefusals told;
  for (PluginKind kind : {PluginKind::kDataSource, PluginKind::kContentHandler, PluginKind::kPreview}) {
    PluginSearch& search = report.kinds[static_cast<int>(kind)];
    for (const std::string& where : {folder, folder + "/" + Info(kind).prefix}) {
      PluginSearch one = LoadKind(engine, kind, where, category, &told);
      search.found += one.found;
      search.offered += one.offered;
      search.refused.insert(search.refused.end(), one.refused.begin(), one.refused.end());
    }
  }
  return report;
}

std::string WhyNoneLoaded(const PluginLoadReport& report, PluginKind kind,
                          const std::string& folder) {
  const PluginSearch& search = report.Of(kind);
  const KindInfo info = Info(kind);
  std::string why;
  const auto add = [&why](const std::string& part) { why += (why.empty() ? "" : "; ") + part; };
  for (const std::string& refusal : search.refused) add("not loading plugins from " + refusal);
  if (search.offered == 1) {
    add(std::string("the engine refused the ") + info.library +
        " it was offered (its log says why)");
  } else if (search.offered > 1) {
    add("the engine refused all " + std::to_string(search.offered) + " " + info.libraries +
        " it was offered (its log says why of each)");
  }
  if (search.found == 0) {
    add(std::string("there is no ") + info.library + " (" + info.prefix + "*.so) in " + folder +
        " or " + folder + "/" + info.prefix);
  }
  // Every match was in the process before the search: the libraries are
  // there, but none of them gave the engine a plugin.
  if (why.empty()) add(std::string("no ") + info.library + " in " + folder + " gave a plugin");
  return why;
}

}  // namespace zv
