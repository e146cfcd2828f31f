#include "gui/app/instance_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cstring>

#include "gui/app/gui_log.h"

namespace {

constexpr int kConnectMilliseconds = 2000;

// The user id of the process at the other end, or -1 when unknown.
long PeerUid(QLocalSocket* socket) {
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  const int fd = static_cast<int>(socket->socketDescriptor());
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return -1;
  return static_cast<long>(credentials.uid);
}

// The bytes as a readable, quoted text for the log.
std::string Printable(const QByteArray& bytes) {
  std::string text = "\"";
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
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
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(kConnectMilliseconds)) return false;
  const qint64 size = static_cast<qint64>(std::strlen(kRaiseRequest));
  if (socket.write(kRaiseRequest, size) != size) return false;
  if (!socket.waitForBytesWritten(kConnectMilliseconds)) return false;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectMilliseconds);
  return true;
}

CInstanceChannel::StartResult CInstanceChannel::Start(const std::string& folder) {
  const QString path = SocketPath(folder);
  if (SendRaiseRequest(path)) return StartResult::OtherRaised;

  // Nobody answered. A socket file left behind is removed; anything else of
  // that name is not ours to remove, and listening then fails.
  struct stat st;
  const std::string file = path.toStdString();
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
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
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
  auto* received = new QByteArray;
  connect(socket, &QObject::destroyed, [received] { delete received; });
  QTimer::singleShot(kIdleMilliseconds, socket, [socket] { socket->abort(); });

  auto take = [this, socket, received] {
    received->append(socket->readAll());
    const QByteArray request(kRaiseRequest);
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
  if (socket->bytesAvailable() > 0) take();
}
