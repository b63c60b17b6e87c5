#pragma once

#include "platform/media/MediaPlayer.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

class QNetworkReply;

namespace kestro {

// Fetches one media item over HTTP into memory, within its limits, for a player that plays it
// from there. Asking for the whole item as a byte range tells whether the server serves ranges:
// one that does not serves a stream, which a player does not seek in.
class MediaFetch : public QObject {
    Q_OBJECT

public:
    explicit MediaFetch(MediaFetchLimits limits, QObject *parent = nullptr);
    ~MediaFetch() override;

    // Whether an item at `url` is fetched here (HTTP and HTTPS) rather than read by the pipeline.
    static bool fetches(const QUrl &url);

    // Starts fetching `url`, calling off the fetch under way, which then reports nothing.
    void start(const QUrl &url);
    // Calls off the fetch under way; it reports nothing.
    void abort();
    bool isRunning() const { return !m_reply.isNull(); }

signals:
    // The whole item arrived.
    void arrived(const QByteArray &body, bool rangesRefused);
    // It cannot arrive: unreachable, refused, held past the stall time, or too large.
    void failed(const QString &message);

private:
    void onFinished(QNetworkReply *reply);
    // Fails the fetch when the body, declared or so far arrived, is larger than allowed.
    void checkSize(QNetworkReply *reply, qint64 received);

    MediaFetchLimits m_limits;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
};

} // namespace kestro
