/*
 * Serves the storage object API found under "/storage/v1" from in-memory buckets, optionally
 * backed by a LocalStore that keeps bucket and object records and one file per object. handle()
 * parses the path into a Target and dispatches: GET and HEAD go to serve(), which handles Range
 * and download names, POST and PUT go to upload(), and DELETE removes either one key or a list of
 * prefixes. mayChange() decides every caller write from the bucket's policy, the object's recorded
 * owner and the path's first folder. A server can call uploadRefusal() on the request head before
 * the body arrives, stream the body into bodyFile(), and then call handle(), whose keep() commits
 * that file. Objects hold their bytes in memory only when no store is attached.
 */
#include "localbackend/LocalStorage.h"

#include "localbackend/LocalStore.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

namespace kestro::localbackend::detail {

namespace {

// The object names the real service accepts.
bool validKey(const QString &key)
{
    // Besides word characters, the pattern admits only the listed punctuation and space. With
    // Unicode properties \w also matches non-ASCII letters, which is why the loop below refuses
    // those first.
    static const QRegularExpression allowed(QStringLiteral("^(\\w|/|!|-|\\.|\\*|'|\\(|\\)| |&|\\$|@|=|;|:|\\+|,|\\?)*$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    // An empty key is refused, for example the key of "/object/covers/" with nothing after the
    // bucket.
    if (key.isEmpty())
        return false;
    for (const QChar c : key) {
        // This checks UTF-16 code units, so any character beyond ASCII fails, surrogate halves
        // included.
        if (c.unicode() > 127)
            return false;
    }
    return allowed.match(key).hasMatch();
}

// "attachment" with the file name as a quoted string (quotes and backslashes escaped) and, for a
// name beyond ASCII, also in its UTF-8 form. None for a name with control characters: a line
// break would end the header and start another.
std::optional<QByteArray> contentDisposition(const QString &name)
{
    // The quoted fallback turns each non-ASCII character into '_': "café.mp3" gives
    // filename="caf_.mp3" followed by filename*=UTF-8''caf%C3%A9.mp3.
    QByteArray ascii;
    bool plain = true;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Refuses C0 controls, DEL, C1 controls and the Unicode line and paragraph separators.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            return std::nullopt;
        if (u >= 0x80) {
            plain = false;
            ascii += '_';
        } else {
            if (u == '"' || u == '\\')
                ascii += '\\';
            ascii += char(u);
        }
    }
    QByteArray value = "attachment; filename=\"" + ascii + '"';
    if (!plain)
        value += "; filename*=UTF-8''" + name.toUtf8().toPercentEncoding();
    return value;
}

// Uses the C locale so the day and month names stay English on any system locale.
QByteArray httpDate(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

// Storage errors keep HTTP status 400 and carry the service's own status as text in statusCode,
// here "403".
Reply accessDenied()
{
    return LocalStorage::error(400, QStringLiteral("403"), QStringLiteral("AccessDenied"), QStringLiteral("Unauthorized"),
                               QStringLiteral("new row violates row-level security policy"));
}

Reply notFound()
{
    return LocalStorage::error(400, QStringLiteral("404"), QStringLiteral("NoSuchKey"), QStringLiteral("not_found"),
                               QStringLiteral("Object not found"));
}

Reply noBucket()
{
    return LocalStorage::error(400, QStringLiteral("404"), QStringLiteral("NoSuchBucket"), QStringLiteral("Bucket not found"),
                               QStringLiteral("Bucket not found"));
}

} // namespace

// Builds the storage error body. `httpStatus` is the real response status; `statusCode` is only a
// field inside the JSON.
Reply LocalStorage::error(int httpStatus, const QString &statusCode, const QString &code, const QString &error,
                          const QString &message)
{
    return Reply::json(QJsonObject{{QStringLiteral("statusCode"), statusCode},
                                   {QStringLiteral("code"), code},
                                   {QStringLiteral("error"), error},
                                   {QStringLiteral("message"), message}},
                       httpStatus);
}

namespace {

QString objectKey(const QString &bucket, const QString &path)
{
    // load() splits this key at its first newline back into bucket and path.
    return bucket + QLatin1Char('\n') + path;
}

// What a path after "/storage/v1" names: "/object/[public/|authenticated/]<bucket>/<key>".
struct Target {
    QString bucket;
    QString key;
    bool publicOnly = false;
    bool readOnly = false;
};

// "/object/public/covers/a/b.jpg" gives bucket "covers", key "a/b.jpg", publicOnly and readOnly. A
// path with no slash after the bucket gives an empty key, as bulk deletion uses. mid(8) skips
// "/object/".
std::optional<Target> targetOf(const QString &path)
{
    if (!path.startsWith(QLatin1String("/object/")))
        return std::nullopt;
    Target target;
    QString rest = path.mid(8);
    if (rest.startsWith(QLatin1String("public/"))) {
        rest = rest.mid(7);
        // The public and authenticated routes only read. Only the public route also requires a
        // public bucket.
        target.publicOnly = target.readOnly = true;
    } else if (rest.startsWith(QLatin1String("authenticated/"))) {
        rest = rest.mid(14);
        target.readOnly = true;
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    target.bucket = slash < 0 ? rest : rest.left(slash);
    target.key = slash < 0 ? QString() : rest.mid(slash + 1);
    return target;
}

// Only a POST or PUT on a writable route counts as an upload. Both bodyFile() and uploadRefusal()
// rely on this.
bool isUpload(const RecordedRequest &request, const std::optional<Target> &target)
{
    return target && !target->readOnly
        && (request.method == QLatin1String("POST") || request.method == QLatin1String("PUT"));
}

Reply tooLarge(const QString &bucket)
{
    return LocalStorage::error(400, QStringLiteral("413"), QStringLiteral("EntityTooLarge"),
                               QStringLiteral("Payload too large"),
                               QStringLiteral("The object exceeded the maximum allowed size (%1 bytes)")
                                   .arg(LocalStorage::maxObjectSize(bucket)));
}

} // namespace

// Attaching loads the store once and removes orphan files. Passing null detaches the store without
// loading anything.
void LocalStorage::attachStore(LocalStore *store)
{
    m_store = store;
    if (store)
        load(true);
}

void LocalStorage::reload()
{
    if (!m_store)
        return;
    // Drops only the objects that came from the store, those with a file. Objects held in memory
    // stay, then the records are read again without removing any file.
    for (Bucket &bucket : m_buckets)
        bucket.objects.removeIf([](const auto &entry) { return !entry.value().file.isEmpty(); });
    load(false);
}

void LocalStorage::load(bool removeOrphans)
{
    // Bucket records restore only the public flag. The writes policy stays as it was declared in
    // code.
    for (const auto &[name, data] : m_store->records(QStringLiteral("bucket")))
        m_buckets[name].isPublic = data.value(QStringLiteral("public")).toBool();
    QSet<QString> files;
    for (const auto &[key, data] : m_store->records(QStringLiteral("object"))) {
        Object object;
        object.file = data.value(QStringLiteral("file")).toString();
        object.contentType = data.value(QStringLiteral("content_type")).toString();
        object.cacheControl = data.value(QStringLiteral("cache_control")).toString();
        object.id = data.value(QStringLiteral("id")).toString();
        object.owner = data.value(QStringLiteral("owner")).toString();
        // Parses the ISO text that keep() writes. A missing or bad value gives an invalid
        // QDateTime.
        object.updatedAt = QDateTime::fromString(data.value(QStringLiteral("updated_at")).toString(), Qt::ISODateWithMs);
        files.insert(object.file);
        // section(…, 1) keeps everything after the first newline, so a path holding '/' stays
        // whole.
        m_buckets[key.section(QLatin1Char('\n'), 0, 0)].objects.insert(key.section(QLatin1Char('\n'), 1), object);
    }
    // A file is an orphan only when the store was read whole and names it nowhere.
    if (!removeOrphans || m_store->readFailed())
        return;
    // The folder that objectPath gives for an empty name is taken as the folder of object files.
    const QDir folder(m_store->objectPath(QString()));
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (!files.contains(name))
            QFile::remove(folder.filePath(name));
    }
}

// The covers and avatars buckets take at most 10 MiB (10485760 bytes). Every other bucket takes
// 200 MiB.
qint64 LocalStorage::maxObjectSize(const QString &bucket)
{
    constexpr qint64 kMebibyte = 1024 * 1024;
    return bucket == QLatin1String("covers") || bucket == QLatin1String("avatars") ? 10 * kMebibyte : 200 * kMebibyte;
}

// The checks run in order: the service always passes, then an OwnFolder bucket, then the existing
// object's owner, then a UUID-named first folder, then anyone. Under OwnFolder a path with no
// folder, such as "a.jpg", is refused even for a signed-in user.
bool LocalStorage::mayChange(const Bucket &bucket, const Object *existing, const QString &path, const Caller &caller)
{
    if (caller.service)
        return true;
    const QString folder = path.section(QLatin1Char('/'), 0, 0);
    if (bucket.writes == LocalBackend::BucketWrites::OwnFolder) {
        return !caller.userId.isEmpty() && path.contains(QLatin1Char('/'))
            && (valueKey(folder) == valueKey(caller.userId) || caller.profileIds.contains(valueKey(folder)));
    }
    if (existing && !existing->owner.isEmpty())
        return !caller.userId.isEmpty() && valueKey(existing->owner) == valueKey(caller.userId);
    // The app writes under the uploading user's id or profile id: such a folder is that user's.
    if (path.contains(QLatin1Char('/')) && isUuidText(folder))
        return !caller.userId.isEmpty()
            && (valueKey(folder) == valueKey(caller.userId) || caller.profileIds.contains(valueKey(folder)));
    return true;   // neither uploaded signed in nor in a user's folder: nobody's
}

// Reads the file again on every call. A file that cannot be opened yields empty bytes, not an
// error.
QByteArray LocalStorage::bytesOf(const Object &object) const
{
    if (object.file.isEmpty())
        return object.bytes;
    QFile file(m_store->objectPath(object.file));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The map changes only after the file is written or committed, so a failed store write leaves any
// previous object in place. The record stores the size so it is known without reading the file.
bool LocalStorage::keep(const QString &bucket, const QString &path, Object object, const QByteArray &bytes,
                        QSaveFile *file)
{
    if (m_store) {
        // A streamed body's size is the QSaveFile's write position, read before the file is
        // committed.
        const qint64 size = file ? file->pos() : bytes.size();
        const auto name = file ? m_store->commitObjectFile(*file) : m_store->writeObjectFile(bytes);
        if (!name)
            return false;
        object.file = *name;
        object.bytes.clear();
        m_store->putRecord(QStringLiteral("object"), objectKey(bucket, path),
                           QJsonObject{{QStringLiteral("file"), object.file},
                                       {QStringLiteral("content_type"), object.contentType},
                                       {QStringLiteral("cache_control"), object.cacheControl},
                                       {QStringLiteral("id"), object.id},
                                       {QStringLiteral("owner"), object.owner},
                                       {QStringLiteral("updated_at"), object.updatedAt.toString(Qt::ISODateWithMs)},
                                       {QStringLiteral("size"), size}});
    } else {
        object.bytes = bytes;
    }
    m_buckets[bucket].objects.insert(path, object);
    return true;
}

// The file itself goes at the next start, once no committed record can name it any more.
void LocalStorage::forget(const QString &bucket, const QString &path)
{
    m_buckets[bucket].objects.remove(path);
    if (m_store)
        m_store->removeRecord(QStringLiteral("object"), objectKey(bucket, path));
}

void LocalStorage::saveBucket(const QString &bucket)
{
    if (m_store)
        m_store->putRecord(QStringLiteral("bucket"), bucket, QJsonObject{{QStringLiteral("public"), m_buckets[bucket].isPublic}});
}

void LocalStorage::setBucketPublic(const QString &bucket, bool isPublic)
{
    // operator[] declares the bucket if it is missing. The public flag is written to the store on
    // every call.
    m_buckets[bucket].isPublic = isPublic;
    saveBucket(bucket);
}

// Like the tables' rules, a bucket's policy is declared by the code at each start, not stored.
void LocalStorage::setBucketWrites(const QString &bucket, LocalBackend::BucketWrites writes)
{
    // The bucket record is saved only when the bucket is new, so an existing public flag is not
    // overwritten. The policy itself is never saved.
    if (!m_buckets.contains(bucket)) {
        m_buckets[bucket];
        saveBucket(bucket);
    }
    m_buckets[bucket].writes = writes;
}

// A service-side write: no access check and no size limit. The owner is left empty, so mayChange()
// later judges the object by its folder. The return value of keep() is ignored here.
void LocalStorage::put(const QString &bucket, const QString &path, const QByteArray &bytes, const QString &contentType)
{
    if (!m_buckets.contains(bucket)) {
        m_buckets[bucket];
        saveBucket(bucket);
    }
    Object object;
    object.contentType = contentType;
    // Objects put by the service are cacheable for an hour. Uploads default to "no-cache" instead.
    object.cacheControl = QStringLiteral("max-age=3600");
    object.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    object.updatedAt = QDateTime::currentDateTimeUtc();
    keep(bucket, path, object, bytes);
}

// Gives nullopt only for an unknown bucket or path. A stored object whose file cannot be read
// gives empty bytes.
std::optional<QByteArray> LocalStorage::object(const QString &bucket, const QString &path) const
{
    const auto b = m_buckets.constFind(bucket);
    if (b == m_buckets.constEnd())
        return std::nullopt;
    const auto o = b->objects.constFind(path);
    if (o == b->objects.constEnd())
        return std::nullopt;
    return bytesOf(*o);
}

Reply LocalStorage::handle(const RecordedRequest &request, const QString &path, const Caller &caller,
                           QIODevice *streamedBody)
{
    const QString &method = request.method;
    // Any path not under "/object/" gets a real 404, unlike the object errors, which use status
    // 400.
    const std::optional<Target> target = targetOf(path);
    if (!target)
        return error(404, QStringLiteral("404"), QStringLiteral("NotFound"), QStringLiteral("Not Found"),
                     QStringLiteral("Route %1:%2 not found").arg(method, request.path));
    const QString &bucket = target->bucket;
    const QString &key = target->key;

    // GET and HEAD are served on every route form, the writable "/object/<bucket>/<key>" one
    // included.
    if (method == QLatin1String("GET") || method == QLatin1String("HEAD"))
        return serve(request, bucket, key, target->publicOnly);
    // A non-read method on a public or authenticated route gets 405 before any upload or delete
    // logic runs.
    if (target->readOnly)
        return error(405, QStringLiteral("405"), QStringLiteral("MethodNotAllowed"), QStringLiteral("Method Not Allowed"),
                     QStringLiteral("Method not allowed"));
    if (method == QLatin1String("POST") || method == QLatin1String("PUT"))
        return upload(request, bucket, key, caller, streamedBody);
    if (method == QLatin1String("DELETE")) {
        // DELETE on the bucket itself removes the keys listed in the body's "prefixes".
        if (key.isEmpty())
            return remove(request, bucket, caller);
        const auto b = m_buckets.find(bucket);
        if (b == m_buckets.end())
            return noBucket();
        const auto o = b->objects.constFind(key);
        if (o == b->objects.constEnd())
            return notFound();
        // A single delete that mayChange() refuses answers AccessDenied. Bulk removal instead
        // skips such objects silently.
        if (!mayChange(*b, &*o, key, caller))
            return accessDenied();
        forget(bucket, key);
        return Reply::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("Successfully deleted")}});
    }
    return error(405, QStringLiteral("405"), QStringLiteral("MethodNotAllowed"), QStringLiteral("Method Not Allowed"),
                 QStringLiteral("Method not allowed"));
}

// Lets the server refuse an upload from its head alone. It returns nullopt for requests that are
// not uploads. upload() repeats the same checks once the body is in.
std::optional<Reply> LocalStorage::uploadRefusal(const RecordedRequest &head, const QString &path,
                                                 const Caller &caller) const
{
    const std::optional<Target> target = targetOf(path);
    if (!isUpload(head, target))
        return std::nullopt;
    return refusedUpload(head, target->bucket, target->key, caller);
}

std::optional<Reply> LocalStorage::refusedUpload(const RecordedRequest &head, const QString &bucket, const QString &key,
                                                 const Caller &caller) const
{
    const auto b = m_buckets.constFind(bucket);
    if (b == m_buckets.constEnd())
        return noBucket();
    if (!validKey(key) || key.startsWith(QLatin1Char('/')))
        return error(400, QStringLiteral("400"), QStringLiteral("InvalidKey"), QStringLiteral("InvalidKey"),
                     QStringLiteral("Invalid key: %1").arg(key));
    // PUT always replaces. POST replaces only with "x-upsert: true", in any case. A POST to an
    // existing key without that header gets KeyAlreadyExists.
    const bool upsert = head.method == QLatin1String("PUT") || head.header("x-upsert").toLower() == "true";
    const auto existing = b->objects.constFind(key);
    const bool exists = existing != b->objects.constEnd();
    if (exists && !upsert)
        return error(400, QStringLiteral("409"), QStringLiteral("KeyAlreadyExists"), QStringLiteral("Duplicate"),
                     QStringLiteral("The resource already exists"));
    if (!mayChange(*b, exists ? &*existing : nullptr, key, caller))
        return accessDenied();
    // A missing or unreadable Content-Length reads as 0 and passes here. upload() checks the
    // received size again.
    if (head.header("content-length").trimmed().toLongLong() > maxObjectSize(bucket))
        return tooLarge(bucket);
    return std::nullopt;
}

// A file to stream the body into is given only with a store and only for uploads. Otherwise the
// result is null and the body stays in request.body.
std::unique_ptr<QIODevice> LocalStorage::bodyFile(const RecordedRequest &head, const QString &path) const
{
    if (!m_store || !isUpload(head, targetOf(path)))
        return nullptr;
    return m_store->newObjectFile();
}

Reply LocalStorage::upload(const RecordedRequest &request, const QString &bucket, const QString &path,
                           const Caller &caller, QIODevice *body)
{
    if (std::optional<Reply> refused = refusedUpload(request, bucket, path, caller))
        return *refused;
    // A streamed body is measured by the QSaveFile's position. Any other device falls back to the
    // buffered request body.
    auto *file = qobject_cast<QSaveFile *>(body);
    if ((file ? file->pos() : request.body.size()) > maxObjectSize(bucket))
        return tooLarge(bucket);
    auto b = m_buckets.find(bucket);
    Object object;
    object.contentType = QString::fromUtf8(request.header("content-type"));
    if (object.contentType.isEmpty())
        object.contentType = QStringLiteral("application/octet-stream");
    object.cacheControl = QString::fromUtf8(request.header("cache-control"));
    if (object.cacheControl.isEmpty())
        object.cacheControl = QStringLiteral("no-cache");
    // Replacing an object keeps its id. The ETag still changes, because it also hashes updatedAt.
    object.id = b->objects.contains(path) ? b->objects.value(path).id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The uploader becomes the owner, or no one when not signed in. A replace that passes
    // mayChange() therefore hands ownership to the new caller.
    object.owner = caller.userId;
    object.updatedAt = QDateTime::currentDateTimeUtc();
    if (!keep(bucket, path, object, request.body, file))
        return error(500, QStringLiteral("500"), QStringLiteral("InternalError"), QStringLiteral("Internal Server Error"),
                     QStringLiteral("The object could not be stored"));
    return Reply::json(QJsonObject{{QStringLiteral("Key"), bucket + QLatin1Char('/') + path}, {QStringLiteral("Id"), object.id}});
}

Reply LocalStorage::remove(const RecordedRequest &request, const QString &bucket, const Caller &caller)
{
    auto b = m_buckets.find(bucket);
    if (b == m_buckets.end())
        return noBucket();
    // A body that is not a JSON object, or that lacks "prefixes", gives an empty array and the 400
    // below.
    const QJsonArray prefixes = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("prefixes")).toArray();
    if (prefixes.isEmpty())
        return error(400, QStringLiteral("400"), QStringLiteral("InvalidRequest"), QStringLiteral("Bad Request"),
                     QStringLiteral("body/prefixes must NOT have fewer than 1 items"));
    QJsonArray removed;
    for (const QJsonValue &prefix : prefixes) {
        const QString name = prefix.toString();
        const auto it = b->objects.constFind(name);
        // As a row policy hides them: another user's objects are simply not removed.
        if (it == b->objects.constEnd() || !mayChange(*b, &*it, name, caller))
            continue;
        // The reply entry is built before forget(), which removes the object that `it` points to.
        removed.append(QJsonObject{{QStringLiteral("name"), name},
                                   {QStringLiteral("bucket_id"), bucket},
                                   {QStringLiteral("id"), it->id},
                                   {QStringLiteral("owner"), it->owner},
                                   {QStringLiteral("updated_at"), it->updatedAt.toString(Qt::ISODateWithMs)},
                                   {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("size"), qint64(bytesOf(*it).size())},
                                                                            {QStringLiteral("mimetype"), it->contentType},
                                                                            {QStringLiteral("cacheControl"), it->cacheControl}}}});
        forget(bucket, name);
    }
    return Reply::json(removed);
}

Reply LocalStorage::serve(const RecordedRequest &request, const QString &bucket, const QString &path, bool publicOnly)
{
    const auto b = m_buckets.constFind(bucket);
    if (b == m_buckets.constEnd())
        return noBucket();
    // A private bucket on the public route answers NoSuchBucket, so the reply does not reveal that
    // the bucket exists.
    if (publicOnly && !b->isPublic)
        return noBucket();
    const auto o = b->objects.constFind(path);
    if (o == b->objects.constEnd())
        return notFound();
    const Object &object = *o;
    const QByteArray bytes = bytesOf(object);
    const qint64 total = bytes.size();

    Reply reply;
    // The ETag is an MD5 of the object id and its update time, so every upload or replace changes
    // it.
    reply.headers = {{"Content-Type", object.contentType.toUtf8()},
                     {"Accept-Ranges", "bytes"},
                     {"Cache-Control", object.cacheControl.toUtf8()},
                     {"ETag", '"' + QCryptographicHash::hash(object.id.toUtf8() + object.updatedAt.toString(Qt::ISODateWithMs).toUtf8(),
                                                             QCryptographicHash::Md5).toHex() + '"'},
                     {"Last-Modified", httpDate(object.updatedAt)}};
    // "?download" with no value still adds the header and uses the last path segment:
    // "a/b/song.mp3?download" names "song.mp3".
    if (!request.queryValue(QStringLiteral("download")).isNull()) {
        QString name = request.queryValue(QStringLiteral("download"));
        if (name.isEmpty())
            name = path.section(QLatin1Char('/'), -1);
        const auto disposition = contentDisposition(name);
        if (!disposition)
            return error(400, QStringLiteral("400"), QStringLiteral("InvalidRequest"), QStringLiteral("Bad Request"),
                         QStringLiteral("The download file name must not hold control characters"));
        reply.headers.emplaceBack("Content-Disposition", *disposition);
    }

    const QByteArray range = request.header("range").trimmed();
    if (range.isEmpty()) {
        reply.status = 200;
        reply.body = bytes;
        return reply;
    }
    // One "bytes=a-b", "bytes=a-" or "bytes=-n" range; anything else is answered whole.
    qint64 first = -1;
    qint64 last = -1;
    bool parsed = false;
    // A header listing several ranges, or not starting with "bytes=", falls through to the whole
    // body with status 200.
    if (range.startsWith("bytes=") && !range.contains(',')) {
        const QByteArray spec = range.mid(6);
        const qsizetype dash = spec.indexOf('-');
        if (dash >= 0) {
            const QByteArray a = spec.left(dash).trimmed();
            const QByteArray z = spec.mid(dash + 1).trimmed();
            bool okA = false;
            bool okZ = false;
            if (a.isEmpty()) {
                // With a total of 1000, "bytes=-200" gives 800–999. A suffix longer than the
                // object starts at 0, and "bytes=-0" is not parsed, so the whole body is sent.
                const qint64 suffix = z.toLongLong(&okZ);
                if (okZ && suffix > 0) {
                    first = qMax<qint64>(0, total - suffix);
                    last = total - 1;
                    parsed = true;
                }
            } else {
                first = a.toLongLong(&okA);
                // An open end runs to the last byte: "bytes=500-" on 1000 bytes gives 500–999. An
                // explicit end is clamped below, so "bytes=900-5000" gives 900–999.
                last = z.isEmpty() ? qMax<qint64>(first, total - 1) : z.toLongLong(&okZ);
                // The validity check runs before clamping. "bytes=1500-" on 1000 bytes parses as
                // 1500–1500, is clamped to end 999, and then fails the start check below.
                parsed = okA && (z.isEmpty() || okZ) && first >= 0 && last >= first;
                last = qMin(last, total - 1);
            }
        }
    }
    if (!parsed) {
        reply.status = 200;
        reply.body = bytes;
        return reply;
    }
    if (first >= total || total == 0) {
        Reply unsatisfiable = error(416, QStringLiteral("416"), QStringLiteral("InvalidRange"), QStringLiteral("invalid_range"),
                                    QStringLiteral("The requested range is not satisfiable"));
        unsatisfiable.headers.emplaceBack("Content-Range", "bytes */" + QByteArray::number(total));
        return unsatisfiable;
    }
    reply.status = 206;
    // "bytes=0-99" on 1000 bytes sends 100 bytes with "Content-Range: bytes 0-99/1000".
    reply.body = bytes.mid(first, last - first + 1);
    reply.headers.emplaceBack("Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                                               + QByteArray::number(total));
    return reply;
}

} // namespace kestro::localbackend::detail
