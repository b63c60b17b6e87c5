/*
 * Fetches cover art over HTTP(S) and decodes it at the size a view needs, with two caches: decoded
 * images keyed by URL and side bucket, and downloaded bytes keyed by URL so that another size can
 * be decoded again without a new fetch. load() joins callers asking for the same key into one
 * Pending entry. start() checks the host (trusted origin, literal public address or a name
 * lookup), request() downloads under size and time limits, and onFinished() hands the bytes to
 * decode() on a two-thread pool. deliver() then calls back each waiter whose context still exists.
 * A serial number in each Pending lets late callbacks see that the entry they served is gone, and
 * cancel() drops a context's waiters and stops work nobody still waits for.
 */
#include "ArtImageLoader.h"

#include "base/Config.h"
#include "base/Log.h"

#include <QBuffer>
#include <QPointer>
#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace kestro {

namespace {

// Longest side an image is decoded at; no view shows art larger than this on screen.
constexpr int kMaxDecodedSide = 1600;
// The sides (device pixels) images are decoded to cover, so views of similar sizes share one
// decoded image; past the last, the largest side.
constexpr int kSideBuckets[] = {64, 128, 192, 256, 384, 512, 768, 1024};

int defaultPort(const QUrl &url)
{
    return url.port(url.scheme() == u"https" ? 443 : 80);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b);
}

bool inRange(quint32 address, quint32 network, int prefix)
{
    // Shifting a 32-bit value by 32 is undefined, so /0 gets an explicit zero mask; a prefix of
    // 12, for example, compares only the top 12 bits of both addresses.
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return (address & mask) == (network & mask);
}

bool isPublicIPv4(quint32 a)
{
    struct Range {
        quint32 network;
        int prefix;
    };
    static constexpr Range kNotPublic[] = {
        {0x00000000, 8},    // "this" network, unspecified
        {0x0A000000, 8},    // private
        {0x64400000, 10},   // shared (carrier-grade NAT)
        {0x7F000000, 8},    // loopback
        {0xA9FE0000, 16},   // link-local
        {0xAC100000, 12},   // private
        {0xC0000000, 24},   // protocol assignments
        {0xC0A80000, 16},   // private
        {0xC6120000, 15},   // benchmarking
        {0xE0000000, 4},    // multicast
        {0xF0000000, 4},    // reserved, broadcast
    };
    // The address is public only when it lies in none of the listed ranges.
    for (const Range &range : kNotPublic) {
        if (inRange(a, range.network, range.prefix))
            return false;
    }
    return true;
}

} // namespace

ArtImageLoader::ArtImageLoader(QObject *parent)
    : ArtImageLoader(Limits{}, parent)
{
}

// Both caches bound their contents by cost: image bytes for decoded images and body bytes for
// downloads.
ArtImageLoader::ArtImageLoader(const Limits &limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_network(new QNetworkAccessManager(this))
    , m_cache(limits.cacheBytes)
    , m_encoded(limits.encodedCacheBytes)
    , m_decoders(new QThreadPool(this))
{
    // Decoding is short work; two workers keep a page of covers flowing without taking the
    // machine.
    m_decoders->setMaxThreadCount(2);
    // Redirects are followed only after the target passed the same checks as the first URL.
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

ArtImageLoader::~ArtImageLoader()
{
    // A decode still running only touches its own copies; its result goes nowhere.
    m_decoders->clear();
    // clear() has dropped the decodes that had not started; this waits for running ones before the
    // pool, a child, is destroyed.
    m_decoders->waitForDone();
    // The map is emptied first, so any handler that runs during teardown finds no entry; waiters
    // are never called back.
    auto pending = std::exchange(m_pending, {});
    for (Pending &p : pending) {
        if (p.reply) {
            p.reply->disconnect(this);
            p.reply->abort();
            // Deleted at once rather than later, because the loader and its network manager are
            // about to go.
            delete std::exchange(p.reply, nullptr);
        }
        release(p);
    }
}

namespace {
QPointer<ArtImageLoader> &sharedInstance()
{
    // A guarded pointer: once the post routine deletes the loader it reads as null, and a later
    // shared() call makes a new one.
    static QPointer<ArtImageLoader> instance;
    return instance;
}
} // namespace

ArtImageLoader *ArtImageLoader::shared()
{
    QPointer<ArtImageLoader> &instance = sharedInstance();
    if (!instance) {
        instance = new ArtImageLoader(QCoreApplication::instance());
        instance->trustConfiguredBackend();
        // Its network manager must go while the application still exists: as a child it would
        // die after the application object, and the manager's own thread would then deliver
        // events into an application that is gone (a crash at exit).
        qAddPostRoutine([] { delete sharedInstance().data(); });
    }
    return instance;
}

void ArtImageLoader::cancelShared(QObject *context)
{
    // Does nothing when no shared loader exists yet; it never creates one.
    if (ArtImageLoader *loader = sharedInstance())
        loader->cancel(context);
}

bool ArtImageLoader::isLoadable(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (scheme != u"http" && scheme != u"https")
        return false;
    // Decoded first, so "%2e%2e" and "..%2f" are seen for what a server may make of them.
    const QString path = url.path(QUrl::FullyDecoded);
    // Backslashes count as separators too, so "/a/%2e%2e/b" decodes to "/a/../b" and is refused.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList segments = path.split(separators);
    for (const QString &segment : segments) {
        if (segment == u"." || segment == u"..")
            return false;
    }
    return true;
}

bool ArtImageLoader::isPublicAddress(const QHostAddress &address)
{
    if (address.isNull())
        return false;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);   // also the IPv4 inside ::ffff:a.b.c.d
    if (isV4)
        return isPublicIPv4(v4);
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    // 64:ff9b::/96 translates to the IPv4 address in its last four bytes.
    static constexpr quint8 kNat64[12] = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::equal(std::begin(kNat64), std::end(kNat64), v6.c))
        return isPublicIPv4(quint32(v6[12]) << 24 | quint32(v6[13]) << 16 | quint32(v6[14]) << 8 | v6[15]);
    // Any other IPv6 address must also lie outside these special kinds and differ from the
    // unspecified address before the range test below.
    if (address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() || address.isUniqueLocalUnicast()
        || address.isMulticast() || address == QHostAddress(QHostAddress::AnyIPv6))
        return false;
    // Only the global unicast range (2000::/3) is the public internet.
    return (v6[0] & 0xE0) == 0x20;
}

void ArtImageLoader::trustOrigin(const QUrl &origin)
{
    m_trustedOrigins.append(origin);
}

bool ArtImageLoader::isTrusted(const QUrl &url) const
{
    for (const QUrl &origin : m_trustedOrigins) {
        if (sameOrigin(url, origin))
            return true;
    }
    // The configured backend is read from the configuration on every call.
    return m_trustConfiguredBackend && sameOrigin(url, QUrl(Config::backendUrl()));
}

ArtImageLoader::HostCheck ArtImageLoader::checkHost(const QUrl &url, QObject *context,
                                                    std::function<void(bool)> decided, int *lookupId)
{
    // Trusted origins skip the address checks entirely.
    if (isTrusted(url))
        return HostCheck::Allowed;
    // A host that parses as an IP address is judged at once; only names need a lookup.
    const QHostAddress literal(url.host());
    if (!literal.isNull())
        return isPublicAddress(literal) ? HostCheck::Allowed : HostCheck::Refused;
    *lookupId = QHostInfo::lookupHost(url.host(), context, [decided = std::move(decided)](const QHostInfo &info) {
        // Every address the name has must be public: the connection may use any of them.
        bool allowed = info.error() == QHostInfo::NoError && !info.addresses().isEmpty();
        for (const QHostAddress &address : info.addresses())
            allowed = allowed && isPublicAddress(address);
        decided(allowed);
    });
    // The lookup answers through `context`, so destroying that object drops the answer; `lookupId`
    // lets the caller abort it.
    return HostCheck::LookingUp;
}

// Gives the smallest bucket that covers the requested side: 100 gives 128 and 129 gives 192. A
// value of 0 or less, or anything past 1024, gives 0, and decodeImage then keeps the image's own
// size, capped at the largest side.
int ArtImageLoader::sideBucket(int pixels)
{
    if (pixels <= 0)
        return 0;
    for (int side : kSideBuckets) {
        if (pixels <= side)
            return side;
    }
    return 0;
}

QImage ArtImageLoader::cached(const QUrl &url, int side)
{
    // Looks the side up exactly as given; a hit needs the bucketed value that load() stored under.
    if (const QImage *image = m_cache.object(Key{url, side}))
        return *image;
    return {};
}

// The callback may run before load() returns: with a null image for a URL that cannot be loaded,
// or with a cached image.
void ArtImageLoader::load(const QUrl &url, int side, QObject *context, Callback done)
{
    if (!isLoadable(url)) {
        done(QImage());
        return;
    }
    const Key key{url, sideBucket(side)};
    if (const QImage *image = m_cache.object(key)) {
        done(*image);
        return;
    }
    // A second request for the same URL and bucket joins the existing entry instead of starting
    // another download or decode.
    auto it = m_pending.find(key);
    if (it == m_pending.end()) {
        if (const QByteArray *body = m_encoded.object(url)) {
            // Downloaded before for another size: decoded again, not fetched again.
            Pending pending;
            pending.serial = ++m_serial;
            // No deadline and no reply: this entry only waits for the decode.
            pending.decoding = true;
            m_pending.insert(key, pending);
            decode(key, *body);
        } else {
            start(key);
        }
        it = m_pending.find(key);
    }
    // Added after start() or decode() return; each of their outcomes arrives through the event
    // loop, so this waiter still receives it.
    it->waiters.append(Waiter{context, std::move(done)});
}

void ArtImageLoader::cancel(QObject *context)
{
    QList<Key> orphaned;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        // Waiters whose context is already gone are removed along with those of `context`.
        it->waiters.removeIf([context](const Waiter &w) { return !w.context || w.context == context; });
        if (it->waiters.isEmpty())
            orphaned.append(it.key());
    }
    for (const Key &key : orphaned) {
        Pending pending = m_pending.take(key);
        // Disconnected before the abort, so the abort's finished signal cannot reach onFinished
        // for an entry already taken out.
        if (pending.reply) {
            pending.reply->disconnect(this);
            pending.reply->abort();
            pending.reply->deleteLater();
        }
        // A decode under way keeps running; its result only lands in the cache, because the entry
        // is gone.
        release(pending);
    }
}

void ArtImageLoader::release(Pending &pending)
{
    // -1 marks that no lookup is in flight; resetting it makes a second release do nothing.
    if (pending.lookupId >= 0)
        QHostInfo::abortHostLookup(std::exchange(pending.lookupId, -1));
    if (pending.deadline)
        std::exchange(pending.deadline, nullptr)->deleteLater();
}

void ArtImageLoader::fail(const Key &key)
{
    auto it = m_pending.find(key);
    if (it == m_pending.end())
        return;
    // Taken out of the map before the callbacks run, so a waiter that calls load() again starts a
    // new entry.
    Pending pending = std::move(*it);
    m_pending.erase(it);
    if (pending.reply) {
        pending.reply->disconnect(this);
        pending.reply->abort();
        pending.reply->deleteLater();
    }
    release(pending);
    deliver(std::move(pending.waiters), QImage());
}

void ArtImageLoader::start(const Key &key)
{
    const QUrl url = key.url;
    Pending pending;
    // The serial tells this entry apart from an earlier or later one for the same key; stale
    // callbacks compare against it.
    pending.serial = ++m_serial;
    pending.deadline = new QTimer(this);
    pending.deadline->setSingleShot(true);
    connect(pending.deadline, &QTimer::timeout, this, [this, key] {
        qCDebug(log::design) << "an image download ran past its deadline and was given up";
        fail(key);
    });
    // The deadline covers the name lookup and the whole download, apart from the transfer timeout
    // that request() sets.
    pending.deadline->start(m_limits.deadlineMs);
    const quint64 serial = pending.serial;
    m_pending.insert(key, pending);

    int lookupId = -1;
    // A lookup that answers after the entry failed, was cancelled or was replaced finds no entry,
    // or another serial, and does nothing.
    const HostCheck check = checkHost(url, this, [this, key, serial](bool allowed) {
        const auto it = m_pending.find(key);
        if (it == m_pending.end() || it->serial != serial)
            return;
        it->lookupId = -1;
        if (allowed) {
            request(key);
        } else {
            qCDebug(log::design) << "refused an image on a local or private address";
            fail(key);
        }
    }, &lookupId);
    switch (check) {
    case HostCheck::Allowed:
        request(key);
        break;
    case HostCheck::Refused:
        qCDebug(log::design) << "refused an image on a local or private address";
        // From the event loop: load() registers its waiter after start() returns.
        QMetaObject::invokeMethod(this, [this, key, serial] {
            const auto it = m_pending.find(key);
            if (it != m_pending.end() && it->serial == serial)
                fail(key);
        }, Qt::QueuedConnection);
        break;
    case HostCheck::LookingUp:
        // Stored so that release() can abort the lookup when the entry fails or is cancelled.
        m_pending[key].lookupId = lookupId;
        break;
    }
}

void ArtImageLoader::request(const Key &key)
{
    const QUrl &url = key.url;
    QNetworkRequest request(url);
    // Built from scratch: nothing of the backend client's headers or session is ever copied in.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Each redirect must still pass the handler below before it is followed.
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(m_limits.transferTimeoutMs);

    QNetworkReply *reply = m_network->get(request);
    // 0 means an unbounded read buffer; the size limit is enforced by the Content-Length check and
    // onReadyRead instead.
    reply->setReadBufferSize(0);
    m_pending[key].reply = reply;

    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &target) {
        // An https download may not continue over plain http.
        const bool downgrade = reply->url().scheme() == u"https" && target.scheme() != u"https";
        if (!isLoadable(target) || downgrade) {
            reply->abort();
            return;
        }
        QPointer<QNetworkReply> guarded(reply);
        auto decided = [guarded](bool allowed) {
            if (!guarded)
                return;
            if (allowed) {
                // Under the user-verified policy the redirect is followed only once this signal is
                // emitted.
                emit guarded->redirectAllowed();
            } else {
                qCDebug(log::design) << "refused an image redirect to a local or private address";
                guarded->abort();
            }
        };
        int lookupId = -1;
        // The reply is the lookup's context, so the answer is dropped if the reply is deleted
        // first.
        const HostCheck check = checkHost(target, reply, decided, &lookupId);
        if (check != HostCheck::LookingUp)
            decided(check == HostCheck::Allowed);
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, key, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared Content-Length over the limit stops the download before any body arrives; a
        // missing or understated header is caught in onReadyRead.
        if (length.isValid() && length.toLongLong() > m_limits.maxBodyBytes) {
            m_pending[key].tooLarge = true;
            // Not from inside the reply's own notification; it is still being set up.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, key] { onReadyRead(key); });
    connect(reply, &QNetworkReply::finished, this, [this, key] { onFinished(key); });
    // Authentication challenges are never answered: no credentials go to image hosts.
}

void ArtImageLoader::onReadyRead(const Key &key)
{
    auto it = m_pending.find(key);
    if (it == m_pending.end())
        return;
    if (it->tooLarge) {
        // Still drained after the limit, so nothing piles up in the reply while the abort takes
        // effect.
        it->reply->readAll();
        return;
    }
    it->body.append(it->reply->readAll());
    // The limit applies to the running total: with a limit of 1000 bytes, reads of 600 and 500
    // abort on the second.
    if (it->body.size() > m_limits.maxBodyBytes) {
        it->tooLarge = true;
        it->body.clear();
        it->reply->abort();
    }
}

void ArtImageLoader::onFinished(const Key &key)
{
    auto it = m_pending.find(key);
    if (it == m_pending.end())
        return;
    QNetworkReply *reply = std::exchange(it->reply, nullptr);
    // deleteLater keeps the reply readable for the rest of this function.
    reply->deleteLater();
    // Stops the deadline timer; only the decode remains after this.
    release(*it);

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Success needs no size refusal, no network error and a 2xx status; an aborted reply reports
    // an error and fails here.
    if (!it->tooLarge && reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        QByteArray body = std::exchange(it->body, {});
        body.append(reply->readAll());
        if (body.size() <= m_limits.maxBodyBytes) {
            it->decoding = true;
            // Cached by URL alone so a load() for another side can decode these bytes without a
            // fetch; the entry stays pending with decoding set.
            m_encoded.insert(key.url, new QByteArray(body), qMax<qsizetype>(1, body.size()));
            decode(key, std::move(body));
            return;
        }
    }
    Pending pending = std::move(*it);
    m_pending.erase(it);
    // Any failure here gives each waiter a null image.
    deliver(std::move(pending.waiters), QImage());
}

void ArtImageLoader::decode(const Key &key, QByteArray body)
{
    // The serial of the entry as it is now, checked again when the decode finishes.
    const quint64 serial = m_pending.value(key).serial;
    auto promise = std::make_shared<QPromise<QImage>>();
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, key, serial, watcher] {
        watcher->deleteLater();
        const QFuture<QImage> future = watcher->future();
        const QImage image = future.resultCount() > 0 ? future.result() : QImage();
        // Cached even when nobody waits any more, so a later load() hits the cache.
        if (!image.isNull())
            m_cache.insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes()));
        const auto it = m_pending.find(key);
        // Cancelled by every view meanwhile: kept in the cache only.
        if (it == m_pending.end() || it->serial != serial)
            return;
        Pending pending = std::move(*it);
        m_pending.erase(it);
        deliver(std::move(pending.waiters), image);
    });
    watcher->setFuture(promise->future());
    // The worker gets its own copies of the body, limits and side and touches nothing else of the
    // loader.
    m_decoders->start([promise, body = std::move(body), limits = m_limits, side = key.side] {
        promise->start();
        promise->addResult(decodeImage(body, limits, side));
        promise->finish();
    });
}

QImage ArtImageLoader::decodeImage(const QByteArray &body, const Limits &limits, int side)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the transformation that the image's own metadata declares.
    reader.setAutoTransform(true);
    // Megabytes of one decoded frame; refuses images that claim huge sizes before allocating.
    const qint64 limitBytes = limits.maxDecodedPixels * 4;
    // The reader's limit is in megabytes: 40,000,000 pixels make 160,000,000 bytes, which gives
    // 152. At least 1, since a limit of 0 would switch the check off.
    reader.setAllocationLimit(int(qMax<qint64>(1, limitBytes / (1024 * 1024))));

    // The size to decode at: covering a square of `side` (the view crops to fill its frame), and
    // never past the largest side any view shows.
    const auto target = [side](QSize source) {
        QSize scaled = source;
        // Only ever shrinks: with side 256, 3000×2000 becomes 384×256, which covers the square;
        // 200×100 stays as it is because it is not larger on both sides.
        if (side > 0 && source.width() > side && source.height() > side)
            scaled = source.scaled(side, side, Qt::KeepAspectRatioByExpanding);
        // With no bucket (side 0), 4000×3000 is capped to 1600×1200.
        if (qMax(scaled.width(), scaled.height()) > kMaxDecodedSide)
            scaled = scaled.scaled(kMaxDecodedSide, kMaxDecodedSide, Qt::KeepAspectRatio);
        return scaled.expandedTo(QSize(1, 1));
    };
    const QSize size = reader.size();
    // When the header gives a size, oversized images are refused and large ones are decoded
    // scaled, before any pixels are allocated.
    if (size.isValid()) {
        if (qint64(size.width()) * size.height() > limits.maxDecodedPixels)
            return {};
        const QSize wanted = target(size);
        if (wanted != size)
            reader.setScaledSize(wanted);
    }
    QImage image = reader.read();
    // Checked again because a format may report no size before reading.
    if (image.isNull() || qint64(image.width()) * image.height() > limits.maxDecodedPixels)
        return {};
    const QSize wanted = target(image.size());
    if (wanted != image.size())
        image = image.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Every image leaves in one format, whatever format the source had.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void ArtImageLoader::deliver(QList<Waiter> waiters, const QImage &image)
{
    for (const Waiter &waiter : waiters) {
        // A waiter whose context object has been destroyed is skipped.
        if (waiter.context)
            waiter.done(image);
    }
}

} // namespace kestro
