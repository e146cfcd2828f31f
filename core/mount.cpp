// Mounting disk images as data sources.
#include "core/zorvanta.h"
#include "platform/last_error.h"

namespace ZV {

CDataSource* CZorvanta::MountFile(const char*) {
  plat::SetLastError(plat::ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}

void CZorvanta::UnmountFile(CDataSource*) {}

}  // namespace ZV
