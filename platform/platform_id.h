#pragma once
// The platform identifier of the running Windows family, as the data-source
// modules decide whether they are supported: 2 for the NT family, 1 for
// Windows 9x. Linux is the NT family (its drives are the block devices).

namespace plat {

constexpr int kPlatformWin32Windows = 1;
constexpr int kPlatformWin32Nt = 2;

int GetPlatformId();

}  // namespace plat
