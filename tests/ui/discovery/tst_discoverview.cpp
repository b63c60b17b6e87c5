// The discover page on a real composition root over the local backend with its sample data: its
// sections, moods, tags and the mixed track list they shape, what a card's play button queues,
// follow buttons signed out and in, a failed first load, the chart read after every load, failed
// or empty, and where the view stays as the page fills in. Renders go under the build directory.

#include "DiscoverViewModel.h"
#include "DiscoveryViewTest.h"
#include "MixedFeedListModel.h"

#include "backend/BackendClient.h"
#include "models/MixedFeedItem.h"
#include "services/catalog/CatalogService.h"
#include "services/library/FollowSet.h"
#include "services/playback/PlayerViewModel.h"
#include "support/AppTestMain.h"
#include "support/NetworkSettle.h"
#include "support/ViewChecks.h"

#include <QJsonArray>
#include <QMetaObject>
#include <QQmlComponent>
#include <QScopeGuard>
#include <QSignalSpy>

#include <algorithm>
#include <memory>

using namespace kestro;
using namespace kestro::test;

namespace {

DiscoverViewModel *screenOf(QQuickItem *root)
{
    return root->property("viewModel").value<DiscoverViewModel *>();
}

int listedItems(QQuickItem *root)
{
    return allNamed(root, QStringLiteral("trackCard")).size() + allNamed(root, QStringLiteral("trackSong")).size();
}

QString stateOf(QQuickItem *root)
{
    return visibleStates(root, {"loading", "error", "discoverPage"}) + QStringLiteral(", %1 items").arg(listedItems(root));
}

// Waits until the page lists `n` tracks and songs and has its chart; a timeout says what it shows.
#define WAIT_LISTED(root, n)                                                                                           \
    QTRY_VERIFY2_WITH_TIMEOUT(listedItems(root) == (n) && !screenOf(root)->amChart().isEmpty(),                         \
                              qPrintable(QStringLiteral("shows: ") + stateOf(root)), kPageWaitMs)

// The catalog ids of the songs the track list shows, in order.
QStringList listedSongs(DiscoverViewModel *screen)
{
    QStringList ids;
    for (const MixedFeedItem &item : screen->mixed()->items()) {
        if (item.isAppleMusic())
            ids.append(item.entry().catalogId);
    }
    return ids;
}

QQuickItem *moodTile(QQuickItem *root, const QString &mood)
{
    for (QQuickItem *tile : allNamed(root, QStringLiteral("moodTile"))) {
        if (tile->property("title").toString() == mood)
            return tile;
    }
    return nullptr;
}

} // namespace

class TestDiscoverView : public DiscoveryPageTest
{
    Q_OBJECT

private:
    // Tall enough for every row of the page, or a screen's height.
    static std::unique_ptr<DiscoveryScreen> discover(bool signIn = false, bool tall = true)
    {
        return std::make_unique<DiscoveryScreen>(QStringLiteral("DiscoverView.qml"), signIn,
                                                 tall ? QSize(1280, 9600) : QSize(1280, 860));
    }

private slots:
    // On a screen's height the track list builds only the rows in view, and the playlist and
    // creator rows wait until the page reaches them; at the end of the page the last creators are
    // built and the tracks are let go.
    void onlyWhatIsInViewIsBuilt()
    {
        auto s = discover(false, false);
        DiscoverViewModel *screen = screenOf(s->root);
        QTRY_VERIFY2_WITH_TIMEOUT(screen->mixed()->count() == 52 && !screen->creators().isEmpty()
                                      && !screen->isLoading(),
                                  qPrintable(stateOf(s->root)), kPageWaitMs);
        QVERIFY2(listedItems(s->root) < 10, qPrintable(stateOf(s->root)));
        // Rows built while the page was first laid out are let go once it has its size.
        QTRY_VERIFY(allNamed(s->root, QStringLiteral("playlistRow")).isEmpty());
        QTRY_VERIFY(allNamed(s->root, QStringLiteral("creatorRow")).isEmpty());

        // While the page moves its scroller shows over the rows at the right edge.
        QQuickItem *page = child(s->root, "discoverList");
        QQuickItem *bar = child(page, "scrollBar");
        QVERIFY(bar);
        QCOMPARE(bar->x() + bar->width(), page->width());
        QMetaObject::invokeMethod(page, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -2500));
        QTRY_COMPARE(bar->property("contentItem").value<QQuickItem *>()->opacity(), 1.0);
        s->h.save(kDiscoveryArea, QStringLiteral("discover_scrolling"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->property("moving").toBool(), kPageWaitMs);

        QMetaObject::invokeMethod(page, "positionViewAtEnd");
        const QString lastCreator = screen->creators().last().displayName;
        QTRY_VERIFY([&] {
            const QList<QQuickItem *> rows = allNamed(s->root, QStringLiteral("creatorRow"));
            return std::any_of(rows.cbegin(), rows.cend(), [&](QQuickItem *row) { return textOf(row, "name") == lastCreator; });
        }());
        QVERIFY2(listedItems(s->root) < 10, qPrintable(stateOf(s->root)));
        KESTRO_WAIT_SETTLED(s->root, kPageWaitMs);
        s->h.save(kDiscoveryArea, QStringLiteral("discover_scrolled_to_the_end"));
    }

    // The page opens at its top once everything has come in (the chart and the tags fill its head
    // after it first shows): the title where the page starts and "Apple Music で探す" under it. An
    // Apple Music result grows the head under the title without moving it; with the moods at the
    // top of the view, results coming and going above them leave the moods where they are; with
    // a row of the track list there, that row stays; hidden and shown again, the page is where it
    // was.
    void aGrowingHeadKeepsWhatTheUserLooksAt()
    {
        auto s = discover(false, false);
        DiscoverViewModel *screen = screenOf(s->root);
        QTRY_VERIFY2_WITH_TIMEOUT(screen->mixed()->count() == 52 && !screen->creators().isEmpty()
                                      && !screen->amChart().isEmpty() && !screen->isLoading(),
                                  qPrintable(stateOf(s->root)), kPageWaitMs);
        QQuickItem *list = child(s->root, "discoverList");
        QQuickItem *title = child(s->root, "pageHeader");
        QQuickItem *search = child(s->root, "appleMusicSearchSection");
        QQuickItem *moods = child(s->root, "moodsSection");
        const auto onScreen = [list](QQuickItem *item) { return item->mapToItem(list, QPointF(0, 0)).y(); };
        const auto contentY = [list] { return list->property("contentY").toReal(); };
        const auto settle = [&] {
            QQuickTest::qWaitForPolish(&s->h.window);
            QTest::qWait(50);
            QQuickTest::qWaitForPolish(&s->h.window);
        };
        settle();
        QCOMPARE(contentY(), list->property("originY").toReal());
        QCOMPARE(onScreen(title), 24.0);
        QVERIFY(onScreen(search) > 0 && onScreen(search) < 200);
        KESTRO_WAIT_SETTLED(s->root, kPageWaitMs);
        s->h.save(kDiscoveryArea, QStringLiteral("discover_opened"));

        QQuickItem *results = child(search, "resultList");
        s->h.click(child(search, "searchField"));
        s->h.type(QStringLiteral("night"));
        QTRY_VERIFY_WITH_TIMEOUT(results->isVisible() && results->height() > 0, kPageWaitMs);
        settle();
        QCOMPARE(onScreen(title), 24.0);
        QTest::qWait(600); // artwork from the stand-in
        s->h.save(kDiscoveryArea, QStringLiteral("discover_apple_music_result"));

        // The moods at the top of the view while the results go and come back above them.
        list->setProperty("contentY", contentY() + onScreen(moods));
        settle();
        QCOMPARE(onScreen(moods), 0.0);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(&s->h.window, Qt::Key_Backspace);
        QTRY_VERIFY_WITH_TIMEOUT(!results->isVisible(), kPageWaitMs);
        settle();
        QCOMPARE(onScreen(moods), 0.0);
        s->h.type(QStringLiteral("night"));
        QTRY_VERIFY_WITH_TIMEOUT(results->isVisible() && results->height() > 0, kPageWaitMs);
        settle();
        QCOMPARE(onScreen(moods), 0.0);

        // A song of the track list at the top of the view while the results go.
        QQuickItem *row = allNamed(s->root, QStringLiteral("trackSong")).value(0);
        QVERIFY(row);
        list->setProperty("contentY", contentY() + onScreen(row) - 10);
        settle();
        const qreal rowTop = onScreen(row);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(&s->h.window, Qt::Key_Backspace);
        QTRY_VERIFY_WITH_TIMEOUT(!results->isVisible(), kPageWaitMs);
        settle();
        QCOMPARE(onScreen(row), rowTop);

        // Hidden under another page and shown again (it loads again then), the page is where
        // the user left it: the tags at the top of the view.
        QQuickItem *tags = child(s->root, "tagsSection");
        list->setProperty("contentY", contentY() + onScreen(tags) - 5);
        settle();
        const qreal leftAt = contentY();
        s->root->setVisible(false);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), kPageWaitMs);
        settle();
        s->root->setVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), kPageWaitMs);
        settle();
        QCOMPARE(contentY(), leftAt);
        QCOMPARE(onScreen(tags), 5.0);
    }

    // Answers that land before the page is first laid out (a quick backend and a busy window: they
    // beat its first frame) still open it at its top, the title where the page starts, not at the
    // tracks' header over the first rows. The page stays out of the window, so it is never laid
    // out, until the answers have landed; the chart comes with them or only once it is shown.
    void opensAtItsTopWhenItsRowsLandBeforeItsFirstLayout_data()
    {
        QTest::addColumn<bool>("chartFirst");
        QTest::newRow("tracks and chart before the first layout") << true;
        QTest::newRow("tracks before, the chart after") << false;
    }

    void opensAtItsTopWhenItsRowsLandBeforeItsFirstLayout()
    {
        QFETCH(bool, chartFirst);
        const auto releaseHeld = qScopeGuard([this] {
            m_backend.holdReplies({});
            m_backend.releaseHeldReplies();
        });
        if (!chartFirst) {
            m_backend.holdReplies([](const localbackend::RecordedRequest &request) {
                return request.path == QStringLiteral("/rest/v1/am_chart_cache");
            });
        }
        AppEnvironment environment;
        QmlHarness h(QSize(1280, 860));
        QQmlComponent component(&h.engine, QUrl(QStringLiteral("qrc:/qt/qml/Kestro/Discovery/DiscoverView.qml")));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("environment"), QVariant::fromValue(&environment)}})));
        QVERIFY2(root, qPrintable(component.errorString()));
        root->setSize(h.window.size());
        DiscoverViewModel *screen = screenOf(root.get());
        QTRY_VERIFY_WITH_TIMEOUT(screen->mixed()->count() > 0 && !screen->isLoading(), kPageWaitMs);
        if (chartFirst)
            QTRY_VERIFY_WITH_TIMEOUT(!screen->amChart().isEmpty(), kPageWaitMs);
        else
            QTRY_COMPARE_WITH_TIMEOUT(m_backend.heldReplyCount(), 1, kPageWaitMs);

        root->setParentItem(h.window.contentItem());
        m_backend.holdReplies({});
        m_backend.releaseHeldReplies();
        QTRY_VERIFY_WITH_TIMEOUT(screen->mixed()->count() == 52, kPageWaitMs);
        QQuickItem *list = child(root.get(), "discoverList");
        QQuickTest::qWaitForPolish(&h.window);
        QTest::qWait(50);
        QQuickTest::qWaitForPolish(&h.window);
        h.save(kDiscoveryArea,
               chartFirst ? QStringLiteral("discover_opened_after_early_answers")
                          : QStringLiteral("discover_opened_before_the_chart"));
        QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal());
        QCOMPARE(child(root.get(), "pageHeader")->mapToItem(list, QPointF(0, 0)).y(), 24.0);
    }

    // Every section from the sample data; the 40 newest tracks with one of 12 chart songs after
    // every third (52 items, which the header counts); the intents of the rows.
    void pageShowsEverySection()
    {
        auto s = discover();
        QVERIFY(s->root);
        QVERIFY(shown(s->root, "loading"));
        s->h.save(kDiscoveryArea, QStringLiteral("discover_loading"));
        WAIT_LISTED(s->root, 52);
        DiscoverViewModel *screen = screenOf(s->root);
        DiscoverViewModel *vm = screen;
        QCOMPARE(textOf(s->root, "pageTitle"), QStringLiteral("発見"));
        QCOMPARE(textOf(s->root, "pageSubtitle"), QStringLiteral("ムードとタグで探す。Apple Music の既存曲にも対応。"));
        QVERIFY(shown(s->root, "appleMusicSearchSection"));
        QQuickItem *chart = child(s->root, "discoverChart");
        QCOMPARE(textOf(chart, "chartTitle"), QStringLiteral("Apple Music チャート"));
        QVERIFY(shown(chart, "chartRow10"));
        QVERIFY(!child(chart, "chartRow11"));

        QCOMPARE(allNamed(s->root, QStringLiteral("moodTile")).size(), 4);
        QCOMPARE(moodTile(s->root, QStringLiteral("集中"))->opacity(), 0.85);
        QVERIFY(child(s->root, "allChip")->property("selected").toBool());
        QCOMPARE(allNamed(s->root, QStringLiteral("tagChip")).size(), vm->tags().size());
        QCOMPARE(allNamed(s->root, QStringLiteral("trackCard")).size(), 40);
        QCOMPARE(allNamed(s->root, QStringLiteral("trackSong")).size(), 12);
        QCOMPARE(child(s->root, "tracksHeader")->property("trailing").toString(), QStringLiteral("52"));
        QCOMPARE(listedSongs(screen).size(), 12);
        QCOMPARE(screen->seed(), QStringLiteral("discover"));
        QCOMPARE(screen->mixed()->items().at(3).entry(), MixedFeedItem::rotated(screen->amChart(), QStringLiteral("discover"), 12).first());

        const QList<QQuickItem *> playlists = allNamed(s->root, QStringLiteral("playlistRow"));
        QCOMPARE(playlists.size(), 4);
        const Playlist &first = vm->playlists().first();
        QCOMPARE(playlists.first()->property("subtitle").toString(),
                 QString::number(first.trackCount) + QStringLiteral(" 曲 · ") + first.ownerName);
        QCOMPARE(allNamed(s->root, QStringLiteral("creatorRow")).size(), vm->creators().size());
        QVERIFY(!shown(s->root, "noTracks"));
        QVERIFY(!shown(s->root, "actionError"));
        KESTRO_WAIT_SETTLED(s->root, kPageWaitMs);
        s->h.save(kDiscoveryArea, QStringLiteral("discover"));

        QSignalSpy tracks(s->root, SIGNAL(openTrack(double)));
        QSignalSpy songs(s->root, SIGNAL(openAppleMusic(QString)));
        QSignalSpy opened(s->root, SIGNAL(openPlaylist(QString)));
        s->click(child(allNamed(s->root, QStringLiteral("trackCard")).at(1), "textHitArea"));
        s->click(child(allNamed(s->root, QStringLiteral("trackSong")).first(), "textOpenArea"));
        s->click(child(child(chart, "chartRow3"), "openButton"));
        s->click(playlists.at(2));
        QCOMPARE(tracks.size(), 1);
        QCOMPARE(tracks.first().first().toDouble(), double(vm->filteredTracks().at(1).id));
        QCOMPARE(songs.size(), 2);
        QCOMPARE(songs.at(0).first().toString(), listedSongs(screen).first());
        QCOMPARE(songs.at(1).first().toString(), screen->amChart().at(2).catalogId);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toString(), vm->playlists().at(2).id);
    }

    // Mood tiles and tag chips move the selection as the page's rules say, each with its own
    // stable slice of the chart; playing a card queues the whole filtered list.
    void moodsAndTagsShapeTheList()
    {
        auto s = discover();
        WAIT_LISTED(s->root, 52);
        DiscoverViewModel *screen = screenOf(s->root);
        DiscoverViewModel *vm = screen;
        const QStringList unfiltered = listedSongs(screen);

        QQuickItem *focus = moodTile(s->root, QStringLiteral("集中"));
        s->click(focus);
        QCOMPARE(vm->selectedMood(), std::optional<DiscoverMood>(DiscoverMood::Focus));
        QCOMPARE(focus->opacity(), 1.0);
        QCOMPARE(moodTile(s->root, QStringLiteral("ドライブ"))->opacity(), 0.85);
        QVERIFY(!child(s->root, "allChip")->property("selected").toBool());
        QTRY_COMPARE(allNamed(s->root, QStringLiteral("trackCard")).size(), vm->filteredTracks().size());
        QVERIFY(!vm->filteredTracks().isEmpty());
        QCOMPARE(child(s->root, "tracksHeader")->property("trailing").toString(), QString::number(screen->mixed()->count()));
        const QStringList focusSongs = listedSongs(screen);
        QVERIFY(focusSongs != unfiltered);
        KESTRO_WAIT_SETTLED(s->root, kPageWaitMs);
        s->h.save(kDiscoveryArea, QStringLiteral("discover_focus"));

        // Playing a card: the whole filtered list is the queue.
        PlayerViewModel &player = s->environment.playerViewModel();
        QQuickItem *card = allNamed(s->root, QStringLiteral("trackCard")).first();
        s->click(child(card, "playButton"));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying() && player.currentTrack()
                                     && player.currentTrack()->id == vm->filteredTracks().first().id,
                                 kPageWaitMs);
        QCOMPARE(player.queue(), vm->filteredTracks());
        QTRY_VERIFY(card->property("isPlaying").toBool());
        player.togglePlayPause();

        // A tag clears the mood; tapping it again clears it; the mood's slice comes back the same.
        QQuickItem *tag = allNamed(s->root, QStringLiteral("tagChip")).first();
        s->click(tag);
        QCOMPARE(vm->selectedMood(), std::nullopt);
        QCOMPARE(vm->selectedTag(), std::optional<QString>(vm->tags().first()));
        QVERIFY(tag->property("selected").toBool());
        QCOMPARE(focus->opacity(), 0.85);
        s->click(tag);
        QCOMPARE(vm->selectedTag(), std::nullopt);
        QVERIFY(child(s->root, "allChip")->property("selected").toBool());

        s->click(focus);
        QCOMPARE(listedSongs(screen), focusSongs);
        s->click(focus);   // the selected mood again clears it
        QCOMPARE(vm->selectedMood(), std::nullopt);
        QCOMPARE(listedSongs(screen), unfiltered);

        s->click(moodTile(s->root, QStringLiteral("スリープ")));
        s->click(child(s->root, "allChip"));
        QCOMPARE(vm->selectedMood(), std::nullopt);
        QCOMPARE(vm->selectedTag(), std::nullopt);
    }

    // Signed out a follow button asks for a sign-in; signed in it follows and unfollows, and the
    // user's own row does nothing.
    void followButtons()
    {
        {
            auto s = discover();
            WAIT_LISTED(s->root, 52);
            s->click(child(allNamed(s->root, QStringLiteral("creatorRow")).first(), "followButton"));
            QTRY_VERIFY(shown(s->root, "actionError"));
            QCOMPARE(textOf(s->root, "actionError"), QStringLiteral("ログインが必要です"));
            KESTRO_WAIT_SETTLED(s->root, kPageWaitMs);
            s->h.save(kDiscoveryArea, QStringLiteral("discover_follow_signed_out"));
        }

        auto s = discover(true);
        QVERIFY(s->signedIn);
        WAIT_LISTED(s->root, 52);
        // Whom the follow buttons show as followed.
        const FollowSet &follows = s->environment.followSet();
        QTRY_COMPARE_WITH_TIMEOUT(follows.followedIDs().size(), 3, kPageWaitMs);
        QQuickItem *own = nullptr;
        QQuickItem *other = nullptr;
        for (QQuickItem *row : allNamed(s->root, QStringLiteral("creatorRow"))) {
            const auto creator = row->property("creator").value<CreatorProfile>();
            if (creator.id == kDemoProfile)
                own = row;
            else if (!follows.followedIDs().contains(creator.id) && !other)
                other = row;
        }
        QVERIFY(own && other);
        const QUuid otherID = other->property("creator").value<CreatorProfile>().id;
        QVERIFY(!other->property("isFollowing").toBool());

        s->click(child(other, "followButton"));
        QTRY_VERIFY_WITH_TIMEOUT(follows.followedIDs().contains(otherID), kPageWaitMs);
        QTRY_VERIFY(other->property("isFollowing").toBool());
        s->click(child(other, "followButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!follows.followedIDs().contains(otherID), kPageWaitMs);

        m_backend.clearRequests();
        s->click(child(own, "followButton"));
        // The tap started no toggle; had it sent anything, the backend has it once the app's
        // requests have ended.
        QVERIFY(!follows.isBusy(kDemoProfile));
        QVERIFY(settleNetwork(s->environment.catalogService().client().network()));
        QVERIFY(m_backend.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/follows")).isEmpty());
        QVERIFY(m_backend.requests(QStringLiteral("DELETE"), QStringLiteral("/rest/v1/follows")).isEmpty());
        QVERIFY(!shown(s->root, "actionError"));
    }

    // Nothing loaded and the tracks fail: "読み込み失敗" with the reason and nothing to press; the
    // page loads again as it next comes on display.
    void failedFirstLoad()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), serverFailure());
        auto s = discover();
        QTRY_VERIFY2_WITH_TIMEOUT(shown(s->root, "error"), qPrintable(stateOf(s->root)), kPageWaitMs);
        QVERIFY(!shown(s->root, "discoverPage"));
        QQuickItem *state = child(s->root, "errorState");
        QCOMPARE(textOf(state, "title"), QStringLiteral("読み込み失敗"));
        QVERIFY(!textOf(state, "message").isEmpty());
        QCOMPARE(controlsUnder(child(s->root, "error")), QStringList());
        KESTRO_WAIT_SETTLED(s->root, kPageWaitMs);
        s->h.save(kDiscoveryArea, QStringLiteral("discover_error"));

        // The chart is read after the failed load all the same.
        QTRY_VERIFY_WITH_TIMEOUT(!screenOf(s->root)->amChart().isEmpty(), kPageWaitMs);
        QVERIFY(shown(s->root, "error"));

        m_backend.clearRoutes();
        s->root->setVisible(false);
        s->root->setVisible(true);
        WAIT_LISTED(s->root, 52);
        QVERIFY(shown(s->root, "discoverPage"));
    }

    // The tracks are in but the creators' read fails: the page shows what it read, without the
    // message, and the chart comes after the failed load with its section and its songs in the
    // track list.
    void chartAfterAFailedShelfRead()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/profiles"), serverFailure());
        auto s = discover();
        DiscoverViewModel *screen = screenOf(s->root);
        WAIT_LISTED(s->root, 52);
        QVERIFY(!screen->isLoading());
        QCOMPARE(screen->errorMessage().value_or(QString()), QStringLiteral("upstream unavailable"));
        QVERIFY(screen->creators().isEmpty());
        QVERIFY(shown(s->root, "discoverPage"));
        QVERIFY(!shown(s->root, "error"));
        QVERIFY(shown(child(s->root, "discoverChart"), "chartRow10"));
        QCOMPARE(allNamed(s->root, QStringLiteral("trackSong")).size(), 12);
        QVERIFY(shown(s->root, "noCreators"));
    }

    // An empty catalogue: the spinner ends with the load, and the page shows its empty track list
    // until the chart, read after the load, brings its songs.
    void emptyCatalogueShowsItsPageWhileTheChartArrives()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), localbackend::Reply::json(QJsonArray()));
        auto s = discover();
        DiscoverViewModel *screen = screenOf(s->root);
        // What the page showed as the spinner went.
        bool recorded = false;
        bool chartWasThere = true;
        bool pageShown = false;
        bool emptyTextShown = false;
        connect(screen, &DiscoverViewModel::stateChanged, this, [&] {
            if (recorded || screen->state() == ScreenViewModel::State::Loading)
                return;
            recorded = true;
            chartWasThere = !screen->amChart().isEmpty();
            pageShown = shown(s->root, "discoverPage");
            emptyTextShown = shown(s->root, "noTracks");
        });
        QTRY_VERIFY_WITH_TIMEOUT(recorded, kPageWaitMs);
        QCOMPARE(screen->state(), ScreenViewModel::State::Empty);
        QVERIFY(!chartWasThere);
        QVERIFY(pageShown);
        QVERIFY(emptyTextShown);

        // Without own tracks the list holds at most 8 chart songs, which the header counts.
        QTRY_VERIFY_WITH_TIMEOUT(listedItems(s->root) == 8, kPageWaitMs);
        QCOMPARE(allNamed(s->root, QStringLiteral("trackSong")).size(), 8);
        QCOMPARE(child(s->root, "tracksHeader")->property("trailing").toString(), QStringLiteral("8"));
        QVERIFY(!shown(s->root, "noTracks"));
        QVERIFY(shown(child(s->root, "discoverChart"), "chartRow1"));
    }
};

KESTRO_APP_TEST_MAIN(TestDiscoverView)
#include "tst_discoverview.moc"
