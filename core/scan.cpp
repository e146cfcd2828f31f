// The scan: the one block loop of the system.
#include "core/zorvanta.h"

namespace ZV {

bool CZorvanta::Scan(CDataSource*) { return false; }

}  // namespace ZV
