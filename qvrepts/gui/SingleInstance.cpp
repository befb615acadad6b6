#include "qvrepts/gui/SingleInstance.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QtGlobal>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QLocalSocket>

#include <memory>

#include "qvrepts/InstanceName.h"

namespace qvrepts::gui {
namespace {

// A sender that says more than this says something else than "INFRONT".
constexpr qsizetype kMaxCommand = 64;

}  // namespace

SingleInstance::SingleInstance(const std::string& channelKey, QObject* parent)
    : QObject(parent), name_(serverName(channelKey)) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

QString SingleInstance::serverName(const std::string& channelKey) {
  const QString key = QString::fromStdString(channelKey);
#ifdef Q_OS_WIN
  // Pipe names are seen by the whole machine: keep each user's copies apart.
  return key + QLatin1Char('-') +
         QString::fromStdString(qvrepts::channelKey(qEnvironmentVariable("USERNAME").toStdString()));
#else
  // In the user's own runtime directory, so the copies of another user on the
  // same machine neither see this one nor block it.
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return QDir(dir).filePath(key);
#endif
}

bool SingleInstance::notifyRunning(int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(timeoutMs)) return false;
  const QByteArray command(kInFront.data(), static_cast<qsizetype>(kInFront.size()));
  socket.write(command);
  bool sent = socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  return sent;
}

bool SingleInstance::listen() {
  if (server_.isListening()) return true;
  if (server_.listen(name_)) return true;
  if (server_.serverError() != QAbstractSocket::AddressInUseError) return false;
  // The name is taken. When a live copy answers on it, it keeps it; when
  // nobody answers, it was left behind by a copy that ended abnormally.
  QLocalSocket probe;
  probe.connectToServer(name_);
  if (probe.waitForConnected(1000)) {
    probe.abort();
    return false;
  }
  QLocalServer::removeServer(name_);
  return server_.listen(name_);
}

void SingleInstance::acceptConnections() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [socket, received] {
      received->append(socket->readAll());
      if (received->size() > kMaxCommand) socket->abort();
    });
    // The command is whole once the sender has hung up.
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, received] {
      if (received->size() <= kMaxCommand) received->append(socket->readAll());
      socket->deleteLater();
      if (*received == QByteArray(kInFront.data(), static_cast<qsizetype>(kInFront.size())))
        emit inFront();
    });
  }
}

}  // namespace qvrepts::gui
