#include "platform/instance/SingleInstance.h"

#include "base/Config.h"
#include "base/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>

#include <sys/stat.h>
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

namespace {

// The directory itself, not what a link at its place points to: a real directory of this user
// that nobody else may enter.
bool isPrivateDirectory(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

} // namespace

bool SingleInstance::ensurePrivateDirectory(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    // Ours but opened up (an older version, a umask): close it again before trusting it.
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return isPrivateDirectory(path);
}

QString SingleInstance::defaultServerName()
{
    const QString name = QString::fromUtf8(Config::applicationId) + QStringLiteral(".instance");
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && isPrivateDirectory(runtimeDir))
        return runtimeDir + QLatin1Char('/') + name;
    // Without a runtime directory: a folder of our own in the temporary folder. Its name can be
    // guessed, so it is only used when it turns out to be ours alone; another user who took it
    // first sends us to the cache folder in our home instead.
    const QString candidates[] = {
        QDir::tempPath() + QStringLiteral("/kestro-%1").arg(::getuid()),
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/kestro-instance"),
    };
    for (const QString &directory : candidates) {
        if (!directory.startsWith(QLatin1Char('/')))
            continue;
        QDir().mkpath(QFileInfo(directory).path());
        if (ensurePrivateDirectory(directory))
            return directory + QLatin1Char('/') + name;
        qCWarning(log::instance) << "not using a socket folder that is not this user's alone";
    }
    return QString();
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
    if (!m_serverName.isEmpty() && handOver(urls, timeoutMs))
        return Outcome::HandedOver;
    const Outcome outcome = !m_serverName.isEmpty() && listen() ? Outcome::Primary : Outcome::Standalone;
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
