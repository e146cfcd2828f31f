#pragma once
// Icons of file types by extension, from the MIME database and the
// freedesktop icon theme, and their conversion into Qt icons.

#include <QIcon>
#include <string>

#include "platform/handles.h"

constexpr int kSmallIconPixels = 16;
constexpr int kLargeIconPixels = 32;
// The icon for a type whose theme icon is missing.
constexpr char kGenericFileIcon[] = "application-x-generic";

// A new icon handle (never null; the caller owns it) for files with the
// extension (given without its leading dot, taken as it stands): the theme
// icon of the extension's MIME type, else of the type's generic kind, else
// the generic file icon.
HICON CreateFileTypeIcon(const std::string& extension, int pixelSize);

// The Qt icon that a handle stands for: its theme icon, drawn in the
// selected state or with the link emblem when the handle asks for it. The
// icons of the drive kinds and of disk images ("drive-harddisk",
// "drive-removable-media", "drive-optical", "media-floppy",
// "application-x-raw-disk-image") fall back to related theme names and then
// to the style's drive or file picture, so that a drive line always shows
// one; other names give a null icon where the theme lacks them. No file is
// ever opened for it. A null handle gives a null icon. Needs a
// QApplication for the style's pictures.
QIcon IconFromHandle(HICON icon);
