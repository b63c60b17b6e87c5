// The shell on a real composition root over the local backend with its sample data: the sidebar's
// lists and choices, the search field's debounce and keys, the overlay, the account menu, the
// upload button and the update banner. Renders of each go under the build directory.

#include "UploadDrafts.h"
#include "UploadViewModel.h"

#include "base/Errors.h"
#include "base/UserDefaults.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "models/Track.h"
#include "platform/updater/Updater.h"
#include "services/accounts/AuthViewModel.h"
#include "services/library/FollowSet.h"
#include "support/AppTestMain.h"
#include "support/ManualClock.h"
#include "support/QmlHarness.h"
#include "support/TestSupport.h"
#include "ui/shell/SearchViewModel.h"
#include "ui/shell/ShellNavigation.h"
#include "ui/shell/ShellPreferences.h"
#include "ui/shell/ShellSearch.h"
#include "ui/shell/SidebarLists.h"
#include "ui/shell/SparkleUpdateBridge.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <chrono>
#include <functional>
#include <memory>

using namespace kestro;
using namespace std::chrono_literals;
using kestro::test::allNamed;
using kestro::test::child;
using kestro::test::ManualClock;

namespace {

constexpr int kWaitMs = 15000;
const QString kEmail = QStringLiteral("demo@kestro.app");
const QString kPassword = QStringLiteral("kestro-demo");
const QUuid kDemo = QUuid::fromString(QStringLiteral("52c96fe0-4c3a-57bd-b3f3-81cfeb792836"));
const QUuid kSora = QUuid::fromString(QStringLiteral("616bd640-08ba-5927-bfe0-253000a61ec5"));

} // namespace

class TestShellLive : public QObject
{
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;

    static void signOutStoredSession()
    {
        AppEnvironment environment;
        test::run(environment.authViewModel().signOut());
    }

    static void signIn(AppEnvironment &environment)
    {
        test::run(environment.authViewModel().signIn(kEmail, kPassword));
        QCOMPARE(environment.authViewModel().phase(), AuthViewModel::Phase::SignedIn);
    }

    int requests(const QString &method, const QString &table) const
    {
        return int(m_backend.requests(method, QStringLiteral("/rest/v1/") + table).size());
    }

    // The shell in a window of the app's default size.
    struct Shell {
        AppEnvironment environment;
        SparkleUpdateBridge bridge;
        test::QmlHarness h{QSize(1440, 900)};
        QQuickItem *view = nullptr;

        explicit Shell(const QString &file = QStringLiteral("AppShellView.qml"), bool restoreSession = false)
        {
            if (restoreSession)
                test::run(environment.authViewModel().bootstrap());
            QVariantMap properties{{QStringLiteral("environment"), QVariant::fromValue(&environment)}};
            properties.insert(file == QStringLiteral("AppRootView.qml") ? QStringLiteral("updateBridge")
                                                                         : QStringLiteral("sparkleUpdates"),
                              QVariant::fromValue(&bridge));
            view = h.createFile(QStringLiteral("Kestro/Shell/") + file, properties);
        }
        QQuickItem *shell() const
        {
            return view->objectName() == QStringLiteral("appShellView") ? view
                                                                         : view->property("shell").value<QQuickItem *>();
        }
        ShellNavigation *nav() const { return shell()->property("navigation").value<ShellNavigation *>(); }
        ShellSearch *search() const { return shell()->property("search").value<ShellSearch *>(); }
        SidebarLists *lists() const { return shell()->property("sidebarLists").value<SidebarLists *>(); }
        QQuickItem *find(const char *name) const { return child(h.window.contentItem(), name); }
        QString save(const QString &name) { return h.save(QStringLiteral("ui_shell"), name); }
    };

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        QVERIFY(m_backend.start());
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
    }

    // Every test starts signed out, with the sidebar's choices at their defaults.
    void init()
    {
        signOutStoredSession();
        UserDefaults defaults;
        defaults.remove(QString::fromUtf8(UserDefaults::sidebarExpandedKey));
        defaults.remove(QString::fromUtf8(UserDefaults::dismissedUploadPromoKey));
        defaults.sync();
    }

    void cleanup()
    {
        m_backend.clearRoutes();
        m_backend.clearRequests();
    }

    // Signed out both groups say so and the card invites an upload; signed in they list the
    // demo account's playlists (saved ones marked) and albums, and a row opens its page on the
    // current section's stack. Signing out empties them again.
    void sidebarListsFollowTheProfile()
    {
        Shell s;
        QVERIFY(s.view);
        test::run(s.environment.authViewModel().bootstrap());
        QQuickItem *playlists = s.find("myPlaylistsGroup");
        QQuickItem *albums = s.find("myAlbumsGroup");
        QVERIFY(playlists && albums);
        QTRY_VERIFY(child(playlists, "emptyText")->isVisible());
        QVERIFY(child(albums, "emptyText")->isVisible());
        QVERIFY(s.find("uploadCard")->isVisible());
        // Signed out nobody's playlists are asked for (the landing page's public ones are not the sidebar's).
        const QList<localbackend::RecordedRequest> playlistReads =
            m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlists"));
        QVERIFY(std::none_of(playlistReads.cbegin(), playlistReads.cend(), [](const localbackend::RecordedRequest &r) {
            return !r.queryValue(QStringLiteral("owner_id")).isNull();
        }));

        signIn(s.environment);
        QTRY_COMPARE_WITH_TIMEOUT(s.lists()->myPlaylists().size(), 4, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(s.lists()->myAlbums().size(), 2, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(s.environment.followSet().followedIDs().size(), 3, kWaitMs);
        QTRY_VERIFY(!child(playlists, "emptyText")->isVisible());
        QQuickItem *saved = s.find("playlistRow_pl-mizuki-rainy");
        QQuickItem *owned = s.find("playlistRow_pl-demo-night-drive");
        QVERIFY(saved && owned);
        QVERIFY(child(saved, "savedBadge")->isVisible());
        QVERIFY(!child(owned, "savedBadge")->isVisible());
        QCOMPARE(child(owned, "rowTitle")->property("text").toString(), QStringLiteral("夜のドライブ"));
        QVERIFY(s.find("albumRow_8"));   // the demo's private album is its own to see
        QTest::qWait(200);
        s.save(QStringLiteral("shell_sidebar_signed_in"));

        s.nav()->selectSection(AppSection::Chart);
        s.h.click(saved);
        QCOMPARE(s.nav()->section(), AppSection::Chart);
        QCOMPARE(s.nav()->pathKeys(), QStringList{QStringLiteral("playlist:pl-mizuki-rainy")});
        // The albums lie below the playlists in the library's scrolling list.
        QQuickItem *library = s.find("sidebarLibrary");
        library->setProperty("contentY", library->property("contentHeight").toReal() - library->height());
        s.h.click(s.find("albumRow_4"));
        QCOMPARE(s.nav()->pathKeys().last(), QStringLiteral("album:4"));

        test::run(s.environment.authViewModel().signOut());
        QTRY_VERIFY(s.lists()->myPlaylists().isEmpty());
        QVERIFY(s.lists()->myAlbums().isEmpty());
        QVERIFY(s.environment.followSet().followedIDs().isEmpty());
    }

    // At most twelve rows a group, however many are loaded.
    void aGroupShowsTwelveRowsAtMost()
    {
        AppEnvironment environment;
        signIn(environment);
        for (int i = 0; i < 18; ++i) {
            m_backend.tables().insert(QStringLiteral("playlists"),
                                      QJsonObject{{"id", QStringLiteral("pl-extra-%1").arg(i)},
                                                  {"owner_id", kDemo.toString(QUuid::WithoutBraces)},
                                                  {"title", QStringLiteral("追加 %1").arg(i)},
                                                  {"is_public", false}});
        }
        SidebarLists lists;
        lists.setEnvironment(&environment);
        test::run(lists.loadSidebarLists());
        QCOMPARE(lists.myPlaylists().size(), 22);
        QCOMPARE(lists.property("shownPlaylists").toList().size(), 12);
        for (int i = 0; i < 18; ++i)
            m_backend.tables().update(QStringLiteral("playlists"), QStringLiteral("id"), QStringLiteral("pl-extra-%1").arg(i),
                                      QJsonObject{{"owner_id", QStringLiteral("00000000-0000-0000-0000-000000000000")}});
        test::run(lists.loadSidebarLists());
        QCOMPARE(lists.myPlaylists().size(), 4);
        QCOMPARE(lists.property("shownPlaylists").toList().size(), 4);
        test::run(environment.authViewModel().signOut());
    }

    // The shell appearing for a signed-in user asks for its lists twice (the load that follows
    // the profile, and the one for playlists still empty); the second joins the first, so each
    // list is read once.
    void appearingSignedInReadsTheListsOnce()
    {
        {
            AppEnvironment environment;
            signIn(environment);
        }
        m_backend.clearRequests();
        // As the root view does: the session is restored before the shell is built.
        Shell s(QStringLiteral("AppShellView.qml"), true);
        QVERIFY(s.environment.authViewModel().profileID());
        QTRY_COMPARE_WITH_TIMEOUT(s.lists()->myAlbums().size(), 2, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(s.environment.followSet().followedIDs().size(), 3, kWaitMs);
        QCOMPARE(s.lists()->myPlaylists().size(), 4);
        QCOMPARE(requests("GET", "albums"), 1);
        test::run(s.environment.authViewModel().signOut());
    }

    // The follow set read for another part (the home's load reads it too) since the sidebar's
    // load began is the load's as well, so it is not asked for twice; a load that begins after
    // that read reads the set again.
    void aFollowSetReadSinceTheLoadBeganIsTheLoads()
    {
        AppEnvironment environment;
        signIn(environment);
        m_backend.clearRequests();
        SidebarLists lists;
        lists.setEnvironment(&environment);
        auto loading = lists.loadSidebarLists();
        // Asked for beside the load's first read: it answers while the load still reads its
        // playlists and albums, one after another.
        QCOMPARE(test::run(environment.followSet().read(kDemo)).size(), 3);
        test::run(std::move(loading));
        QCOMPARE(lists.myPlaylists().size(), 4);
        QCOMPARE(lists.myAlbums().size(), 2);
        QCOMPARE(requests("GET", "follows"), 1);
        QCOMPARE(environment.followSet().followedIDs().size(), 3);

        test::run(lists.loadSidebarLists());
        QCOMPARE(requests("GET", "follows"), 2);
        test::run(environment.authViewModel().signOut());
    }

    // A failed read keeps that list and the load goes on; an answer for a profile that is no
    // longer signed in is dropped.
    void sidebarLoadFailuresAndStaleAnswers()
    {
        AppEnvironment environment;
        SidebarLists lists;
        lists.setEnvironment(&environment);
        signIn(environment);   // the profile change starts the load that follows it
        QTRY_COMPARE_WITH_TIMEOUT(lists.myAlbums().size(), 2, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(environment.followSet().followedIDs().size(), 3, kWaitMs);
        const auto playlists = lists.myPlaylists();
        QCOMPARE(playlists.size(), 4);

        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlists"),
                        localbackend::Reply::error(500, QJsonObject{{"message", "network down"}}));
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/albums"),
                        localbackend::Reply::json(QJsonArray{QJsonObject{{"id", 70}, {"title", "新しいアルバム"}}}));
        test::run(lists.loadSidebarLists());
        QCOMPARE(lists.myPlaylists(), playlists);
        QCOMPARE(lists.myAlbums().size(), 1);
        QCOMPARE(lists.myAlbums().first().title, QStringLiteral("新しいアルバム"));

        // A load started for the demo whose albums answer only after the sign-out.
        m_backend.clearRoutes();
        localbackend::Reply late = localbackend::Reply::json(QJsonArray{QJsonObject{{"id", 99}, {"title", "古い答え"}}});
        late.delayMs = 600;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/albums"), late);
        m_backend.clearRequests();
        lists.startLoad();
        QTRY_COMPARE_WITH_TIMEOUT(requests("GET", "albums"), 1, kWaitMs);
        test::run(environment.authViewModel().signOut());
        QVERIFY(lists.myAlbums().isEmpty());
        QTest::qWait(900);
        QVERIFY(lists.myAlbums().isEmpty());
        QCOMPARE(requests("GET", "follows"), 0);   // the stale load went no further
    }

    // A follow click while the same creator's request runs is ignored; the answer alone moves
    // the button.
    void followClicksWaitForTheAnswer()
    {
        AppEnvironment environment;
        SidebarLists lists;
        lists.setEnvironment(&environment);
        environment.followSet().toggle(kSora.toString(QUuid::WithoutBraces)); // signed out: nothing
        signIn(environment);
        QTRY_COMPARE_WITH_TIMEOUT(environment.followSet().followedIDs().size(), 3, kWaitMs);
        m_backend.clearRequests();

        // The toggle's look-up of the pair answers late: not followed yet.
        localbackend::Reply slow = localbackend::Reply::json(QJsonArray());
        slow.delayMs = 500;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/follows"), slow);
        const QString sora = kSora.toString(QUuid::WithoutBraces);
        environment.followSet().toggle(sora);
        environment.followSet().toggle(sora);
        QVERIFY(!environment.followSet().followedIDs().contains(kSora));
        QTRY_VERIFY_WITH_TIMEOUT(environment.followSet().followedIDs().contains(kSora), kWaitMs);
        QCOMPARE(requests("GET", "follows"), 1);
        QCOMPARE(requests("POST", "follows"), 1);

        // And back, so the sample stays as it was.
        m_backend.clearRoutes();
        environment.followSet().toggle(sora);
        QTRY_VERIFY_WITH_TIMEOUT(!environment.followSet().followedIDs().contains(kSora), kWaitMs);
        test::run(environment.authViewModel().signOut());
    }

    // Collapsing the sidebar and closing the upload card outlive the window.
    void sidebarChoicesSurviveARestart()
    {
        {
            Shell s;
            QVERIFY(s.view);
            QQuickItem *column = s.find("sidebarColumn");
            QCOMPARE(column->width(), 248.0);
            QCOMPARE(s.find("sidebarToggle")->property("tip").toString(), QStringLiteral("サイドバーを閉じる"));
            s.h.click(s.find("sidebarToggle"));
            QTRY_COMPARE(column->width(), 64.0);
            QVERIFY(!s.find("sidebarLibrary")->isVisible());
            QVERIFY(!s.find("uploadCard")->isVisible());
            QCOMPARE(s.find("sidebarToggle")->property("tip").toString(), QStringLiteral("サイドバーを開く"));
            QCOMPARE(s.find("brandMarkButton")->property("tip").toString(), QStringLiteral("ホーム"));
            s.save(QStringLiteral("shell_sidebar_collapsed"));
        }
        {
            Shell s;   // a restart
            QCOMPARE(s.find("sidebarColumn")->width(), 64.0);
            s.h.click(s.find("sidebarToggle"));
            QTRY_COMPARE(s.find("sidebarColumn")->width(), 248.0);
            QVERIFY(s.find("uploadCard")->isVisible());
            s.h.click(s.find("uploadCardClose"));
            QVERIFY(!s.find("uploadCard")->isVisible());
        }
        {
            Shell s;
            QCOMPARE(s.find("sidebarColumn")->width(), 248.0);
            QVERIFY(!s.find("uploadCard")->isVisible());
        }
        ShellPreferences preferences;
        QVERIFY(preferences.sidebarExpanded());
        QVERIFY(preferences.dismissedUploadPromo());
    }

    // Five keystrokes 100 ms apart make one search, 220 ms after the last; Return searches at
    // once, and the edit before it still searches after its debounce.
    void typingSearchesOnceAfterThePause()
    {
        ManualClock clock;   // outlives the search's pending sleeps
        AppEnvironment environment;
        ShellNavigation nav;
        ShellSearch search;
        search.setEnvironment(&environment);
        search.setNavigation(&nav);
        search.setSleep(clock.sleeper());
        search.ensureSearchViewModel();
        SearchViewModel *vm = search.viewModel();
        QVERIFY(vm);

        const QString typed = QStringLiteral("neon ");
        for (int i = 1; i <= typed.size(); ++i) {
            search.editQuery(typed.left(i));
            QVERIFY(nav.searchFocused());
            if (i < typed.size())
                clock.advance(100ms);
        }
        QTest::qWait(50);
        QCOMPARE(requests("GET", "tracks"), 0);
        clock.advance(219ms);
        QTest::qWait(50);
        QCOMPARE(requests("GET", "tracks"), 0);
        clock.advance(1ms);
        QTRY_COMPARE_WITH_TIMEOUT(vm->tracks().size(), 1, kWaitMs);
        QCOMPARE(requests("GET", "tracks"), 1);
        QVERIFY(m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks")).first().rawQuery
                    .contains(QStringLiteral("neon")));
        QCOMPARE(clock.pending(), 0);

        // Return with nothing highlighted: a search at once, without the clock, that opens
        // nothing; the edit's own search still follows its pause.
        vm->setHighlightedIndex(-1);
        search.editQuery(QStringLiteral("rain"));
        search.submitSearch();
        QTRY_COMPARE_WITH_TIMEOUT(requests("GET", "tracks"), 2, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(vm->tracks().first().title, QStringLiteral("Tokyo Rain"), kWaitMs);
        QCOMPARE(nav.depth(), 0);
        QVERIFY(nav.searchFocused());
        clock.advance(220ms);
        QTRY_COMPARE_WITH_TIMEOUT(requests("GET", "tracks"), 3, kWaitMs);

        // Clearing within the pause: the pending search still runs, sees the empty query and only
        // clears again.
        search.editQuery(QStringLiteral("rai"));
        search.clearSearch();
        QVERIFY(!nav.searchFocused());
        QVERIFY(!vm->hasResults());
        clock.advance(220ms);
        QTest::qWait(100);
        QCOMPARE(requests("GET", "tracks"), 3);
        QVERIFY(!vm->hasResults());
    }

    // The flat index: with 2 suggestions, 3 tracks and 1 album, index 5 opens the album and
    // closes the overlay while the field keeps its text.
    void openingARowByItsFlatIndex()
    {
        ManualClock clock;   // outlives the search's pending sleeps
        AppEnvironment environment;
        ShellNavigation nav;
        ShellSearch search;
        search.setEnvironment(&environment);
        search.setNavigation(&nav);
        search.setSleep(clock.sleeper());
        search.ensureSearchViewModel();
        SearchViewModel *vm = search.viewModel();
        search.editQuery(QStringLiteral("neon"));
        QVERIFY(search.isOverlayVisible());

        const auto track = [](qint64 id) { Track t; t.id = id; return t; };
        Album album;
        album.id = 7;
        Playlist playlist;
        playlist.id = QStringLiteral("pl-1");
        vm->setSuggestions({QStringLiteral("neon a"), QStringLiteral("neon b")});
        vm->setTracks({track(11), track(12), track(13)});
        vm->setAlbumsResults({album});

        search.openSearchResult(6);   // beyond the last row
        search.openSearchResult(-1);
        QCOMPARE(nav.depth(), 0);
        QVERIFY(nav.searchFocused());

        search.openSearchResult(5);
        QCOMPARE(nav.pathKeys(), QStringList{QStringLiteral("album:7")});
        QVERIFY(!nav.searchFocused());
        QVERIFY(!search.isOverlayVisible());
        QCOMPARE(vm->query(), QStringLiteral("neon"));

        search.openSearchResult(3);
        QCOMPARE(nav.pathKeys().last(), QStringLiteral("track:12"));

        // A suggestion becomes the query and keeps the search open.
        search.focusField();
        search.openSearchResult(1);
        QCOMPARE(vm->query(), QStringLiteral("neon b"));
        QVERIFY(nav.searchFocused());
        QCOMPARE(nav.depth(), 2);

        // Return on a highlighted playlist; a creator switches to the follows section.
        vm->setPlaylistsResults({playlist});
        vm->setCreators({CreatorProfile{}});
        vm->setHighlightedIndex(6);
        search.submitSearch();
        QCOMPARE(nav.pathKeys().last(), QStringLiteral("playlist:pl-1"));
        search.focusField();
        search.openSearchResult(7);
        QCOMPARE(nav.section(), AppSection::Follows);
        QCOMPARE(nav.depth(), 0);
        QVERIFY(!nav.searchFocused());
    }

    // The search is on through what the person does in the field (a click, an edit, Tab into it),
    // never through the keyboard focus coming back to it: after a result opened a page, a sheet
    // that closes or a window made active again hands the field its focus without reopening the
    // overlay over that page.
    void focusComingBackLeavesTheSearchOff()
    {
        Shell s;
        QVERIFY(s.view);
        signIn(s.environment);
        QQuickItem *input = s.find("searchInput");
        s.h.click(input);
        s.h.type(QStringLiteral("neon"));
        QVERIFY(s.nav()->searchFocused());
        SearchViewModel *vm = s.search()->viewModel();
        QTRY_VERIFY_WITH_TIMEOUT(vm->selectableCount() > 0, kWaitMs);
        s.search()->openSearchResult(vm->selectableCount() - 1);
        QVERIFY(!s.nav()->searchFocused());
        QQuickItem *overlay = s.find("searchOverlay");

        QQuickItem *elsewhere = s.find("uploadButton");
        for (const Qt::FocusReason back : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason, Qt::OtherFocusReason}) {
            elsewhere->forceActiveFocus(Qt::PopupFocusReason);
            input->forceActiveFocus(back);
            QVERIFY(input->hasActiveFocus());
            QVERIFY2(!s.nav()->searchFocused(), qPrintable(QString::number(back)));
            QVERIFY(!overlay->isVisible());
        }
        // Tab into the field is the person's doing: the search is on again.
        elsewhere->forceActiveFocus(Qt::TabFocusReason);
        input->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(s.nav()->searchFocused());
        test::run(s.environment.authViewModel().signOut());
    }

    // The overlay in the shell: typing shows the results under the field, the arrows move the
    // highlight and never the caret (the field consumes them), the pointer moves the same
    // highlight, a follow button follows, Return opens the album, Escape hides the overlay and
    // keeps the text.
    void theOverlayInTheShell()
    {
        Shell s;
        QVERIFY(s.view);
        signIn(s.environment);
        QTRY_COMPARE_WITH_TIMEOUT(s.environment.followSet().followedIDs().size(), 3, kWaitMs);
        QQuickItem *input = s.find("searchInput");
        QVERIFY(input);
        s.h.click(input);
        QVERIFY(input->hasActiveFocus());
        QVERIFY(s.nav()->searchFocused());
        QQuickItem *overlay = s.find("searchOverlay");
        QVERIFY(!overlay->isVisible());

        s.h.type(QStringLiteral("neon"));
        QVERIFY(overlay->isVisible());
        SearchViewModel *vm = s.search()->viewModel();
        QTRY_COMPARE_WITH_TIMEOUT(vm->creators().size(), 1, kWaitMs);
        QTRY_VERIFY(s.find("searchResults")->isVisible());
        QCOMPARE(vm->highlightedIndex(), 0);
        // 4 suggestions, 1 track, 1 album, 1 creator.
        QCOMPARE(vm->selectableCount(), 7);
        QTest::qWait(300);
        s.save(QStringLiteral("shell_search_overlay"));

        // The arrows: handled by the field (the event is accepted), the caret stays where it was.
        input->setProperty("cursorPosition", 2);
        for (const auto &[key, expected] : {std::pair{Qt::Key_Down, 1}, std::pair{Qt::Key_Down, 2},
                                            std::pair{Qt::Key_Up, 1}, std::pair{Qt::Key_Up, 0},
                                            std::pair{Qt::Key_Up, 6}}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(&s.h.window, &press);
            QVERIFY(press.isAccepted());
            QCOMPARE(vm->highlightedIndex(), expected);
            QCOMPARE(input->property("cursorPosition").toInt(), 2);
        }

        // The pointer moves the same highlight, and the keys go on from there.
        QQuickItem *albumRow = s.find("searchRow_5");
        QVERIFY(albumRow);
        QTest::mouseMove(&s.h.window, albumRow->mapToScene(QPointF(40, albumRow->height() / 2)).toPoint());
        QTRY_COMPARE(vm->highlightedIndex(), 5);
        QTest::keyClick(&s.h.window, Qt::Key_Up);
        QCOMPARE(vm->highlightedIndex(), 4);
        QTest::keyClick(&s.h.window, Qt::Key_Down);

        // Following from the creator row: the button turns once the service has answered.
        QQuickItem *creatorRow = s.find("searchRow_6");
        QQuickItem *follow = child(creatorRow, "followButton");
        QVERIFY(follow);
        const QString neon = QStringLiteral("6b5e33c6-2e9c-595f-b740-06aed3a2490a");
        QQuickItem *label = child(follow, "followLabel");
        QVERIFY(s.environment.followSet().followedIDs().contains(QUuid::fromString(neon)));
        QCOMPARE(label->property("text").toString(), QStringLiteral("フォロー中"));
        s.h.click(follow);
        QCOMPARE(label->property("text").toString(), QStringLiteral("フォロー中"));   // until the answer
        QTRY_COMPARE_WITH_TIMEOUT(label->property("text").toString(), QStringLiteral("フォロー"), kWaitMs);
        QVERIFY(!s.environment.followSet().followedIDs().contains(QUuid::fromString(neon)));
        QCOMPARE(s.nav()->section(), AppSection::Home);   // the button is not the row
        s.h.click(follow);
        QTRY_COMPARE_WITH_TIMEOUT(label->property("text").toString(), QStringLiteral("フォロー中"), kWaitMs);

        // Return on the album row opens it; the field keeps the text.
        input->forceActiveFocus();
        vm->setHighlightedIndex(5);
        QTest::keyClick(&s.h.window, Qt::Key_Return);
        QCOMPARE(s.nav()->pathKeys(), QStringList{QStringLiteral("album:2")});
        QTRY_VERIFY(!overlay->isVisible());
        QCOMPARE(input->property("text").toString(), QStringLiteral("neon"));
        QVERIFY(s.find("backButton")->property("enabled").toBool());

        // A click into the field shows the same results; Escape hides them and keeps the text.
        s.h.click(input);
        QVERIFY(overlay->isVisible());
        QTest::keyClick(&s.h.window, Qt::Key_Escape);
        QVERIFY(!overlay->isVisible());
        QCOMPARE(input->property("text").toString(), QStringLiteral("neon"));
        QCOMPARE(s.nav()->depth(), 1);

        // The home button starts over.
        s.h.click(s.find("homeButton"));
        QCOMPARE(s.nav()->depth(), 0);
        QVERIFY(!s.find("backButton")->property("enabled").toBool());
        test::run(s.environment.authViewModel().signOut());
    }

    // The upload button asks a signed-out user to sign in and opens the upload section (the
    // upload page) for a signed-in one, whose screen reloads the sidebar's lists each time it
    // shows.
    void uploadButton()
    {
        Shell s;
        QSignalSpy login(s.shell(), SIGNAL(loginRequested()));
        s.h.click(s.find("uploadButton"));
        QCOMPARE(login.size(), 1);
        QCOMPARE(s.nav()->section(), AppSection::Home);

        signIn(s.environment);
        // The sign-in's own load of the lists ends with the follow set; its reads are all in
        // before the count starts.
        QTRY_COMPARE_WITH_TIMEOUT(s.lists()->myPlaylists().size(), 4, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(s.environment.followSet().followedIDs().size(), 3, kWaitMs);
        m_backend.clearRequests();
        s.h.click(s.find("uploadButton"));
        QCOMPARE(s.nav()->section(), AppSection::Upload);
        QCOMPARE(login.size(), 1);
        QVERIFY(s.find("uploadView"));
        QTRY_COMPARE_WITH_TIMEOUT(requests("GET", "follows"), 1, kWaitMs);
        s.nav()->pushTrack(1);
        s.nav()->goBack();
        QTRY_COMPARE_WITH_TIMEOUT(requests("GET", "follows"), 2, kWaitMs);

        // Pressed while the upload section is already the one showing, it changes nothing, also
        // with a page over the form (what was just published): the page stays on top, the same
        // upload screen under it, the history as it was.
        QPointer<QQuickItem> published = s.find("uploadView");
        s.nav()->pushTrack(1);
        s.nav()->pushTrack(2);
        s.nav()->goBack();
        const QStringList path = s.nav()->pathKeys();
        s.h.click(s.find("uploadButton"));
        QCOMPARE(s.nav()->section(), AppSection::Upload);
        QCOMPARE(s.nav()->pathKeys(), path);
        QVERIFY(s.nav()->canGoForward());
        s.nav()->goBack();
        QTRY_VERIFY(s.find("uploadView") && s.find("uploadView")->isVisible());
        QCOMPARE(s.find("uploadView"), published.data());
        test::run(s.environment.authViewModel().signOut());
    }

    // The button keeps what is filled in, pressed while the upload form itself is on screen and
    // while a page opened from the sidebar lies over it: the same screen, with its title, picked
    // audio and cover, tags and lyrics, is there again when the user goes back.
    void uploadButtonKeepsAFormBeingFilledIn()
    {
        Shell s;
        signIn(s.environment);
        QTRY_VERIFY_WITH_TIMEOUT(s.find("albumRow_4"), kWaitMs);
        s.h.click(s.find("uploadButton"));
        QCOMPARE(s.nav()->section(), AppSection::Upload);
        QPointer<QQuickItem> form = s.find("uploadView");
        QVERIFY(form);
        auto *upload = form->property("viewModel").value<UploadViewModel *>();
        QVERIFY(upload);
        UploadTrackDraft *draft = upload->trackDraft();
        draft->setTitle(QStringLiteral("途中の曲"));
        draft->setFile(QUrl::fromLocalFile(QStringLiteral("/music/draft.wav")), QStringLiteral("draft.wav"));
        draft->setCover(QUrl::fromLocalFile(QStringLiteral("/music/cover.png")), QStringLiteral("cover.png"));
        draft->editLyrics(QStringLiteral("一行目\n二行目"));
        upload->tagChoice()->toggleTag(QStringLiteral("pop"));
        const QStringList tags = upload->tagChoice()->tags();
        QVERIFY(!tags.isEmpty());

        const auto draftIsAllThere = [&] {
            QCOMPARE(s.nav()->section(), AppSection::Upload);
            QCOMPARE(s.find("uploadView"), form.data());
            QCOMPARE(draft->title(), QStringLiteral("途中の曲"));
            QCOMPARE(draft->displayFileName(), std::optional<QString>(QStringLiteral("draft.wav")));
            QCOMPARE(draft->coverDisplayName(), std::optional<QString>(QStringLiteral("cover.png")));
            QCOMPARE(draft->lyricsText(), QStringLiteral("一行目\n二行目"));
            QCOMPARE(upload->tagChoice()->tags(), tags);
        };

        s.h.click(s.find("uploadButton"));
        draftIsAllThere();
        if (QTest::currentTestFailed())
            return;

        // An album opened from the sidebar over the form: the button leaves the album on screen,
        // and back shows the form as it was left. The albums lie below the playlists in the
        // library's scrolling list.
        QQuickItem *library = s.find("sidebarLibrary");
        library->setProperty("contentY", library->property("contentHeight").toReal() - library->height());
        s.h.click(s.find("albumRow_4"));
        QCOMPARE(s.nav()->pathKeys(), QStringList{QStringLiteral("album:4")});
        s.h.click(s.find("uploadButton"));
        QCOMPARE(s.nav()->pathKeys(), QStringList{QStringLiteral("album:4")});
        s.h.click(s.find("backButton"));
        QCOMPARE(s.nav()->depth(), 0);
        QTRY_VERIFY(form && form->isVisible());
        draftIsAllThere();
        test::run(s.environment.authViewModel().signOut());
    }

    // The banner comes with a found update, says which version, and starts the check the user
    // asks for; the menu's check does the same.
    void updateBanner()
    {
        Shell s;
        int checks = 0;
        s.bridge.setCheckForUpdatesHandler([&checks] { ++checks; });
        QQuickItem *slot = s.find("updateBannerSlot");
        QQuickItem *banner = s.find("updateBanner");
        QVERIFY(!slot->isVisible());

        s.bridge.didFindValidUpdate(QStringLiteral("2.1.0"));
        QTRY_VERIFY(slot->isVisible());
        QTRY_COMPARE(banner->opacity(), 1.0);
        QCOMPARE(banner->property("tip").toString(), QStringLiteral("バージョン 2.1.0 が利用可能です"));
        s.save(QStringLiteral("shell_update_banner"));
        s.h.click(banner);
        QCOMPARE(checks, 1);

        s.h.click(s.find("accountButton"));
        QQuickItem *entry = s.find("menuCheckForUpdates");
        QTRY_VERIFY(entry && entry->isVisible());
        QVERIFY(entry->property("enabled").toBool());
        s.h.click(entry);
        QCOMPARE(checks, 2);

        s.bridge.didNotFindUpdate();
        QTRY_VERIFY(!slot->isVisible());
        s.bridge.didFindValidUpdate(QString());
        QTRY_VERIFY(slot->isVisible());
        QCOMPARE(banner->property("tip").toString(), QStringLiteral("新しいバージョンが利用可能です"));
    }

    // Escape first closes the search overlay and then leaves the track page's full screen: neither
    // shortcut hides the other. Signing out empties the search field.
    void escapeAndSignOutEndTheSearch()
    {
        Shell s;
        signIn(s.environment);
        s.nav()->pushTrack(9);
        QQuickItem *page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = s.find("trackDetailView")) && page->isVisible(), kWaitMs);
        QObject *model = page->property("model").value<QObject *>();
        QVERIFY(QMetaObject::invokeMethod(model, "enterFullscreen"));
        QVERIFY(model->property("isPlayerFullscreen").toBool());

        QQuickItem *input = s.find("searchInput");
        s.h.click(input);
        s.h.type(QStringLiteral("neon"));
        QQuickItem *overlay = s.find("searchOverlay");
        QVERIFY(overlay->isVisible());
        QTest::keyClick(&s.h.window, Qt::Key_Escape);
        QVERIFY(!overlay->isVisible());
        QVERIFY(model->property("isPlayerFullscreen").toBool());
        QTest::keyClick(&s.h.window, Qt::Key_Escape);
        QVERIFY(!model->property("isPlayerFullscreen").toBool());
        QCOMPARE(input->property("text").toString(), QStringLiteral("neon"));

        test::run(s.environment.authViewModel().signOut());
        QTRY_COMPARE(input->property("text").toString(), QString());
        QCOMPARE(s.search()->fieldText(), QString());
        QVERIFY(!overlay->isVisible());
    }

    // Escape leaves the track page's full screen whenever the search neither shows its overlay nor
    // has the keyboard. After a click into the empty field the first Escape is the field's (the
    // search ends and the field gives the keyboard up) and the next leaves full screen; a search
    // still on while the keyboard went into the full-screen player holds no Escape at all; a field
    // the keyboard only came back to gives it up on Escape too.
    void escapeLeavesFullScreenAfterAClickIntoTheSearch()
    {
        Shell s;
        signIn(s.environment);
        s.nav()->pushTrack(9);
        QQuickItem *page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = s.find("trackDetailView")) && page->isVisible(), kWaitMs);
        QObject *model = page->property("model").value<QObject *>();
        QQuickItem *input = s.find("searchInput");
        const auto fullScreen = [model] { return model->property("isPlayerFullscreen").toBool(); };

        QVERIFY(QMetaObject::invokeMethod(model, "enterFullscreen"));
        s.h.click(input);
        QVERIFY(input->hasActiveFocus());
        QVERIFY(s.nav()->searchFocused());
        QTest::keyClick(&s.h.window, Qt::Key_Escape);
        QVERIFY(!s.nav()->searchFocused());
        QVERIFY(!input->hasActiveFocus());
        QVERIFY(fullScreen());
        QTest::qWait(250);
        s.save(QStringLiteral("shell_fullscreen_search_ended"));
        QTest::keyClick(&s.h.window, Qt::Key_Escape);
        QVERIFY(!fullScreen());

        // Clicked into, then full screen: the keyboard moves into the player, the search stays on
        // with its field empty, and the first Escape leaves full screen.
        s.h.click(input);
        QVERIFY(s.nav()->searchFocused());
        QVERIFY(QMetaObject::invokeMethod(model, "enterFullscreen"));
        QTRY_VERIFY(s.find("fullscreenPlayer")->isAncestorOf(s.h.window.activeFocusItem()));
        QVERIFY(s.nav()->searchFocused());
        QTest::keyClick(&s.h.window, Qt::Key_Escape);
        QVERIFY(!fullScreen());

        // The keyboard only came back to the field (a sheet closed) while no search is on: the
        // field still takes the first Escape and gives the keyboard up with it.
        s.search()->endFocus();
        QVERIFY(QMetaObject::invokeMethod(model, "enterFullscreen"));
        QQuickItem *player = s.find("fullscreenPlayer");
        QTRY_VERIFY(player->isAncestorOf(s.h.window.activeFocusItem()));
        input->forceActiveFocus(Qt::PopupFocusReason);
        QVERIFY(!s.nav()->searchFocused());
        QTest::keyClick(&s.h.window, Qt::Key_Escape);
        QVERIFY(!input->hasActiveFocus());
        QVERIFY(fullScreen());
        QTest::keyClick(&s.h.window, Qt::Key_Escape);
        QVERIFY(!fullScreen());
        test::run(s.environment.authViewModel().signOut());
    }

    // Every way the search ends also takes the keyboard (and the caret) from the field; a click
    // into the field brings both back.
    void theFieldGivesUpTheKeyboardAsTheSearchEnds()
    {
        Shell s;
        signIn(s.environment);
        QQuickItem *input = s.find("searchInput");
        s.h.click(input);
        s.h.type(QStringLiteral("neon"));
        SearchViewModel *vm = s.search()->viewModel();
        // 4 suggestions, 1 track, 1 album, 1 creator.
        QTRY_COMPARE_WITH_TIMEOUT(vm->selectableCount(), 7, kWaitMs);
        QQuickItem *albumsRow = allNamed(s.h.window.contentItem(), QStringLiteral("sectionRow_アルバム")).value(0);
        QVERIFY(albumsRow);

        const std::pair<const char *, std::function<void()>> ends[] = {
            {"Escape", [&] { QTest::keyClick(&s.h.window, Qt::Key_Escape); }},
            {"Return on the album",
             [&] {
                 vm->setHighlightedIndex(5);
                 QTest::keyClick(&s.h.window, Qt::Key_Return);
             }},
            {"back", [&] { s.h.click(s.find("backButton")); }},
            {"a section of the sidebar", [&] { s.h.click(albumsRow); }},
            {"home", [&] { s.h.click(s.find("homeButton")); }},
            {"the clear button", [&] { s.h.click(s.find("searchClearButton")); }},
        };
        for (const auto &[how, end] : ends) {
            s.h.click(input);
            QVERIFY2(input->hasActiveFocus() && s.nav()->searchFocused(), how);
            end();
            QVERIFY2(!s.nav()->searchFocused(), how);
            QVERIFY2(!input->hasActiveFocus(), how);
            QVERIFY2(!input->property("cursorVisible").toBool(), how);
        }
        QCOMPARE(s.nav()->section(), AppSection::Home);
        test::run(s.environment.authViewModel().signOut());
    }

    // Outside full screen Escape ends a search that is on wherever the keyboard went: after full
    // screen opened by its control and left with Escape (the keyboard back on the player card),
    // and in the page's comment field. The border goes out with it and the next click into the
    // field lights it again.
    void escapeEndsTheSearchWhereverTheKeyboardIs()
    {
        Shell s;
        signIn(s.environment);
        s.nav()->pushTrack(9);
        QQuickItem *page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = s.find("trackDetailView")) && page->isVisible(), kWaitMs);
        QObject *model = page->property("model").value<QObject *>();
        QQuickItem *input = s.find("searchInput");
        QQuickItem *field = s.find("searchField");
        QQuickItem *card = s.find("playerCard");
        QQuickItem *player = s.find("fullscreenPlayer");
        QQuickItem *comment = s.find("commentInput");
        QVERIFY(input && field && card && player && comment);
        const auto fullScreen = [model] { return model->property("isPlayerFullscreen").toBool(); };
        const auto lit = [field] { return field->property("focused").toBool(); };

        s.h.click(input);
        QVERIFY(input->hasActiveFocus() && lit());
        s.h.click(child(card, "fullscreenButton"));
        QVERIFY(fullScreen());
        QTRY_COMPARE(player->opacity(), 1.0);
        QTRY_VERIFY(player->isAncestorOf(s.h.window.activeFocusItem()));
        QVERIFY(s.nav()->searchFocused());
        QTest::keyClick(&s.h.window, Qt::Key_Escape);
        QVERIFY(!fullScreen());
        QTRY_VERIFY(card->isAncestorOf(s.h.window.activeFocusItem()));
        QVERIFY(lit());
        QTest::keyClick(&s.h.window, Qt::Key_Escape);
        QVERIFY(!s.nav()->searchFocused());
        QVERIFY(!lit());
        QVERIFY(!fullScreen());
        QTest::qWait(250);
        s.save(QStringLiteral("shell_search_ended_after_full_screen"));

        // The keyboard in the page's comment field.
        s.h.click(input);
        QVERIFY(lit());
        s.h.click(comment);
        QVERIFY(comment->hasActiveFocus() && lit());
        QTest::keyClick(&s.h.window, Qt::Key_Escape);
        QVERIFY(!s.nav()->searchFocused());
        QVERIFY(!lit());
        QCOMPARE(s.nav()->pathKeys(), QStringList{QStringLiteral("track:9")});
        test::run(s.environment.authViewModel().signOut());
    }

    // Home, then "発見": the page opens at its top, with its title where the page starts. Scrolled
    // down to a track, opening it, another page over it and going back twice shows the page where
    // the user left it, the track's card at the same place on screen.
    void discoverOpensAtItsTopAndBackReturnsWhereTheUserWas()
    {
        Shell s;
        signIn(s.environment);
        QQuickItem *discoverRow = allNamed(s.h.window.contentItem(), QStringLiteral("sectionRow_発見")).value(0);
        QVERIFY(discoverRow);
        s.h.click(discoverRow);
        QCOMPARE(s.nav()->section(), AppSection::Discover);
        QQuickItem *view = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((view = s.find("discoverView")) && view->isVisible(), kWaitMs);
        QObject *model = view->property("viewModel").value<QObject *>();
        QQuickItem *list = child(view, "discoverList");
        QTRY_VERIFY_WITH_TIMEOUT(
            !allNamed(view, QStringLiteral("trackCard")).isEmpty() && !model->property("isLoading").toBool(), kWaitMs);
        const auto onScreen = [list](QQuickItem *item) { return item->mapToItem(list, QPointF(0, 0)).y(); };
        const auto settle = [&] {
            QQuickTest::qWaitForPolish(&s.h.window);
            QTest::qWait(300);
            QQuickTest::qWaitForPolish(&s.h.window);
        };
        settle();
        QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal());
        QCOMPARE(onScreen(child(view, "pageHeader")), 24.0);
        s.save(QStringLiteral("shell_discover_opened"));

        // The list's rows start at 0 in its content, under its head.
        list->setProperty("contentY", 300);
        settle();
        QQuickItem *card = allNamed(view, QStringLiteral("trackCard")).value(1);
        QVERIFY(card);
        const qint64 trackId = card->property("track").value<Track>().id;
        list->setProperty("contentY", list->property("contentY").toReal() + onScreen(card) - 600);
        settle();
        const qreal scrolledTo = list->property("contentY").toReal();
        QCOMPARE(onScreen(card), 600.0);
        s.h.click(child(card, "textHitArea"));
        QCOMPARE(s.nav()->depth(), 1);
        QQuickItem *page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = s.find("trackDetailView")) && page->isVisible(), kWaitMs);
        // A second page over it takes the page out of the window until it comes back.
        s.nav()->pushTrack(9);
        QTRY_COMPARE(s.nav()->depth(), 2);
        QTRY_VERIFY(!view->window());
        s.h.click(s.find("backButton"));
        s.h.click(s.find("backButton"));
        QTRY_VERIFY(view->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!model->property("isLoading").toBool(), kWaitMs);
        settle();
        QCOMPARE(list->property("contentY").toReal(), scrolledTo);
        card = nullptr;
        for (QQuickItem *shown : allNamed(view, QStringLiteral("trackCard"))) {
            if (shown->property("track").value<Track>().id == trackId)
                card = shown;
        }
        QVERIFY(card);
        QCOMPARE(onScreen(card), 600.0);
        s.save(QStringLiteral("shell_discover_back"));
        test::run(s.environment.authViewModel().signOut());
    }

    // Escape closes the account menu, as a platform menu closes. Opened by a click, the keyboard
    // goes back to where it was (here the search field); opened from the keyboard, to the avatar.
    void escapeClosesTheAccountMenu()
    {
        Shell s;
        signIn(s.environment);
        QObject *menu = s.shell()->findChild<QObject *>(QStringLiteral("accountMenu"));
        QQuickItem *avatar = s.find("accountButton");
        QQuickItem *input = s.find("searchInput");
        QVERIFY(menu && avatar && input);

        s.h.click(input);
        s.h.click(avatar);
        QTRY_VERIFY(menu->property("opened").toBool());
        QVERIFY(!s.find("menuFollows")->hasActiveFocus()); // no entry ringed after a click
        QTest::keyClick(&s.h.window, Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QVERIFY(!s.shell()
                     ->findChild<QObject *>(QStringLiteral("accountCluster"))
                     ->property("accountMenuPresented")
                     .toBool());
        QTRY_VERIFY(input->hasActiveFocus());
        QTest::keyClick(&s.h.window, Qt::Key_Escape); // the field's: the search ends
        QVERIFY(!input->hasActiveFocus());

        avatar->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&s.h.window, Qt::Key_Return);
        QTRY_VERIFY(menu->property("opened").toBool());
        QTRY_VERIFY(s.find("menuFollows")->hasActiveFocus());
        QTest::keyClick(&s.h.window, Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QTRY_VERIFY(avatar->hasActiveFocus());
        QCOMPARE(s.nav()->section(), AppSection::Home);
        test::run(s.environment.authViewModel().signOut());
    }

    // A check the user starts from the account menu always answers, through the updater: nothing
    // newer → its "最新の状態です" under the cluster (the banner stays away); a newer version → the
    // banner and its page. A bridge without a check to run offers the entry disabled.
    void userUpdateCheckAlwaysAnswers()
    {
        Shell s;
        const auto feedWith = [](const char *version) {
            localbackend::Reply reply = localbackend::Reply().withHeader("Content-Type", "application/rss+xml");
            reply.body = QByteArray("<?xml version=\"1.0\"?><rss version=\"2.0\" "
                                    "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
                                    "<item><link>https://kestro.example/releases/")
                + version + "</link><sparkle:version>" + version + "</sparkle:version></item></channel></rss>";
            return reply;
        };
        const auto menuEntry = [&s] {
            s.h.click(s.find("accountButton"));
            QQuickItem *entry = nullptr;
            [&] { QTRY_VERIFY((entry = s.find("menuCheckForUpdates")) && entry->isVisible()); }();
            return entry;
        };

        QQuickItem *entry = menuEntry();
        QVERIFY(entry && !entry->property("enabled").toBool());
        s.h.click(s.find("accountButton"));
        QTRY_VERIFY(!entry->isVisible());

        Updater updater;
        QList<QUrl> opened;
        updater.setFeedUrl(m_backend.baseUrl().resolved(QUrl(QStringLiteral("/appcast.xml"))));
        updater.setCurrentVersion(QStringLiteral("1.0"));
        updater.setOpener([&opened](const QUrl &url) {
            opened.append(url);
            return true;
        });
        updater.setDelegate(&s.bridge);
        s.bridge.setCheckForUpdatesHandler([&updater] { updater.checkForUpdates(); });
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/appcast.xml"), feedWith("0.9"));

        entry = menuEntry();
        QVERIFY(entry && entry->property("enabled").toBool());
        s.h.click(entry);
        QQuickItem *answer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((answer = s.find("updateCheckAnswerText")) && answer->isVisible(), kWaitMs);
        QCOMPARE(answer->property("text").toString(), QStringLiteral("最新の状態です"));
        QVERIFY(!s.find("updateBannerSlot")->isVisible());
        QVERIFY(opened.isEmpty());
        QTest::qWait(250);
        s.save(QStringLiteral("shell_update_up_to_date"));

        m_backend.route(QStringLiteral("GET"), QStringLiteral("/appcast.xml"), feedWith("2.0"));
        s.bridge.checkForUpdates();   // what Ctrl+Shift+U runs
        QTRY_VERIFY_WITH_TIMEOUT(s.find("updateBannerSlot")->isVisible(), kWaitMs);
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://kestro.example/releases/2.0"))});
        updater.setDelegate(nullptr);
    }

    // The account menu of a signed-in user: its header and entries, the linked accounts it opens,
    // and sign-out, after which the login sheet comes and a restart restores nothing.
    void accountMenuAndSignOut()
    {
        Shell s(QStringLiteral("AppRootView.qml"));
        QVERIFY(s.view);
        QTRY_COMPARE_WITH_TIMEOUT(s.environment.authViewModel().phase(), AuthViewModel::Phase::SignedOut, kWaitMs);
        QTRY_VERIFY(s.shell());

        // Signed out: one entry, which asks for the sign-in.
        QMetaObject::invokeMethod(s.view->findChild<QObject *>(QStringLiteral("loginSheet")), "close");
        QTRY_VERIFY(!s.view->property("showLoginSheet").toBool());
        QTRY_VERIFY(!s.find("loginSheetScrim")->isVisible());
        s.h.click(s.find("accountButton"));
        QTRY_VERIFY(s.find("menuLogin") && s.find("menuLogin")->isVisible());
        QVERIFY(!s.find("menuSignOut")->isVisible());
        QCOMPARE(s.find("accountMenuHeader")->property("text").toString(), QStringLiteral("アカウント"));
        s.h.click(s.find("menuLogin"));
        QVERIFY(s.view->property("showLoginSheet").toBool());

        signIn(s.environment);
        QTRY_VERIFY(!s.view->property("showLoginSheet").toBool());
        QTRY_VERIFY(!s.view->findChild<QObject *>(QStringLiteral("loginSheet"))->property("visible").toBool());
        QTRY_VERIFY(!s.find("loginSheetScrim")->isVisible());   // its fade keeps clicks off the shell
        s.h.click(s.find("accountButton"));
        QObject *menu = s.shell()->findChild<QObject *>(QStringLiteral("accountMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(s.find("accountMenuHeader")->property("text").toString(), kEmail);
        for (const char *name : {"menuFollows", "menuStudio", "menuLibrary", "menuUpload", "menuLinkedAccounts",
                                 "menuSignOut", "menuCheckForUpdates"})
            QVERIFY2(s.find(name)->isVisible(), name);
        QVERIFY(!s.find("menuLogin")->isVisible());
        QTest::qWait(200);
        s.save(QStringLiteral("shell_account_menu"));

        s.h.click(s.find("menuStudio"));
        QCOMPARE(s.nav()->section(), AppSection::Studio);
        QTRY_VERIFY(!menu->property("visible").toBool());

        // The linked accounts: one view model for every opening.
        s.h.click(s.find("accountButton"));
        QTRY_VERIFY(menu->property("opened").toBool());
        s.h.click(s.find("menuLinkedAccounts"));
        QTRY_VERIFY_WITH_TIMEOUT(s.find("linkedAccountsSheet"), kWaitMs);
        QObject *linked = s.view->property("linkedAccounts").value<QObject *>();
        QVERIFY(linked);
        QTest::qWait(300);
        s.save(QStringLiteral("shell_linked_accounts"));
        linked->setProperty("isSheetPresented", false);
        QTRY_VERIFY(!s.find("linkedAccountsSheet") || !s.find("linkedAccountsSheet")->isVisible());
        s.h.click(s.find("accountButton"));
        QTRY_VERIFY(menu->property("opened").toBool());
        s.h.click(s.find("menuLinkedAccounts"));
        QCOMPARE(s.view->property("linkedAccounts").value<QObject *>(), linked);
        linked->setProperty("isSheetPresented", false);
        // Until the modal sheet has gone, a click on the account button only reaches its shade.
        QTRY_VERIFY(!s.find("linkedAccountsSheet") || !s.find("linkedAccountsSheet")->isVisible());

        // Sign-out closes the menu at once; the sheet follows the signed-out state.
        QTest::qWait(300);
        s.h.click(s.find("accountButton"));
        QTRY_VERIFY(menu->property("opened").toBool());
        s.h.click(s.find("menuSignOut"));
        QVERIFY(!s.shell()->findChild<QObject *>(QStringLiteral("accountCluster"))->property("accountMenuPresented").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(s.environment.authViewModel().phase(), AuthViewModel::Phase::SignedOut, kWaitMs);
        QTRY_VERIFY(s.view->property("showLoginSheet").toBool());
        QCOMPARE(s.find("accountButton")->property("tip").toString(), QStringLiteral("ログイン"));

        // A restart restores nobody.
        AppEnvironment restarted;
        test::run(restarted.authViewModel().bootstrap());
        QCOMPARE(restarted.authViewModel().phase(), AuthViewModel::Phase::SignedOut);
        QVERIFY(!restarted.authViewModel().profileID());
    }
};

KESTRO_APP_TEST_MAIN(TestShellLive)

#include "tst_shelllive.moc"
