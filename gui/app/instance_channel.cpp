/*
 * Runs the single-instance channel over a Unix-domain socket inside the given folder. Start first
 * calls SendRaiseRequest, which uses plain non-blocking sockets; when nobody answers, Start
 * removes a leftover socket file and listens with a QLocalServer. Accept compares each peer's user
 * id with this process's own and passes matching connections to Serve. Serve collects the bytes of
 * each connection, calls onRaise_ when they exactly equal kRaiseRequest, and aborts the connection
 * on any other content or on oversized content. Close deletes the server.
 */
#include "gui/app/instance_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "gui/app/gui_log.h"
#include "gui/app/unique_fd.h"

namespace {

constexpr int kConnectMilliseconds = 2000;

// The user id of the process at the other end, or -1 when unknown.
long PeerUid(QLocalSocket* socket) {
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  const int fd = static_cast<int>(socket->socketDescriptor());
  // Returns -1 when the descriptor is invalid or getsockopt fails. -1 is never compared equal to
  // getuid(), so Accept refuses such peers.
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return -1;
  return static_cast<long>(credentials.uid);
}

// The bytes as a readable, quoted text for the log.
std::string Printable(const QByteArray& bytes) {
  std::string text = "\"";
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Printable ASCII passes through unchanged, except for the quote and backslash characters;
    // every other byte becomes \xHH, so a newline logs as \x0A.
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      text += c;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    }
  }
  return text + "\"";
}

}  // namespace

CInstanceChannel::CInstanceChannel(std::function<void()> onRaise, QObject* parent)
    : QObject(parent), onRaise_(std::move(onRaise)) {}

CInstanceChannel::~CInstanceChannel() = default;

QString CInstanceChannel::SocketPath(const std::string& folder) {
  return QString::fromStdString(folder + "/" + kInstanceChannelName);
}

bool CInstanceChannel::SendRaiseRequest(const QString& path) {
  // Plain sockets: a later start asks before the program has an
  // application object, which Qt's sockets need.
  const QByteArray file = path.toLocal8Bit();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed, so a path shorter than sun_path keeps its terminating NUL. A path of
  // sun_path's full length or longer is refused.
  if (file.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return false;
  std::memcpy(address.sun_path, file.constData(), static_cast<std::size_t>(file.size()));
  // Because the socket is non-blocking, connect returns at once when nothing is listening, and the
  // call reports false.
  const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return false;
  // A full backlog (EAGAIN) counts as no answer; the caller tries again.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return false;
  }
  const std::size_t size = std::strlen(kRaiseRequest);
  std::size_t sent = 0;
  // Waits up to kConnectMilliseconds for the socket to become writable before each send, and
  // resumes after partial sends from the offset already sent. MSG_NOSIGNAL turns a closed peer
  // into an error instead of SIGPIPE.
  while (sent < size) {
    pollfd writable{fd.get(), POLLOUT, 0};
    if (::poll(&writable, 1, kConnectMilliseconds) <= 0) return false;
    const ssize_t n = ::send(fd.get(), kRaiseRequest + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void CInstanceChannel::Close() {
  // The server's socket file goes with it: later starts find nobody.
  delete server_;
  server_ = nullptr;
}

CInstanceChannel::StartResult CInstanceChannel::Start(const std::string& folder) {
  const QString path = SocketPath(folder);
  if (SendRaiseRequest(path)) return StartResult::OtherRaised;

  // Nobody answered. A socket file left behind is removed; anything else of
  // that name is not ours to remove, and listening then fails.
  struct stat st;
  const std::string file = path.toStdString();
  // Only a socket is unlinked. A folder or a regular file of that name stays in place, so listen
  // fails and Start returns Unavailable.
  if (::lstat(file.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(file.c_str());

  server_ = new QLocalServer(this);
  if (!server_->listen(path)) {
    LogMain(4, "Cannot listen on " + file + ": " + server_->errorString().toStdString());
    delete server_;
    server_ = nullptr;
    return StartResult::Unavailable;
  }
  connect(server_, &QLocalServer::newConnection, this, &CInstanceChannel::Accept);
  return StartResult::Listening;
}

void CInstanceChannel::Accept() {
  // Drains every pending connection on each signal, because one signal can stand for several
  // connections.
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    // deleteLater on disconnect frees accepted sockets. Refused ones are released directly below.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const long uid = PeerUid(socket);
    if (uid != static_cast<long>(::getuid())) {
      LogMain(4, std::string("Refused a connection to ") + kInstanceChannelName +
                     " from user id " + std::to_string(uid));
      socket->abort();
      socket->deleteLater();
      continue;
    }
    Serve(socket);
  }
}

void CInstanceChannel::Serve(QLocalSocket* socket) {
  // The buffer belongs to this one connection and is freed when the socket is destroyed.
  auto* received = new QByteArray;
  connect(socket, &QObject::destroyed, [received] { delete received; });
  // Aborts the connection kIdleMilliseconds after Serve, with the socket as context, so the call
  // cannot outlive it.
  QTimer::singleShot(kIdleMilliseconds, socket, [socket] { socket->abort(); });

  auto take = [this, socket, received] {
    received->append(socket->readAll());
    const QByteArray request(kRaiseRequest);
    // Only an exact match raises. A proper prefix such as "RAISE" keeps waiting for more.
    // "RAISE\nRAISE\n" is neither equal nor a prefix, so it is refused.
    if (*received == request) {
      received->clear();
      LogMain(3, "Raise request from a later start of the program");
      socket->disconnectFromServer();
      if (onRaise_) onRaise_();
    } else if (received->size() > kMaxRequestBytes || !request.startsWith(*received)) {
      LogMain(4, std::string("Refused a message on ") + kInstanceChannelName + ": " +
                     Printable(received->left(kMaxRequestBytes + 1)));
      received->clear();
      socket->abort();
    }
  };
  connect(socket, &QLocalSocket::readyRead, this, take);
  // Bytes may have arrived before readyRead was connected, so take runs once right away.
  if (socket->bytesAvailable() > 0) take();
}
