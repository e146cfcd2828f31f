#include "gui/app/url_opener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <utility>

#include "gui/app/gui_log.h"

namespace {

// The freedesktop.org opener: it picks the program set up for a file's
// type, and ends with 3 when there is none.
constexpr char kDesktopOpener[] = "xdg-open";

UrlOpener& Installed() {
  static UrlOpener opener;
  return opener;
}

void LogNotOpened(const QUrl& url, const std::string& why) {
  LogMain(3, "\"" + url.toString().toStdString() + "\" not opened: " + why);
}

// Starts xdg-open on the file and tells outcome at its end. The process has
// no parent and deletes itself when it ends: one still running when the
// program ends is left to run, so that a viewer that it waits for stays.
void OpenDocument(const QUrl& url, OpenOutcome outcome) {
  auto* process = new QProcess();
  process->setProgram(QString::fromLatin1(kDesktopOpener));
  // An absolute path: xdg-open never takes the file's name for an option.
  process->setArguments({QFileInfo(url.toLocalFile()).absoluteFilePath()});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(
      process, &QProcess::errorOccurred, [process, url, outcome](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        const std::string why = std::string(kDesktopOpener) +
                                " could not be started: " + process->errorString().toStdString();
        LogNotOpened(url, why);
        if (outcome) outcome(false, why);
        process->deleteLater();
      });
  QObject::connect(
      process, &QProcess::finished, [process, url, outcome](int code, QProcess::ExitStatus status) {
        const bool opened = status == QProcess::NormalExit && code == 0;
        std::string why;
        if (!opened) {
          why = status == QProcess::NormalExit
                    ? std::string(kDesktopOpener) + " ended with exit code " + std::to_string(code)
                    : std::string(kDesktopOpener) + " was ended by a signal";
          LogNotOpened(url, why);
        }
        if (outcome) outcome(opened, why);
        process->deleteLater();
      });
  process->start();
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
  bool taken = true;
  OpenUrl(url, [&taken](bool opened, const std::string&) { taken = opened; });
  return taken;
}

void OpenUrl(const QUrl& url, OpenOutcome outcome) {
  if (!IsOpenableUrl(url)) {
    LogMain(4, "Not opening \"" + url.toString().toStdString() +
                   "\": only http and https addresses and local files are opened");
    if (outcome) outcome(false, "only http and https addresses and local files are opened");
    return;
  }
  if (Installed() || !url.isLocalFile()) {
    const bool taken = Installed() ? Installed()(url) : QDesktopServices::openUrl(url);
    if (outcome) outcome(taken, taken ? std::string() : "the desktop did not take it");
    return;
  }
  OpenDocument(url, std::move(outcome));
}
