#pragma once
// A disk image of known files between random data, scanned by zvscan through
// the real loader and plugins, and the check that every file comes back byte
// for byte.
//
// Each file lies at a block start behind 1 to 9 blocks of random data, and
// its last block is filled up with random bytes; the last file ends the
// image (its block padded with zeros). No filler block begins with a
// signature: the first byte of each is zero.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/zvscan_run.h"
#include "tests/scan/image_files.h"

namespace zvtest {

constexpr std::size_t kPlacedBlock = 512;

struct PlacedFile {
  std::string name;
  std::string bytes;
  std::string extension;     // of the saved file
  std::string handler = "";  // plugin id expected to find it
  // The file comes back to the end of its last block (a format whose end is
  // rounded up to blocks), with the random bytes that follow it there.
  bool toBlockEnd = false;
  // Zero bytes behind the file (its last block is then filled up with zeros
  // too), for formats whose end is where their bytes stop, as a text's is.
  std::size_t zerosBehind = 0;
  // Its last block is filled up with zeros, as a file system leaves a file's
  // last sector, and random data follows (when zerosBehind is 0).
  bool slack = false;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// n pseudo-random bytes (xorshift32, so every run builds the same image).
inline std::string RandomBytes(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// Whole blocks of random data, none of which starts like a file.
inline std::string RandomBlocks(std::size_t blocks, std::uint32_t seed) {
  std::string bytes = RandomBytes(blocks * kPlacedBlock, seed);
  for (std::size_t at = 0; at < bytes.size(); at += kPlacedBlock) bytes[at] = '\0';
  return bytes;
}

// The image; expected, when given, receives what each file must come back as,
// and starts where each file begins.
inline std::string BuildPlacedImage(const std::vector<PlacedFile>& files,
                                    std::vector<std::string>* expected = nullptr,
                                    std::vector<std::int64_t>* starts = nullptr) {
  std::string image;
  std::uint32_t seed = 1000;
  for (const PlacedFile& f : files) {
    image += RandomBlocks(1 + seed % 9, seed);
    if (starts != nullptr) starts->push_back(static_cast<std::int64_t>(image.size()));
    image += f.bytes;
    const std::size_t pad = (kPlacedBlock - image.size() % kPlacedBlock) % kPlacedBlock;
    const std::size_t zeros = (f.zerosBehind + kPlacedBlock - 1) / kPlacedBlock * kPlacedBlock;
    const std::string padding = &f == &files.back() || f.zerosBehind > 0 || f.slack
                                    ? std::string(pad + zeros, '\0')
                                    : RandomBytes(pad, seed + 1);
    image += padding;
    if (expected != nullptr) expected->push_back(f.toBlockEnd ? f.bytes + padding : f.bytes);
    seed += 7;
  }
  return image;
}

// Scans an image of the files with the given handlers (a comma list for
// zvscan's --handlers) and checks that file i comes back as
// OUTDIR/<i + 1>.<extension>, found by its handler, with exactly its bytes,
// and that nothing else comes back (with toBlockEnd: the file and the rest of
// its last block).
inline void ScanPlacedFiles(const std::vector<PlacedFile>& files, const std::string& handlers) {
  ImageFolder folder;
  std::vector<std::string> expected;
  const std::string image = folder.Write("medium.zvi", BuildPlacedImage(files, &expected));
  const std::string out = folder.Path("out");
  const ZvscanRun run = RunZvscan({"--handlers", handlers, image, out});
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(run.lines.size(), files.size() + 1);
  std::size_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const PlacedFile& f = files[i];
    const std::string path = out + "/" + std::to_string(i + 1) + "." + f.extension;
    EXPECT_TRUE(ReadWholeFile(path) == expected[i])
        << f.name << " differs or is missing as " << path;
    EXPECT_EQ(run.lines[i].rfind(std::to_string(i + 1) + " " + f.handler + " ", 0), 0u)
        << run.lines[i];
    total += expected[i].size();
  }
  EXPECT_EQ(run.lines.back().rfind("recovered " + std::to_string(files.size()) + " files, " +
                                       std::to_string(total) + " bytes in ",
                                   0),
            0u)
      << run.lines.back();
  const auto outputs = std::distance(std::filesystem::directory_iterator(out),
                                     std::filesystem::directory_iterator());
  EXPECT_EQ(static_cast<std::size_t>(outputs), files.size());
}

}  // namespace zvtest
