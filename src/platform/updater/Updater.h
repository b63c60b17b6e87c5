#pragma once

#include "platform/updater/Appcast.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkReply;

namespace kestro {

// Receives the outcome of each update check, on the main thread. The updater holds its delegate
// weakly: a destroyed delegate simply hears nothing.
class UpdaterDelegate : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void updaterDidFindValidUpdate(const AppcastItem &item) = 0;
    virtual void updaterDidNotFindUpdate() = 0;
    // The check could not read the feed (unreachable, not an appcast); the updater then also
    // reports that it found no update.
    virtual void updaterDidFailCheck(const QString &message) { Q_UNUSED(message); }
    // The updater's own short answer to a check the user asked for that found nothing newer:
    // Updater::upToDateAnswer, or Updater::checkFailedAnswer when the feed could not be read. (A
    // found update answers through updaterDidFindValidUpdate and its page.)
    virtual void updaterDidAnswerUserCheck(const QString &answer) { Q_UNUSED(answer); }
};

// Checks an appcast for a newer version of the app. It only reads the feed: it never downloads
// or runs anything; a found update is offered as a web page the user opens in the browser.
class Updater : public QObject {
    Q_OBJECT

public:
    using Opener = std::function<bool(const QUrl &url)>;

    static constexpr const char *upToDateAnswer = "最新の状態です";
    static constexpr const char *checkFailedAnswer = "アップデートを確認できませんでした";

    // Reads the feed from Config::updateFeedUrl() and compares with Config::version().
    explicit Updater(QObject *parent = nullptr);
    ~Updater() override;

    void setDelegate(UpdaterDelegate *delegate);
    UpdaterDelegate *delegate() const { return m_delegate; }

    void setFeedUrl(const QUrl &url) { m_feedUrl = url; }
    const QUrl &feedUrl() const noexcept { return m_feedUrl; }
    // Whether a feed is configured (an http or https address): without one there is nothing a
    // check could read, and the command that starts one is not offered.
    bool canCheckForUpdates() const;
    void setCurrentVersion(const QString &version) { m_currentVersion = version; }
    const QString &currentVersion() const noexcept { return m_currentVersion; }
    // Replaces the browser opener (QDesktopServices::openUrl); for tests.
    void setOpener(Opener opener) { m_opener = std::move(opener); }

    // Done at launch; checks start it themselves if nobody did.
    void start();
    bool isStarted() const noexcept { return m_started; }

    // A check nobody asked for: only the delegate hears of the result.
    void checkForUpdatesInBackground();
    // The user asked: like the background check, and a found update's page opens in the browser.
    // Joins a check that is already running.
    void checkForUpdates();

    bool isChecking() const noexcept { return m_reply != nullptr; }
    // The update the last check found; none after a check that found none.
    const std::optional<AppcastItem> &foundUpdate() const noexcept { return m_found; }
    // Opens the found update's page (http or https only); false when there is none to open.
    bool openDownloadPage();

signals:
    void checkFinished();

private:
    void check(bool userInitiated);
    void onFeedFinished();
    void reportFound(const AppcastItem &item);
    void reportNone(const QString &failure);

    QNetworkAccessManager m_network;
    QPointer<UpdaterDelegate> m_delegate;
    QUrl m_feedUrl;
    QString m_currentVersion;
    Opener m_opener;
    QPointer<QNetworkReply> m_reply;
    std::optional<AppcastItem> m_found;
    bool m_started = false;
    bool m_userInitiated = false;
};

} // namespace kestro
