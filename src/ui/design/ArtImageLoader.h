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
class QThreadPool;
class QTimer;

namespace kestro {

// The one loader behind every remote cover and avatar. Images are other users' data fetched
// from public addresses, so requests carry no credentials of ours (no session token, no API
// key, no cookies), never reach this machine or a private network (loopback, link-local and
// private-range addresses are refused, before the request and at every redirect, unless the
// origin is trusted), bodies, download time and decoded images are bounded, and decoded images
// are kept in a bounded in-memory cache shared by every view. Requests for the same URL share
// one download.
//
// An image is decoded at the size it is drawn (a side bucket at least as large as the view in
// pixels, never above the largest side any view shows) on a worker thread, so a page of covers
// neither holds full-size bitmaps nor stalls a frame while they decode; the downloaded bytes are
// kept a while (a small bounded cache) so the same image at another size is not fetched again.
class ArtImageLoader : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxBodyBytes = 16 * 1024 * 1024;
        // Pixels of the decoded image; 4096 x 4096 at 4 bytes a pixel is 64 MiB.
        qint64 maxDecodedPixels = 4096LL * 4096LL;
        // Bytes of decoded images the cache keeps.
        qint64 cacheBytes = 32LL * 1024 * 1024;
        // Bytes of downloaded (still encoded) images kept to decode again at another size.
        qint64 encodedCacheBytes = 8LL * 1024 * 1024;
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

    // The side bucket an image drawn at most `pixels` across (device pixels, the longer side) is
    // decoded at: 0 (the largest any view shows) for 0 or anything past the largest bucket.
    static int sideBucket(int pixels);

    // The decoded image when it is in the cache (a null image otherwise); refreshes its place.
    QImage cached(const QUrl &url, int side = 0);

    // Calls `done` once with the image, decoded to cover a square of `side` (a sideBucket; 0 for
    // the largest any view shows), or with a null image when the URL is not loadable, the
    // download fails or the data is not an acceptable image. `done` is never called after
    // `context` is destroyed or after cancel(context). A cached image, and the refusal of a URL
    // that is not loadable, are delivered at once (inside this call); downloads and decodes from
    // the event loop.
    void load(const QUrl &url, QObject *context, Callback done) { load(url, 0, context, std::move(done)); }
    void load(const QUrl &url, int side, QObject *context, Callback done);

    // Drops every callback registered for `context`; a download nobody waits for is aborted.
    void cancel(QObject *context);

    qsizetype pendingDownloads() const { return m_pending.size(); }

    // The image in `body` within `limits` (pixels; larger images are scaled down to the longest
    // side any view shows, or to just cover a square of `side` when that is smaller), or a null
    // image when it is none or too large. Safe on any thread.
    static QImage decodeImage(const QByteArray &body, const Limits &limits, int side = 0);
    void clearCache()
    {
        m_cache.clear();
        m_encoded.clear();
    }

private:
    struct Waiter {
        QPointer<QObject> context;
        Callback done;
    };
    // One image at one side bucket, downloaded or decoding.
    struct Key {
        QUrl url;
        int side = 0;
        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &key, size_t seed = 0) { return qHashMulti(seed, key.url, key.side); }
    };
    struct Pending {
        quint64 serial = 0;
        QNetworkReply *reply = nullptr;   // none while the address is looked up
        int lookupId = -1;
        QTimer *deadline = nullptr;
        QByteArray body;
        QList<Waiter> waiters;
        bool tooLarge = false;
        // The bytes are being decoded on a worker.
        bool decoding = false;
    };

    enum class HostCheck { Allowed, Refused, LookingUp };
    bool isTrusted(const QUrl &url) const;
    // Whether `url`'s host may be contacted: decided at once for a trusted origin or an address
    // literal; otherwise its name is looked up (`*lookupId`) and `decided` is called from the
    // event loop, unless `context` is gone by then.
    HostCheck checkHost(const QUrl &url, QObject *context, std::function<void(bool allowed)> decided, int *lookupId);
    void start(const Key &key);
    void request(const Key &key);
    void fail(const Key &key);
    void release(Pending &pending);
    void onReadyRead(const Key &key);
    void onFinished(const Key &key);
    // Decodes `body` for `key` on the worker pool, then caches and delivers it.
    void decode(const Key &key, QByteArray body);
    static void deliver(QList<Waiter> waiters, const QImage &image);

    Limits m_limits;
    QNetworkAccessManager *m_network;
    QList<QUrl> m_trustedOrigins;
    bool m_trustConfiguredBackend = false;
    quint64 m_serial = 0;
    QHash<Key, Pending> m_pending;
    QCache<Key, QImage> m_cache;
    QCache<QUrl, QByteArray> m_encoded;
    QThreadPool *m_decoders;
};

} // namespace kestro
