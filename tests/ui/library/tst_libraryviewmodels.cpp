// The library's view models on a real composition root over the local backend with its sample
// data: the library's load (order of the liked tracks, tiles, which failure wins, what a failed or
// cancelled load keeps), the playlist page's entries, header and owner, its removals and plays,
// and the follows screen's state.

#include "FollowAction.h"
#include "FollowsViewModel.h"
#include "LibraryTest.h"
#include "LibraryViewModel.h"
#include "PlaylistDetailViewModel.h"

#include "RowListModel.h"
#include "services/library/FollowSet.h"
#include "services/playback/PlayerViewModel.h"
#include "support/AppTestMain.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using namespace kestro::test;

namespace {

constexpr int kWaitMs = 30000;

Reply unavailable()
{
    return Reply::error(503, QJsonObject{{"message", "upstream unavailable"}});
}

QStringList playlistSummary(const LibraryViewModel &vm)
{
    QStringList summary;
    for (const RowListModel::Row &row : vm.playlistsModel()->rows())
        summary.append(row.value("playlistId").toString() + QLatin1Char('|') + row.value("playlistSubtitle").toString());
    return summary;
}

QList<qint64> trackIDs(const QList<Track> &tracks)
{
    QList<qint64> ids;
    for (const Track &track : tracks)
        ids.append(track.id);
    return ids;
}

QStringList entryIDs(const QList<PlayerQueueEntry> &entries)
{
    QStringList ids;
    for (const PlayerQueueEntry &entry : entries)
        ids.append(entry.id());
    return ids;
}

// The ids of the tracks read one by one, in the order they were asked for.
QList<qint64> trackReads(const localbackend::LocalBackend &backend)
{
    QList<qint64> ids;
    for (const RecordedRequest &request : backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks")))
        ids.append(request.queryValue(QStringLiteral("id")).mid(3).toLongLong());
    return ids;
}

} // namespace

class LibraryViewModelsTest : public QObject {
    Q_OBJECT

    localbackend::LocalBackend m_backend;

    // A playlist of the demo account's for this test alone: an own track, a song, another own track.
    static inline const QString kScratch = QStringLiteral("pl-test-scratch");

    void makeScratchPlaylist()
    {
        const QString demo = profileOf(m_backend, kDemo.handle).toString(QUuid::WithoutBraces);
        m_backend.tables().insert(QStringLiteral("playlists"),
                                  QJsonObject{{"id", kScratch}, {"owner_id", demo}, {"title", "テスト用"},
                                              {"is_public", false}, {"created_at", "2001-01-01T00:00:00Z"}});
        m_backend.tables().insert(QStringLiteral("playlist_tracks"),
                                  QJsonArray{QJsonObject{{"playlist_id", kScratch}, {"position", 0}, {"source", "kestro"}, {"track_id", 3}},
                                             QJsonObject{{"playlist_id", kScratch}, {"position", 1}, {"source", "apple_music"},
                                                         {"am_catalog_id", "1700000005"}},
                                             QJsonObject{{"playlist_id", kScratch}, {"position", 4}, {"source", "kestro"}, {"track_id", 13}}});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startSampleBackend(m_backend));
    }

    void init()
    {
        m_backend.clearRoutes();
        m_backend.clearRequests();
    }

    // Nobody signed in: the sign-in message, no request, nothing else touched.
    void libraryWithoutUser()
    {
        SignedInApp app;
        LibraryViewModel vm;
        vm.setEnvironment(&app.environment);
        QSignalSpy loading(&vm, &LibraryViewModel::isLoadingChanged);
        m_backend.clearRequests();
        run(vm.load());
        QCOMPARE(vm.errorMessage(), std::optional<QString>(QStringLiteral("ログインが必要です")));
        QCOMPARE(vm.state(), ScreenViewModel::State::Error);
        QVERIFY(!vm.isLoading());
        QCOMPARE(loading.size(), 0);
        QVERIFY(vm.myPlaylists().isEmpty());
        QVERIFY(vm.likedTracks().isEmpty());
        QVERIFY(m_backend.requests().isEmpty());
    }

    // The demo library: own playlists newest first, then the saved ones with their own subtitle;
    // liked tracks read one at a time in ascending id order, whatever order the likes were made.
    void demoLibrary()
    {
        SignedInApp app(kDemo);
        LibraryViewModel vm;
        vm.setEnvironment(&app.environment);
        m_backend.clearRequests();
        run(vm.load(), kWaitMs);
        QCOMPARE(vm.errorMessage(), std::nullopt);
        QVERIFY(!vm.isLoading());
        QCOMPARE(playlistSummary(vm), (QStringList{"pl-demo-night-drive|6 曲", "pl-demo-focus|3 曲",
                                                   "pl-mizuki-rainy|保存 · 3 曲", "pl-neon-citypop|保存 · 5 曲"}));
        QCOMPARE(trackIDs(vm.likedTracks()), (QList<qint64>{3, 13, 19, 35}));
        QCOMPARE(trackReads(m_backend), (QList<qint64>{3, 13, 19, 35}));
        QCOMPARE(vm.likedTracksModel()->count(), 4);
    }

    // Liked ids {42 (gone), 19, 7} liked in that order: read 7, 19, 42; the missing one drops out
    // without a message. A playlist without art gets the default gradient.
    void likedTracksInIdOrderSkippingUnreadable()
    {
        const QString groove = profileOf(m_backend, kGroove.handle).toString(QUuid::WithoutBraces);
        for (int id : {4242, 19, 7})
            m_backend.tables().insert(QStringLiteral("likes"), QJsonObject{{"profile_id", groove}, {"track_id", id}});
        m_backend.tables().insert(QStringLiteral("playlists"),
                                  QJsonObject{{"id", "pl-groove-bare"}, {"owner_id", groove}, {"title", "無地"}});
        SignedInApp app(kGroove);
        LibraryViewModel vm;
        vm.setEnvironment(&app.environment);
        m_backend.clearRequests();
        run(vm.load(), kWaitMs);
        QCOMPARE(trackReads(m_backend), (QList<qint64>{7, 19, 4242}));
        QCOMPARE(trackIDs(vm.likedTracks()), (QList<qint64>{7, 19}));
        QCOMPARE(vm.errorMessage(), std::nullopt);
        QCOMPARE(vm.playlistsModel()->rows().first().value("playlistArt").toString(),
                 QStringLiteral("linear-gradient(135deg,#6E8BFF,#B96EFF)"));
        QCOMPARE(playlistSummary(vm), QStringList{"pl-groove-bare|0 曲"});
        m_backend.tables().update(QStringLiteral("likes"), QStringLiteral("profile_id"), groove,
                                  QJsonObject{{"profile_id", QUuid::createUuid().toString(QUuid::WithoutBraces)}});
        m_backend.tables().update(QStringLiteral("playlists"), QStringLiteral("id"), QStringLiteral("pl-groove-bare"),
                                  QJsonObject{{"owner_id", QUuid::createUuid().toString(QUuid::WithoutBraces)}});
    }

    // Which failure is reported, and that a failed load applies nothing and a later success
    // clears the message.
    void libraryFailures_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::newRow("likes") << QStringLiteral("/rest/v1/likes");
        QTest::newRow("playlists") << QStringLiteral("/rest/v1/playlists");
        QTest::newRow("both") << QStringLiteral("*");
    }

    void libraryFailures()
    {
        QFETCH(QString, failing);
        SignedInApp app(kDemo);
        LibraryViewModel vm;
        vm.setEnvironment(&app.environment);
        run(vm.load(), kWaitMs);
        const QList<LibraryPlaylist> playlists = vm.myPlaylists();
        QCOMPARE(playlists.size(), 4);

        if (failing == QLatin1String("*")) {
            // The likes fail with their own text; the playlists' failure loses.
            m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/likes"),
                            Reply::error(500, QJsonObject{{"message", "likes are down"}}));
            m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlists"),
                            Reply::error(500, QJsonObject{{"message", "playlists are down"}}));
        } else {
            m_backend.route(QStringLiteral("GET"), failing, Reply::error(500, QJsonObject{{"message", "down"}}));
        }
        run(vm.load(), kWaitMs);
        QVERIFY(vm.errorMessage().has_value());
        QCOMPARE(*vm.errorMessage(), failing == QLatin1String("*") ? QStringLiteral("likes are down") : QStringLiteral("down"));
        QCOMPARE(vm.myPlaylists(), playlists);
        QCOMPARE(vm.likedTracks().size(), 4);
        QVERIFY(!vm.isLoading());
        // The failure takes the page's place over the lists it kept.
        QCOMPARE(vm.state(), ScreenViewModel::State::Error);

        m_backend.clearRoutes();
        run(vm.load(), kWaitMs);
        QCOMPARE(vm.errorMessage(), std::nullopt);
        QCOMPARE(vm.state(), ScreenViewModel::State::Content);
    }

    // A reload keeps the earlier lists on show while it runs; one called off writes nothing and
    // ends the loading state.
    void reloadKeepsListsAndCancelWritesNothing()
    {
        SignedInApp app(kDemo);
        LibraryViewModel vm;
        vm.setEnvironment(&app.environment);
        run(vm.load(), kWaitMs);

        // An earlier failure stays as it was through a cancelled load.
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/likes"), unavailable());
        run(vm.load(), kWaitMs);
        const std::optional<QString> message = vm.errorMessage();
        QVERIFY(message.has_value());

        Reply slow = Reply::json(QJsonArray{QJsonObject{{"track_id", 3}}});
        slow.delayMs = 60000;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/likes"), slow);
        CancellationSource source;
        auto running = vm.load(source.token());
        QTRY_VERIFY(vm.isLoading());
        QCOMPARE(vm.myPlaylists().size(), 4);
        QCOMPARE(vm.likedTracks().size(), 4);
        source.cancel();
        QTRY_VERIFY(!vm.isLoading());
        QCOMPARE(vm.errorMessage(), message);
        QCOMPARE(vm.likedTracks().size(), 4);
    }

    // Playing a liked row plays that track with every liked track as the queue.
    void playingALikedRow()
    {
        SignedInApp app(kDemo);
        LibraryViewModel vm;
        vm.setEnvironment(&app.environment);
        run(vm.load(), kWaitMs);
        PlayerViewModel &player = app.environment.playerViewModel();
        vm.play(1);
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTrack() && player.currentTrack()->id == 13, kWaitMs);
        QCOMPARE(trackIDs(player.queue()), (QList<qint64>{3, 13, 19, 35}));
        vm.play(7);   // no such row: nothing
        QCOMPARE(player.currentTrack()->id, qint64(13));
        if (player.isPlaying())
            player.togglePlayPause();
    }

    // The demo's night drive: mixed entries in position order, numbered without gaps; the
    // header record read after them; the owner is the demo account only.
    void playlistEntriesHeaderAndOwner()
    {
        {
            SignedInApp app(kDemo);
            PlaylistDetailViewModel vm;
            vm.setEnvironment(&app.environment);
            vm.setPlaylistID(QStringLiteral("pl-demo-night-drive"));
            QCOMPARE(vm.title(), QStringLiteral("プレイリスト"));
            QCOMPARE(vm.countLine(), QStringLiteral(" · 0 曲"));
            m_backend.clearRequests();
            run(vm.load(), kWaitMs);
            QCOMPARE(entryIDs(vm.items()),
                     (QStringList{"k:4", "am:1700000005", "k:13", "am:1700000001", "k:34", "am:1700000019"}));
            QStringList numbers;
            for (const RowListModel::Row &row : vm.itemsModel()->rows())
                numbers.append(row.value("number").toString());
            QCOMPARE(numbers, (QStringList{"1", "2", "3", "4", "5", "6"}));
            QCOMPARE(vm.title(), QStringLiteral("夜のドライブ"));
            QCOMPARE(vm.countLine(), QStringLiteral("Kestro デモ · 6 曲"));
            QCOMPARE(vm.playlistDescription(), QStringLiteral("自分の曲と Apple Music を混ぜた夜用のリスト。"));
            QCOMPARE(vm.headerArt(), QStringLiteral("linear-gradient(135deg,#4f8cf9,#16213e)"));
            QVERIFY(vm.isOwner());
            // Entries first, the record after them.
            const QList<RecordedRequest> requests = m_backend.requests();
            const auto firstOf = [&](const QString &path) {
                for (qsizetype i = 0; i < requests.size(); ++i) {
                    if (requests.at(i).path == path)
                        return i;
                }
                return qsizetype(-1);
            };
            QVERIFY(firstOf(QStringLiteral("/rest/v1/playlist_tracks")) >= 0);
            QVERIFY(firstOf(QStringLiteral("/rest/v1/playlist_tracks")) < firstOf(QStringLiteral("/rest/v1/playlists")));

            // Signing out takes the ownership away at once.
            QSignalSpy owner(&vm, &PlaylistDetailViewModel::isOwnerChanged);
            run(app.environment.authViewModel().signOut());
            QVERIFY(!vm.isOwner());
            QCOMPARE(owner.size(), 1);
        }
        SignedInApp other(kMizuki);
        PlaylistDetailViewModel vm;
        vm.setEnvironment(&other.environment);
        vm.setPlaylistID(QStringLiteral("pl-demo-night-drive"));
        run(vm.load(), kWaitMs);
        QCOMPARE(vm.items().size(), 6);
        QVERIFY(!vm.isOwner());
    }

    // Without a readable record the page keeps its plain title, the first entry's art and nobody
    // owns it; a playlist that does not exist is an empty list with no error.
    void playlistWithoutRecord()
    {
        SignedInApp app(kDemo);
        PlaylistDetailViewModel vm;
        vm.setEnvironment(&app.environment);
        vm.setPlaylistID(QStringLiteral("pl-demo-night-drive"));
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlists"), unavailable());
        run(vm.load(), kWaitMs);
        QCOMPARE(vm.items().size(), 6);
        QCOMPARE(vm.title(), QStringLiteral("プレイリスト"));
        QCOMPARE(vm.countLine(), QStringLiteral(" · 6 曲"));
        QCOMPARE(vm.headerArt(), vm.items().first().track().art);
        QVERIFY(!vm.isOwner());
        QCOMPARE(vm.errorMessage(), std::nullopt);

        m_backend.clearRoutes();
        vm.setPlaylistID(QStringLiteral("pl-does-not-exist"));
        QVERIFY(vm.items().isEmpty());
        run(vm.load(), kWaitMs);
        QVERIFY(vm.items().isEmpty());
        QCOMPARE(vm.errorMessage(), std::nullopt);
        QCOMPARE(vm.headerArt(), QString());
        QCOMPARE(vm.title(), QStringLiteral("プレイリスト"));
    }

    // A failed reload keeps the entries and sets the message; a cancelled one leaves the message
    // exactly as it was; a successful one clears it. Loading ends after each.
    void playlistLoadOutcomes()
    {
        SignedInApp app(kDemo);
        PlaylistDetailViewModel vm;
        vm.setEnvironment(&app.environment);
        vm.setPlaylistID(QStringLiteral("pl-demo-focus"));
        run(vm.load(), kWaitMs);
        QCOMPARE(vm.items().size(), 3);

        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlist_tracks"), unavailable());
        run(vm.load(), kWaitMs);
        QCOMPARE(vm.items().size(), 3);
        QVERIFY(vm.errorMessage().has_value());
        QVERIFY(!vm.isLoading());
        // The failure takes the page's place over the entries it kept.
        QCOMPARE(vm.state(), ScreenViewModel::State::Error);
        const std::optional<QString> message = vm.errorMessage();

        Reply slow = Reply::json(QJsonArray{});
        slow.delayMs = 60000;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlist_tracks"), slow);
        CancellationSource source;
        auto running = vm.load(source.token());
        QTRY_VERIFY(vm.isLoading());
        source.cancel();
        QTRY_VERIFY(!vm.isLoading());
        QCOMPARE(vm.errorMessage(), message);
        QCOMPARE(vm.items().size(), 3);

        m_backend.clearRoutes();
        run(vm.load(), kWaitMs);
        QCOMPARE(vm.errorMessage(), std::nullopt);
        QVERIFY(!vm.isLoading());
        QCOMPARE(vm.state(), ScreenViewModel::State::Content);
    }

    // Another playlist while the page shows: what the first one read goes and the new one loads
    // at once. While the page is hidden the new one waits for its next showing.
    void anotherPlaylistWhileShown()
    {
        SignedInApp app(kDemo);
        PlaylistDetailViewModel vm;
        vm.setEnvironment(&app.environment);
        vm.setPlaylistID(QStringLiteral("pl-demo-night-drive"));
        vm.startLoad();
        QTRY_COMPARE_WITH_TIMEOUT(vm.items().size(), 6, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(vm.title(), QStringLiteral("夜のドライブ"), kWaitMs);

        vm.setPlaylistID(QStringLiteral("pl-demo-focus"));
        QVERIFY(vm.items().isEmpty());
        QCOMPARE(vm.title(), QStringLiteral("プレイリスト"));
        QVERIFY(vm.isLoading());
        QTRY_COMPARE_WITH_TIMEOUT(vm.title(), QStringLiteral("集中タイム"), kWaitMs);
        QCOMPARE(vm.items().size(), 3);

        vm.cancelLoad();
        vm.setPlaylistID(QStringLiteral("pl-demo-night-drive"));
        QVERIFY(!vm.isLoading());
        QVERIFY(vm.items().isEmpty());
        vm.startLoad();
        QTRY_COMPARE_WITH_TIMEOUT(vm.items().size(), 6, kWaitMs);
    }

    // The owner removes a song and an own track: each removal reads the entries again (not the
    // record), so the numbering and the count follow. Removing what is already gone shows the
    // service's message; the next removal clears it before it starts.
    void removingEntries()
    {
        makeScratchPlaylist();
        SignedInApp app(kDemo);
        PlaylistDetailViewModel vm;
        vm.setEnvironment(&app.environment);
        vm.setPlaylistID(kScratch);
        run(vm.load(), kWaitMs);
        QCOMPARE(entryIDs(vm.items()), (QStringList{"k:3", "am:1700000005", "k:13"}));
        QVERIFY(vm.isOwner());

        m_backend.clearRequests();
        run(vm.remove(1), kWaitMs);
        QCOMPARE(entryIDs(vm.items()), (QStringList{"k:3", "k:13"}));
        QCOMPARE(vm.countLine(), QStringLiteral("Kestro デモ · 2 曲"));
        QCOMPARE(vm.itemsModel()->rows().last().value("number").toInt(), 2);
        QCOMPARE(vm.removeError(), std::nullopt);
        QVERIFY(m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlists")).isEmpty());
        const QList<RecordedRequest> deletes = m_backend.requests(QStringLiteral("DELETE"), QStringLiteral("/rest/v1/playlist_tracks"));
        QCOMPARE(deletes.size(), 1);
        QCOMPARE(deletes.first().queryValue(QStringLiteral("am_catalog_id")), QStringLiteral("eq.1700000005"));

        // Someone else removed the track meanwhile: nothing comes back from the delete.
        m_backend.route(QStringLiteral("DELETE"), QStringLiteral("/rest/v1/playlist_tracks"), Reply::json(QJsonArray{}));
        run(vm.remove(0), kWaitMs);
        QCOMPARE(vm.removeError(),
                 std::optional<QString>(QStringLiteral("曲を削除できませんでした。権限がないか、既に削除されています")));
        QCOMPARE(vm.items().size(), 2);

        m_backend.clearRoutes();
        QSignalSpy cleared(&vm, &PlaylistDetailViewModel::removeErrorChanged);
        run(vm.remove(1), kWaitMs);
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(vm.removeError(), std::nullopt);
        QCOMPARE(entryIDs(vm.items()), QStringList{"k:3"});

        // A reload after a removal that fails turns into the load's error.
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlist_tracks"), unavailable());
        run(vm.remove(0), kWaitMs);
        QCOMPARE(vm.removeError(), std::nullopt);
        QVERIFY(vm.errorMessage().has_value());
        QCOMPARE(vm.items().size(), 1);
    }

    // Playing from a row makes the whole playlist the player's mixed queue and starts that entry.
    void playingFromARow()
    {
        SignedInApp app(kDemo);
        PlaylistDetailViewModel vm;
        vm.setEnvironment(&app.environment);
        vm.setPlaylistID(QStringLiteral("pl-demo-night-drive"));
        run(vm.load(), kWaitMs);
        PlayerViewModel &player = app.environment.playerViewModel();
        vm.playFrom(2);
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTrack() && player.currentTrack()->id == 13, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(entryIDs(player.mixedQueue()), entryIDs(vm.items()), kWaitMs);
        QCOMPARE(trackIDs(player.queue()), (QList<qint64>{4, 13, 34}));
        if (player.isPlaying())
            player.togglePlayPause();
    }

    // The follows screen's model: takes the environment once; tabs by position (others
    // ignored); a toggle needs a signed-in profile.
    void followsViewModel()
    {
        SignedInApp app;
        FollowsViewModel state;
        QVERIFY(!state.environment());
        QSignalSpy made(&state, &FollowsViewModel::environmentChanged);
        state.setEnvironment(&app.environment);
        state.setEnvironment(&app.environment);
        FollowsViewModel *vm = &state;
        QVERIFY(vm->environment());
        QCOMPARE(made.size(), 1);
        QCOMPARE(vm->tab(), FollowsTab::Following);
        for (int index : {1, 2, -1})
            state.selectTab(index);
        QCOMPARE(vm->tab(), FollowsTab::Followers);
        state.selectTab(0);
        QCOMPARE(vm->tab(), FollowsTab::Following);

        state.startLoad();
        QTRY_COMPARE(vm->errorMessage(), std::optional<QString>(QStringLiteral("ログインが必要です")));
        m_backend.clearRequests();
        // The tap ends at the follow set, which has nobody to follow for.
        QSignalSpy refused(vm->follow(), &FollowAction::failed);
        vm->follow()->toggle(profileOf(m_backend, kMizuki.handle).toString(QUuid::WithoutBraces));
        QTRY_COMPARE(refused.size(), 1);
        for (const RecordedRequest &request : m_backend.requests())
            QVERIFY(request.path != QLatin1String("/rest/v1/follows"));
        QCOMPARE(vm->actionError(), std::nullopt);
    }
};

KESTRO_APP_TEST_MAIN(LibraryViewModelsTest)
#include "tst_libraryviewmodels.moc"
