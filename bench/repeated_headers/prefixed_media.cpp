// Writes, for every chain, claim and cycle shape of the benchmark, a medium
// made of the shape's first MiB followed by a given medium (a card of real
// files): the copies a hostile or damaged start of a medium holds, then the
// files a user wants back. `lying-prefixes` scans them and counts the real
// files lost to what lies before them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shapes.h"

namespace {

constexpr char kUsage[] = "usage: prefixed_media BODY OUTDIR [--mib N]\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--mib")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::size_t mib = argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 4;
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
    const rhbench::Bytes prefix = rhbench::BuildMedium(shape, mib << 20);
    std::string name = shape.id;
    for (char& c : name)
      if (c == '/' || c == ' ') c = '_';
    const std::string path = std::string(argv[2]) + "/" + name + ".img";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
    ++written;
  }
  return written > 0 ? 0 : 1;
}
