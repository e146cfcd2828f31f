#pragma once
// The shared sample corpus, ../shared/corpus beside the source tree or beside
// one of its parents (a worktree sits deeper than the main checkout). Empty
// when there is none: tests that need it skip with a visible message.

#include <filesystem>

namespace zvtest {

inline std::filesystem::path SharedCorpus(const std::filesystem::path& sourceDir) {
  for (std::filesystem::path dir = sourceDir; !dir.empty() && dir != dir.parent_path();
       dir = dir.parent_path()) {
    std::filesystem::path corpus = dir.parent_path() / "shared" / "corpus";
    if (std::filesystem::is_directory(corpus)) return corpus;
  }
  return {};
}

}  // namespace zvtest
