/*
 * Sends object storage requests through a BackendClient. Both upload paths build their request
 * with uploadRequest, attach either bytes or an open file, and finish in sendUpload.
 * encodeObjectPath checks and encodes the bucket and path for uploads and publicUrl before
 * anything is sent. remove posts a JSON list of prefixes instead. Any reply that is not ok is
 * thrown as the error built by errorFromResponse.
 */
#include "backend/storage/StorageClient.h"

#include "backend/BackendClient.h"
#include "base/Json.h"

#include <QFile>
#include <QJsonDocument>

#include <memory>

namespace kestro::backend {

namespace {

// Only a value that parses wholly as an integer gets the prefix: "3600" becomes "max-age=3600",
// while "no-cache" or "max-age=60, public" is sent unchanged.
QByteArray cacheControlValue(const QString &cacheControl)
{
    bool numeric = false;
    cacheControl.toLongLong(&numeric);
    if (numeric)
        return "max-age=" + cacheControl.toUtf8();
    return cacheControl.toUtf8();
}

HttpRequest uploadRequest(BackendClient *client, const QString &bucket, const QString &path,
                          const UploadOptions &options)
{
    HttpRequest request;
    request.method = "POST";
    // Encoding runs here, so an invalid key throws InvalidKey before any request leaves.
    request.url = makeUrl(client->baseUrl(), "storage/v1/object/" + StorageClient::encodeObjectPath(bucket, path));
    request.setHeader("Content-Type", options.contentType.toUtf8());
    request.setHeader("cache-control", cacheControlValue(options.cacheControl));
    request.setHeader("x-upsert", options.upsert ? "true" : "false");
    return request;
}

QCoro::Task<QJsonObject> sendUpload(BackendClient *client, HttpRequest request, CancellationToken token)
{
    const HttpResponse response = co_await client->send(std::move(request), token);
    if (!response.ok())
        throw errorFromResponse(response);
    // A blank or whitespace-only body yields an empty object rather than a parse error.
    if (response.body.trimmed().isEmpty())
        co_return QJsonObject();
    co_return json::parseObject(response.body);
}

} // namespace

StorageClient::StorageClient(BackendClient *client)
    : m_client(client)
{
}

QByteArray StorageClient::encodeObjectPath(const QString &bucket, const QString &path)
{
    QByteArray out;
    // Bucket and path are joined and then split again, so extra slashes collapse: bucket "b" and
    // path "/a//c.png" give the segments b, a, c.png, which encode to "b/a/c.png".
    const QStringList segments = (bucket + u'/' + path).split(u'/', Qt::SkipEmptyParts);
    for (const auto &segment : segments) {
        // A dot segment anywhere, in the bucket or the path, is refused.
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            throw BackendError(400, QStringLiteral("InvalidKey"), QStringLiteral("Invalid key: ") + path);
        if (!out.isEmpty())
            out += '/';
        // Encoding each segment alone makes a space "%20" and leaves "/" only as the separator.
        out += QUrl::toPercentEncoding(segment);
    }
    // Fewer than two segments means the bucket or the path was empty after dropping blanks; path
    // "/" with bucket "b" leaves only "b" and throws.
    if (segments.size() < 2)
        throw BackendError(400, QStringLiteral("InvalidKey"), QStringLiteral("Invalid key: ") + path);
    return out;
}

QUrl StorageClient::publicUrl(const QString &bucket, const QString &path) const
{
    return makeUrl(m_client->baseUrl(), "storage/v1/object/public/" + encodeObjectPath(bucket, path));
}

QCoro::Task<QJsonObject> StorageClient::upload(QString bucket, QString path, QByteArray bytes, UploadOptions options,
                                               CancellationToken token)
{
    HttpRequest request = uploadRequest(m_client, bucket, path, options);
    request.body = std::move(bytes);
    QJsonObject reply = co_await sendUpload(m_client, std::move(request), std::move(token));
    co_return reply;
}

QCoro::Task<QJsonObject> StorageClient::uploadFile(QString bucket, QString path, QString filePath,
                                                   UploadOptions options, CancellationToken token)
{
    HttpRequest request = uploadRequest(m_client, bucket, path, options);
    // The file is shared so the request can keep it open while the transfer reads from it.
    auto file = std::make_shared<QFile>(filePath);
    // An unreadable file throws before any request is sent.
    if (!file->open(QIODevice::ReadOnly))
        throw KestroError(QStringLiteral("The file to upload could not be read: ") + file->errorString());
    // With the length known and a random-access device, the transfer reads the file as it goes.
    request.setHeader("Content-Length", QByteArray::number(file->size()));
    request.device = std::move(file);
    QJsonObject reply = co_await sendUpload(m_client, std::move(request), std::move(token));
    co_return reply;
}

QCoro::Task<QJsonArray> StorageClient::remove(QString bucket, QStringList paths, CancellationToken token)
{
    HttpRequest request;
    request.method = "DELETE";
    // Only the bucket is encoded into the URL; the paths go unencoded inside the JSON body.
    request.url = makeUrl(m_client->baseUrl(), "storage/v1/object/" + QUrl::toPercentEncoding(bucket));
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("prefixes"), QJsonArray::fromStringList(paths)}})
                       .toJson(QJsonDocument::Compact);
    const HttpResponse response = co_await m_client->send(std::move(request), token);
    if (!response.ok())
        throw errorFromResponse(response);
    if (response.body.trimmed().isEmpty())
        co_return QJsonArray();
    co_return json::parseArray(response.body);
}

} // namespace kestro::backend
