// Media whose blocks repeat the structures that content handlers follow,
// scanned with every content handler of this build's program folder: what
// the scan writes, how long it takes against a random medium of the same
// size, how that time grows with the medium, and how fast the files are
// saved. See README.md for the shapes and the options.
//
// Each scan runs in a child process (this program again, with --child), so
// that a scan over the time limit is cancelled (and killed, should the
// cancel not come through) without stopping the benchmark, and every scan
// starts from a freshly loaded engine.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/zorvanta.h"
#include "plugin/plugin_discovery.h"
#include "scan_run.h"
#include "shapes.h"

namespace {

namespace fs = std::filesystem;
using namespace rhbench;

constexpr char kUsage[] =
    "usage: repeated_headers_bench [--groups LIST] [--shape TEXT]... [--sizes MIB,...]\n"
    "           [--pair-sizes MIB,...] [--seed-sizes MIB,...] [--pairs-large N]\n"
    "           [--limit-seconds S] [--pair-limit-seconds S] [--no-write] [--list]\n";

struct Options {
  std::vector<Group> groups = {Group::kChain, Group::kClaim, Group::kCycle, Group::kPair,
                               Group::kSeed};
  std::vector<std::string> shapes;  // substrings of shape ids; empty: all
  std::vector<int> sizes = {16, 64};
  std::vector<int> pairSizes = {1, 2};
  std::vector<int> seedSizes = {4};
  int pairsLarge = 16;
  double limit = 30;
  double pairLimit = 5;
  bool write = true;
  bool list = false;
};

std::optional<std::vector<int>> SizeList(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    const int mib = std::atoi(item.c_str());
    if (mib < 1 || mib > 4096) return std::nullopt;
    out.push_back(mib);
  }
  if (out.empty()) return std::nullopt;
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    const std::string value = hasValue ? argv[i + 1] : "";
    if (arg == "--list") {
      o.list = true;
    } else if (arg == "--no-write") {
      o.write = false;
    } else if (!hasValue) {
      return std::nullopt;
    } else if (arg == "--groups") {
      o.groups.clear();
      std::stringstream in(value);
      for (std::string name; std::getline(in, name, ',');) {
        bool known = false;
        for (Group g : {Group::kChain, Group::kClaim, Group::kCycle, Group::kPair, Group::kSeed}) {
          if (name == GroupName(g)) o.groups.push_back(g), known = true;
        }
        if (!known) return std::nullopt;
      }
      ++i;
    } else if (arg == "--shape") {
      o.shapes.push_back(value);
      ++i;
    } else if (arg == "--sizes" || arg == "--pair-sizes" || arg == "--seed-sizes") {
      const auto sizes = SizeList(value);
      if (!sizes) return std::nullopt;
      (arg == "--sizes" ? o.sizes : arg == "--pair-sizes" ? o.pairSizes : o.seedSizes) = *sizes;
      ++i;
    } else if (arg == "--pairs-large") {
      o.pairsLarge = std::atoi(value.c_str());
      ++i;
    } else if (arg == "--limit-seconds" || arg == "--pair-limit-seconds") {
      (arg == "--limit-seconds" ? o.limit : o.pairLimit) = std::atof(value.c_str());
      if (o.limit <= 0 || o.pairLimit <= 0) return std::nullopt;
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

// --child ID MIB LIMIT WRITE: one scan, its figures on standard output.
int RunChild(char** argv) {
  const std::string id = argv[2];
  const int mib = std::atoi(argv[3]);
  const double limit = std::atof(argv[4]);
  const bool write = std::atoi(argv[5]) != 0;
  std::optional<Shape> shape;
  for (Shape& s : AllShapes(ZV_SOURCE_ROOT))
    if (s.id == id) shape = std::move(s);
  if (!shape) {
    std::fprintf(stderr, "no shape %s\n", id.c_str());
    return 2;
  }
  // Never destroyed, as in the program.
  ZV::CZorvanta& engine = *new ZV::CZorvanta();
  zv::LoadPluginsOfKind(&engine, zv::PluginKind::kContentHandler, ZV_PLUGIN_DIR,
                        "repeated_headers_bench");
  const fs::path scratch =
      fs::temp_directory_path() / ("repeated_headers_bench_" + std::to_string(::getpid()));
  fs::create_directories(scratch / "out");
  const Bytes medium = BuildMedium(*shape, static_cast<std::size_t>(mib) << 20);
  const ScanFigures f = ScanMedium(engine, medium, (scratch / "medium.img").string(),
                                   write ? (scratch / "out").string() : "", limit);
  fs::remove_all(scratch);
  std::printf("RESULT %lld %lld %.6f %.6f %d %d\n", static_cast<long long>(f.files),
              static_cast<long long>(f.bytes), f.scanSeconds, f.writeSeconds, f.completed ? 1 : 0,
              f.cut ? 1 : 0);
  return 0;
}

// What the parent learns of one scan.
struct Run {
  int mib = 0;
  ScanFigures figures;
  bool killed = false;  // the child did not stop after its cancel, or failed
  bool overLimit() const { return killed || figures.cut; }
};

// Runs one scan in a child process; kills it when it outlives the limit by far.
Run RunScan(const std::string& id, int mib, double limit, bool write) {
  Run run;
  run.mib = mib;
  int out[2];
  if (::pipe(out) != 0) std::exit(2);
  const std::string mibText = std::to_string(mib), limitText = std::to_string(limit);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    const char* args[] = {"repeated_headers_bench", "--child",         id.c_str(), mibText.c_str(),
                          limitText.c_str(),        write ? "1" : "0",   nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(args));
    ::_exit(127);
  }
  ::close(out[1]);
  const auto begin = std::chrono::steady_clock::now();
  // The child cancels at the limit; a scan inside one long handler call may
  // take a while to see it.
  const double killAfter = limit * 1.5 + 30;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() >
        killAfter) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(out[0]);
  const std::size_t at = text.rfind("RESULT ");
  long long files = 0, bytes = 0;
  int completed = 0, cut = 0;
  if (run.killed || at == std::string::npos ||
      std::sscanf(text.c_str() + at, "RESULT %lld %lld %lf %lf %d %d", &files, &bytes,
                  &run.figures.scanSeconds, &run.figures.writeSeconds, &completed, &cut) != 6) {
    if (!run.killed) std::fprintf(stderr, "%s at %d MiB: the child failed\n", id.c_str(), mib);
    run.killed = true;
    return run;
  }
  run.figures.files = files;
  run.figures.bytes = bytes;
  run.figures.completed = completed != 0;
  run.figures.cut = cut != 0;
  return run;
}

// The figures of one shape over its sizes, and whether they look bad.
struct Measured {
  const Shape* shape;
  std::vector<Run> runs;  // by size, smallest first; a size over the limit ends them
  double worstOut = 0;
  double timeOverRandom = 0;  // at the largest size run
  std::optional<double> growth;  // time at the largest size over the one before
  bool overLimit = false;
  int sizeSteps = 0;
  double limit = 0;
  double seconds() const { return overLimit ? limit : runs.back().figures.scanSeconds; }
};

class Bench {
 public:
  explicit Bench(Options o) : o_(std::move(o)) {}

  double Random(int mib) {
    auto it = random_.find(mib);
    if (it != random_.end()) return it->second;
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
      best = std::min(best, RunScan("random", mib, o_.limit, o_.write).figures.scanSeconds);
    std::printf("<!-- random medium of %d MiB: %.3f s -->\n", mib, best);
    return random_[mib] = best;
  }

  Measured Measure(const Shape& shape, const std::vector<int>& sizes, double limit) {
    Measured m{&shape, {}, 0, 0, std::nullopt, false, 0, limit};
    for (int mib : sizes) {
      const double random = Random(mib);
      Run run = RunScan(shape.id, mib, limit, o_.write);
      const double size = static_cast<double>(std::int64_t{mib} << 20);
      const double out = static_cast<double>(run.figures.bytes) / size;
      m.worstOut = std::max(m.worstOut, out);
      m.timeOverRandom = run.figures.scanSeconds / random;
      if (!m.runs.empty() && !run.overLimit()) {
        m.growth = run.figures.scanSeconds / std::max(1e-6, m.runs.back().figures.scanSeconds);
        m.sizeSteps = mib / m.runs.back().mib;
      }
      m.overLimit = run.overLimit();
      m.runs.push_back(run);
      PrintRow(m, random);
      if (m.overLimit) break;
    }
    for (std::size_t i = m.runs.size(); i < sizes.size(); ++i)
      std::printf("| %s | %d | | | not run | | | | |\n", shape.id.c_str(), sizes[i]);
    std::fflush(stdout);
    if (m.overLimit || m.worstOut > 2.0 || (m.growth && *m.growth > 2.0 * m.sizeSteps))
      flagged_.push_back(Flag(m));
    return m;
  }

  void Header() const {
    std::printf("| shape | MiB | files | out/medium | scan s | time/random | growth | write s | "
                "files/s |\n|---|--:|--:|--:|--:|--:|--:|--:|--:|\n");
  }

  void Summary() const {
    std::printf("\nquadratic (time over the limit or growing more than twice the size), or "
                "writing more than 2x the medium:\n");
    for (const std::string& line : flagged_) std::printf("  %s\n", line.c_str());
    if (flagged_.empty()) std::printf("  none\n");
  }

  const Options& options() const { return o_; }

 private:
  void PrintRow(const Measured& m, double random) const {
    const Run& run = m.runs.back();
    const ScanFigures& f = run.figures;
    const double size = static_cast<double>(std::int64_t{run.mib} << 20);
    char time[64], growth[64] = "", rate[64] = "";
    if (run.overLimit()) {
      std::snprintf(time, sizeof time, "> %.0f", m.limit);
      if (m.runs.size() > 1)
        std::snprintf(growth, sizeof growth, "> %.0f",
                      m.limit / std::max(1e-6, m.runs[m.runs.size() - 2].figures.scanSeconds));
    } else {
      std::snprintf(time, sizeof time, "%.3f", f.scanSeconds);
      if (m.runs.size() > 1) std::snprintf(growth, sizeof growth, "%.1f", *m.growth);
    }
    if (f.files > 0 && f.writeSeconds > 0)
      std::snprintf(rate, sizeof rate, "%.0f", static_cast<double>(f.files) / f.writeSeconds);
    std::printf("| %s | %d | %lld%s | %.2f | %s | %s%.1f | %s | %.3f | %s |\n",
                m.shape->id.c_str(), run.mib, static_cast<long long>(f.files),
                run.overLimit() ? "+" : "", static_cast<double>(f.bytes) / size, time,
                run.overLimit() ? "> " : "",
                run.overLimit() ? m.limit / random : f.scanSeconds / random, growth,
                f.writeSeconds, rate);
  }

  std::string Flag(const Measured& m) const {
    char line[512];
    const Run& last = m.runs.back();
    std::snprintf(line, sizeof line, "%s: %s at %d MiB, growth %s, out/medium %.2f",
                  m.shape->id.c_str(), last.overLimit() ? "over the limit" : "completed",
                  last.mib,
                  m.growth ? std::to_string(*m.growth).substr(0, 5).c_str() : "-", m.worstOut);
    return line;
  }

  Options o_;
  std::map<int, double> random_;
  std::vector<std::string> flagged_;
};

bool Selected(const Shape& s, const Options& o) {
  if (std::find(o.groups.begin(), o.groups.end(), s.group) == o.groups.end()) return false;
  if (o.shapes.empty()) return true;
  return std::any_of(o.shapes.begin(), o.shapes.end(),
                     [&](const std::string& t) { return s.id.find(t) != std::string::npos; });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv);
  const std::optional<Options> parsed = ParseOptions(argc, argv);
  if (!parsed) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const Options& o = *parsed;
  const std::vector<Shape> shapes = AllShapes(ZV_SOURCE_ROOT);
  if (o.list) {
    for (const Shape& s : shapes) std::printf("%-36s %s\n", s.id.c_str(), s.what.c_str());
    return 0;
  }
  Bench bench(o);
  std::printf("<!-- plugins of %s, limit %.0f s per scan, files %s -->\n", ZV_PLUGIN_DIR,
              o.limit, o.write ? "saved and removed" : "counted, not saved");
  // The references first, so that the table stays one table.
  std::vector<int> sizes;
  for (const Shape& s : shapes) {
    if (!Selected(s, o)) continue;
    const std::vector<int>& more = s.group == Group::kPair   ? o.pairSizes
                                   : s.group == Group::kSeed ? o.seedSizes
                                                             : o.sizes;
    sizes.insert(sizes.end(), more.begin(), more.end());
    if (s.group == Group::kPair && o.pairsLarge > 0) sizes.insert(sizes.end(), o.sizes.begin(), o.sizes.end());
  }
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  for (int mib : sizes) bench.Random(mib);
  bench.Header();
  std::vector<Measured> pairs;
  std::map<std::string, double> half;  // seconds of each structure alone at the largest pair size
  for (const Shape& s : shapes) {
    if (!Selected(s, o)) continue;
    switch (s.group) {
      case Group::kPair: {
        Measured m = bench.Measure(s, o.pairSizes, o.pairLimit);
        if (s.id.rfind("half/", 0) == 0)
          half[s.id.substr(5)] = m.seconds();
        else
          pairs.push_back(std::move(m));
        break;
      }
      case Group::kSeed:
        bench.Measure(s, o.seedSizes, o.limit);
        break;
      default:
        bench.Measure(s, o.sizes, o.limit);
    }
  }
  // At the large sizes too: every pair that writes more than twice the
  // medium, and the pairs that cost most over their two structures alone
  // (each open file finished by the other handler's start), at most
  // --pairs-large of those.
  struct Large {
    const Shape* shape;
    double excess;
  };
  std::vector<Large> large;
  for (const Measured& m : pairs) {
    const std::string names = m.shape->id.substr(5);
    const std::size_t plus = names.find('+');
    const auto alone = [&](const std::string& key) {
      const auto it = half.find(key);
      return it == half.end() ? 0.0 : it->second;
    };
    // Over the limit counts as the limit, for a pair as for a structure alone.
    const double excess =
        m.seconds() / std::max(1e-3, alone(names.substr(0, plus)) + alone(names.substr(plus + 1)));
    if (m.worstOut > 2.0) large.push_back({m.shape, 1e12});
    else if (excess > 3.0 && m.timeOverRandom > 4.0) large.push_back({m.shape, excess});
  }
  std::sort(large.begin(), large.end(),
            [](const Large& a, const Large& b) { return a.excess > b.excess; });
  int costly = 0;
  for (const Large& l : large) {
    if (l.excess >= 1e12 || costly++ < o.pairsLarge) bench.Measure(*l.shape, o.sizes, o.limit);
  }
  bench.Summary();
  return 0;
}
