// Lets a test see which code of a test library ran. Each library appends one
// line per event to $ZV_LOADER_MARKERS/<library>.log: "loaded" from its
// constructor, "entry" from each entry-point call, "unloaded" from its
// destructor. A library that the loader refuses must leave no file behind.
#include "tests/loader/plugins/marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

__attribute__((constructor)) void OnLoad() { Mark("loaded"); }
__attribute__((destructor)) void OnUnload() { Mark("unloaded"); }

}  // namespace

void Mark(const char* event) {
  const char* folder = std::getenv("ZV_LOADER_MARKERS");
  if (folder == nullptr || folder[0] == '\0') return;
  std::string path = std::string(folder) + "/" ZV_TEST_LIBRARY ".log";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = std::string(event) + "\n";
  [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}
