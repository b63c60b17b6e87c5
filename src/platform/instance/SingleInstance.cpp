#include "platform/instance/SingleInstance.h"

#include "base/Config.h"
#include "base/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <unistd.h>

namespace kestro {

namespace {

// A launch carries a handful of URLs; anything larger is not one of ours.
constexpr qsizetype kMaxMessageBytes = 64 * 1024;
constexpr qsizetype kMaxUrls = 16;
const QByteArray kAck = "ok\n";

bool ownedByUs(const QString &path)
{
    const QFileInfo info(path);
    return !info.exists() || info.ownerId() == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    const QString name = QString::fromUtf8(Config::applicationId);
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir())
        return runtimeDir + QLatin1Char('/') + name + QStringLiteral(".instance");
    return QDir::tempPath() + QLatin1Char('/') + name + QStringLiteral("-%1.instance").arg(::getuid());
}

QList<QUrl> SingleInstance::urlsFromArguments(const QStringList &arguments)
{
    QList<QUrl> urls;
    for (const QString &argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme().size() > 1)
            urls.append(url);
    }
    return urls;
}

SingleInstance::Outcome SingleInstance::claim(const QList<QUrl> &urls, int timeoutMs)
{
    if (handOver(urls, timeoutMs))
        return Outcome::HandedOver;
    const Outcome outcome = listen() ? Outcome::Primary : Outcome::Standalone;
    if (!urls.isEmpty()) {
        QTimer::singleShot(0, this, [this, urls] {
            for (const QUrl &url : urls)
                emit urlReceived(url);
        });
    }
    return outcome;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::handOver(const QList<QUrl> &urls, int timeoutMs)
{
    // Another user's socket in a shared folder must never receive our sign-in callback.
    if (!ownedByUs(m_serverName)) {
        qCWarning(log::instance) << "the instance socket belongs to another user; running on our own";
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    for (const QUrl &url : urls)
        message += url.toEncoded() + '\n';
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(timeoutMs))
        reply += socket.readAll();
    socket.disconnectFromServer();
    return reply == kAck;
}

bool SingleInstance::listen()
{
    if (!ownedByUs(m_serverName))
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    if (m_server->listen(m_serverName))
        return true;
    // Nobody answered, so whatever is left at the name is the socket of an instance that died.
    if (m_server->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(m_serverName);
        if (m_server->listen(m_serverName))
            return true;
    }
    qCWarning(log::instance) << "cannot listen for later launches:" << m_server->errorString();
    delete m_server;
    m_server = nullptr;
    return false;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // A peer that connects and says nothing does not keep its socket forever.
        QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
    if (buffered.size() > kMaxMessageBytes) {
        qCWarning(log::instance) << "dropped an oversized message from a later launch";
        socket->abort();
        return;
    }
    const qsizetype end = buffered.indexOf("\n\n");
    const bool emptyMessage = buffered.startsWith('\n');
    if (end < 0 && !emptyMessage) {
        socket->setProperty("buffered", buffered);
        return;
    }
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->setProperty("buffered", QByteArray());

    QList<QUrl> urls;
    if (!emptyMessage) {
        for (const QByteArray &line : buffered.left(end).split('\n')) {
            const QUrl url = QUrl::fromEncoded(line.trimmed(), QUrl::StrictMode);
            if (url.isValid() && url.scheme().size() > 1 && urls.size() < kMaxUrls)
                urls.append(url);
        }
    }
    socket->write(kAck);
    socket->flush();
    socket->disconnectFromServer();
    // Never the URLs themselves: a callback carries an authorization code.
    qCInfo(log::instance) << "a later launch handed over" << urls.size() << "URL(s)";
    for (const QUrl &url : urls)
        emit urlReceived(url);
    emit activationRequested();
}

} // namespace kestro
