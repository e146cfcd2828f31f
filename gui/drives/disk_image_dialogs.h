#pragma once
// The disk-image side of the drive actions, without showing anything: the
// set-up of the save and open dialogs for ".ZVI" images, the remembered
// folder "UIState/DiskImageDir", and the text of a failed mount.

#include <QFileDialog>
#include <string>

class CLanguage;
class CZorvanta;

// Sets the dialog up before each showing: disk images ("*.ZVI *.zvi"), for
// opening also the raw images of other programs ("*.img *.dd *.raw *.iso
// *.bin"), or all files; default suffix "ZVI", the given folder. A save dialog asks
// before overwriting; an open dialog takes only an existing file. The file
// name chosen last stays.
void SetUpDiskImageDialog(QFileDialog& dialog, bool saving, const std::string& folder);

// The folder part of a chosen path, with its final "/" ("" for a bare name).
std::string DiskImageFolderOf(const std::string& path);

// "UIState/DiskImageDir" of the user settings.
std::string DiskImageDir();
// Stores the folder of path as "UIState/DiskImageDir" and saves the user
// settings.
void StoreDiskImageDir(const std::string& path);

// The text for a Windows error code: the language's "Generic.WindowsError"
// + code; without that entry, plat::WinErrorText (the system's text for the
// errno behind the code; without one, "Windows error " + code).
std::string WindowsErrorText(const CLanguage& language, int code);

// Why the engine refused to mount path, as a Windows error code: 80 when the
// engine lists the image already, else the reason the file itself gives (2
// missing, 5 not readable, 87 neither a regular file nor a block device),
// else 31. The engine leaves its code in its own copy of the thread's last
// error, which the program cannot read; a code the program's copy holds
// (cleared before the mount) is taken first.
int MountFailureCode(CZorvanta* engine, const std::string& path);
