// Mounting disk images as data sources.
#include <memory>
#include <string>

#include "core/file_data_source.h"
#include "core/zorvanta.h"
#include "platform/last_error.h"
#include "plugin/text_buffer.h"

namespace ZV {

CDataSource* CZorvanta::MountFile(const char* imagePath) {
  try {
    const std::string path = imagePath;
    // When a data source with this name already exists, the mount is refused: null is returned,
    // with ERROR_FILE_EXISTS as the last error.
    if (FindDataSource(("ZVFileDS_" + path).c_str())) {
      Log(kCoreCategory, 4, ("File DS not loaded - can't mount file " + path).c_str());
      plat::SetLastError(plat::ERROR_FILE_EXISTS);
      return nullptr;
    }
    Log(kCoreCategory, 3, ("Mounting file " + path).c_str());
    // The unique_ptr frees the source on every failing path, throws from Refresh included; the
    // catch below reports any exception as ERROR_NOT_ENOUGH_MEMORY.
    auto source = std::make_unique<CFileDataSource>(this, imagePath);
    source->Refresh();
    if (source->IsReady()) {
      // Only sources recorded here can be unmounted; the caller receives the pointer, and
      // UnmountFile deletes it.
      MountedSources_.insert(source.get());
      return source.release();
    }
    // The reason is the one the source recorded when its open failed: the
    // thread's last error may have been overwritten by the log's callbacks.
    std::uint32_t error = static_cast<std::uint32_t>(source->GetOpenErrorCode());
    // The code falls back from the open error, to the thread's last error, to ERROR_GEN_FAILURE,
    // so a failed mount never reports 0.
    if (error == 0) error = plat::GetLastError();
    if (error == 0) error = plat::ERROR_GEN_FAILURE;
    Log(kCoreCategory, 4, ("Error mounting file " + path + ": " + std::to_string(error)).c_str());
    // The source is destroyed before the last error is set, so the code the caller reads is the
    // one chosen above.
    source.reset();
    plat::SetLastError(error);
    return nullptr;
  } catch (...) {
    plat::SetLastError(plat::ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

void CZorvanta::UnmountFile(CDataSource* source) {
  try {
    // A null or unrecorded pointer is only logged, never deleted.
    if (!source || MountedSources_.count(source) == 0) {
      const std::string name = source ? source->GetName() : "(null)";
      Log(kCoreCategory, 4, ("Data source " + name + " was not mounted - can't unmount").c_str());
      return;
    }
    char path[kTextBufferSize];
    source->GetPath(path);
    Log(kCoreCategory, 3, (std::string("Unmounting file ") + path).c_str());
    // The path is read while the source is still alive, and it leaves the set before it is
    // deleted.
    MountedSources_.erase(source);
    delete source;
  } catch (...) {
  }
}

}  // namespace ZV
