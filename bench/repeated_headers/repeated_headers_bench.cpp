// Media that hold one file's header at every block, scanned with every
// content handler of the program folder: what the scan writes and how long
// it takes, against a random medium of the same size.
//
//   repeated_headers_bench [MIB] [SHAPE]
//
// The headers: the first block of every seed file in handlers/*/fuzz_seeds
// (the seeds are the handlers' own small sample files), and shapes that cost
// a scan dear: a bitmap header declaring 128 KiB, a JPEG whose first
// segment declares 8 KiB (its header chain runs through the whole medium),
// a Canon raw header with no end, a Sigma raw header with no property list
// and a GIF cut inside its colour table. MIB is the medium's size (4 by
// default); SHAPE scans only the shapes whose name holds it. Prints one line
// per medium: files, bytes written over the medium's size, seconds and
// seconds over the random medium's; last the largest of each ratio.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/zorvanta.h"
#include "plugin/content_handler.h"
#include "plugin/data_source.h"
#include "plugin/data_stream.h"
#include "plugin/plugin_discovery.h"
#include "tests/support/quiet_events.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kBlock = 512;

class Written : public zvtest::QuietEvents {
 public:
  void ScanFinished(bool done, bool, int) override { completed = done; }
  void FileRecovered(CContentHandler*, CDataStream* file) override {
    ++files;
    bytes += file->GetSize();
  }
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  bool completed = false;
};

struct Shape {
  std::string name;
  Bytes header;  // put at every block (at most one block of it)
};

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<Shape> Shapes() {
  std::vector<Shape> out;
  Bytes bmp(54, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  Put32(bmp, 2, 128 * 1024);
  Put32(bmp, 10, 54);
  Put32(bmp, 14, 40);
  Put32(bmp, 18, 16);
  Put32(bmp, 22, 16);
  bmp[26] = 1;
  bmp[28] = 24;
  out.push_back({"bitmap 128 KiB", bmp});
  out.push_back({"jpeg APP1 chain", {0xFF, 0xD8, 0xFF, 0xE1, 0x1F, 0xFE}});
  out.push_back({"crw no end", {'I', 'I', 0x1A, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'}});
  out.push_back({"x3f no property list", {'F', 'O', 'V', 'b', 0, 0, 2, 0}});
  // A global colour table of 256 entries: 768 bytes, more than a block.
  out.push_back({"gif cut in colour table", {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0xF7, 0, 0}});
  std::vector<fs::path> seeds;
  for (const auto& dir : fs::directory_iterator(fs::path(ZV_SOURCE_ROOT) / "handlers")) {
    const fs::path folder = dir.path() / "fuzz_seeds";
    if (!fs::is_directory(folder)) continue;
    for (const auto& f : fs::directory_iterator(folder)) seeds.push_back(f.path());
  }
  std::sort(seeds.begin(), seeds.end());
  for (const fs::path& p : seeds) {
    std::ifstream in(p, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > kBlock) bytes.resize(kBlock);
    if (!bytes.empty())
      out.push_back({p.parent_path().parent_path().filename().string() + "/" +
                         p.filename().string(),
                     bytes});
  }
  return out;
}

Bytes Random(std::size_t n) {
  Bytes out(n);
  std::mt19937_64 next(20261215);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(next() >> 56);
  return out;
}

struct Result {
  Written written;
  double seconds = 0;
};

Result ScanBytes(ZV::CZorvanta& engine, const Bytes& medium, const fs::path& image) {
  {
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(medium.data()),
              static_cast<std::streamsize>(medium.size()));
  }
  Result r;
  CDataSource* source = engine.MountFile(image.c_str());
  if (source == nullptr) {
    std::fprintf(stderr, "cannot mount %s\n", image.c_str());
    std::exit(2);
  }
  engine.SetEventHandler(&r.written);
  const auto begin = std::chrono::steady_clock::now();
  engine.Scan(source);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  engine.SetEventHandler(nullptr);
  engine.UnmountFile(source);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  const std::string only = argc > 2 ? argv[2] : "";
  const std::size_t size = static_cast<std::size_t>(mib) << 20;
  // Never destroyed, as in the program.
  ZV::CZorvanta& engine = *new ZV::CZorvanta();
  zv::LoadPluginsOfKind(&engine, zv::PluginKind::kContentHandler, ZV_PLUGIN_DIR,
                        "repeated_headers_bench");
  const fs::path image = fs::temp_directory_path() /
                         ("repeated_headers_bench_" + std::to_string(::getpid()) + ".img");
  // The reference: the best of three scans of random bytes.
  const Bytes random = Random(size);
  double reference = 1e9;
  for (int i = 0; i < 3; ++i) reference = std::min(reference, ScanBytes(engine, random, image).seconds);
  std::printf("random medium of %d MiB: %.3f s\n", mib, reference);
  std::printf("%-40s %8s %10s %8s %8s\n", "header at every block", "files", "out/size", "seconds",
              "time/rnd");
  double worstOut = 0, worstTime = 0;
  std::string worstOutName, worstTimeName;
  for (const Shape& shape : Shapes()) {
    if (!only.empty() && shape.name.find(only) == std::string::npos) continue;
    Bytes medium(size, 0);
    for (std::size_t at = 0; at < size; at += kBlock)
      std::copy(shape.header.begin(), shape.header.end(), medium.begin() + static_cast<long>(at));
    const Result r = ScanBytes(engine, medium, image);
    const double out = static_cast<double>(r.written.bytes) / static_cast<double>(size);
    const double time = r.seconds / reference;
    std::printf("%-40s %8lld %10.2f %8.3f %8.1f%s\n", shape.name.c_str(),
                static_cast<long long>(r.written.files), out, r.seconds, time,
                r.written.completed ? "" : "  (not completed)");
    std::fflush(stdout);
    if (out > worstOut) worstOut = out, worstOutName = shape.name;
    if (time > worstTime) worstTime = time, worstTimeName = shape.name;
  }
  std::printf("largest out/size %.2f (%s), largest time/rnd %.1f (%s)\n", worstOut,
              worstOutName.c_str(), worstTime, worstTimeName.c_str());
  fs::remove(image);
  return 0;
}
