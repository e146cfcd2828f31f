/*
 * Sets up the open and save dialogs for disk images, remembers the folder last used in the user
 * settings, and works out a Windows-style error code for an image that would not mount.
 */
#include "gui/drives/disk_image_dialogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "gui/config/language.h"
#include "gui/config/util.h"
#include "platform/last_error.h"
#include "plugin/zorvanta.h"

namespace {

constexpr char kDiskImageDirPath[] = "UIState/DiskImageDir";
constexpr char kDiskImages[] = "Disk Images (*.ZVI *.zvi)";
constexpr char kRawImages[] = "Raw disk images (*.img *.dd *.raw *.iso *.bin)";
constexpr char kAllFiles[] = "All files (*)";

}  // namespace

void SetUpDiskImageDialog(QFileDialog& dialog, bool saving, const std::string& folder) {
  dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Overwrite confirmation is on only when saving.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !saving);
  // Images of other programs (dd and the like) are raw copies too and open
  // as drives; a backup writes the program's own kind.
  if (saving) {
    dialog.setNameFilters({kDiskImages, kAllFiles});
  } else {
    dialog.setNameFilters({kDiskImages, kRawImages, kAllFiles});
  }
  dialog.setDefaultSuffix("ZVI");
  if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
}

std::string DiskImageFolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // "/home/u/a.zvi" gives "/home/u/"; a bare "a.zvi" gives an empty folder, which
  // SetUpDiskImageDialog then leaves unset.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string DiskImageDir() {
  return UserConfig->GetValueByPath(kDiskImageDirPath)->GetString();
}

void StoreDiskImageDir(const std::string& path) {
  // Saved at once, so the folder is kept even if the program ends without another save.
  UserConfig->GetValueByPath(kDiskImageDirPath)->SetString(DiskImageFolderOf(path));
  SaveUserConfig();
}

std::string WindowsErrorText(const CLanguage& language, int code) {
  const std::string key = "Generic.WindowsError" + std::to_string(code);
  if (language.HasText(key)) return language.GetText(key);
  return plat::WinErrorText(code);
}

int MountFailureCode(CZorvanta* engine, const std::string& path) {
  // A pending last error is reported as it stands, before any of the checks below.
  if (const std::uint32_t code = plat::GetLastError(); code != plat::ERROR_SUCCESS) {
    return static_cast<int>(code);
  }
  // A data source already named after this path means the image is already mounted.
  if (engine->FindDataSource(("ZVFileDS_" + path).c_str()) != nullptr) {
    return plat::ERROR_FILE_EXISTS;
  }
  // Non-blocking, so that a FIFO does not wait for a writer; nothing is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return static_cast<int>(plat::WinErrorFromErrno(errno));
  struct stat info {};
  // A file that opens and is a regular file or a block device gives this general failure.
  int code = plat::ERROR_GEN_FAILURE;
  if (::fstat(fd, &info) != 0) {
    code = static_cast<int>(plat::WinErrorFromErrno(errno));
  } else if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    // Directories, FIFOs, sockets and character devices cannot be images.
    code = plat::ERROR_INVALID_PARAMETER;
  }
  ::close(fd);
  return code;
}
