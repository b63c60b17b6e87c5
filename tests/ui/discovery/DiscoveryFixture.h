#pragma once

// The library fixture (local backend with the sample schema, a client and the catalog) with the
// other services the discovery view models read, and rows for the weekly chart, the Apple Music
// chart, play history and follows.

#include "LibraryFixture.h"

#include "services/applemusic/AmChartsService.h"
#include "services/applemusic/AmPlayHistoryService.h"
#include "services/charts/ChartService.h"
#include "services/library/FollowSet.h"
#include "services/library/FollowsService.h"
#include "services/library/PlaylistsService.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QTest>

#include <functional>
#include <memory>

namespace kestro {
class DiscoverViewModel;
class HomeViewModel;
} // namespace kestro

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
    std::unique_ptr<FollowsService> follows;
    // The application's follow set the view models share, for the user signed in last.
    std::unique_ptr<FollowSet> followSet;
    std::unique_ptr<PlaylistsService> playlists;
    std::unique_ptr<AmChartsService> amCharts;
    std::unique_ptr<AmPlayHistoryService> history;

    bool start();
    void stop();
    // LibraryFixture's sign-in, which the follow set follows.
    QUuid signIn(const QString &displayName = QStringLiteral("リスナー"));

    ChartService chart() const { return ChartService(*client, *catalog); }
    // With the Apple Music chart and the play history, or without either.
    std::unique_ptr<HomeViewModel> home(bool withAppleMusic = true) const;
    std::unique_ptr<DiscoverViewModel> discover() const;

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
