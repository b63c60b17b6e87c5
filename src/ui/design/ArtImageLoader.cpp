#include "ArtImageLoader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace kestro {

namespace {

// Longest side an image is decoded at; no view shows art larger than this on screen.
constexpr int kMaxDecodedSide = 1600;

} // namespace

ArtImageLoader::ArtImageLoader(QObject *parent)
    : ArtImageLoader(Limits{}, parent)
{
}

ArtImageLoader::ArtImageLoader(const Limits &limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_network(new QNetworkAccessManager(this))
    , m_cache(limits.cacheBytes)
{
    // Redirects are followed only after the target passed the same checks as the first URL.
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

ArtImageLoader::~ArtImageLoader()
{
    const auto pending = std::exchange(m_pending, {});
    for (const Pending &p : pending) {
        p.reply->disconnect(this);
        p.reply->abort();
        delete p.reply;
    }
}

namespace {
QPointer<ArtImageLoader> &sharedInstance()
{
    static QPointer<ArtImageLoader> instance;
    return instance;
}
} // namespace

ArtImageLoader *ArtImageLoader::shared()
{
    QPointer<ArtImageLoader> &instance = sharedInstance();
    if (!instance)
        instance = new ArtImageLoader(QCoreApplication::instance());
    return instance;
}

void ArtImageLoader::cancelShared(QObject *context)
{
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
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList segments = path.split(separators);
    for (const QString &segment : segments) {
        if (segment == u"." || segment == u"..")
            return false;
    }
    return true;
}

QImage ArtImageLoader::cached(const QUrl &url)
{
    if (const QImage *image = m_cache.object(url))
        return *image;
    return {};
}

void ArtImageLoader::load(const QUrl &url, QObject *context, Callback done)
{
    if (!isLoadable(url)) {
        done(QImage());
        return;
    }
    if (const QImage *image = m_cache.object(url)) {
        done(*image);
        return;
    }
    auto it = m_pending.find(url);
    if (it == m_pending.end()) {
        start(url);
        it = m_pending.find(url);
    }
    it->waiters.append(Waiter{context, std::move(done)});
}

void ArtImageLoader::cancel(QObject *context)
{
    QList<QUrl> orphaned;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        it->waiters.removeIf([context](const Waiter &w) { return !w.context || w.context == context; });
        if (it->waiters.isEmpty())
            orphaned.append(it.key());
    }
    for (const QUrl &url : orphaned) {
        const Pending pending = m_pending.take(url);
        pending.reply->disconnect(this);
        pending.reply->abort();
        pending.reply->deleteLater();
    }
}

void ArtImageLoader::start(const QUrl &url)
{
    QNetworkRequest request(url);
    // Built from scratch: nothing of the backend client's headers or session is ever copied in.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(m_limits.transferTimeoutMs);

    QNetworkReply *reply = m_network->get(request);
    reply->setReadBufferSize(0);
    m_pending.insert(url, Pending{reply, {}, {}, false});

    connect(reply, &QNetworkReply::redirected, this, [reply](const QUrl &target) {
        const bool downgrade = reply->url().scheme() == u"https" && target.scheme() != u"https";
        if (isLoadable(target) && !downgrade)
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, url, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_limits.maxBodyBytes) {
            m_pending[url].tooLarge = true;
            // Not from inside the reply's own notification; it is still being set up.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, url] { onReadyRead(url); });
    connect(reply, &QNetworkReply::finished, this, [this, url] { onFinished(url); });
    // Authentication challenges are never answered: no credentials go to image hosts.
}

void ArtImageLoader::onReadyRead(const QUrl &url)
{
    auto it = m_pending.find(url);
    if (it == m_pending.end())
        return;
    if (it->tooLarge) {
        it->reply->readAll();
        return;
    }
    it->body.append(it->reply->readAll());
    if (it->body.size() > m_limits.maxBodyBytes) {
        it->tooLarge = true;
        it->body.clear();
        it->reply->abort();
    }
}

void ArtImageLoader::onFinished(const QUrl &url)
{
    auto it = m_pending.find(url);
    if (it == m_pending.end())
        return;
    Pending pending = std::move(*it);
    m_pending.erase(it);
    pending.reply->deleteLater();

    QImage image;
    const int status = pending.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!pending.tooLarge && pending.reply->error() == QNetworkReply::NoError && status >= 200
        && status < 300) {
        pending.body.append(pending.reply->readAll());
        if (pending.body.size() <= m_limits.maxBodyBytes)
            image = decode(pending.body);
    }
    if (!image.isNull())
        m_cache.insert(url, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes()));
    deliver(std::move(pending.waiters), image);
}

QImage ArtImageLoader::decode(const QByteArray &body) const
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Megabytes of one decoded frame; refuses images that claim huge sizes before allocating.
    const qint64 limitBytes = m_limits.maxDecodedPixels * 4;
    reader.setAllocationLimit(int(qMax<qint64>(1, limitBytes / (1024 * 1024))));

    const QSize size = reader.size();
    if (size.isValid()) {
        if (qint64(size.width()) * size.height() > m_limits.maxDecodedPixels)
            return {};
        if (qMax(size.width(), size.height()) > kMaxDecodedSide)
            reader.setScaledSize(size.scaled(kMaxDecodedSide, kMaxDecodedSide, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull() || qint64(image.width()) * image.height() > m_limits.maxDecodedPixels)
        return {};
    if (qMax(image.width(), image.height()) > kMaxDecodedSide)
        image = image.scaled(kMaxDecodedSide, kMaxDecodedSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void ArtImageLoader::deliver(QList<Waiter> waiters, const QImage &image)
{
    for (const Waiter &waiter : waiters) {
        if (waiter.context)
            waiter.done(image);
    }
}

} // namespace kestro
