#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QLocalServer;
class QLocalSocket;

namespace kestro {

// One Kestro per user session. The first launch listens on a local socket only its user can
// reach; a later launch (typically the desktop opening a "com.orbem.kestro.mac:" callback URL
// from the browser) hands its URLs to it and exits.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Primary,    // this process is the instance; it listens for later launches
        HandedOver, // a running instance took the URLs; this process should exit
        Standalone, // neither listening nor handed over (socket unusable); run on our own
    };

    explicit SingleInstance(QString serverName = defaultServerName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Hands `urls` to a running instance when there is one; otherwise starts listening. Unless
    // handed over, `urls` are emitted as urlReceived() once the event loop runs, so a launch
    // that carries a URL and one that forwards it reach the same place.
    Outcome claim(const QList<QUrl> &urls, int timeoutMs = 3000);

    bool isListening() const;
    const QString &serverName() const noexcept { return m_serverName; }

    // In the user's runtime directory when there is one; else in a private (0700) folder of this
    // user, created in the temporary folder or, when that name is taken, in the user's cache
    // folder. Empty when no such folder can be had: the instance then runs on its own.
    static QString defaultServerName();
    // Creates `path` as a folder only this user can enter, or tightens its mode when it is this
    // user's already. False when something else is there: a link, a file, another user's folder.
    static bool ensurePrivateDirectory(const QString &path);
    // The command-line arguments that are absolute URLs (have a scheme), in order.
    static QList<QUrl> urlsFromArguments(const QStringList &arguments);

signals:
    void urlReceived(const QUrl &url);
    // A later launch asked for the running instance (with or without URLs): show the window.
    void activationRequested();

private:
    bool handOver(const QList<QUrl> &urls, int timeoutMs);
    bool listen();
    void accept();
    void readFrom(QLocalSocket *socket);

    QString m_serverName;
    QLocalServer *m_server = nullptr;
};

} // namespace kestro
