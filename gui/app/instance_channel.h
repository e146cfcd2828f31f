#pragma once
// The main window's channel for later starts of the program: a local socket
// "QUENNL_ZVGUI" in the private runtime folder (never in the abstract
// namespace, which has no permissions). A start that finds a first
// instance listening there sends it the raise request and ends; the first
// instance then restores and raises its window.
//
// The only command is the raise request. A connection from another account
// (checked with SO_PEERCRED), anything else, or more than a few bytes is
// closed and logged at level 4.

#include <QObject>
#include <QString>
#include <functional>
#include <string>

class QLocalServer;
class QLocalSocket;

inline constexpr char kInstanceChannelName[] = "QUENNL_ZVGUI";

class CInstanceChannel : public QObject {
 public:
  enum class StartResult {
    Listening,        // this is the first window; requests reach onRaise
    OtherRaised,      // a first instance listened and got the raise request
    Unavailable,      // no channel (logged); the program goes on without
  };

  // The bytes of the raise request.
  static constexpr char kRaiseRequest[] = "RAISE\n";
  // A connection that sends more than this, or sends nothing for
  // kIdleMilliseconds, is closed.
  static constexpr int kMaxRequestBytes = 16;
  static constexpr int kIdleMilliseconds = 2000;

  // onRaise runs in the GUI thread for every accepted raise request.
  CInstanceChannel(std::function<void()> onRaise, QObject* parent = nullptr);
  ~CInstanceChannel() override;

  // Sends the raise request to a first instance listening in folder, or
  // starts listening there. A socket file that nobody listens on (left by a
  // process that ended) is removed first.
  StartResult Start(const std::string& folder);

  // The socket path in folder.
  static QString SocketPath(const std::string& folder);
  // Connects to the socket at path and sends the raise request; true when
  // it was delivered. Needs no application object.
  static bool SendRaiseRequest(const QString& path);
  // Stops listening, for a program on its way out: a later start then finds
  // no window to raise and waits for the lock instead.
  void Close();

 private:
  void Accept();
  void Serve(QLocalSocket* socket);

  std::function<void()> onRaise_;
  QLocalServer* server_ = nullptr;
};
