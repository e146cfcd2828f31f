#pragma once
// The platform identifier of the running Windows family, as the data-source
// modules decide whether they are supported: 2 for the NT family, 1 for
// Windows 9x. Linux is the NT family (its drives are the block devices),
// except while a test has installed the emulated Windows 9x machine
// (w9x_emulator.h).

namespace plat {

constexpr int kPlatformWin32Windows = 1;
constexpr int kPlatformWin32Nt = 2;

int GetPlatformId();

}  // namespace plat
