/*
 * Turns a help file name into its canonical path and refuses it unless it lies inside the
 * canonical data folder, is a regular file and has no execute bit. Every refusal returns nothing
 * and, when why is given, leaves the reason there.
 */
#include "gui/main/help_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

std::optional<std::string> RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

}  // namespace

std::optional<std::string> ResolveHelpFile(const std::string& dataFolder, const std::string& name,
                                           std::string* why) {
  auto fail = [why](const std::string& reason) -> std::optional<std::string> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  if (name.empty()) return fail("no help file is named");
  const std::optional<std::string> folder = RealPath(dataFolder);
  if (!folder) return fail(dataFolder + ": " + std::strerror(errno));
  const std::string joined = *folder + "/" + name;
  const std::optional<std::string> file = RealPath(joined);
  if (!file) return fail(joined + ": " + std::strerror(errno));
  // The prefix ends in a slash so that a sibling folder such as "/data2" does not pass as inside
  // "/data"; a root folder is already "/".
  const std::string inside = *folder == "/" ? "/" : *folder + "/";
  if (file->compare(0, inside.size(), inside) != 0) return fail(*file + " lies outside " + *folder);
  struct stat st;
  if (::stat(file->c_str(), &st) != 0) return fail(*file + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(*file + " is not a regular file");
  // 0111 covers the owner, group and other execute bits together, so any one of them refuses the
  // file.
  if ((st.st_mode & 0111) != 0) return fail(*file + " is executable");
  return file;
}
