// Writes, for every chain, claim and cycle shape of the benchmark, a medium
// made of the shape's first MiB laid into a given medium (a card of real
// files) at a byte offset: before the files a user wants back (offset 0, a
// hostile or damaged start of a medium), amid them or behind them.
// `lying-prefixes` scans them and counts the real files lost to the shape;
// --shape TEXT writes only the shapes whose name holds TEXT.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shapes.h"

namespace {

constexpr char kUsage[] =
    "usage: prefixed_media BODY OUTDIR [--mib N] [--at OFFSET] [--shape TEXT]\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::size_t mib = 4;
  std::size_t at = 0;
  std::string only;  // only the shapes whose name holds it
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--shape") {
      only = argv[i + 1];
      continue;
    }
    if (option != "--mib" && option != "--at") {
      std::fputs(kUsage, stderr);
      return 2;
    }
    (option == "--mib" ? mib : at) = std::strtoul(argv[i + 1], nullptr, 10);
  }
  if (mib == 0 || mib > 1024) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  int written = 0;
  for (const rhbench::Shape& shape : rhbench::AllShapes(ZV_SOURCE_ROOT)) {
    if (shape.group != rhbench::Group::kChain && shape.group != rhbench::Group::kClaim &&
        shape.group != rhbench::Group::kCycle)
      continue;
    if (shape.id.find(only) == std::string::npos) continue;
    const rhbench::Bytes prefix = rhbench::BuildMedium(shape, mib << 20);
    std::string name = shape.id;
    for (char& c : name)
      if (c == '/' || c == ' ') c = '_';
    const std::string path = std::string(argv[2]) + "/" + name + ".img";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::size_t split = std::min(at, body.size());
    out.write(body.data(), static_cast<std::streamsize>(split));
    out.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
    out.write(body.data() + split, static_cast<std::streamsize>(body.size() - split));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
    ++written;
  }
  return written > 0 ? 0 : 1;
}
