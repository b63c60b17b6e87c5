#pragma once

// The storage part of the local backend: buckets of objects in memory, uploads, removal and
// public reads with HTTP Range support for streaming players.

#include "localbackend/LocalBackend.h"

#include <QDateTime>

namespace kestro::localbackend::detail {

class LocalStorage {
public:
    struct Object {
        QByteArray bytes;
        QString contentType;
        QString cacheControl;
        QString id;
        QString owner;
        QDateTime updatedAt;
    };

    void setBucketPublic(const QString &bucket, bool isPublic);
    void put(const QString &bucket, const QString &path, const QByteArray &bytes, const QString &contentType);
    std::optional<QByteArray> object(const QString &bucket, const QString &path) const;

    // `path` is the part after "/storage/v1"; `userId` the caller (may be empty).
    Reply handle(const RecordedRequest &request, const QString &path, const QString &userId);

    static Reply error(int httpStatus, const QString &statusCode, const QString &code, const QString &error,
                       const QString &message);

private:
    struct Bucket {
        bool isPublic = false;
        QHash<QString, Object> objects;
    };

    Reply upload(const RecordedRequest &request, const QString &bucket, const QString &path, const QString &userId);
    Reply remove(const RecordedRequest &request, const QString &bucket);
    Reply serve(const RecordedRequest &request, const QString &bucket, const QString &path, bool publicOnly);

    QHash<QString, Bucket> m_buckets;
};

} // namespace kestro::localbackend::detail
