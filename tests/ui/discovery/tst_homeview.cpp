// The home page on a real composition root over the local backend with its sample data: the weekly
// pick, the tabbed feed mixing own tracks and Apple Music chart songs, playlists, genres and the
// side column, signed out and signed in (also signing in while it shows); what its buttons hand
// the player; its failure and empty states. Renders go under the build directory.

#include "DiscoveryViewTest.h"

#include "HomeViewModel.h"
#include "MixedFeedListModel.h"

#include "services/playback/PlayerViewModel.h"
#include "support/AppTestMain.h"

#include <QJsonArray>
#include <QMetaObject>
#include <QSignalSpy>

#include <algorithm>

using namespace kestro;
using namespace kestro::test;

namespace {

HomeViewModel *viewModelOf(QQuickItem *root)
{
    return root->property("viewModel").value<HomeViewModel *>();
}

// The states of the feed under the tabs: "loading", "error" (its failure, with a reload) and
// "empty" (its notice: following nobody, or the following tab's failure).
QQuickItem *feedOf(QQuickItem *root)
{
    return child(root, "homeFeed");
}

QString stateOf(QQuickItem *root)
{
    QQuickItem *feed = feedOf(root);
    return visibleStates(feed, {"loading", "error", "empty"}) + QStringLiteral(", ")
        + visibleStates(root, {"weeklyPick"})
        + QStringLiteral(", %1 cards, ").arg(allNamed(root, QStringLiteral("feedCard")).size())
        + textOf(child(feed, "error"), "message") + textOf(child(feed, "empty"), "message");
}

// Waits until the feed shows `cards` or more own cards; a timeout says what it shows instead.
#define WAIT_CARDS(root, cards)                                                                                        \
    QTRY_VERIFY2_WITH_TIMEOUT(allNamed(root, QStringLiteral("feedCard")).size() >= (cards),                            \
                              qPrintable(QStringLiteral("shows: ") + stateOf(root)), kPageWaitMs)

QStringList textsOf(const QList<QQuickItem *> &items, const char *name)
{
    QStringList texts;
    for (QQuickItem *item : items)
        texts.append(textOf(item, name));
    return texts;
}

} // namespace

class TestHomeView : public DiscoveryPageTest
{
    Q_OBJECT

private:
    // Tall enough for every row of the page, or a screen's height.
    static std::unique_ptr<DiscoveryScreen> home(bool signIn = false, bool tall = true)
    {
        return std::make_unique<DiscoveryScreen>(QStringLiteral("HomeView.qml"), signIn,
                                                 tall ? QSize(1280, 8400) : QSize(1280, 860));
    }

private slots:
    // Signed out: every section of both columns from the sample data, and the intents of its
    // controls.
    void signedOutPageShowsEverySection()
    {
        auto s = home();
        QVERIFY(s->root);
        QVERIFY(shown(feedOf(s->root), "loading"));
        s->h.save(kDiscoveryArea, QStringLiteral("home_loading"));
        WAIT_CARDS(s->root, 10);
        HomeViewModel *vm = viewModelOf(s->root);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading(), kPageWaitMs);
        QVERIFY(!shown(feedOf(s->root), "loading"));
        QVERIFY(s->root->property("showsFeedRows").toBool());

        // The weekly pick is the newest track.
        QVERIFY(vm->featured());
        QQuickItem *pick = child(s->root, "weeklyPick");
        QVERIFY(pick->isVisible());
        QCOMPARE(textOf(pick, "title"), vm->featured()->title);
        QCOMPARE(textOf(pick, "creatorGenre"), vm->featured()->creatorName + QStringLiteral(" ・ ") + vm->featured()->genre);
        QCOMPARE(textOf(pick, "playLabel"), QStringLiteral("再生"));

        // Tabs, with the newest selected.
        const QList<QQuickItem *> tabs = allNamed(s->root, QStringLiteral("tabChip"));
        QCOMPARE(textsOf(tabs, "title"), (QStringList{"新着", "トレンド", "フォロー中"}));
        QCOMPARE(tabs.at(0)->property("selected").toBool(), true);
        QCOMPARE(tabs.at(1)->property("selected").toBool(), false);

        // The feed: the 40 public tracks with a chart song after every third.
        const QList<QQuickItem *> cards = allNamed(s->root, QStringLiteral("feedCard"));
        const QList<QQuickItem *> songs = allNamed(s->root, QStringLiteral("feedSong"));
        QCOMPARE(cards.size(), 40);
        QCOMPARE(songs.size(), 13);
        QCOMPARE(vm->feed()->count(), 53);
        // Each row sits in its own loader, which the feed's column places at its next polish.
        QQuickTest::qWaitForPolish(&s->h.window);
        const auto rowY = [](QQuickItem *row) { return row->parentItem()->y(); };
        QVERIFY(rowY(songs.first()) > rowY(cards.at(2)) && rowY(songs.first()) < rowY(cards.at(3)));
        QCOMPARE(cards.first()->property("track").value<Track>(), vm->tracks().first());

        // Playlists: the four public ones as tiles; genres as chips, at most 12.
        const QList<QQuickItem *> tiles = allNamed(s->root, QStringLiteral("playlistTile"));
        QCOMPARE(tiles.size(), vm->playlists().size());
        QCOMPARE(tiles.size(), 4);
        QCOMPARE(tiles.first()->property("subtitle").toString(),
                 QString::number(vm->playlists().first().trackCount) + QStringLiteral(" 曲"));
        QVERIFY(shown(s->root, "seeAllPlaylists"));
        QCOMPARE(allNamed(s->root, QStringLiteral("genreChip")).size(), std::min<qsizetype>(12, vm->genres().size()));

        // The side column: nothing played yet, the top 5 of both charts, five creators.
        QVERIFY(shown(s->root, "nothingPlayed"));
        QQuickItem *amChart = child(s->root, "sideAppleMusicChart");
        QVERIFY(amChart->isVisible());
        QCOMPARE(textOf(amChart, "chartTitle"), QStringLiteral("Apple Music"));
        QVERIFY(shown(amChart, "chartRow5"));
        QVERIFY(!child(amChart, "chartRow6"));
        const QList<QQuickItem *> places = allNamed(s->root, QStringLiteral("sideChartRow"));
        QCOMPARE(textsOf(places, "position"), (QStringList{"1", "2", "3", "4", "5"}));
        QCOMPARE(child(places.at(0), "position")->property("color").value<QColor>(), QColor(0xFF, 0xC9, 0x4A));
        QCOMPARE(child(places.at(1), "position")->property("color").value<QColor>(), QColor(0xB9, 0xBE, 0xC9));
        QCOMPARE(child(places.at(2), "position")->property("color").value<QColor>(), QColor(0xFF, 0x9A, 0x4A));
        QCOMPARE(child(places.at(3), "position")->property("color").value<QColor>(), QColor(0x5A, 0x5F, 0x6B));
        const QList<QQuickItem *> creators = allNamed(s->root, QStringLiteral("sideCreatorRow"));
        QCOMPARE(creators.size(), 5);
        QCOMPARE(textOf(creators.first(), "name"), vm->creators().first().displayName);
        QCOMPARE(textOf(creators.first(), "subtitle"), vm->creators().first().subtitle());
        QCOMPARE(textOf(creators.first(), "initial"), vm->creators().first().displayName.left(1));
        QTest::qWait(300);
        s->h.save(kDiscoveryArea, QStringLiteral("home_signed_out"));

        // Every control asks for its destination and does nothing else.
        QSignalSpy tracks(s->root, SIGNAL(openTrack(double)));
        QSignalSpy songsOpened(s->root, SIGNAL(openAppleMusic(QString)));
        QSignalSpy playlists(s->root, SIGNAL(openPlaylist(QString)));
        QSignalSpy discover(s->root, SIGNAL(openDiscover()));
        QSignalSpy chart(s->root, SIGNAL(openChart()));
        s->click(child(pick, "danmakuButton"));
        s->click(child(cards.at(1), "textHitArea"));
        s->click(child(songs.first(), "textOpenArea"));
        s->click(tiles.at(1));
        s->click(child(s->root, "seeAllPlaylists"));
        s->click(allNamed(s->root, QStringLiteral("genreChip")).last());
        s->click(places.at(1));
        s->click(child(s->root, "seeAllChart"));
        s->click(child(child(amChart, "chartRow2"), "openButton"));
        QCOMPARE(tracks.size(), 3);
        QCOMPARE(tracks.at(0).first().toDouble(), double(vm->featured()->id));
        QCOMPARE(tracks.at(1).first().toDouble(), double(vm->tracks().at(1).id));
        QCOMPARE(tracks.at(2).first().toDouble(), double(vm->chartTop().at(1).track.id));
        QCOMPARE(songsOpened.size(), 2);
        QCOMPARE(songsOpened.at(0).first().toString(), vm->amChart().first().catalogId);
        QCOMPARE(songsOpened.at(1).first().toString(), vm->amChart().at(1).catalogId);
        QCOMPARE(playlists.size(), 1);
        QCOMPARE(playlists.first().first().toString(), vm->playlists().at(1).id);
        QCOMPARE(discover.size(), 2);
        QCOMPARE(chart.size(), 1);
    }

    // On a screen's height the feed builds only the rows in view and the playlist tiles wait for
    // the end of the page; scrolling there builds them and the last rows, and lets the first go.
    void onlyWhatIsInViewIsBuilt()
    {
        auto s = home(false, false);
        HomeViewModel *vm = viewModelOf(s->root);
        QTRY_VERIFY2_WITH_TIMEOUT(!vm->isLoading() && vm->feed()->count() == 53 && !allNamed(s->root, QStringLiteral("feedCard")).isEmpty(),
                                  qPrintable(stateOf(s->root)), kPageWaitMs);
        const int built = allNamed(s->root, QStringLiteral("feedCard")).size() + allNamed(s->root, QStringLiteral("feedSong")).size();
        QVERIFY2(built < 15, qPrintable(QString::number(built)));
        // Tiles built while the page was first laid out are let go once it has its rows.
        QTRY_VERIFY(allNamed(s->root, QStringLiteral("playlistTile")).isEmpty());
        QVERIFY(shown(s->root, "homeSideColumn") && shown(s->root, "columnDivider"));
        QTest::qWait(300);
        s->h.save(kDiscoveryArea, QStringLiteral("home_screen_height"));

        QQuickItem *page = child(s->root, "homePage");
        QMetaObject::invokeMethod(page, "positionViewAtEnd");
        QTRY_COMPARE(allNamed(s->root, QStringLiteral("playlistTile")).size(), 4);
        const QList<QQuickItem *> cards = allNamed(s->root, QStringLiteral("feedCard"));
        QVERIFY(!cards.isEmpty());
        QVERIFY(std::none_of(cards.cbegin(), cards.cend(), [vm](QQuickItem *card) {
            return card->property("track").value<Track>() == vm->tracks().first();
        }));
        QVERIFY(std::any_of(cards.cbegin(), cards.cend(), [vm](QQuickItem *card) {
            return card->property("track").value<Track>() == vm->tracks().last();
        }));
        QTest::qWait(300);
        s->h.save(kDiscoveryArea, QStringLiteral("home_scrolled_to_the_end"));
    }

    // On a short window the side column's lower sections wait with their rows until the page
    // comes near them, and keep them once built.
    void sideColumnBuildsLowerSectionsAsTheyShow()
    {
        auto s = std::make_unique<DiscoveryScreen>(QStringLiteral("HomeView.qml"), false, QSize(1280, 400));
        HomeViewModel *vm = viewModelOf(s->root);
        QTRY_VERIFY2_WITH_TIMEOUT(!vm->isLoading() && vm->feed()->count() > 0 && vm->creators().size() >= 5,
                                  qPrintable(stateOf(s->root)), kPageWaitMs);
        QTRY_VERIFY(s->root->property("firstRowsDrawn").toBool());
        QVERIFY(shown(s->root, "sideCreators"));
        QVERIFY(allNamed(s->root, QStringLiteral("sideCreatorRow")).isEmpty());

        QQuickItem *page = child(s->root, "homePage");
        QMetaObject::invokeMethod(page, "positionViewAtEnd");
        QTRY_COMPARE(allNamed(s->root, QStringLiteral("sideCreatorRow")).size(), 5);
        QCOMPARE(allNamed(s->root, QStringLiteral("sideChartRow")).size(), 5);
        page->setProperty("contentY", page->property("originY"));
        QTest::qWait(50);
        QCOMPARE(allNamed(s->root, QStringLiteral("sideCreatorRow")).size(), 5);
    }

    void sideColumnShowsEachSectionAsItArrives_data()
    {
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<QString>("held");
        QTest::newRow("the Apple Music chart held") << false << QStringLiteral("am_chart_cache");
        QTest::newRow("the history held") << true << QStringLiteral("play_history");
    }

    // One section's read is held: the sections already read show their rows meanwhile, not a
    // blank space kept for them.
    void sideColumnShowsEachSectionAsItArrives()
    {
        QFETCH(bool, signIn);
        QFETCH(QString, held);
        localbackend::Reply late = localbackend::Reply::json(QJsonArray());
        late.delayMs = 60000;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/") + held, late);
        auto s = home(signIn);
        QVERIFY(s->signedIn == signIn);
        HomeViewModel *vm = viewModelOf(s->root);
        const auto rowsShown = [&s](const char *name) {
            const QList<QQuickItem *> rows = allNamed(s->root, QString::fromLatin1(name));
            return std::count_if(rows.cbegin(), rows.cend(), [](QQuickItem *row) { return row->isVisible(); });
        };
        QTRY_VERIFY2_WITH_TIMEOUT(rowsShown("sideChartRow") == 5 && rowsShown("sideCreatorRow") == 5,
                                  qPrintable(stateOf(s->root)), kPageWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/") + held).isEmpty(), kPageWaitMs);
        QVERIFY(vm->isLoading());
        // The history is read after the chart, whose rows are there by then.
        if (held == QLatin1String("play_history"))
            QTRY_VERIFY(shown(child(s->root, "sideAppleMusicChart"), "chartRow5"));
        QTest::qWait(300);
        s->h.save(kDiscoveryArea,
                  QStringLiteral("home_side_column_") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));

        // Leaving aborts the held read.
        vm->cancelLoad();
        QTRY_VERIFY(!vm->isLoading());
    }

    // The following tab: signed out it asks for a sign-in; the other tabs come back without it.
    void followingTabSignedOutAsksForSignIn()
    {
        auto s = home();
        WAIT_CARDS(s->root, 10);
        HomeViewModel *vm = viewModelOf(s->root);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading(), kPageWaitMs);
        const QList<QQuickItem *> tabs = allNamed(s->root, QStringLiteral("tabChip"));
        s->click(tabs.at(2));
        // The following tab's failure is its notice.
        QTRY_VERIFY(shown(feedOf(s->root), "empty"));
        QVERIFY(tabs.at(2)->property("selected").toBool());
        QQuickItem *state = child(feedOf(s->root), "empty");
        QCOMPARE(textOf(state, "title"), QStringLiteral("フォロー中の曲なし"));
        QCOMPARE(textOf(state, "message"), QStringLiteral("ログインが必要です"));
        QCOMPARE(controlsUnder(state), QStringList());
        QVERIFY(allNamed(s->root, QStringLiteral("feedCard")).isEmpty());
        QTest::qWait(200);
        s->h.save(kDiscoveryArea, QStringLiteral("home_following_signed_out"));

        s->click(tabs.at(0));
        WAIT_CARDS(s->root, 40);
        QVERIFY(!shown(feedOf(s->root), "error") && !shown(feedOf(s->root), "empty"));
    }

    // Signing in while the page is on screen: without going elsewhere and back, the side column
    // shows the account's recent plays and the following tab the tracks of those it follows.
    void aSignInOnScreenShowsTheAccountsPlaysAndFollows()
    {
        auto s = home();
        WAIT_CARDS(s->root, 10);
        HomeViewModel *vm = viewModelOf(s->root);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading(), kPageWaitMs);
        s->click(allNamed(s->root, QStringLiteral("tabChip")).at(2));
        QTRY_VERIFY(shown(feedOf(s->root), "empty"));
        QVERIFY(shown(s->root, "nothingPlayed"));

        // Until the account's follows are read, the tab waits in its loading view: it does not say
        // that the account follows nobody.
        m_backend.holdReplies([](const localbackend::RecordedRequest &request) {
            return request.path == QLatin1String("/rest/v1/follows");
        });
        run(s->environment.authViewModel().signIn(QStringLiteral("demo@kestro.app"), QStringLiteral("kestro-demo")));
        s->signedIn = s->environment.authViewModel().phase() == AuthViewModel::Phase::SignedIn;
        QVERIFY(s->signedIn);
        QTRY_VERIFY_WITH_TIMEOUT(m_backend.heldReplyCount() > 0, kPageWaitMs);
        QTRY_VERIFY2(shown(feedOf(s->root), "loading"), qPrintable(stateOf(s->root)));
        QVERIFY(!shown(feedOf(s->root), "empty"));
        s->h.save(kDiscoveryArea, QStringLiteral("home_following_at_a_sign_in"));
        m_backend.holdReplies({});
        m_backend.releaseHeldReplies();
        QTRY_VERIFY2_WITH_TIMEOUT(!shown(s->root, "nothingPlayed"), "the side column shows the account's plays",
                                  kPageWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->recentHistory().isEmpty(), kPageWaitMs);
        const int plays = allNamed(s->root, QStringLiteral("sideTrackRow")).size()
            + allNamed(s->root, QStringLiteral("sideSongRow")).size();
        QCOMPARE(plays, std::min<int>(8, vm->recentHistory().size()));
        QTRY_VERIFY2_WITH_TIMEOUT(!vm->tracks().isEmpty() && !shown(feedOf(s->root), "empty"),
                                  qPrintable(stateOf(s->root)), kPageWaitMs);
        QCOMPARE(vm->tab(), HomeTab::Following);
        for (const Track &track : vm->tracks())
            QVERIFY(track.creatorID && vm->followedCreatorIDs().contains(*track.creatorID));
        QTRY_COMPARE(allNamed(s->root, QStringLiteral("feedCard")).size(), vm->tracks().size());
        QTest::qWait(300);
        s->h.save(kDiscoveryArea, QStringLiteral("home_signed_in_on_screen"));
    }

    // Signed in as the demo account: its recent plays in the side column, and the following tab
    // with the tracks of the creators it follows.
    void signedInShowsHistoryAndFollows()
    {
        auto s = home(true);
        QVERIFY(s->signedIn);
        WAIT_CARDS(s->root, 10);
        HomeViewModel *vm = viewModelOf(s->root);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading() && !vm->recentHistory().isEmpty(), kPageWaitMs);
        QVERIFY(!shown(s->root, "nothingPlayed"));
        const int plays = allNamed(s->root, QStringLiteral("sideTrackRow")).size()
                        + allNamed(s->root, QStringLiteral("sideSongRow")).size();
        QCOMPARE(plays, std::min<int>(8, vm->recentHistory().size()));
        QVERIFY(!allNamed(s->root, QStringLiteral("sideSongRow")).isEmpty());
        QTest::qWait(300);
        s->h.save(kDiscoveryArea, QStringLiteral("home_signed_in"));

        s->click(allNamed(s->root, QStringLiteral("tabChip")).at(2));
        const auto onlyFollowed = [vm] {
            return std::all_of(vm->tracks().cbegin(), vm->tracks().cend(), [vm](const Track &track) {
                return track.creatorID && vm->followedCreatorIDs().contains(*track.creatorID);
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(vm->tab() == HomeTab::Following && !vm->tracks().isEmpty() && onlyFollowed(), kPageWaitMs);
        QVERIFY(vm->tracks().size() < vm->allTracks().size());
        QTRY_COMPARE(allNamed(s->root, QStringLiteral("feedCard")).size(), vm->tracks().size());
        QTest::qWait(300);
        s->h.save(kDiscoveryArea, QStringLiteral("home_following"));

        // Following nobody: the following tab says where to follow creators.
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/follows"), localbackend::Reply::json(QJsonArray()));
        s->click(allNamed(s->root, QStringLiteral("tabChip")).at(2));
        QTRY_VERIFY2_WITH_TIMEOUT(shown(feedOf(s->root), "empty"), qPrintable(stateOf(s->root)), kPageWaitMs);
        QQuickItem *noFollows = child(feedOf(s->root), "empty");
        QCOMPARE(textOf(noFollows, "title"), QStringLiteral("フォロー中の曲なし"));
        QCOMPARE(textOf(noFollows, "message"), QStringLiteral("発見からクリエイターをフォローするとここに表示されます"));
        QVERIFY(allNamed(s->root, QStringLiteral("feedCard")).isEmpty());
        QTest::qWait(200);
        s->h.save(kDiscoveryArea, QStringLiteral("home_following_nobody"));
    }

    // The weekly pick plays with the newest tracks as queue and then pauses and resumes; a feed
    // card plays with the tab's own tracks; with no history the side column shows what plays.
    void playButtonsQueueWhatThePageShows()
    {
        auto s = home();
        WAIT_CARDS(s->root, 40);
        HomeViewModel *vm = viewModelOf(s->root);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading(), kPageWaitMs);
        PlayerViewModel &player = s->environment.playerViewModel();
        QQuickItem *pick = child(s->root, "weeklyPick");
        const qint64 featured = vm->featured()->id;

        s->click(child(pick, "playButton"));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying() && player.currentTrack() && player.currentTrack()->id == featured,
                                 kPageWaitMs);
        QCOMPARE(player.queue(), vm->allTracks());
        QTRY_COMPARE(textOf(pick, "playLabel"), QStringLiteral("一時停止"));
        QCOMPARE(child(pick, "playGlyph")->property("name").toString(), QStringLiteral("pause.fill"));
        // Nothing in the history: the side column shows the playing track, playing.
        QTRY_COMPARE(allNamed(s->root, QStringLiteral("sideTrackRow")).size(), 1);
        QQuickItem *sideRow = allNamed(s->root, QStringLiteral("sideTrackRow")).first();
        QCOMPARE(textOf(sideRow, "title"), vm->featured()->title);
        QTRY_VERIFY(sideRow->property("isPlaying").toBool());
        QVERIFY(!shown(s->root, "nothingPlayed"));
        s->h.save(kDiscoveryArea, QStringLiteral("home_playing"));

        s->click(child(pick, "playButton"));   // pauses
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), kPageWaitMs);
        QCOMPARE(player.currentTrack()->id, featured);
        QTRY_COMPARE(textOf(pick, "playLabel"), QStringLiteral("再生"));
        s->click(child(pick, "playButton"));   // resumes the same track
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), kPageWaitMs);
        QCOMPARE(player.currentTrack()->id, featured);

        // A card's play: the tab's own tracks, without the chart songs.
        QQuickItem *card = allNamed(s->root, QStringLiteral("feedCard")).at(4);
        const qint64 cardTrack = card->property("track").value<Track>().id;
        s->click(child(card, "playButton"));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying() && player.currentTrack()->id == cardTrack, kPageWaitMs);
        QCOMPARE(player.queue(), vm->tracks());
        QTRY_VERIFY(card->property("isPlaying").toBool());
        QVERIFY(card->property("isCurrent").toBool());
        QVERIFY(!pick->property("isPlaying").toBool());
        player.togglePlayPause();
    }

    // A failed first load shows "読み込み失敗" with the reason and nothing to press, and the page
    // loads again as it next comes on display; an empty catalogue shows no weekly pick and at most
    // 8 chart songs as the feed.
    void failedAndEmptyCatalogue()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), serverFailure());
        auto s = home();
        QTRY_VERIFY2_WITH_TIMEOUT(shown(feedOf(s->root), "error"), qPrintable(stateOf(s->root)), kPageWaitMs);
        QQuickItem *state = child(child(feedOf(s->root), "error"), "errorState");
        QCOMPARE(textOf(state, "title"), QStringLiteral("読み込み失敗"));
        QVERIFY(!textOf(state, "message").isEmpty());
        QCOMPARE(controlsUnder(child(feedOf(s->root), "error")), QStringList());
        QVERIFY(!shown(s->root, "weeklyPick"));
        QTest::qWait(200);
        s->h.save(kDiscoveryArea, QStringLiteral("home_failed"));

        m_backend.clearRoutes();
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), localbackend::Reply::json(QJsonArray()));
        s->root->setVisible(false);
        s->root->setVisible(true);
        QTRY_VERIFY2_WITH_TIMEOUT(allNamed(s->root, QStringLiteral("feedSong")).size() == 8, qPrintable(stateOf(s->root)),
                                  kPageWaitMs);
        QVERIFY(allNamed(s->root, QStringLiteral("feedCard")).isEmpty());
        QVERIFY(!shown(s->root, "weeklyPick"));
        QVERIFY(!shown(feedOf(s->root), "error"));
        QVERIFY(!shown(s->root, "genresSection"));
        QTest::qWait(200);
        s->h.save(kDiscoveryArea, QStringLiteral("home_empty_catalogue"));
    }
};

KESTRO_APP_TEST_MAIN(TestHomeView)
#include "tst_homeview.moc"
