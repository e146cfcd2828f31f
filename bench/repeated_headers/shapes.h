#pragma once
// The media of the benchmark: which structure lies at which block.

#include <cstdint>
#include <string>
#include <vector>

#include "structures.h"

namespace rhbench {

using Bytes = std::vector<std::uint8_t>;

// The groups, each with its own sizes in the benchmark.
enum class Group { kChain, kClaim, kCycle, kPair, kSeed, kRandom };

struct Shape {
  std::string id;    // group/name, unique; what --shape selects by
  std::string what;  // what a block holds
  Group group;
  // Block k holds slots[k % slots.size()]: a structure and the distance or
  // claim it is written with ...
  struct Slot {
    BlockWriter write;
    std::uint32_t next;
  };
  std::vector<Slot> slots;
  // ... or, when slots is empty, these bytes (at most a block) at every
  // block; a random medium when both are empty ...
  Bytes header;
  // ... or, when set, units of unitSize bytes written by unit one after
  // another (the rest of the medium zeros).
  void (*unit)(std::uint8_t* at, std::size_t size) = nullptr;
  std::size_t unitSize = 0;
};

// Every shape, in a fixed order (the same list for every build of the
// benchmark): for each handler its own structure chained through every
// block; the size-declaring headers claiming 256 KiB, alone and cycling;
// all handlers cycling; every pair alternating; the seeds' first blocks and
// the shapes of the first version of this benchmark. sourceRoot holds
// handlers/*/fuzz_seeds.
std::vector<Shape> AllShapes(const std::string& sourceRoot);

// The medium of size bytes (a multiple of kBlock) that shape describes.
Bytes BuildMedium(const Shape& shape, std::size_t size);

const char* GroupName(Group group);

}  // namespace rhbench
