#pragma once

// The storage part of the local backend: buckets of objects in memory, uploads, removal and
// public reads with HTTP Range support for streaming players.

#include "localbackend/LocalBackend.h"
#include "localbackend/LocalTablesData.h"

#include <QDateTime>

class QIODevice;
class QSaveFile;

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
    // that no object names any more (replaced or removed before the last stop) are deleted, but
    // only when the store's records could be read.
    void attachStore(LocalStore *store);
    // Forgets the stored objects held in memory and reads them again from the store (after a
    // failed transaction); no file is deleted.
    void reload();
    void setBucketPublic(const QString &bucket, bool isPublic);
    void setBucketWrites(const QString &bucket, LocalBackend::BucketWrites writes);
    void put(const QString &bucket, const QString &path, const QByteArray &bytes, const QString &contentType);
    std::optional<QByteArray> object(const QString &bucket, const QString &path) const;

    // `path` is the part after "/storage/v1". Who writes or deletes an object is the bucket's
    // rule's to say (LocalBackend::BucketWrites). `streamedBody`: the upload's body, when it went
    // to bodyFile() instead of the request.
    Reply handle(const RecordedRequest &request, const QString &path, const Caller &caller,
                 QIODevice *streamedBody = nullptr);
    // What an upload is refused with for what its head says (no bucket, a bad name, an object
    // that exists, a folder not the caller's, a Content-Length beyond the bucket's largest
    // object); none for anything else.
    std::optional<Reply> uploadRefusal(const RecordedRequest &head, const QString &path, const Caller &caller) const;
    // Where an upload's body goes as it arrives when objects are kept in files: the object's own
    // file, kept only if the upload is. Null: the body stays in the request.
    std::unique_ptr<QIODevice> bodyFile(const RecordedRequest &head, const QString &path) const;

    // The largest object a bucket takes, as the app checks before uploading: audio up to 200 MiB,
    // images up to 10 MiB.
    static qint64 maxObjectSize(const QString &bucket);

    static Reply error(int httpStatus, const QString &statusCode, const QString &code, const QString &error,
                       const QString &message);

private:
    struct Bucket {
        bool isPublic = false;
        LocalBackend::BucketWrites writes = LocalBackend::BucketWrites::Open;
        QHash<QString, Object> objects;
    };

    std::optional<Reply> refusedUpload(const RecordedRequest &head, const QString &bucket, const QString &key,
                                       const Caller &caller) const;
    Reply upload(const RecordedRequest &request, const QString &bucket, const QString &path, const Caller &caller,
                 QIODevice *body);
    Reply remove(const RecordedRequest &request, const QString &bucket, const Caller &caller);
    static bool mayChange(const Bucket &bucket, const Object *existing, const QString &path, const Caller &caller);
    void load(bool removeOrphans);
    Reply serve(const RecordedRequest &request, const QString &bucket, const QString &path, bool publicOnly);

    QByteArray bytesOf(const Object &object) const;
    // Keeps the object (bytes to a file first when there is a store, or `file` holding them
    // committed); false when that failed.
    bool keep(const QString &bucket, const QString &path, Object object, const QByteArray &bytes,
              QSaveFile *file = nullptr);
    void forget(const QString &bucket, const QString &path);
    void saveBucket(const QString &bucket);

    QHash<QString, Bucket> m_buckets;
    LocalStore *m_store = nullptr;
};

} // namespace kestro::localbackend::detail
