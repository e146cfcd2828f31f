#pragma once
// The smallest ext2 file system the kernel mounts, built in code: for tests
// that mount a loop device (in a mount namespace of their own).

#include <cstdint>
#include <cstring>
#include <string>

namespace zvtest {

namespace tiny_ext2_detail {
inline void Put16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}

inline void Put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

}  // namespace tiny_ext2_detail

// 64 blocks of 1 KiB in one group, 16 inodes, an empty root folder. Blocks:
// 1 superblock, 2 group descriptors, 3 block bitmap, 4 inode bitmap, 5-6
// inode table, 7 root folder.
inline std::string TinyExt2Image() {
  using namespace tiny_ext2_detail;
  constexpr std::size_t kBlock = 1024;
  std::string b(64 * kBlock, '\0');
  const std::size_t sb = kBlock;
  Put32(b, sb + 0, 16);       // inodes
  Put32(b, sb + 4, 64);       // blocks
  Put32(b, sb + 12, 56);      // free blocks
  Put32(b, sb + 16, 6);       // free inodes
  Put32(b, sb + 20, 1);       // first data block
  Put32(b, sb + 32, 8192);    // blocks per group
  Put32(b, sb + 36, 8192);    // fragments per group
  Put32(b, sb + 40, 16);      // inodes per group
  Put16(b, sb + 54, 0xFFFF);  // no mount-count check
  Put16(b, sb + 56, 0xEF53);  // magic
  Put16(b, sb + 58, 1);       // cleanly unmounted
  Put16(b, sb + 60, 1);       // on errors: continue
  const std::size_t gd = 2 * kBlock;
  Put32(b, gd + 0, 3);    // block bitmap
  Put32(b, gd + 4, 4);    // inode bitmap
  Put32(b, gd + 8, 5);    // inode table
  Put16(b, gd + 12, 56);  // free blocks
  Put16(b, gd + 14, 6);   // free inodes
  Put16(b, gd + 16, 1);   // folders
  // Bit n of the block bitmap is block n + 1; blocks past the end count as used.
  std::memset(&b[3 * kBlock], 0xFF, kBlock);
  b[3 * kBlock] = 0x7F;  // blocks 1-7
  for (std::size_t i = 1; i < 8; ++i) b[3 * kBlock + i] = 0;
  b[3 * kBlock + 7] = static_cast<char>(0x80);  // block 64 does not exist
  std::memset(&b[4 * kBlock], 0xFF, kBlock);
  b[4 * kBlock + 1] = 0x03;                   // inodes 1-10 reserved, 11-16 free
  const std::size_t root = 5 * kBlock + 128;  // inode 2
  Put16(b, root + 0, 040755);
  Put32(b, root + 4, kBlock);  // size
  Put16(b, root + 26, 2);      // links
  Put32(b, root + 28, 2);      // 512-byte sectors
  Put32(b, root + 40, 7);      // first block
  const std::size_t dir = 7 * kBlock;
  Put32(b, dir + 0, 2);
  Put16(b, dir + 4, 12);
  b[dir + 6] = 1;
  b[dir + 8] = '.';
  Put32(b, dir + 12, 2);
  Put16(b, dir + 16, kBlock - 12);
  b[dir + 18] = 2;
  b[dir + 20] = '.';
  b[dir + 21] = '.';
  return b;
}

}  // namespace zvtest
