/*
 * Manages the private files an upload works from: a per-upload temporary folder that removes
 * itself when its last owner lets go, owner-only copies of picked files, and SHA-256 digests.
 * Copying and hashing run on the Qt thread pool and report failure as a message in a FileOutcome,
 * which the awaiting coroutine turns into a KestroError. Files are opened with NewOnly, so an
 * existing file is never overwritten, and a partly written file is removed.
 */
#include "services/upload/UploadFiles.h"

#include "base/Errors.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace kestro {

namespace {

// Files are read 1 MiB at a time, so large audio never sits whole in memory.
constexpr qint64 kChunkBytes = 1 << 20;
// Read and write for the owner only (0600); the folder adds execute to make 0700.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// What a worker hands back: never an exception, which would cross threads wrapped.
struct FileOutcome {
    QString value;   // the copy's path, or the digest
    std::optional<QString> failure;
};

// The extension as the file manager names it: the text after the last dot of the name, none for
// a name without a dot or one that only starts with a dot.
QString pickedExtension(const QString &name)
{
    // For example, "song.mp3" gives "mp3" and "a.tar.gz" gives "gz", while ".hidden" (dot at 0)
    // and "README" give an empty extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

FileOutcome copyFile(const QString &source, const QString &directory, const QString &name)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("「%1」を読み込めませんでした").arg(name)};
    // The copy is named with a new upper-case UUID plus the picked extension, so copies never
    // collide; a name without an extension ends in a bare dot.
    const QString target = QDir(directory).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                                    + QLatin1Char('.') + pickedExtension(name));
    const QString failure = QStringLiteral("「%1」を一時フォルダにコピーできませんでした").arg(name);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly))
        return {{}, failure};
    QByteArray chunk;
    // An empty read ends the loop both at end of file and on a read error, which is why in.error()
    // is checked after the loop.
    while (!(chunk = in.read(kChunkBytes)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            out.remove();
            return {{}, failure};
        }
    }
    if (in.error() != QFileDevice::NoError || !out.flush()) {
        out.remove();
        return {{}, failure};
    }
    return {target, std::nullopt};
}

FileOutcome hashFile(const QString &path, const std::shared_ptr<std::atomic_bool> &cancelled)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("ファイルを読み込めませんでした")};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk;
    while (!(chunk = in.read(kChunkBytes)).isEmpty()) {
        // Cancellation is checked between chunks; a cancelled hash returns an empty outcome with
        // no failure, and fileSha256Hex turns that into cancellation.
        if (cancelled->load())
            return {};
        hash.addData(chunk);
    }
    if (in.error() != QFileDevice::NoError)
        return {{}, QStringLiteral("ファイルを読み込めませんでした")};
    return {QString::fromLatin1(hash.result().toHex()), std::nullopt};
}

} // namespace

std::shared_ptr<UploadTempDirectory> UploadTempDirectory::create()
{
    // QTemporaryDir replaces the six X characters with random ones to make a unique folder name.
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("kestro-upload-XXXXXX")));
    if (!folder.isValid())
        return nullptr;
    // Without this, the folder would vanish when the local QTemporaryDir goes out of scope;
    // removal is left to the UploadTempDirectory destructor instead.
    folder.setAutoRemove(false);
    // mkdtemp already makes it 0700; say so in case the platform's differs.
    QFile::setPermissions(folder.path(), kOwnerOnly | QFileDevice::ExeOwner);
    return std::shared_ptr<UploadTempDirectory>(new UploadTempDirectory(folder.path()));
}

UploadTempDirectory::UploadTempDirectory(QString path)
    : m_path(std::move(path))
{
}

UploadTempDirectory::~UploadTempDirectory()
{
    QDir(m_path).removeRecursively();
}

QString localFilePath(const QUrl &url)
{
    // A URL that is not a local file falls back to its path component.
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

QCoro::Task<PickedFileCopy> copyIntoDirectory(QUrl source, QString directory)
{
    const QString path = localFilePath(source);
    const QString name = QFileInfo(path).fileName();
    // The copy runs on the thread pool, and the picked file's name goes along for the error
    // messages and the returned record.
    const FileOutcome outcome = co_await QtConcurrent::run(copyFile, path, directory, name);
    if (outcome.failure)
        throw KestroError(*outcome.failure);
    co_return PickedFileCopy{QUrl::fromLocalFile(outcome.value), name};
}

bool writePrivateFile(const QString &directory, const QString &name, const QByteArray &bytes)
{
    QFile out(QDir(directory).filePath(name));
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly))
        return false;
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        out.remove();
        return false;
    }
    return true;
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QCoro::Task<QString> fileSha256Hex(QString path, CancellationToken token)
{
    token.throwIfCancelled();
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    // The token's callback only sets a shared flag that the worker polls between chunks; the
    // registration lasts until this coroutine ends.
    const CancellationRegistration registration = token.onCancel([cancelled] { cancelled->store(true); });
    const FileOutcome outcome = co_await QtConcurrent::run(hashFile, path, cancelled);
    // The token is checked again after the worker returns, so a cancellation during hashing throws
    // instead of answering an empty digest.
    token.throwIfCancelled();
    if (outcome.failure)
        throw KestroError(*outcome.failure);
    co_return outcome.value;
}

qint64 readableFileSize(const QString &path)
{
    const QFileInfo info(path);
    // Directories, missing paths and unreadable paths throw instead of answering a size.
    if (!info.isFile() || !info.isReadable())
        throw KestroError(QStringLiteral("ファイルを読み込めませんでした"));
    return info.size();
}

} // namespace kestro
