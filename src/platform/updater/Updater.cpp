/*
 * Runs update checks against the configured feed and reports to a weakly held delegate and through
 * checkFinished. check starts at most one network request. onFeedFinished validates the HTTP
 * result and passes the body to parseAppcast and newestUpdate. Either reportFound or reportNone
 * ends each completed check. m_userInitiated persists while a request runs and decides whether the
 * page opens and whether the user gets a short answer.
 */
#include "platform/updater/Updater.h"

#include "base/Config.h"
#include "base/Errors.h"
#include "base/Log.h"

#include <QDesktopServices>
#include <QNetworkReply>
#include <QTimer>

#include <utility>

namespace kestro {

namespace {

constexpr int kFeedTimeoutMs = 30000;

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

} // namespace

Updater::Updater(QObject *parent)
    : QObject(parent)
    , m_feedUrl(Config::updateFeedUrl().trimmed())
    , m_currentVersion(Config::version())
    , m_opener([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    // A feed transfer that stalls with no data for 30 seconds finishes with an error.
    m_network.setTransferTimeout(kFeedTimeoutMs);
}

Updater::~Updater()
{
    if (m_reply) {
        // Disconnecting before abort keeps the finished signal that abort emits from reaching
        // onFeedFinished and the delegate while this object is destroyed.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
}

void Updater::setDelegate(UpdaterDelegate *delegate)
{
    m_delegate = delegate;
}

bool Updater::canCheckForUpdates() const
{
    return isWebUrl(m_feedUrl);
}

void Updater::start()
{
    m_started = true;
}

void Updater::checkForUpdatesInBackground()
{
    check(false);
}

void Updater::checkForUpdates()
{
    check(true);
}

void Updater::check(bool userInitiated)
{
    start();
    // A user check that joins a running background check still marks it user-initiated, so the
    // found page opens when that request finishes.
    m_userInitiated = m_userInitiated || userInitiated;
    if (m_reply)
        return;
    if (m_feedUrl.isEmpty()) {
        // No feed configured: every check finds nothing, reported like a finished check.
        QTimer::singleShot(0, this, [this] { reportNone({}); });
        return;
    }
    // A configured but non-web address is reported as a failed check, also on the next event loop
    // turn rather than inside the caller.
    if (!isWebUrl(m_feedUrl)) {
        const QString message = QStringLiteral("update feed: not an http(s) URL");
        QTimer::singleShot(0, this, [this, message] { reportNone(message); });
        return;
    }
    QNetworkRequest request(m_feedUrl);
    request.setRawHeader("Accept", "application/rss+xml, application/xml, text/xml");
    m_reply = m_network.get(request);
    connect(m_reply, &QNetworkReply::finished, this, &Updater::onFeedFinished);
}

void Updater::onFeedFinished()
{
    QNetworkReply *reply = m_reply;
    // Clearing m_reply before reporting makes isChecking false inside delegate callbacks and lets
    // them start a new check.
    m_reply = nullptr;
    if (!reply)
        return;
    // Deferred deletion, because the reply is still emitting finished.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A missing status attribute reads as 0 and fails like any non-2xx code.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        reportNone(QStringLiteral("update feed: %1").arg(reply->errorString()));
        return;
    }
    try {
        const QList<AppcastItem> items = parseAppcast(reply->readAll());
        if (const auto newest = newestUpdate(items, m_currentVersion))
            reportFound(*newest);
        else
            reportNone({});
    } catch (const KestroError &error) {
        reportNone(QString::fromUtf8(error.what()));
    }
}

void Updater::reportFound(const AppcastItem &item)
{
    m_found = item;
    // std::exchange reads and clears the flag in one step, so the next check starts as a
    // background check unless asked otherwise.
    const bool open = std::exchange(m_userInitiated, false);
    qCInfo(log::updater) << "update found:" << item.displayVersion;
    if (m_delegate)
        m_delegate->updaterDidFindValidUpdate(item);
    if (open)
        openDownloadPage();
    emit checkFinished();
}

void Updater::reportNone(const QString &failure)
{
    m_found.reset();
    const bool answer = std::exchange(m_userInitiated, false);
    if (!failure.isEmpty()) {
        qCWarning(log::updater) << "update check failed:" << failure;
        if (m_delegate)
            m_delegate->updaterDidFailCheck(failure);
    }
    if (m_delegate)
        m_delegate->updaterDidNotFindUpdate();
    // The person who asked hears back even when there is nothing to offer.
    if (answer && m_delegate)
        m_delegate->updaterDidAnswerUserCheck(QString::fromUtf8(failure.isEmpty() ? upToDateAnswer : checkFailedAnswer));
    emit checkFinished();
}

bool Updater::openDownloadPage()
{
    // The page comes from the network; only a web page goes to the browser, never a file or a
    // program handler.
    if (!m_found || !isWebUrl(m_found->downloadPage) || !m_opener)
        return false;
    return m_opener(m_found->downloadPage);
}

} // namespace kestro
