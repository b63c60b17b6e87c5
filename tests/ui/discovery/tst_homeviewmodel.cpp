// HomeViewModel on the application's composition root over the local backend: one load fills every
// section and mixes the feed, its four reads run together, each failure has its own effect,
// cancellation and a view model that goes away mid-load, the three tabs, what a sign-out takes
// away, and what a sign-in on display reads (the account's own rows, nothing else).

#include "DiscoveryFixture.h"

#include "HomeViewModel.h"
#include "MixedFeedListModel.h"
#include "RecentPlaysModel.h"

#include "base/ErrorHelpers.h"
#include "services/accounts/AuthViewModel.h"
#include "support/AppTestMain.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::test::run;
using kestro::test::text;

namespace {

const QString kSignInRequired = QStringLiteral("ログインが必要です");

QStringList titlesOf(const QList<Track> &tracks)
{
    QStringList titles;
    for (const Track &track : tracks)
        titles.append(track.title);
    return titles;
}

QStringList idsOf(const QList<MixedFeedItem> &items)
{
    QStringList ids;
    for (const MixedFeedItem &item : items)
        ids.append(item.id());
    return ids;
}

// Awaits `task`, then marks `done`.
QCoro::Task<void> marking(QCoro::Task<void> task, bool *done)
{
    co_await std::move(task);
    *done = true;
}

} // namespace

class HomeViewModelTest : public QObject {
    Q_OBJECT

private:
    test::DiscoveryFixture f;
    QUuid m_mika;
    QUuid m_ren;
    QUuid m_me;

    void addTrack(qint64 id, const QString &title, const QString &genre, int day, const QUuid &creator, int plays)
    {
        QJsonObject extra{{"genre", genre}, {"created_at", QStringLiteral("2025-03-%1T12:00:00Z").arg(day, 2, 10, QLatin1Char('0'))},
                          {"play_count", plays}};
        if (!creator.isNull())
            extra.insert("creator_id", text(creator));
        f.addTrack(id, title, extra);
    }

    // Requests on `table` whose `name` parameter equals `value`.
    QList<RecordedRequest> requestsWith(const QString &table, const QString &name, const QString &value) const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &request : f.requests(table)) {
            if (request.queryValue(name) == value)
                out.append(request);
        }
        return out;
    }
    QList<RecordedRequest> popularReads() const
    {
        return requestsWith(QStringLiteral("tracks"), QStringLiteral("order"), QStringLiteral("play_count.desc.nullslast"));
    }

    // An account that follows Ren, not signed in yet.
    struct Account {
        QString email;
        QString password;
        QString user;
        QUuid profile;
    };
    Account fanOfRen()
    {
        Account fan;
        fan.email = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@example.com");
        fan.password = QStringLiteral("secret-pass");
        fan.user = f.backend->createUser(fan.email, fan.password);
        fan.profile = f.addProfile(QStringLiteral("ファン"), QString(),
                                   QJsonObject{{"user_id", fan.user}, {"handle", QJsonValue()}});
        f.follow(fan.profile, m_ren);
        return fan;
    }
    void signIn(const Account &account)
    {
        run(f.environment->authViewModel().signIn(account.email, account.password));
        QCOMPARE(f.environment->authViewModel().profileID(), std::optional<QUuid>(account.profile));
    }
    // Holds the answers to the requests on `table` whose `name` parameter equals `value`.
    void holdReads(const QString &table, const QString &name, const QString &value)
    {
        const QString path = QStringLiteral("/rest/v1/") + table;
        f.backend->holdReplies([path, name, value](const RecordedRequest &request) {
            return request.path == path && request.queryValue(name) == value;
        });
    }

private slots:
    void init()
    {
        QVERIFY(f.start());
        m_mika = f.addProfile(QStringLiteral("ミカ"), QStringLiteral("mika"), QJsonObject{{"follower_count", 120}});
        m_ren = f.addProfile(QStringLiteral("Ren"), QStringLiteral("ren"), QJsonObject{{"follower_count", 30}});
        // Newest first: Alpha … Zeta. Most played: Beta, Gamma, then the rest.
        addTrack(1, QStringLiteral("Alpha"), QStringLiteral(" Lo-fi "), 6, m_mika, 10);
        addTrack(2, QStringLiteral("Beta"), QStringLiteral("Lo-fi"), 5, m_ren, 500);
        addTrack(3, QStringLiteral("Gamma"), QStringLiteral("lo-fi"), 4, m_mika, 300);
        addTrack(4, QStringLiteral("Delta"), QString(), 3, m_ren, 50);
        addTrack(5, QStringLiteral("Epsilon"), QStringLiteral("Jazz"), 2, m_mika, 40);
        addTrack(6, QStringLiteral("Zeta"), QStringLiteral(" \n"), 1, QUuid(), 20);
        f.addChartPlace(2, 1);
        f.addChartPlace(1, 3);
        for (int position = 1; position <= 4; ++position)
            f.addChartSong(position, QStringLiteral("am%1").arg(position));
        f.addPlaylist(QStringLiteral("pl-old"), QStringLiteral("Old"), m_ren, QJsonObject{{"created_at", "2025-03-01T00:00:00Z"}});
        f.addPlaylist(QStringLiteral("pl-new"), QStringLiteral("New"), m_mika, QJsonObject{{"created_at", "2025-03-05T00:00:00Z"}});
        f.addPlaylist(QStringLiteral("pl-mine"), QStringLiteral("Private"), m_mika, QJsonObject{{"is_public", false}});
        f.insert(QStringLiteral("play_history"), QJsonObject{{"source", "kestro"}, {"track_id", 2}, {"played_at", "2025-03-07T10:00:00Z"}});
        f.insert(QStringLiteral("play_history"), QJsonObject{{"source", "apple_music"}, {"am_catalog_id", "am2"}, {"played_at", "2025-03-07T09:00:00Z"}});
        m_me = f.signIn(QStringLiteral("私"));
        f.follow(m_me, m_mika);
        f.clearRequests();
    }

    void cleanup()
    {
        f.backend->holdReplies({});
        f.backend->releaseHeldReplies();
        f.stop();
    }

    void aLoadFillsEverySectionAndMixesTheFeed()
    {
        const auto home = f.page<HomeViewModel>();
        // The feed tells its views row by row (keyed by item), never by a reset.
        QSignalSpy feedRows(home->feed(), &QAbstractItemModel::rowsInserted);
        QSignalSpy feedResets(home->feed(), &QAbstractItemModel::modelReset);
        run(home->load());

        QVERIFY(!home->isLoading());
        QCOMPARE(test::shown(home->errorMessage()), test::kNone);
        QCOMPARE(titlesOf(home->allTracks()), (QStringList{"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta"}));
        QCOMPARE(home->featured()->title, QStringLiteral("Alpha"));
        QCOMPARE(home->tracks(), home->allTracks());
        // Six tracks and a chart of four: the quota is 2, one song after every third track.
        QCOMPARE(idsOf(home->mixedFeed()), (QStringList{"k:1", "k:2", "k:3", "am:am1", "k:4", "k:5", "k:6", "am:am2"}));
        QCOMPARE(home->feed()->items(), home->mixedFeed());
        QCOMPARE(home->feed()->rowCount(), 8);
        QVERIFY(!feedRows.isEmpty());
        QCOMPARE(feedResets.size(), 0);

        QCOMPARE(home->playlists().size(), 2);
        QCOMPARE(home->playlists().first().title, QStringLiteral("New"));
        QCOMPARE(home->chartTop().size(), 2);
        QCOMPARE(home->chartTop().at(0).rank, qint64(1));
        QCOMPARE(home->chartTop().at(0).track.title, QStringLiteral("Gamma"));
        QCOMPARE(home->chartTop().at(1).track.title, QStringLiteral("Alpha"));
        QCOMPARE(home->creators().first().displayName, QStringLiteral("ミカ"));
        QCOMPARE(home->creators().at(1).displayName, QStringLiteral("Ren"));
        QCOMPARE(home->amChart().size(), 4);
        QCOMPARE(home->recentHistory().size(), 2);
        QCOMPARE(home->recentHistory().first().track.title, QStringLiteral("Beta"));
        QCOMPARE(home->recentHistory().at(1).catalogId, QStringLiteral("am2"));
        QCOMPARE(home->followedCreatorIDs(), QSet<QUuid>{m_mika});
        // Trimmed, once each, letter case counting; blank genres left out.
        QCOMPARE(home->genres(), (QStringList{"Lo-fi", "lo-fi", "Jazz"}));

        // Each read asks for its own amount.
        QCOMPARE(requestsWith("tracks", "order", "created_at.desc.nullslast").value(0).queryValue("limit"), QStringLiteral("48"));
        QCOMPARE(f.onlyRequest("playlists").queryValue("limit"), QStringLiteral("8"));
        QCOMPARE(f.onlyRequest("chart_entries").queryValue("limit"), QStringLiteral("5"));
        QCOMPARE(f.onlyRequest("profiles").queryValue("limit"), QStringLiteral("5"));
        QCOMPARE(f.requests("am_chart_cache").value(0).queryValue("limit"), QStringLiteral("25"));
        QCOMPARE(f.onlyRequest("play_history").queryValue("limit"), QStringLiteral("12"));
        QCOMPARE(f.onlyRequest("follows").queryValue("follower_id"), "eq." + text(m_me));
    }

    void theFourReadsAreInFlightTogether()
    {
        // Their replies are held a while: every one of the four must reach the backend before
        // any of their replies has ended on the client.
        const QStringList tables{"tracks", "playlists", "chart_entries", "profiles"};
        for (const QString &table : tables)
            f.answerEmptyAfter(table, 400);
        int finished = 0;
        QStringList arrivedWhileNoneFinished;
        // Watches only while the test runs: the sign-out after it asks the backend too.
        QObject watching;
        connect(&f.network(), &QNetworkAccessManager::finished, &watching, [&](QNetworkReply *reply) {
            if (tables.contains(reply->url().path().section('/', -1)))
                ++finished;
        });
        connect(f.backend.get(), &localbackend::LocalBackend::requestRecorded, &watching,
                [&](const RecordedRequest &request) {
                    const QString table = request.path.section('/', -1);
                    if (tables.contains(table) && finished == 0)
                        arrivedWhileNoneFinished.append(table);
                });
        const auto home = f.page<HomeViewModel>();
        run(home->load());
        arrivedWhileNoneFinished.sort();
        QCOMPARE(arrivedWhileNoneFinished, (QStringList{"chart_entries", "playlists", "profiles", "tracks"}));
        QCOMPARE(test::shown(home->errorMessage()), test::kNone);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("reported");
        // What holds data after the load, of: allTracks, playlists, chartTop, creators, amChart,
        // recentHistory, followed.
        QTest::addColumn<QStringList>("filled");
        QTest::addColumn<QStringList>("feed");

        const QStringList fullFeed{"k:1", "k:2", "k:3", "am:am1", "k:4", "k:5", "k:6", "am:am2"};
        QTest::newRow("newest tracks") << "tracks" << true << QStringList{} << QStringList{};
        QTest::newRow("playlists: the tracks stay") << "playlists" << true << QStringList{"allTracks"} << QStringList{};
        QTest::newRow("weekly chart") << "chart_entries" << true << QStringList{"allTracks", "playlists"} << QStringList{};
        QTest::newRow("creators") << "profiles" << true << QStringList{"allTracks", "playlists", "chartTop"} << QStringList{};
        QTest::newRow("followed ids")
            << "follows" << true << QStringList{"allTracks", "playlists", "chartTop", "creators", "amChart", "recentHistory"}
            << QStringList{};
        QTest::newRow("Apple Music chart: quietly own tracks only")
            << "am_chart_cache" << false
            << QStringList{"allTracks", "playlists", "chartTop", "creators", "recentHistory", "followed"}
            << QStringList{"k:1", "k:2", "k:3", "k:4", "k:5", "k:6"};
        QTest::newRow("history: quietly none")
            << "play_history" << false << QStringList{"allTracks", "playlists", "chartTop", "creators", "amChart", "followed"}
            << fullFeed;
    }

    void failures()
    {
        QFETCH(QString, failing);
        QFETCH(bool, reported);
        QFETCH(QStringList, filled);
        QFETCH(QStringList, feed);
        f.failReads(failing);
        const auto home = f.page<HomeViewModel>();
        run(home->load());

        QVERIFY(!home->isLoading());
        QCOMPARE(test::shown(home->errorMessage()), reported ? QStringLiteral("server exploded") : test::kNone);
        QCOMPARE(idsOf(home->mixedFeed()), feed);
        QCOMPARE(home->tracks().isEmpty(), feed.isEmpty());
        const QList<QPair<QString, bool>> sections{
            {"allTracks", !home->allTracks().isEmpty()}, {"playlists", !home->playlists().isEmpty()},
            {"chartTop", !home->chartTop().isEmpty()},   {"creators", !home->creators().isEmpty()},
            {"amChart", !home->amChart().isEmpty()},     {"recentHistory", !home->recentHistory().isEmpty()},
            {"followed", !home->followedCreatorIDs().isEmpty()}};
        QStringList actual;
        for (const auto &[name, hasData] : sections) {
            if (hasData)
                actual.append(name);
        }
        QCOMPARE(actual, filled);
        QCOMPARE(home->featured().has_value(), filled.contains("allTracks"));
    }

    void aCancelledLoadSaysNothingAndEmptiesTheFeed()
    {
        const auto home = f.page<HomeViewModel>();
        run(home->load());
        const QList<Track> loaded = home->allTracks();

        // The next load's playlists are held; cancel it once they are asked for.
        f.answerEmptyAfter(QStringLiteral("playlists"), 60000);
        CancellationSource source;
        // Watches only while the test runs: the sign-out after it asks the backend too.
        QObject watching;
        connect(f.backend.get(), &localbackend::LocalBackend::requestRecorded, &watching,
                [&](const RecordedRequest &request) {
                    if (request.path.endsWith("/playlists"))
                        source.cancel();
                });
        run(home->load(source.token()));
        QVERIFY(!home->isLoading());
        QCOMPARE(test::shown(home->errorMessage()), test::kNone);
        QVERIFY(home->tracks().isEmpty());
        QVERIFY(home->mixedFeed().isEmpty());
        QCOMPARE(home->feed()->rowCount(), 0);
        QCOMPARE(home->allTracks(), loaded);
        QCOMPARE(home->playlists().size(), 2);
    }

    void aLoadCancelledDuringAQuietReadEndsAtOnce_data()
    {
        QTest::addColumn<QString>("held");
        QTest::newRow("the Apple Music chart") << QStringLiteral("am_chart_cache");
        QTest::newRow("the play history") << QStringLiteral("play_history");
    }

    // The page goes while the Apple Music chart or the history is still on its way: the load ends
    // there, without a message, and the read's request is aborted rather than waited for.
    void aLoadCancelledDuringAQuietReadEndsAtOnce()
    {
        QFETCH(QString, held);
        f.answerEmptyAfter(held, 60000);
        QList<QNetworkReply::NetworkError> ended;
        // Watches only while the test runs: the sign-out after it asks the backend too.
        QObject watching;
        connect(&f.network(), &QNetworkAccessManager::finished, &watching, [&](QNetworkReply *reply) {
            if (reply->url().path().endsWith(QLatin1Char('/') + held))
                ended.append(reply->error());
        });
        const auto home = f.page<HomeViewModel>();
        home->startLoad();
        QTRY_VERIFY(!f.requests(held).isEmpty());
        QVERIFY(home->isLoading());

        home->cancelLoad();
        QTRY_VERIFY(!home->isLoading());
        QTRY_COMPARE(ended, QList<QNetworkReply::NetworkError>{QNetworkReply::OperationCanceledError});
        QCOMPARE(test::shown(home->errorMessage()), test::kNone);
        QVERIFY(home->mixedFeed().isEmpty());
    }

    void aViewModelThatGoesAwayMidLoadIsLeftAlone()
    {
        f.answerEmptyAfter(QStringLiteral("playlists"), 60000);
        auto home = f.page<HomeViewModel>();
        QPointer<HomeViewModel> watched(home.get());
        home->startLoad();
        QTRY_VERIFY(!f.requests(QStringLiteral("playlists")).isEmpty());
        home.reset();
        QTest::qWait(50);
        QVERIFY(!watched);
    }

    void aReplacedLoadNeverWrites_data() { test::replacedLoadRows(); }

    void aReplacedLoadNeverWrites()
    {
        QFETCH(bool, throughThePage);
        // The loads' replies as the client sees them end: the newest tracks' reads (the weekly
        // chart and the history read tracks too).
        const test::EndedReplies ended(f.network(), [](const QUrl &url) {
            return url.path().endsWith(QStringLiteral("/tracks"))
                && url.query().contains(QStringLiteral("order=created_at.desc"));
        });
        const auto home = f.page<HomeViewModel>();
        // The first load's tracks answer empty, late; the second reads the table.
        f.answerEmptyAfter(QStringLiteral("tracks"), 400);
        const auto start = [&] {
            if (throughThePage)
                home->startLoad();
            else
                detach(home->load());
        };
        start();
        QTRY_VERIFY(!f.requests(QStringLiteral("tracks")).isEmpty());
        f.backend->clearRoutes();
        start();
        QTRY_VERIFY(!home->isLoading() && !home->mixedFeed().isEmpty());
        const QList<MixedFeedItem> feed = home->mixedFeed();
        QCOMPARE(home->allTracks().size(), 6);

        QSignalSpy tracks(home.get(), &HomeViewModel::allTracksChanged);
        QSignalSpy mixed(home.get(), &HomeViewModel::mixedFeedChanged);
        QSignalSpy loading(home.get(), &HomeViewModel::isLoadingChanged);
        // Until the replaced load's own reply has ended too.
        QTRY_COMPARE(ended.count(), 2);
        QCOMPARE(tracks.size(), 0);
        QCOMPARE(mixed.size(), 0);
        QCOMPARE(loading.size(), 0);
        QCOMPARE(home->mixedFeed(), feed);
        QCOMPARE(test::shown(home->errorMessage()), test::kNone);
    }

    void signedOut()
    {
        f.signOut();
        const auto home = f.page<HomeViewModel>();
        run(home->load());
        QVERIFY(home->recentHistory().isEmpty());
        QVERIFY(home->followedCreatorIDs().isEmpty());
        QVERIFY(f.requests(QStringLiteral("play_history")).isEmpty());
        QVERIFY(f.requests(QStringLiteral("follows")).isEmpty());

        run(home->select(HomeTab::Following));
        QCOMPARE(home->tab(), HomeTab::Following);
        QCOMPARE(test::shown(home->errorMessage()), kSignInRequired);
        QVERIFY(home->tracks().isEmpty());
        QVERIFY(home->mixedFeed().isEmpty());
        QVERIFY(f.requests(QStringLiteral("follows")).isEmpty());
    }

    void followingTab()
    {
        const auto home = f.page<HomeViewModel>();
        run(home->load());
        f.clearRequests();

        run(home->select(HomeTab::Following));
        QCOMPARE(titlesOf(home->tracks()), (QStringList{"Alpha", "Gamma", "Epsilon"}));
        QCOMPARE(test::shown(home->errorMessage()), test::kNone);
        const RecordedRequest read = f.onlyRequest(QStringLiteral("tracks"));
        QCOMPARE(read.queryValue("creator_id"), "in.(" + text(m_mika) + ")");
        QCOMPARE(read.queryValue("limit"), QStringLiteral("60"));
        QCOMPARE(idsOf(home->mixedFeed()), (QStringList{"k:1", "k:3", "k:5", "am:am1"}));

        // A reload on this tab takes the followed creators' tracks among the newest.
        run(home->load());
        QCOMPARE(titlesOf(home->tracks()), (QStringList{"Alpha", "Gamma", "Epsilon"}));

        // Newest again: everything loaded, without a request.
        f.clearRequests();
        run(home->select(HomeTab::Newest));
        QCOMPARE(home->tracks(), home->allTracks());
        QVERIFY(f.backend->requests().isEmpty());
    }

    void followingNobodyShowsOnlyChartSongs()
    {
        f.signIn(QStringLiteral("ひとり"));
        const auto home = f.page<HomeViewModel>();
        run(home->load());
        f.clearRequests();
        run(home->select(HomeTab::Following));
        QVERIFY(home->tracks().isEmpty());
        QCOMPARE(test::shown(home->errorMessage()), test::kNone);
        QCOMPARE(idsOf(home->mixedFeed()), (QStringList{"am:am1", "am:am2", "am:am3", "am:am4"}));
        QVERIFY(f.requests(QStringLiteral("tracks")).isEmpty());
    }

    void trendingIsTheMostPlayedAfterEveryLoad()
    {
        // Chosen before anything is loaded, it runs the whole load, which reads the most played.
        const auto home = f.page<HomeViewModel>();
        run(home->select(HomeTab::Trending));
        QCOMPARE(home->tab(), HomeTab::Trending);
        QCOMPARE(titlesOf(home->allTracks()).size(), 6);
        QCOMPARE(titlesOf(home->tracks()), (QStringList{"Beta", "Gamma"}));
        QCOMPARE(idsOf(home->mixedFeed()), (QStringList{"k:2", "k:3"}));
        QCOMPARE(popularReads().size(), 1);
        QCOMPARE(popularReads().first().queryValue("limit"), QStringLiteral("40"));

        // A later load on this tab keeps showing them; choosing the tab again reads them again.
        run(home->load());
        QCOMPARE(titlesOf(home->tracks()), (QStringList{"Beta", "Gamma"}));
        run(home->select(HomeTab::Trending));
        QCOMPARE(titlesOf(home->tracks()), (QStringList{"Beta", "Gamma"}));
        QCOMPARE(popularReads().size(), 3);
        QCOMPARE(test::shown(home->errorMessage()), test::kNone);
    }

    void aFailedTabSelectionEmptiesTheFeed()
    {
        const auto home = f.page<HomeViewModel>();
        run(home->load());
        f.failReads(QStringLiteral("tracks"), QStringLiteral("popular exploded"));
        run(home->select(HomeTab::Trending));
        QCOMPARE(test::shown(home->errorMessage()), QStringLiteral("popular exploded"));
        QVERIFY(home->tracks().isEmpty());
        QVERIFY(home->mixedFeed().isEmpty());
        QCOMPARE(home->allTracks().size(), 6);

        // The following tab keeps the ids it read before its tracks failed.
        f.backend->clearRoutes();
        f.failReads(QStringLiteral("tracks"), QStringLiteral("following exploded"));
        f.follow(m_me, m_ren);
        run(home->select(HomeTab::Following));
        QCOMPARE(test::shown(home->errorMessage()), QStringLiteral("following exploded"));
        QCOMPARE(home->followedCreatorIDs(), (QSet<QUuid>{m_mika, m_ren}));
        QVERIFY(home->mixedFeed().isEmpty());
    }

    void anEmptyCatalog()
    {
        f.backend->tables().clear(QStringLiteral("chart_entries"));
        f.backend->tables().clear(QStringLiteral("play_history"));
        f.backend->tables().clear(QStringLiteral("tracks"));
        for (int position = 5; position <= 10; ++position)
            f.addChartSong(position, QStringLiteral("am%1").arg(position));
        const auto home = f.page<HomeViewModel>();
        run(home->load());
        QVERIFY(!home->featured());
        QVERIFY(home->tracks().isEmpty());
        QVERIFY(home->genres().isEmpty());
        QCOMPARE(test::shown(home->errorMessage()), test::kNone);
        // Chart songs only, at most eight.
        QCOMPARE(idsOf(home->mixedFeed()),
                 (QStringList{"am:am1", "am:am2", "am:am3", "am:am4", "am:am5", "am:am6", "am:am7", "am:am8"}));
    }

    void withoutAppleMusicData()
    {
        // No Apple Music chart and nothing played yet: the feed is the own tracks alone.
        f.backend->tables().clear(QStringLiteral("am_chart_cache"));
        f.backend->tables().clear(QStringLiteral("play_history"));
        const auto home = f.page<HomeViewModel>();
        run(home->load());
        QVERIFY(home->amChart().isEmpty());
        QVERIFY(home->recentHistory().isEmpty());
        QCOMPARE(idsOf(home->mixedFeed()), (QStringList{"k:1", "k:2", "k:3", "k:4", "k:5", "k:6"}));
        QCOMPARE(test::shown(home->errorMessage()), test::kNone);
    }

    void signingOutDropsTheUsersRowsAtOnce_data()
    {
        QTest::addColumn<bool>("onDisplay");
        QTest::newRow("on display") << true;
        QTest::newRow("off display") << false;
    }

    // The user's recent plays, whom they follow and the following tab's tracks go as the sign-out
    // ends, without a load (a change of sign-in starts none, also on display); the public shelves
    // and the chart stay.
    void signingOutDropsTheUsersRowsAtOnce()
    {
        QFETCH(bool, onDisplay);
        const auto home = f.page<HomeViewModel>();
        if (onDisplay) {
            home->startLoad();
            QTRY_VERIFY(home->hasLoaded() && !home->isLoading());
        } else {
            run(home->load());
        }
        run(home->select(HomeTab::Following));
        QCOMPARE(titlesOf(home->tracks()), (QStringList{"Alpha", "Gamma", "Epsilon"}));
        QCOMPARE(home->recentPlays()->count(), 2);
        QCOMPARE(home->followedCreatorIDs(), QSet<QUuid>{m_mika});
        const QList<CreatorProfile> creators = home->creators();

        f.clearRequests();
        f.signOut();
        QVERIFY(!home->isLoading());
        QVERIFY(home->recentHistory().isEmpty());
        QCOMPARE(home->recentPlays()->count(), 0);
        QVERIFY(home->followedCreatorIDs().isEmpty());
        QCOMPARE(home->tab(), HomeTab::Following);
        QVERIFY(home->tracks().isEmpty());
        // What this tab shows after a load signed out: the chart songs alone.
        QCOMPARE(idsOf(home->mixedFeed()), (QStringList{"am:am1", "am:am2", "am:am3", "am:am4"}));
        QCOMPARE(home->feed()->items(), home->mixedFeed());
        QCOMPARE(home->allTracks().size(), 6);
        QCOMPARE(home->creators(), creators);
        QCOMPARE(home->amChart().size(), 4);
        QVERIFY(f.requests(QStringLiteral("tracks")).isEmpty());
        if (onDisplay)
            home->cancelLoad();
    }

    // A sign-in while the page shows starts no load, but the account's own rows are its at once:
    // its recent plays, whom it follows and, on the following tab, their tracks among the newest.
    // The shelves everyone sees are not read again.
    void aSignInOnDisplayReadsTheAccountsOwnRows_data()
    {
        QTest::addColumn<bool>("overAnotherAccount");
        QTest::addColumn<int>("tab");
        QTest::newRow("signed out before, following tab") << false << int(HomeTab::Following);
        QTest::newRow("signed out before, newest tab") << false << int(HomeTab::Newest);
        QTest::newRow("another account before, following tab") << true << int(HomeTab::Following);
    }

    void aSignInOnDisplayReadsTheAccountsOwnRows()
    {
        QFETCH(bool, overAnotherAccount);
        QFETCH(int, tab);
        const Account fan = fanOfRen();
        if (!overAnotherAccount)
            f.signOut();
        const auto home = f.page<HomeViewModel>();
        home->startLoad();
        QTRY_VERIFY(home->hasLoaded() && !home->isLoading());
        run(home->select(HomeTab(tab)));
        const QList<Track> newest = home->allTracks();
        f.clearRequests();

        signIn(fan);
        QTRY_COMPARE(home->recentPlays()->count(), 2);
        QTRY_COMPARE(home->followedCreatorIDs(), QSet<QUuid>{m_ren});
        if (HomeTab(tab) == HomeTab::Following) {
            QTRY_COMPARE(titlesOf(home->tracks()), (QStringList{"Beta", "Delta"}));
            QCOMPARE(idsOf(home->mixedFeed()), (QStringList{"k:2", "k:4"}));
        } else {
            QCOMPARE(home->tracks(), newest);
        }
        QCOMPARE(test::shown(home->errorMessage()), test::kNone);
        QVERIFY(!home->isLoading());
        const QList<RecordedRequest> plays = f.requests(QStringLiteral("play_history"));
        QVERIFY(!plays.isEmpty());
        QVERIFY(
            std::all_of(plays.cbegin(), plays.cend(), [&](const RecordedRequest &r) { return r.userId == fan.user; }));
        for (const char *table : {"playlists", "chart_entries", "am_chart_cache"})
            QVERIFY2(f.requests(QLatin1String(table)).isEmpty(), table);
        // The only tracks read are the played ones, looked up one by one.
        for (const RecordedRequest &read : f.requests(QStringLiteral("tracks")))
            QCOMPARE(read.queryValue(QStringLiteral("id")), QStringLiteral("eq.2"));
        QCOMPARE(home->allTracks(), newest);
        home->cancelLoad();
    }

    // A sign-in while the following tab shows: the tab waits in its loading state, not as
    // following nobody, for the account's read of whom it follows (its own, or that of the load
    // that runs), then shows what that read answered, also when a newer read of the application's
    // set (the sidebar's at a sign-in) began meanwhile and answers later.
    void theFollowingTabAtASignInShowsWhatItsReadAnswered_data()
    {
        QTest::addColumn<bool>("duringALoad");
        QTest::addColumn<bool>("newerReadAnswersLater");
        QTest::newRow("its read alone") << false << false;
        QTest::newRow("a newer read of the set answers later") << false << true;
        QTest::newRow("read by the running load, a newer read answers later") << true << true;
    }

    void theFollowingTabAtASignInShowsWhatItsReadAnswered()
    {
        QFETCH(bool, duringALoad);
        QFETCH(bool, newerReadAnswersLater);
        const Account fan = fanOfRen();
        f.signOut();
        const auto home = f.page<HomeViewModel>();
        home->startLoad();
        QTRY_VERIFY(home->hasLoaded() && !home->isLoading());
        run(home->select(HomeTab::Following));
        QVERIFY(!home->isReadingFollowing());

        // The account's follows are held; a load (the page shown again) first at the newest tracks.
        const QString follower = QStringLiteral("eq.") + text(fan.profile);
        f.backend->holdReplies([follower, duringALoad](const RecordedRequest &request) {
            return (request.path == QLatin1String("/rest/v1/follows")
                    && request.queryValue(QStringLiteral("follower_id")) == follower)
                || (duringALoad && request.path == QLatin1String("/rest/v1/tracks")
                    && request.queryValue(QStringLiteral("order")) == QLatin1String("created_at.desc.nullslast"));
        });
        if (duringALoad) {
            home->startLoad();
            QTRY_COMPARE(f.backend->heldReplyCount(), 1);
        }
        signIn(fan);
        if (duringALoad)
            QCOMPARE(f.backend->releaseHeldReplies(), 1);
        QTRY_COMPARE(f.backend->heldReplyCount(), 1);
        QCOMPARE(home->isReadingFollowing(), !duringALoad);
        QCOMPARE(home->isLoading(), duringALoad);
        QVERIFY(home->tracks().isEmpty());

        f.backend->holdReplies({});
        bool newerAnswered = !newerReadAnswersLater;
        if (newerReadAnswersLater) {
            localbackend::Reply late = localbackend::Reply::json(QJsonArray{QJsonObject{{"creator_id", text(m_ren)}}});
            late.delayMs = 3000;
            f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/follows"), late);
            detach(marking(f.environment->followSet().refresh(), &newerAnswered));
        }
        QCOMPARE(f.backend->releaseHeldReplies(), 1);
        QTRY_VERIFY(!home->isReadingFollowing() && !home->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(newerAnswered, 20000);

        QCOMPARE(titlesOf(home->tracks()), (QStringList{"Beta", "Delta"}));
        QCOMPARE(idsOf(home->mixedFeed()), (QStringList{"k:2", "k:4"}));
        QCOMPARE(home->followedCreatorIDs(), QSet<QUuid>{m_ren});
        QCOMPARE(test::shown(home->errorMessage()), test::kNone);
        home->cancelLoad();
    }

    // A sign-in while the page's load runs: the account's own rows (its plays, whom it follows)
    // are read once, by the load when it has yet to come to them, else on their own.
    void aSignInDuringALoadReadsTheAccountsRowsOnce_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("heldOrder");
        QTest::newRow("before the load reads them")
            << int(HomeTab::Following) << QStringLiteral("created_at.desc.nullslast");
        QTest::newRow("after the load read its own")
            << int(HomeTab::Trending) << QStringLiteral("play_count.desc.nullslast");
    }

    void aSignInDuringALoadReadsTheAccountsRowsOnce()
    {
        QFETCH(int, tab);
        QFETCH(QString, heldOrder);
        const Account fan = fanOfRen();
        f.signOut();
        const auto home = f.page<HomeViewModel>();
        home->startLoad();
        QTRY_VERIFY(home->hasLoaded() && !home->isLoading());
        run(home->select(HomeTab(tab)));
        f.clearRequests();

        // The page loads again, and holds at the newest tracks (before the account's rows) or at
        // the most played (after them).
        holdReads(QStringLiteral("tracks"), QStringLiteral("order"), heldOrder);
        home->startLoad();
        QTRY_COMPARE(f.backend->heldReplyCount(), 1);
        signIn(fan);
        f.backend->holdReplies({});
        QCOMPARE(f.backend->releaseHeldReplies(), 1);
        QTRY_VERIFY(!home->isLoading() && !home->isReadingFollowing());
        QTRY_COMPARE(home->followedCreatorIDs(), QSet<QUuid>{m_ren});
        QTRY_COMPARE(home->recentPlays()->count(), 2);

        QCOMPARE(requestsWith(QStringLiteral("follows"), QStringLiteral("follower_id"),
                              QStringLiteral("eq.") + text(fan.profile))
                     .size(),
                 1);
        QCOMPARE(f.requests(QStringLiteral("play_history")).size(), 1);
        if (HomeTab(tab) == HomeTab::Following)
            QCOMPARE(titlesOf(home->tracks()), (QStringList{"Beta", "Delta"}));
        else
            QCOMPARE(titlesOf(home->tracks()), (QStringList{"Beta", "Gamma"}));
        QCOMPARE(test::shown(home->errorMessage()), test::kNone);
        home->cancelLoad();
    }

    // The following tab's reads were for the user who signed out while they ran: their answer
    // is not shown to whoever comes next.
    void aFollowingTabReadAcrossASignOutShowsNothing()
    {
        const auto home = f.page<HomeViewModel>();
        run(home->load());
        // Whom the user follows answers only well after the sign-out has ended.
        localbackend::Reply late = localbackend::Reply::json(QJsonArray{QJsonObject{{"creator_id", text(m_mika)}}});
        late.delayMs = 3000;
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/follows"), late);
        f.clearRequests();
        bool selected = false;
        detach(marking(home->select(HomeTab::Following), &selected));
        QTRY_VERIFY(!f.requests(QStringLiteral("follows")).isEmpty());
        f.signOut();
        QVERIFY2(!selected, "the read answered before the sign-out ended");
        QTRY_VERIFY_WITH_TIMEOUT(selected, 20000);

        // It went on to the followed creator's tracks, and kept them to itself.
        QCOMPARE(requestsWith("tracks", "creator_id", "in.(" + text(m_mika) + ")").size(), 1);
        QVERIFY(home->tracks().isEmpty());
        QCOMPARE(idsOf(home->mixedFeed()), (QStringList{"am:am1", "am:am2", "am:am3", "am:am4"}));
        QCOMPARE(test::shown(home->errorMessage()), test::kNone);
    }

    // A load still reading the most played when the account changed and the following tab was
    // chosen leaves that tab to its selection: it never shows the creators that the account
    // before followed, read by the load before the change.
    void theFollowingTabNeverShowsAnotherAccountsFollows_data()
    {
        QTest::addColumn<bool>("nextSignsIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("another account, whose reads answer first") << true;
    }

    void theFollowingTabNeverShowsAnotherAccountsFollows()
    {
        QFETCH(bool, nextSignsIn);
        const Account fan = fanOfRen();
        const auto home = f.page<HomeViewModel>();
        home->startLoad();
        QTRY_VERIFY(home->hasLoaded() && !home->isLoading());
        run(home->select(HomeTab::Trending));
        // The load has read whom the user follows (Mika) and waits for the most played.
        holdReads(QStringLiteral("tracks"), QStringLiteral("order"), QStringLiteral("play_count.desc.nullslast"));
        home->startLoad();
        QTRY_COMPARE(f.backend->heldReplyCount(), 1);
        f.signOut();
        if (nextSignsIn)
            signIn(fan);
        run(home->select(HomeTab::Following));
        QTRY_VERIFY(!home->isReadingFollowing());

        f.backend->holdReplies({});
        QCOMPARE(f.backend->releaseHeldReplies(), 1);
        QTRY_VERIFY(!home->isLoading());
        QCOMPARE(home->tab(), HomeTab::Following);
        if (nextSignsIn) {
            QCOMPARE(titlesOf(home->tracks()), (QStringList{"Beta", "Delta"}));
            QCOMPARE(idsOf(home->mixedFeed()), (QStringList{"k:2", "k:4"}));
            QCOMPARE(test::shown(home->errorMessage()), test::kNone);
        } else {
            QVERIFY(home->tracks().isEmpty());
            QVERIFY(home->mixedFeed().isEmpty());
            QCOMPARE(test::shown(home->errorMessage()), kSignInRequired);
        }
        home->cancelLoad();
    }

    // A tab's read that answers once another tab was chosen leaves that tab's tracks and message.
    void aTabsReadAnsweredAfterAnotherTabShowsNothing_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("fails");
        QTest::newRow("trending") << int(HomeTab::Trending) << false;
        QTest::newRow("trending, failed") << int(HomeTab::Trending) << true;
        QTest::newRow("following") << int(HomeTab::Following) << false;
        QTest::newRow("following, failed") << int(HomeTab::Following) << true;
    }

    void aTabsReadAnsweredAfterAnotherTabShowsNothing()
    {
        QFETCH(int, asked);
        QFETCH(bool, fails);
        const auto home = f.page<HomeViewModel>();
        run(home->load());
        const bool trending = HomeTab(asked) == HomeTab::Trending;
        const QString table = trending ? QStringLiteral("tracks") : QStringLiteral("follows");
        if (fails)
            f.failReads(table);
        f.backend->holdReplies(
            [table](const RecordedRequest &request) { return request.path == QStringLiteral("/rest/v1/") + table; });
        bool answered = false;
        detach(marking(home->select(HomeTab(asked)), &answered));
        QTRY_COMPARE(f.backend->heldReplyCount(), 1);
        run(home->select(HomeTab::Newest));

        f.backend->holdReplies({});
        QCOMPARE(f.backend->releaseHeldReplies(), 1);
        QTRY_VERIFY(answered);
        QCOMPARE(home->tab(), HomeTab::Newest);
        QCOMPARE(home->tracks(), home->allTracks());
        QCOMPARE(idsOf(home->mixedFeed()).first(), QStringLiteral("k:1"));
        QCOMPARE(test::shown(home->errorMessage()), test::kNone);
    }

    // What the following tab said was about the account signed in then: whoever signs in next
    // does not see it, whether it showed before the switch or answered after it.
    void theFollowingTabsMessageStaysWithItsAccount_data()
    {
        QTest::addColumn<bool>("answeredAfter");
        QTest::newRow("sign-in asked for, then someone signs in") << false;
        QTest::newRow("failed read answered after the switch") << true;
    }

    void theFollowingTabsMessageStaysWithItsAccount()
    {
        QFETCH(bool, answeredAfter);
        const auto home = f.page<HomeViewModel>();
        run(home->load());
        bool selected = false;
        if (answeredAfter) {
            f.failReads(QStringLiteral("follows"));
            const QString me = QStringLiteral("eq.") + text(m_me);
            f.backend->holdReplies([me](const RecordedRequest &request) {
                return request.path == QLatin1String("/rest/v1/follows")
                    && request.queryValue(QStringLiteral("follower_id")) == me;
            });
            detach(marking(home->select(HomeTab::Following), &selected));
            QTRY_COMPARE(f.backend->heldReplyCount(), 1);
            f.signOut();
        } else {
            f.signOut();
            run(home->select(HomeTab::Following));
            QCOMPARE(test::shown(home->errorMessage()), kSignInRequired);
        }
        f.signIn(QStringLiteral("次の人"));
        if (answeredAfter) {
            f.backend->holdReplies({});
            QCOMPARE(f.backend->releaseHeldReplies(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(selected, 20000);
        }
        QCOMPARE(home->tab(), HomeTab::Following);
        QCOMPARE(test::shown(home->errorMessage()), test::kNone);
        QVERIFY(home->tracks().isEmpty());
    }

    void qmlEntryPoints()
    {
        // What the page calls: a load for whoever is signed in, and a tab by its title.
        const auto home = f.page<HomeViewModel>();
        QSignalSpy loading(home.get(), &HomeViewModel::isLoadingChanged);
        home->startLoad();
        QTRY_VERIFY(loading.size() >= 2 && !home->isLoading());
        QCOMPARE(home->followedCreatorIDs(), QSet<QUuid>{m_mika});
        QCOMPARE(home->property("tabs").toStringList(), (QStringList{"新着", "トレンド", "フォロー中"}));

        // Signed out: the page on display keeps its load (a change of sign-in starts none).
        f.signOut();
        QTRY_VERIFY(!home->isLoading());
        home->startSelect(QStringLiteral("フォロー中"));
        QTRY_COMPARE(home->property("errorMessage").toString(), kSignInRequired);
        QCOMPARE(home->property("tab").toString(), QStringLiteral("フォロー中"));
        home->startSelect(QStringLiteral("人気"));
        QCOMPARE(home->tab(), HomeTab::Following);
        QCOMPARE(home->property("featured").value<Track>().title, QStringLiteral("Alpha"));
    }
};

KESTRO_APP_TEST_MAIN(HomeViewModelTest)
#include "tst_homeviewmodel.moc"
