#pragma once
// A medium laid out from the shared sample corpus by the shared tools'
// make-medium, for tests that scan real files where the corpus is present
// and skip with a visible message where it is not.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/made_files.h"
#include "tests/e2e/zvscan_run.h"
#include "tests/support/shared_corpus.h"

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

// The bytes of every file zvscan saved into folder.
inline std::multiset<std::string> SavedFiles(const std::string& folder) {
  std::multiset<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    out.insert(ReadWholeFile(entry.path()));
  return out;
}

// The shared corpus laid out raw (make-medium --raw --size 16 --seed 1) into
// folder/raw and scanned by zvscan into folder/plain: skip says why not when
// it could not be laid out, failure when the scan failed or gave back no
// corpus file; else body holds the medium's bytes and samples the corpus
// files the scan gave back byte for byte that lie in the medium.
struct RawCorpusMedium {
  std::filesystem::path corpus;
  std::string skip;
  std::string failure;
  std::string body;
  std::vector<std::string> samples;
};
inline RawCorpusMedium ScanRawCorpusMedium(const std::string& folder) {
  RawCorpusMedium m;
  m.corpus = SharedCorpus(ZV_SOURCE_ROOT);
  const std::string raw = folder + "/raw";
  m.skip = MakeCorpusMedium(m.corpus, {"--raw", "--size", "16", "--seed", "1"}, raw);
  if (!m.skip.empty()) return m;
  m.body = ReadWholeFile(raw + "/medium.img");
  const std::string plainOut = folder + "/plain";
  const int status = RunZvscan({raw + "/medium.img", plainOut}).status;
  if (status != 0) {
    m.failure = "the scan of the corpus medium alone exited " + std::to_string(status);
    return m;
  }
  const std::multiset<std::string> plain = SavedFiles(plainOut);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m.corpus)) {
    if (!entry.is_regular_file() || entry.file_size() == 0) continue;
    const std::string bytes = ReadWholeFile(entry.path());
    if (plain.count(bytes) != 0 && m.body.find(bytes) != std::string::npos)
      m.samples.push_back(bytes);
  }
  if (m.samples.empty()) m.failure = "the scan of the corpus medium alone gave back no corpus file";
  return m;
}

}  // namespace zvtest
