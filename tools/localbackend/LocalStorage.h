#pragma once

// The storage part of the local backend: buckets of objects in memory, uploads, removal and
// public reads with HTTP Range support for streaming players.

#include "localbackend/LocalBackend.h"

#include <QDateTime>

namespace kestro::localbackend::detail {

class LocalStore;

class LocalStorage {
public:
    struct Object {
        QByteArray bytes;           // in memory, when there is no store
        QString file;               // the store's file of the bytes, when there is one
        QString contentType;
        QString cacheControl;
        QString id;
        QString owner;
        QDateTime updatedAt;
    };

    // Loads buckets and objects from the store and keeps every later change there; object files
    // that no object names any more (replaced or removed before the last stop) are deleted.
    void attachStore(LocalStore *store);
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

    QByteArray bytesOf(const Object &object) const;
    // Keeps the object (bytes to a file first when there is a store); false when that failed.
    bool keep(const QString &bucket, const QString &path, Object object, const QByteArray &bytes);
    void forget(const QString &bucket, const QString &path);
    void saveBucket(const QString &bucket);

    QHash<QString, Bucket> m_buckets;
    LocalStore *m_store = nullptr;
};

} // namespace kestro::localbackend::detail
