#include "platform/media/MediaFetch.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <limits>

namespace kestro {

MediaFetch::MediaFetch(MediaFetchLimits limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
{
}

MediaFetch::~MediaFetch()
{
    abort();
}

bool MediaFetch::fetches(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

void MediaFetch::start(const QUrl &url)
{
    abort();
    QNetworkRequest request(url);
    // Asking for the whole item as a range tells whether the server serves ranges (206) or a
    // stream (200 without "Accept-Ranges: bytes").
    request.setRawHeader("Range", "bytes=0-");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A server that stops sending would otherwise leave the item arriving, and "playing", for good.
    if (m_limits.stallTimeout.count() > 0)
        request.setTransferTimeout(
            int(std::min<qint64>(m_limits.stallTimeout.count(), std::numeric_limits<int>::max())));
    QNetworkReply *reply = m_network.get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
    if (m_limits.maxBodyBytes > 0) {
        // Refused as soon as the server says how large it is, and counted as it arrives for a
        // server that does not say.
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { checkSize(reply, 0); });
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this, reply](qint64 received, qint64) { checkSize(reply, received); });
    }
}

void MediaFetch::abort()
{
    if (QNetworkReply *reply = std::exchange(m_reply, nullptr)) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void MediaFetch::checkSize(QNetworkReply *reply, qint64 received)
{
    if (reply != m_reply)
        return;
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 size = std::max(received, declared.isValid() ? declared.toLongLong() : 0);
    if (size <= m_limits.maxBodyBytes)
        return;
    abort();
    emit failed(QStringLiteral("The item is larger than %1 bytes").arg(m_limits.maxBodyBytes));
}

void MediaFetch::onFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || (status != 200 && status != 206)) {
        QString message = reply->errorString();
        if (message.isEmpty())
            message = QStringLiteral("HTTP status %1").arg(status);
        emit failed(message);
        return;
    }
    const bool rangesRefused = status != 206 && !reply->rawHeader("Accept-Ranges").toLower().contains("bytes");
    emit arrived(reply->readAll(), rangesRefused);
}

} // namespace kestro
