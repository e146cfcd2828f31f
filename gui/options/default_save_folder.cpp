/*
 * Picks Qt's writable pictures location, then the documents one, skipping either when it is empty
 * or equals home after cleanPath. It falls back to home, encodes the path with QFile::encodeName
 * and adds a final slash.
 */
#include "gui/options/default_save_folder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "gui/options/option_rules.h"

namespace {

std::string LocalPath(const QString& folder) { return QFile::encodeName(folder).toStdString(); }

}  // namespace

std::string DefaultSaveFolder() {
  const QString home = QDir::cleanPath(QDir::homePath());
  for (const auto location : {QStandardPaths::PicturesLocation, QStandardPaths::DocumentsLocation}) {
    const QString folder = QStandardPaths::writableLocation(location);
    if (!folder.isEmpty() && QDir::cleanPath(folder) != home) return WithFinalSlash(LocalPath(folder));
  }
  return WithFinalSlash(LocalPath(home));
}
