#pragma once
// The one place where the program hands something to the desktop to open:
// web addresses (http and https) and local documents. Anything else is
// refused and logged at level 4; nothing is ever run through a shell.
// Local documents go to xdg-open as one argument, and its end is watched:
// without a program for the file's type (or without a browser for a guide)
// it ends with an error, which the caller is told so that the user is too.
// Tests install an opener that records the URL instead.

#include <QUrl>
#include <functional>
#include <string>

// Opens the URL; true when the desktop took it.
using UrlOpener = std::function<bool(const QUrl& url)>;

// Installs an opener in place of the desktop's and returns the previous one
// (an empty function restores it).
UrlOpener SetUrlOpener(UrlOpener opener);

// True for the URLs the program may open: http and https addresses, and
// local files.
bool IsOpenableUrl(const QUrl& url);

// Opens an openable URL through the installed opener; false, with a log
// line, for any other. A failure that shows later is only logged.
bool OpenUrl(const QUrl& url);

// Told once whether the URL was opened, and if not, why (for the log). A
// local document counts as opened when xdg-open ends with success, which may
// be long after OpenUrl returned (it may wait for the viewer to close), or
// never when the program ends first.
using OpenOutcome = std::function<void(bool opened, const std::string& why)>;

// As OpenUrl, telling outcome: at once for a refused URL or an installed
// opener's answer, at the end of xdg-open for a local document.
void OpenUrl(const QUrl& url, OpenOutcome outcome);
