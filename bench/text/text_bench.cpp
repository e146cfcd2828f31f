// Text handler benchmark: the text handler's FindStart alone, asked at every
// 512-byte block of a medium held in memory, skipping the blocks of each
// text it reports, as a scan with that handler alone does. CPU time.
//
// Two media, each of texts laid one behind the other at sector starts with
// the zeros of their last sector behind them:
// - "texts": the text files under --texts folders (default /usr/share/doc,
//   /usr/share/common-licenses, /usr/include): prose, licences, headers,
//   change logs, HTML; text-heavy cards are mostly such files;
// - "long-lines": files of few, long lines under --long folders (default
//   /usr/lib/node_modules, /usr/share/javascript): minified scripts and style
//   sheets, source maps, one-line JSON; every character is walked through
//   brackets and quotes.
// A file is taken when it holds no NUL and is at most 1 MiB; files are taken
// in the order of their paths until the medium holds --mib MiB (default 16;
// --long-mib for the long lines, default 4: a walk starts at nearly every
// block inside a long line).
// Where the folders give less than a quarter of that, texts and minified
// lines built here fill the rest, so the benchmark runs on any machine.
//
//   text_bench [--texts DIR]... [--long DIR]... [--mib N] [--long-mib N] [benchmark flags]
//
// To compare two builds, run both alternately (see README.md).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "handlers/text/text_content_handler.h"
#include "tests/support/memory_stream.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kSector = 512;
constexpr std::uintmax_t kMaxFile = 1 << 20;

bool LongLines(const Bytes& file) {
  return std::count(file.begin(), file.end(), '\n') * 1024 < std::ssize(file);
}

// Appends the text files under dirs (no NUL, at most 1 MiB; with wantLong,
// only those with fewer than a line end per KiB) until out holds limit bytes.
void Gather(const std::vector<std::string>& dirs, bool wantLong, std::size_t limit, Bytes* out) {
  std::vector<fs::path> paths;
  for (const std::string& dir : dirs) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(
             dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code fileError;
      if (it->is_regular_file(fileError) && !it->is_symlink(fileError) &&
          it->file_size(fileError) > 0 && it->file_size(fileError) <= kMaxFile)
        paths.push_back(it->path());
    }
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    if (out->size() >= limit) return;
    std::ifstream in(path, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.empty() || std::find(file.begin(), file.end(), 0) != file.end()) continue;
    if (wantLong && !LongLines(file)) continue;
    if (!wantLong && LongLines(file)) continue;
    out->insert(out->end(), file.begin(), file.end());
    out->resize((out->size() + kSector - 1) / kSector * kSector, 0);
  }
}

std::uint32_t Next(std::uint32_t* s) {
  *s ^= *s << 13, *s ^= *s >> 17, *s ^= *s << 5;
  return *s;
}

// Built texts when the folders give too little: lines of prose and code, or
// one long line of minified code behind a banner.
void Fill(bool wantLong, std::size_t limit, Bytes* out) {
  static const char* const kProse[] = {
      "The archive keeps every version of a file until the user removes it.\n",
      "    if (entry->size > limit) return -EINVAL;  /* refuse what cannot fit */\n",
      "Copyright (C) 2019-2024 the authors; see the file COPYING for the terms.\n",
      "<li><a href=\"reference/index.html\">Reference</a> of the [options] (all).</li>\n"};
  static const char* const kCode[] = {
      "function(e,t){return e.call(t)}", "var n=t.length;", "if(!e)throw new TypeError(r);",
      ".btn{color:#fff;background-color:#0d6efd}", "Object.defineProperty(t,\"x\",{value:!0});",
      "for(var i=0;i<n;i++)o[i]=e[i];", "return\"string\"==typeof e?[e]:e;"};
  std::uint32_t s = 7u;
  while (out->size() < limit) {
    std::string file = wantLong ? "/*! built 1.0 | MIT */\n" : "";
    const std::size_t size = 2000 + Next(&s) % 30000;
    while (file.size() < size)
      file += wantLong ? kCode[Next(&s) % 7] : kProse[Next(&s) % 4];
    file += "\n";
    out->insert(out->end(), file.begin(), file.end());
    out->resize((out->size() + kSector - 1) / kSector * kSector, 0);
  }
}

Bytes Medium(const std::vector<std::string>& dirs, bool wantLong, std::size_t limit) {
  Bytes medium;
  Gather(dirs, wantLong, limit, &medium);
  if (medium.size() < limit / 4) Fill(wantLong, limit, &medium);
  return medium;
}

// FindStart at every block, past the texts reported.
void Scan(benchmark::State& state, const Bytes* medium) {
  CASCIIContentHandler handler(nullptr);
  zvtest::MemoryStream stream(*medium);
  std::int64_t texts = 0;
  for (auto _ : state) {
    texts = 0;
    for (std::int64_t p = 0; p < stream.GetSize();) {
      stream.SetPosition(p);
      bool found = false;
      std::int64_t start = -1, end = -1;
      if (handler.FindStart(&stream, kSector, &found, &start, &end) && found && end > p) {
        ++texts;
        p = (end + kSector - 1) / kSector * kSector;
      } else {
        p += kSector;
      }
    }
    benchmark::DoNotOptimize(texts);
  }
  state.counters["texts"] = static_cast<double>(texts);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(medium->size()));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> texts, longs;
  std::size_t mib = 16, longMib = 4;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--texts" && i + 1 < argc) texts.push_back(argv[++i]);
    else if (arg == "--long" && i + 1 < argc) longs.push_back(argv[++i]);
    else if (arg == "--mib" && i + 1 < argc) mib = std::stoul(argv[++i]);
    else if (arg == "--long-mib" && i + 1 < argc) longMib = std::stoul(argv[++i]);
    else rest.push_back(argv[i]);
  }
  if (texts.empty()) texts = {"/usr/share/doc", "/usr/share/common-licenses", "/usr/include"};
  if (longs.empty()) longs = {"/usr/lib/node_modules", "/usr/share/javascript"};
  static const Bytes textMedium = Medium(texts, false, mib << 20);
  static const Bytes longMedium = Medium(longs, true, longMib << 20);
  std::fprintf(stderr, "texts: %zu bytes, long lines: %zu bytes\n", textMedium.size(),
               longMedium.size());
  benchmark::RegisterBenchmark("TextHandler/texts", Scan, &textMedium)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("TextHandler/long-lines", Scan, &longMedium)
      ->Unit(benchmark::kMillisecond);
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
