#include "platform/platform_id.h"

namespace plat {

int GetPlatformId() { return kPlatformWin32Nt; }

}  // namespace plat
