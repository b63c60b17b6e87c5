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

class QHostAddress;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace kestro {

// The one loader behind every remote cover and avatar. Images are other users' data fetched
// from public addresses, so requests carry no credentials of ours (no session token, no API
// key, no cookies), never reach this machine or a private network (loopback, link-local and
// private-range addresses are refused, before the request and at every redirect, unless the
// origin is trusted), bodies, download time and decoded images are bounded, and decoded images
// are kept in a bounded in-memory cache shared by every view. Requests for the same URL share
// one download.
class ArtImageLoader : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxBodyBytes = 16 * 1024 * 1024;
        // Pixels of the decoded image; 4096 x 4096 at 4 bytes a pixel is 64 MiB.
        qint64 maxDecodedPixels = 4096LL * 4096LL;
        // Bytes of decoded images the cache keeps.
        qint64 cacheBytes = 128LL * 1024 * 1024;
        // Without a byte for this long the download is given up.
        int transferTimeoutMs = 15000;
        // However it trickles, a download (its address lookup included) ends by this time.
        int deadlineMs = 30000;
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
    // Whether an address is on the public internet: false for loopback, unspecified, link-local,
    // private (10/8, 172.16/12, 192.168/16, fc00::/7, fec0::/10), shared (100.64/10), benchmark,
    // multicast and reserved ranges, also when mapped into IPv6.
    static bool isPublicAddress(const QHostAddress &address);

    // Images of this origin (scheme, host and port) may come from this machine or a private
    // network: the backend's own storage, which a development setup serves locally.
    void trustOrigin(const QUrl &origin);
    // The same for the backend configured at the time of each request (the shared loader).
    void trustConfiguredBackend() { m_trustConfiguredBackend = true; }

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

    // The image in `body` within `limits` (pixels; larger images are scaled down to the longest
    // side any view shows), or a null image when it is none or too large.
    static QImage decodeImage(const QByteArray &body, const Limits &limits);
    void clearCache() { m_cache.clear(); }

private:
    struct Waiter {
        QPointer<QObject> context;
        Callback done;
    };
    struct Pending {
        quint64 serial = 0;
        QNetworkReply *reply = nullptr;   // none while the address is looked up
        int lookupId = -1;
        QTimer *deadline = nullptr;
        QByteArray body;
        QList<Waiter> waiters;
        bool tooLarge = false;
    };

    enum class HostCheck { Allowed, Refused, LookingUp };
    bool isTrusted(const QUrl &url) const;
    // Whether `url`'s host may be contacted: decided at once for a trusted origin or an address
    // literal; otherwise its name is looked up (`*lookupId`) and `decided` is called from the
    // event loop, unless `context` is gone by then.
    HostCheck checkHost(const QUrl &url, QObject *context, std::function<void(bool allowed)> decided, int *lookupId);
    void start(const QUrl &url);
    void request(const QUrl &url);
    void fail(const QUrl &url);
    void release(Pending &pending);
    void onReadyRead(const QUrl &url);
    void onFinished(const QUrl &url);
    static void deliver(QList<Waiter> waiters, const QImage &image);

    Limits m_limits;
    QNetworkAccessManager *m_network;
    QList<QUrl> m_trustedOrigins;
    bool m_trustConfiguredBackend = false;
    quint64 m_serial = 0;
    QHash<QUrl, Pending> m_pending;
    QCache<QUrl, QImage> m_cache;
};

} // namespace kestro
