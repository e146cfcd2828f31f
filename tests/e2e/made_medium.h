#pragma once
// A medium laid out from the shared sample corpus by the shared tools'
// make-medium, for tests that scan real files where the corpus is present
// and skip with a visible message where it is not.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/zvscan_run.h"

namespace zvtest {

// Runs make-medium with options, then "--out out" and the corpus. Answers ""
// when the medium was made (out/medium.img, out/manifest.tsv), else why not.
inline std::string MakeCorpusMedium(const std::filesystem::path& corpus,
                                    std::vector<std::string> options, const std::string& out) {
  if (corpus.empty()) return "no sample corpus (../shared/corpus): medium not built";
  const std::filesystem::path tool = corpus.parent_path() / "tools" / "make-medium";
  if (!std::filesystem::exists(tool)) return "no " + tool.string() + ": medium not built";
  options.push_back("--out");
  options.push_back(out);
  options.push_back(corpus.string());
  const ZvscanRun made = RunProgram(tool.string(), options);
  if (made.status != 0) return "make-medium failed (exit " + std::to_string(made.status) + ")";
  return {};
}

}  // namespace zvtest
