#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace kestro {

// The one loader behind every remote cover and avatar. Images are other users' data fetched
// from public addresses, so requests carry no credentials of ours (no session token, no API
// key, no cookies), bodies and decoded images are bounded, and decoded images are kept in a
// bounded in-memory cache shared by every view. Requests for the same URL share one download.
class ArtImageLoader : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxBodyBytes = 16 * 1024 * 1024;
        // Pixels of the decoded image; 4096 x 4096 at 4 bytes a pixel is 64 MiB.
        qint64 maxDecodedPixels = 4096LL * 4096LL;
        // Bytes of decoded images the cache keeps.
        qint64 cacheBytes = 128LL * 1024 * 1024;
        int transferTimeoutMs = 30000;
    };

    using Callback = std::function<void(const QImage &image)>;

    explicit ArtImageLoader(QObject *parent = nullptr);
    ArtImageLoader(const Limits &limits, QObject *parent = nullptr);
    ~ArtImageLoader() override;

    // The process-wide loader the views use; owned by the application object.
    static ArtImageLoader *shared();
    // Cancels `context`'s callbacks on the shared loader, if it still exists (views call this
    // as they go, possibly while the application object is being torn down).
    static void cancelShared(QObject *context);

    // Only http and https addresses whose path has no "." or ".." segment (in any spelling,
    // percent-encoded included) are ever requested.
    static bool isLoadable(const QUrl &url);

    // The decoded image when it is in the cache (a null image otherwise); refreshes its place.
    QImage cached(const QUrl &url);

    // Calls `done` once with the image, or with a null image when the URL is not loadable, the
    // download fails or the data is not an acceptable image. `done` is never called after
    // `context` is destroyed or after cancel(context). A cached image, and the refusal of a URL
    // that is not loadable, are delivered at once (inside this call); downloads from the event
    // loop.
    void load(const QUrl &url, QObject *context, Callback done);

    // Drops every callback registered for `context`; a download nobody waits for is aborted.
    void cancel(QObject *context);

    qsizetype pendingDownloads() const { return m_pending.size(); }
    void clearCache() { m_cache.clear(); }

private:
    struct Waiter {
        QPointer<QObject> context;
        Callback done;
    };
    struct Pending {
        QNetworkReply *reply = nullptr;
        QByteArray body;
        QList<Waiter> waiters;
        bool tooLarge = false;
    };

    void start(const QUrl &url);
    void onReadyRead(const QUrl &url);
    void onFinished(const QUrl &url);
    QImage decode(const QByteArray &body) const;
    static void deliver(QList<Waiter> waiters, const QImage &image);

    Limits m_limits;
    QNetworkAccessManager *m_network;
    QHash<QUrl, Pending> m_pending;
    QCache<QUrl, QImage> m_cache;
};

} // namespace kestro
