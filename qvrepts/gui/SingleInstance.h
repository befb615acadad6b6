#pragma once
// One copy of the launcher at a time: a local channel keyed by the launcher's
// single-instance name. A second copy reaches the first, sends "INFRONT" and
// ends; the first copy brings its window to the front.

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtNetwork/QLocalServer>

#include <string>

namespace qvrepts::gui {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // `channelKey`: qvrepts::channelKey() of the single-instance name.
  explicit SingleInstance(const std::string& channelKey, QObject* parent = nullptr);

  // The local server name for `channelKey`: on POSIX a socket in the user's
  // runtime directory, on Windows a pipe named after the key and the user.
  static QString serverName(const std::string& channelKey);

  // Tries to reach a copy registered under the key and sends it "INFRONT".
  // True when one answered and took the command (this copy should then end);
  // false when none answers within `timeoutMs`.
  bool notifyRunning(int timeoutMs = 2000);

  // Registers this copy so that later copies reach it. A channel left behind
  // by a copy that no longer runs is removed first; when another live copy
  // holds the name, or registering fails otherwise, returns false and this
  // copy simply runs on unregistered.
  bool listen();

  bool isListening() const { return server_.isListening(); }
  const QString& name() const { return name_; }

 signals:
  // A later copy sent exactly "INFRONT". Other texts are ignored.
  void inFront();

 private:
  void acceptConnections();

  QString name_;
  QLocalServer server_;
};

}  // namespace qvrepts::gui
