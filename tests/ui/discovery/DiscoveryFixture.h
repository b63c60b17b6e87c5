#pragma once

// The library fixture (local backend with the sample schema) with the application's composition
// root on it, which the discovery view models are given as their pages give it, a sign-in through
// that root, and rows for the weekly chart, the Apple Music chart, play history and follows.

#include "LibraryFixture.h"

#include "environment/AppEnvironment.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QTest>

#include <functional>
#include <memory>

namespace kestro::test {

// An optional message as a test compares it: the text, or kNone.
inline const QString kNone = QStringLiteral("(none)");
inline QString shown(const std::optional<QString> &message)
{
    return message.value_or(kNone);
}

// Counts the replies the client sees end, answered or aborted, that `matches` picks; only while
// it lives.
class EndedReplies : public QObject {
public:
    EndedReplies(QNetworkAccessManager &network, std::function<bool(const QUrl &)> matches)
    {
        connect(&network, &QNetworkAccessManager::finished, this,
                [this, matches = std::move(matches)](QNetworkReply *reply) {
                    if (matches(reply->url()))
                        ++m_count;
                });
    }
    int count() const { return m_count; }

private:
    int m_count = 0;
};

// The two ways a load is replaced: the page loads again, or two loads overlap.
inline void replacedLoadRows()
{
    QTest::addColumn<bool>("throughThePage");
    QTest::newRow("the page loads again") << true;
    QTest::newRow("two loads overlap") << false;
}

struct DiscoveryFixture : LibraryFixture {
    // Signed out until signIn(); the view models' services and follow set are its.
    std::unique_ptr<AppEnvironment> environment;

    bool start();
    void stop();
    // A new user with a profile, signed in on the composition root; answers the profile id.
    QUuid signIn(const QString &displayName = QStringLiteral("リスナー"));
    void signOut();
    // The network every request of the composition root goes through.
    QNetworkAccessManager &network() const;

    // A page's view model given the composition root, as its page makes it.
    template <typename ViewModel>
    std::unique_ptr<ViewModel> page() const
    {
        auto model = std::make_unique<ViewModel>();
        model->setEnvironment(environment.get());
        return model;
    }

    void addChartPlace(qint64 rank, qint64 trackID);
    // A song of the "jp" most-played chart, with its track cache row.
    void addChartSong(qint64 position, const QString &catalogID);
    void follow(const QUuid &follower, const QUuid &creator);
    // Every read of `table` fails with a server error whose message is `message`.
    void failReads(const QString &table, const QString &message = QStringLiteral("server exploded"));
    // Every read of `table` is answered with no rows after `delayMs`.
    void answerEmptyAfter(const QString &table, int delayMs);
};

} // namespace kestro::test
