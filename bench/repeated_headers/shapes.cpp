#include "shapes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace rhbench {
namespace {

namespace fs = std::filesystem;

// What a size-declaring header claims in the claim shapes: many blocks, so
// the files of one start after another overlap.
constexpr std::uint32_t kClaim = 256 * 1024;

void Put32Into(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) { Put32Into(b.data() + at, v); }

// The shapes of the benchmark's first version, each header at every block.
std::vector<Shape> FirstShapes() {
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
  const auto seed = [](const char* name, const char* what, Bytes header) {
    return Shape{std::string("seed/") + name, what, Group::kSeed, {}, std::move(header)};
  };
  return {
      seed("bitmap 128 KiB", "bitmap header declaring 128 KiB", bmp),
      // The first segment declares 8 KiB: the header chain runs through the
      // whole medium, 16 blocks a step.
      seed("jpeg APP1 chain", "SOI and APP1 of 8 KiB", {0xFF, 0xD8, 0xFF, 0xE1, 0x1F, 0xFE}),
      seed("crw no end", "Canon raw header",
           {'I', 'I', 0x1A, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'}),
      seed("x3f no property list", "Sigma raw header", {'F', 'O', 'V', 'b', 0, 0, 2, 0}),
      // A global colour table of 256 entries: 768 bytes, more than a block.
      seed("gif cut in colour table", "GIF header with a 768-byte colour table",
           {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0xF7, 0, 0}),
  };
}

// The first block of every seed file of the handlers.
std::vector<Shape> SeedShapes(const std::string& sourceRoot) {
  std::vector<fs::path> seeds;
  for (const auto& dir : fs::directory_iterator(fs::path(sourceRoot) / "handlers")) {
    const fs::path folder = dir.path() / "fuzz_seeds";
    if (!fs::is_directory(folder)) continue;
    for (const auto& f : fs::directory_iterator(folder)) seeds.push_back(f.path());
  }
  std::sort(seeds.begin(), seeds.end());
  std::vector<Shape> out;
  for (const fs::path& p : seeds) {
    std::ifstream in(p, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > kBlock) bytes.resize(kBlock);
    if (bytes.empty()) continue;
    const std::string name =
        p.parent_path().parent_path().filename().string() + "/" + p.filename().string();
    out.push_back({"seed/" + name, "first block of the seed", Group::kSeed, {}, bytes});
  }
  return out;
}

// TIFF: 50 directories chained, each with StripOffsets and StripByteCounts
// of a million LONGs in one array of 4 MiB that all of them share, in a unit
// of 5 MiB: the directories of one file point at the same array again and
// again.
constexpr std::size_t kTiffSharedUnit = 5 << 20;
void TiffSharedArray(std::uint8_t* b, std::size_t size) {
  constexpr std::uint32_t kDirectories = 50;
  constexpr std::uint32_t kValues = 1 << 20;
  constexpr std::uint32_t kDirectory = 2 + 2 * 12 + 4;
  constexpr std::uint32_t kArray = 4096;
  if (size < kArray + 4 * kValues) return;
  b[0] = b[1] = 'I';
  b[2] = 42;
  Put32Into(b + 4, 8);
  for (std::uint32_t d = 0; d < kDirectories; ++d) {
    std::uint8_t* at = b + 8 + d * kDirectory;
    at[0] = 2;
    for (std::uint32_t e = 0; e < 2; ++e) {
      std::uint8_t* entry = at + 2 + 12 * e;
      const std::uint16_t tag = e == 0 ? 273 : 279;  // StripOffsets, StripByteCounts
      entry[0] = static_cast<std::uint8_t>(tag);
      entry[1] = static_cast<std::uint8_t>(tag >> 8);
      entry[2] = 4;  // LONG
      Put32Into(entry + 4, kValues);
      Put32Into(entry + 8, kArray);
    }
    Put32Into(at + 26, d + 1 < kDirectories ? 8 + (d + 1) * kDirectory : 0);
  }
  // Offsets and counts alike: scattered over the first MiB of the unit.
  std::uint32_t v = 1;
  for (std::uint32_t i = 0; i < kValues; ++i) {
    v = v * 1664525u + 1013904223u;
    Put32Into(b + kArray + 4 * i, v >> 12);
  }
}

}  // namespace

const char* GroupName(Group group) {
  switch (group) {
    case Group::kChain:
      return "chain";
    case Group::kClaim:
      return "claim";
    case Group::kCycle:
      return "cycle";
    case Group::kPair:
      return "pair";
    case Group::kSeed:
      return "seed";
    case Group::kRandom:
      return "random";
  }
  return "";
}

std::vector<Shape> AllShapes(const std::string& sourceRoot) {
  const std::vector<Structure>& all = Structures();
  std::vector<Shape> out;
  out.push_back({"random", "random bytes", Group::kRandom, {}, {}});
  for (const Structure& s : all)
    out.push_back({"chain/" + s.key, s.chain, Group::kChain, {{s.write, kBlock}}, {}});
  out.push_back({"chain/tiff shared array",
                 "TIFF files of 5 MiB, 50 directories sharing one strip array of 4 MiB",
                 Group::kChain, {}, {}, TiffSharedArray, kTiffSharedUnit});

  std::vector<Shape::Slot> claims;
  for (const Structure& s : all) {
    const BlockWriter claim = s.claim != nullptr ? s.claim : s.wholeFile ? s.write : nullptr;
    if (claim == nullptr) continue;
    claims.push_back({claim, kClaim});
    out.push_back({"claim/" + s.key, "header claiming 256 KiB", Group::kClaim, {{claim, kClaim}},
                   {}});
  }
  out.push_back({"claim/cycle" + std::to_string(claims.size()),
                 "the size-declaring headers claiming 256 KiB, cycling block by block",
                 Group::kClaim, claims, {}});

  // Every handler's structure in turn, each chained to its next copy a whole
  // cycle on; and each written as for a block of its own (to the next block,
  // whatever it holds).
  std::vector<Shape::Slot> chained, plain;
  const auto cycle = static_cast<std::uint32_t>(kBlock * all.size());
  for (const Structure& s : all) {
    chained.push_back({s.write, cycle});
    plain.push_back({s.write, kBlock});
  }
  out.push_back({"cycle/all chained", "all handlers cycling, each chained over the cycle",
                 Group::kCycle, chained, {}});
  out.push_back({"cycle/all next block", "all handlers cycling, each reaching the next block",
                 Group::kCycle, plain, {}});

  // Each handler's structure alone on every other block (zeros between), the
  // reference for the pairs: a pair that costs far more than its two
  // handlers alone is one where they finish each other's files.
  const BlockWriter zeros = [](std::uint8_t*, std::uint32_t) {};
  for (const Structure& s : all) {
    out.push_back({"half/" + s.key, "every other block, zeros between", Group::kPair,
                   {{s.write, 2 * kBlock}, {zeros, 0}}, {}});
  }
  // Two handlers on alternate blocks: each open file finished by the other's
  // start, each chain reaching over the other's block to its own next copy.
  for (std::size_t a = 0; a < all.size(); ++a) {
    for (std::size_t b = a + 1; b < all.size(); ++b) {
      out.push_back({"pair/" + all[a].key + "+" + all[b].key, "alternate blocks",
                     Group::kPair,
                     {{all[a].write, 2 * kBlock}, {all[b].write, 2 * kBlock}},
                     {}});
    }
  }

  for (Shape& s : FirstShapes()) out.push_back(std::move(s));
  for (Shape& s : SeedShapes(sourceRoot)) out.push_back(std::move(s));
  return out;
}

Bytes BuildMedium(const Shape& shape, std::size_t size) {
  Bytes medium(size, 0);
  if (shape.group == Group::kRandom) {
    std::mt19937_64 next(20261215);
    for (std::uint8_t& b : medium) b = static_cast<std::uint8_t>(next() >> 56);
    return medium;
  }
  if (shape.unit != nullptr) {
    for (std::size_t at = 0; at + shape.unitSize <= size; at += shape.unitSize)
      shape.unit(medium.data() + at, shape.unitSize);
    return medium;
  }
  for (std::size_t at = 0, k = 0; at + kBlock <= size; at += kBlock, ++k) {
    if (shape.slots.empty()) {
      std::copy(shape.header.begin(), shape.header.end(), medium.begin() + static_cast<long>(at));
    } else {
      const Shape::Slot& slot = shape.slots[k % shape.slots.size()];
      slot.write(medium.data() + at, slot.next);
    }
  }
  return medium;
}

}  // namespace rhbench
