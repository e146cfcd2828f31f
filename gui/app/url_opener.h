#pragma once
// The one place where the program hands something to the desktop to open:
// web addresses (http and https) and local documents. Anything else is
// refused and logged at level 4; nothing is ever run. Tests install an
// opener that records the URL instead.

#include <QUrl>
#include <functional>

// Opens the URL; true when the desktop took it.
using UrlOpener = std::function<bool(const QUrl& url)>;

// Installs an opener in place of QDesktopServices::openUrl and returns the
// previous one (an empty function restores it).
UrlOpener SetUrlOpener(UrlOpener opener);

// True for the URLs the program may open: http and https addresses, and
// local files.
bool IsOpenableUrl(const QUrl& url);

// Opens an openable URL through the installed opener; false, with a log
// line, for any other.
bool OpenUrl(const QUrl& url);
