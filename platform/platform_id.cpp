#include "platform/platform_id.h"

#include "platform/w9x_device.h"

namespace plat {

// Windows 9x exactly while a test has installed the emulated 9x machine,
// whose devices the 9x drive libraries need.
int GetPlatformId() { return w9x::SystemInstalled() ? kPlatformWin32Windows : kPlatformWin32Nt; }

}  // namespace plat
