#include "gui/app/url_opener.h"

#include <QDesktopServices>
#include <utility>

#include "gui/app/gui_log.h"

namespace {

UrlOpener& Installed() {
  static UrlOpener opener;
  return opener;
}

}  // namespace

UrlOpener SetUrlOpener(UrlOpener opener) { return std::exchange(Installed(), std::move(opener)); }

bool IsOpenableUrl(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == "http" || scheme == "https") return !url.host().isEmpty();
  return url.isLocalFile();
}

bool OpenUrl(const QUrl& url) {
  if (!IsOpenableUrl(url)) {
    LogMain(4, "Not opening \"" + url.toString().toStdString() +
                   "\": only http and https addresses and local files are opened");
    return false;
  }
  if (Installed()) return Installed()(url);
  return QDesktopServices::openUrl(url);
}
