#pragma once

#include "base/Cancellation.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kestro::backend {

class BackendClient;

struct UploadOptions {
    // The object's MIME type; always give the real one (the server stores what it is told).
    QString contentType = QStringLiteral("application/octet-stream");
    // Seconds ("3600" → "max-age=3600") or a full Cache-Control value, stored with the object.
    QString cacheControl = QStringLiteral("3600");
    // Replace an existing object instead of failing with 409.
    bool upsert = false;
};

// Objects in buckets: upload, remove and the public URL. Object paths are "/"-separated; each
// segment is percent-encoded, and "." and ".." segments are refused (BackendError InvalidKey).
// Errors carry the status the server puts in its body (it answers 400 for most failures).
class StorageClient {
public:
    explicit StorageClient(BackendClient *client);

    // Uploads bytes held in memory. Returns the server's reply ({"Key": "<bucket>/<path>", "Id": …}).
    QCoro::Task<QJsonObject> upload(QString bucket, QString path, QByteArray bytes, UploadOptions options = {},
                                    CancellationToken token = {});
    // Uploads a file streamed from disk, never read into memory as a whole.
    QCoro::Task<QJsonObject> uploadFile(QString bucket, QString path, QString filePath, UploadOptions options = {},
                                        CancellationToken token = {});
    // Removes objects by full name; returns the objects actually removed.
    QCoro::Task<QJsonArray> remove(QString bucket, QStringList paths, CancellationToken token = {});

    // {base}/storage/v1/object/public/<bucket>/<path>.
    QUrl publicUrl(const QString &bucket, const QString &path) const;

    // "<bucket>/<path>" percent-encoded segment by segment, with empty segments dropped.
    static QByteArray encodeObjectPath(const QString &bucket, const QString &path);

private:
    BackendClient *m_client;
};

} // namespace kestro::backend
