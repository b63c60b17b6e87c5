// The library screen, the playlist page and the following and followers screen on a real
// composition root over the local backend with its sample data: what each shows signed in,
// signed out, empty and failed; the intents they raise; their play buttons and menus on the
// application's player; the owner's removals and the follow toggles. Renders go under the build
// directory.

#include "LibraryTest.h"

#include "models/AppleMusicSong.h"
#include "services/playback/PlayerViewModel.h"
#include "support/AppTestMain.h"
#include "support/QmlHarness.h"
#include "support/ViewChecks.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using namespace kestro::test;

namespace {

// The pages read their entries or liked tracks one by one: on a loaded machine under the
// sanitizers that can take long.
constexpr int kWaitMs = 30000;
const QString kArea = QStringLiteral("ui_library");

QStringList textsOf(const QList<QQuickItem *> &items, const char *name, const char *property = "text")
{
    QStringList texts;
    for (QQuickItem *item : items) {
        QQuickItem *inner = name ? child(item, name) : item;
        texts.append(inner ? inner->property(property).toString() : QString());
    }
    return texts;
}

#define WAIT_SHOWN(root, name) \
    KESTRO_WAIT_SHOWN(root, name, kWaitMs, "loading", "error", "libraryPage", "playlistPage", "followsPage", "listLoading", "listEmpty")

// The label of each row's creation-origin badge, empty where none shows.
QStringList originBadges(const QList<QQuickItem *> &rows)
{
    QStringList labels;
    for (QQuickItem *row : rows) {
        QQuickItem *badge = child(row, "originBadge");
        labels.append(badge && badge->isVisible() ? textOf(badge, "label") : QString());
    }
    return labels;
}

void rightClick(QmlHarness &h, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&h.window, Qt::RightButton, {}, centre.toPoint());
}

} // namespace

class LibraryViewsTest : public QObject {
    Q_OBJECT

    localbackend::LocalBackend m_backend;

    struct Screen : SignedInApp {
        QmlHarness h{QSize(1100, 760)};
        QQuickItem *root = nullptr;

        Screen(const SampleAccount &account, const QString &file, QVariantMap properties = {})
            : SignedInApp(account)
        {
            properties.insert(QStringLiteral("environment"), QVariant::fromValue(&environment));
            root = h.createFile(file, properties);
        }
    };

    static std::unique_ptr<Screen> library(const SampleAccount &account = {})
    {
        return std::make_unique<Screen>(account, QStringLiteral("Kestro/Library/LibraryView.qml"));
    }

    static std::unique_ptr<Screen> playlistPage(const QString &id, const SampleAccount &account = {})
    {
        return std::make_unique<Screen>(account, QStringLiteral("Kestro/Library/PlaylistDetailView.qml"),
                                        QVariantMap{{QStringLiteral("playlistId"), id}});
    }

    static std::unique_ptr<Screen> follows(const SampleAccount &account = {})
    {
        return std::make_unique<Screen>(account, QStringLiteral("Kestro/Library/FollowsView.qml"));
    }

    void addDemoPlaylist(const QString &id, const QList<QJsonObject> &entries)
    {
        const QString demo = profileOf(m_backend, kDemo.handle).toString(QUuid::WithoutBraces);
        m_backend.tables().insert(QStringLiteral("playlists"),
                                  QJsonObject{{"id", id}, {"owner_id", demo}, {"title", "テスト " + id},
                                              {"is_public", false}, {"created_at", "2001-01-01T00:00:00Z"}});
        for (QJsonObject entry : entries) {
            entry.insert(QStringLiteral("playlist_id"), id);
            m_backend.tables().insert(QStringLiteral("playlist_tracks"), entry);
        }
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

    // The demo library: the tiles of its own and saved playlists, the liked tracks in ascending
    // id order, the counts in the headers; a tile and a row ask to open their page.
    void libraryShowsPlaylistsAndLikes()
    {
        auto s = library(kDemo);
        QVERIFY(s->root);
        WAIT_SHOWN(s->root, "libraryPage");
        QTRY_COMPARE_WITH_TIMEOUT(allNamed(s->root, QStringLiteral("likedRow")).size(), 4, kWaitMs);
        QCOMPARE(textOf(s->root, "pageTitle"), QStringLiteral("ライブラリ"));
        QCOMPARE(textOf(s->root, "pageSubtitle"), QStringLiteral("いいねとプレイリストをまとめて"));

        const QList<QQuickItem *> tiles = allNamed(s->root, QStringLiteral("playlistTile"));
        QCOMPARE(textsOf(tiles, nullptr, "title"), (QStringList{"夜のドライブ", "集中タイム", "雨の日のローファイ", "シティポップ名曲集"}));
        QCOMPARE(textsOf(tiles, nullptr, "subtitle"), (QStringList{"6 曲", "3 曲", "保存 · 3 曲", "保存 · 5 曲"}));
        QCOMPARE(textOf(child(s->root, "playlistsHeader"), "trailingLabel"), QStringLiteral("4"));
        QCOMPARE(textOf(child(s->root, "likedHeader"), "trailingLabel"), QStringLiteral("4"));
        QVERIFY(!shown(s->root, "noPlaylists"));
        QVERIFY(!shown(s->root, "noLikedTracks"));
        const QList<QQuickItem *> rows = allNamed(s->root, QStringLiteral("likedRow"));
        QCOMPARE(textsOf(rows, "title"), (QStringList{"朝焼けのテーマ", "Tokyo Rain", "Glass Garden", "Echoes"}));
        // The creation-origin badge after each title; "original" is none of its words: no badge.
        QCOMPARE(originBadges(rows), (QStringList{"非AI", "AI", "AI", ""}));
        // Each row, its play button included, ends at the section's right edge.
        QQuickItem *section = child(s->root, "likedSection");
        for (QQuickItem *row : rows) {
            QCOMPARE(row->mapToItem(section, QPointF(row->width(), 0)).x(), section->width());
            QQuickItem *play = child(row, "playButton");
            QVERIFY(play->mapToItem(section, QPointF(play->width(), 0)).x() <= section->width());
        }
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("library"));

        QSignalSpy openedPlaylist(s->root, SIGNAL(openPlaylist(QString)));
        QSignalSpy openedTrack(s->root, SIGNAL(openTrack(double)));
        s->h.click(tiles.at(2));
        QCOMPARE(openedPlaylist.size(), 1);
        QCOMPARE(openedPlaylist.first().first().toString(), QStringLiteral("pl-mizuki-rainy"));
        s->h.click(child(rows.at(1), "title"));
        QCOMPARE(openedTrack.size(), 1);
        QCOMPARE(openedTrack.first().first().toDouble(), 13.0);
    }

    // A row's play button and its "再生" item play that track with the liked tracks as the queue;
    // the playing row shows it.
    void libraryPlaysLikedTracks()
    {
        auto s = library(kDemo);
        QTRY_COMPARE_WITH_TIMEOUT(allNamed(s->root, QStringLiteral("likedRow")).size(), 4, kWaitMs);
        PlayerViewModel &player = s->environment.playerViewModel();
        const QList<QQuickItem *> rows = allNamed(s->root, QStringLiteral("likedRow"));

        s->h.click(child(rows.at(1), "playButton"));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying() && player.currentTrack() && player.currentTrack()->id == 13, kWaitMs);
        QCOMPARE(player.queue().size(), 4);
        QTRY_VERIFY(rows.at(1)->property("isPlaying").toBool());
        QVERIFY(!rows.at(0)->property("isPlaying").toBool());
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("library_playing"));

        rightClick(s->h, rows.at(2));
        QQuickItem *menu = s->h.window.contentItem();
        QTRY_VERIFY(shown(menu, "playChoice"));
        QVERIFY(!shown(menu, "openChoice"));
        QVERIFY(!shown(menu, "removeChoice"));
        s->h.click(child(menu, "playChoice"));
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTrack()->id == 19, kWaitMs);
        QCOMPARE(player.queue().size(), 4);
        if (player.isPlaying())
            player.togglePlayPause();
    }

    // From the keyboard alone: the arrow keys walk the playlist tiles and the liked rows (each
    // named by its title and second line), Return opens the current one, the menu key opens a
    // row's menu.
    void libraryFromTheKeyboard()
    {
        auto s = library(kDemo);
        QTRY_COMPARE_WITH_TIMEOUT(allNamed(s->root, QStringLiteral("likedRow")).size(), 4, kWaitMs);
        const QList<QQuickItem *> tiles = allNamed(s->root, QStringLiteral("playlistTile"));
        QCOMPARE(tiles.size(), 4);
        tiles.first()->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(tiles.first()->hasActiveFocus());
        QTest::keyClick(&s->h.window, Qt::Key_Right);
        QTRY_VERIFY(tiles.at(1)->hasActiveFocus());
        QCOMPARE(test::accessibleName(tiles.at(1)), QStringLiteral("集中タイム、3 曲"));
        QVERIFY(test::showsFocusRing(tiles.at(1)));
        QSignalSpy openedPlaylist(s->root, SIGNAL(openPlaylist(QString)));
        QTest::keyClick(&s->h.window, Qt::Key_Return);
        QCOMPARE(openedPlaylist.size(), 1);
        QCOMPARE(openedPlaylist.first().first().toString(), QStringLiteral("pl-demo-focus"));

        const QList<QQuickItem *> rows = allNamed(s->root, QStringLiteral("likedRow"));
        rows.first()->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(rows.first()->hasActiveFocus());
        QTest::keyClick(&s->h.window, Qt::Key_Down);
        QTRY_VERIFY(rows.at(1)->hasActiveFocus());
        QVERIFY(test::accessibleName(rows.at(1)).startsWith(QStringLiteral("Tokyo Rain、")));
        QVERIFY(test::showsFocusRing(rows.at(1)));
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("library_keyboard"));
        QSignalSpy openedTrack(s->root, SIGNAL(openTrack(double)));
        QTest::keyClick(&s->h.window, Qt::Key_Return);
        QCOMPARE(openedTrack.size(), 1);
        QCOMPARE(openedTrack.first().first().toDouble(), 13.0);

        QTest::keyClick(&s->h.window, Qt::Key_Menu);
        QQuickItem *menu = s->h.window.contentItem();
        QTRY_VERIFY(shown(menu, "playChoice"));
        QTest::keyClick(&s->h.window, Qt::Key_Escape);
        QTRY_VERIFY(!shown(menu, "playChoice"));
    }

    // Nobody signed in: the error page with the sign-in message, which loads again once a
    // profile signs in while it shows.
    void librarySignedOut()
    {
        auto s = library();
        WAIT_SHOWN(s->root, "error");
        QCOMPARE(textOf(child(s->root, "errorState"), "title"), QStringLiteral("エラー"));
        QCOMPARE(textOf(child(s->root, "errorState"), "message"), QStringLiteral("ログインが必要です"));
        QVERIFY(!shown(s->root, "libraryPage"));
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("library_signed_out"));

        run(s->environment.authViewModel().signIn(kDemo.email, kDemo.password));
        WAIT_SHOWN(s->root, "libraryPage");
        QTRY_COMPARE_WITH_TIMEOUT(allNamed(s->root, QStringLiteral("playlistTile")).size(), 4, kWaitMs);
    }

    // A user without playlists or likes: the dashed invitation, the empty likes text, zeros.
    void libraryEmpty()
    {
        auto s = library(kGroove);
        WAIT_SHOWN(s->root, "noPlaylists");
        QVERIFY(shown(s->root, "noLikedTracks"));
        QCOMPARE(textOf(s->root, "noLikedText"), QStringLiteral("まだありません — 曲詳細のハートから追加できます"));
        QCOMPARE(textOf(child(s->root, "playlistsHeader"), "trailingLabel"), QStringLiteral("0"));
        QCOMPARE(textOf(child(s->root, "likedHeader"), "trailingLabel"), QStringLiteral("0"));
        QQuickItem *dashed = child(s->root, "noPlaylists");
        QCOMPARE(dashed->property("message").toString(), QStringLiteral("まだプレイリストがありません"));
        QCOMPARE(dashed->property("cta").toString(), QStringLiteral("Studio で作成"));
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("library_empty"));

        QSignalSpy create(s->root, SIGNAL(createPlaylist()));
        s->h.click(child(dashed, "ctaButton"));
        QCOMPARE(create.size(), 1);
    }

    // A failed reload replaces the filled page with the error, which offers no retry; the next
    // showing of the page loads again and brings it back.
    void libraryFailedReload()
    {
        auto s = library(kDemo);
        QTRY_COMPARE_WITH_TIMEOUT(allNamed(s->root, QStringLiteral("likedRow")).size(), 4, kWaitMs);
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/likes"),
                        Reply::error(503, QJsonObject{{"message", "upstream unavailable"}}));
        s->root->setVisible(false);
        s->root->setVisible(true);
        WAIT_SHOWN(s->root, "error");
        QCOMPARE(textOf(child(s->root, "errorState"), "message"), QStringLiteral("upstream unavailable"));
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("library_error"));
        QCOMPARE(controlsUnder(child(s->root, "error")), QStringList());

        m_backend.clearRoutes();
        s->root->setVisible(false);
        s->root->setVisible(true);
        WAIT_SHOWN(s->root, "libraryPage");
    }

    // The owner's page of a mixed playlist: header, numbered rows of both kinds with a trash
    // button each, play-all and play-from-row on the application's player, and the menu.
    void playlistPageForItsOwner()
    {
        auto s = playlistPage(QStringLiteral("pl-demo-night-drive"), kDemo);
        QVERIFY(s->root);
        WAIT_SHOWN(s->root, "playlistPage");
        QTRY_COMPARE_WITH_TIMEOUT(textOf(s->root, "playlistTitle"), QStringLiteral("夜のドライブ"), kWaitMs);
        QCOMPARE(textOf(s->root, "countLine"), QStringLiteral("Kestro デモ · 6 曲"));
        QCOMPARE(textOf(s->root, "description"), QStringLiteral("自分の曲と Apple Music を混ぜた夜用のリスト。"));
        QVERIFY(shown(s->root, "playAllButton"));
        QVERIFY(!shown(s->root, "removeError"));

        QList<QQuickItem *> rows = allNamed(s->root, QStringLiteral("entryRow"));
        QCOMPARE(rows.size(), 6);
        QCOMPARE(textsOf(rows, "number"), (QStringList{"1", "2", "3", "4", "5", "6"}));
        QStringList kinds;
        for (QQuickItem *row : rows)
            kinds.append(shown(row, "trackRow") ? QStringLiteral("own") : shown(row, "songRow") ? QStringLiteral("am") : QString());
        QCOMPARE(kinds, (QStringList{"own", "am", "own", "am", "own", "am"}));
        QList<QQuickItem *> ownRows;
        for (QQuickItem *row : rows) {
            if (shown(row, "trackRow"))
                ownRows.append(child(row, "trackRow"));
        }
        QCOMPARE(originBadges(ownRows), (QStringList{"非AI", "AI", "AI"}));
        QCOMPARE(textOf(child(rows.at(1), "songRow"), "artist").isEmpty(), false);
        QVERIFY(shown(child(rows.at(1), "songRow"), "appleMusicBadge"));
        for (QQuickItem *row : rows)
            QVERIFY(shown(row, "removeButton"));
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("playlist_page"));

        PlayerViewModel &player = s->environment.playerViewModel();
        s->h.click(child(child(rows.at(2), "trackRow"), "playButton"));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying() && player.currentTrack() && player.currentTrack()->id == 13, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(player.mixedQueue().size(), 6, kWaitMs);
        QTRY_VERIFY(child(rows.at(2), "trackRow")->property("isPlaying").toBool());
        QVERIFY(!child(rows.at(0), "trackRow")->property("isPlaying").toBool());
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("playlist_page_playing"));

        s->h.click(child(s->root, "playAllButton"));
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTrack() && player.currentTrack()->id == 4, kWaitMs);
        QCOMPARE(player.mixedQueue().size(), 6);

        // The menu of a song: play, its page, and (for the owner) removal.
        QSignalSpy openedSong(s->root, SIGNAL(openAppleMusic(QString)));
        QSignalSpy openedTrack(s->root, SIGNAL(openTrack(double)));
        rightClick(s->h, rows.at(3));
        QQuickItem *content = s->h.window.contentItem();
        QTRY_VERIFY(shown(content, "openChoice"));
        QVERIFY(shown(content, "removeChoice"));
        s->h.save(kArea, QStringLiteral("playlist_page_menu"));
        s->h.click(child(content, "openChoice"));
        QCOMPARE(openedSong.size(), 1);
        QCOMPARE(openedSong.first().first().toString(), QStringLiteral("1700000001"));
        QTRY_VERIFY(!shown(content, "openChoice"));
        // A tap on an own track's row (not its number) opens it.
        s->h.click(child(child(rows.at(4), "trackRow"), "title"));
        QCOMPARE(openedTrack.size(), 1);
        QCOMPARE(openedTrack.first().first().toDouble(), 34.0);
        if (player.isPlaying())
            player.togglePlayPause();
    }

    // From the keyboard alone: the arrow keys walk the entries (an Apple Music song's row named by
    // its title and artist, an own track's by its title and creator), Return opens the current
    // one, the menu key opens an own track's menu, Tab reaches the owner's trash button.
    void playlistPageFromTheKeyboard()
    {
        auto s = playlistPage(QStringLiteral("pl-demo-night-drive"), kDemo);
        WAIT_SHOWN(s->root, "playlistPage");
        QTRY_COMPARE_WITH_TIMEOUT(textOf(s->root, "playlistTitle"), QStringLiteral("夜のドライブ"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(shown(s->root, "removeButton"), kWaitMs);
        const QList<QQuickItem *> rows = allNamed(s->root, QStringLiteral("entryRow"));
        QCOMPARE(rows.size(), 6);
        rows.first()->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(child(rows.first(), "trackRow")->hasActiveFocus());
        QTest::keyClick(&s->h.window, Qt::Key_Down);
        QQuickItem *song = child(rows.at(1), "songRow");
        QTRY_VERIFY(song->hasActiveFocus());
        const AppleMusicSong value = rows.at(1)->property("song").value<AppleMusicSong>();
        QCOMPARE(test::accessibleName(song), value.title + QStringLiteral("、") + value.artistName);
        QVERIFY(test::showsFocusRing(song));
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("playlist_page_keyboard"));
        QSignalSpy openedSong(s->root, SIGNAL(openAppleMusic(QString)));
        QTest::keyClick(&s->h.window, Qt::Key_Return);
        QCOMPARE(openedSong.size(), 1);
        QCOMPARE(openedSong.first().first().toString(), QStringLiteral("1700000005"));

        QQuickItem *trash = child(rows.at(1), "removeButton");
        for (int i = 0; i < 10 && !trash->hasActiveFocus(); ++i)
            QTest::keyClick(&s->h.window, Qt::Key_Tab);
        QVERIFY(trash->hasActiveFocus());
        QCOMPARE(test::accessibleName(trash), QStringLiteral("プレイリストから削除"));

        QTest::keyClick(&s->h.window, Qt::Key_Down);
        QQuickItem *own = child(rows.at(2), "trackRow");
        QTRY_VERIFY(own->hasActiveFocus());
        QVERIFY(test::accessibleName(own).startsWith(QStringLiteral("Tokyo Rain、")));
        QTest::keyClick(&s->h.window, Qt::Key_Menu);
        QQuickItem *content = s->h.window.contentItem();
        QTRY_VERIFY(shown(content, "removeChoice"));
        QTest::keyClick(&s->h.window, Qt::Key_Escape);
        QTRY_VERIFY(!shown(content, "removeChoice"));
    }

    // Another user sees the page read-only: no trash buttons, no "削除" in the menu.
    void playlistPageForAReader()
    {
        auto s = playlistPage(QStringLiteral("pl-demo-night-drive"), kMizuki);
        WAIT_SHOWN(s->root, "playlistPage");
        QTRY_COMPARE_WITH_TIMEOUT(textOf(s->root, "playlistTitle"), QStringLiteral("夜のドライブ"), kWaitMs);
        const QList<QQuickItem *> rows = allNamed(s->root, QStringLiteral("entryRow"));
        QCOMPARE(rows.size(), 6);
        QVERIFY(allNamed(s->root, QStringLiteral("removeButton")).isEmpty());
        rightClick(s->h, rows.at(0));
        QQuickItem *content = s->h.window.contentItem();
        QTRY_VERIFY(shown(content, "playChoice"));
        QVERIFY(shown(content, "openChoice"));
        QVERIFY(!shown(content, "removeChoice"));
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("playlist_page_reader"));
    }

    // The owner removes entries with the trash buttons: the rows, numbers and count follow; an
    // entry already gone shows the message in pink under the header and keeps the list.
    void ownerRemovesEntries()
    {
        addDemoPlaylist(QStringLiteral("pl-views-remove"),
                        {QJsonObject{{"position", 0}, {"source", "kestro"}, {"track_id", 3}},
                         QJsonObject{{"position", 1}, {"source", "apple_music"}, {"am_catalog_id", "1700000001"}},
                         QJsonObject{{"position", 2}, {"source", "kestro"}, {"track_id", 19}}});
        auto s = playlistPage(QStringLiteral("pl-views-remove"), kDemo);
        QTRY_COMPARE_WITH_TIMEOUT(allNamed(s->root, QStringLiteral("entryRow")).size(), 3, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(shown(s->root, "removeButton"), kWaitMs);

        s->h.click(child(allNamed(s->root, QStringLiteral("entryRow")).at(1), "removeButton"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(s->root, "countLine"), QStringLiteral("Kestro デモ · 2 曲"), kWaitMs);
        QList<QQuickItem *> rows = allNamed(s->root, QStringLiteral("entryRow"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(textsOf(rows, "number"), (QStringList{"1", "2"}));
        QCOMPARE(textOf(child(rows.at(1), "trackRow"), "title"), QStringLiteral("Glass Garden"));

        m_backend.route(QStringLiteral("DELETE"), QStringLiteral("/rest/v1/playlist_tracks"), Reply::json(QJsonArray{}));
        s->h.click(child(rows.at(0), "removeButton"));
        WAIT_SHOWN(s->root, "removeError");
        QCOMPARE(textOf(s->root, "removeError"), QStringLiteral("曲を削除できませんでした。権限がないか、既に削除されています"));
        QCOMPARE(allNamed(s->root, QStringLiteral("entryRow")).size(), 2);
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("playlist_page_remove_failed"));
    }

    // An empty playlist: the header with 0, no play-all, no rows. A failed load is the error page,
    // with nothing to press: showing the page again loads again.
    void playlistEmptyAndFailed()
    {
        addDemoPlaylist(QStringLiteral("pl-views-empty"), {});
        {
            auto s = playlistPage(QStringLiteral("pl-views-empty"), kDemo);
            WAIT_SHOWN(s->root, "playlistPage");
            QTRY_COMPARE_WITH_TIMEOUT(textOf(s->root, "countLine"), QStringLiteral("Kestro デモ · 0 曲"), kWaitMs);
            QVERIFY(!shown(s->root, "playAllButton"));
            QVERIFY(allNamed(s->root, QStringLiteral("entryRow")).isEmpty());
            QCOMPARE(child(s->root, "cover")->property("art").toString(), QString());
            waitForArt(s->root);
            s->h.save(kArea, QStringLiteral("playlist_page_empty"));
        }
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlist_tracks"),
                        Reply::error(503, QJsonObject{{"message", "upstream unavailable"}}));
        auto s = playlistPage(QStringLiteral("pl-demo-focus"), kDemo);
        WAIT_SHOWN(s->root, "error");
        QCOMPARE(textOf(child(s->root, "errorState"), "title"), QStringLiteral("エラー"));
        QVERIFY(!shown(s->root, "playlistPage"));
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("playlist_page_error"));
        QCOMPARE(controlsUnder(child(s->root, "error")), QStringList());
        m_backend.clearRoutes();
        s->root->setVisible(false);
        s->root->setVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(allNamed(s->root, QStringLiteral("entryRow")).size(), 3, kWaitMs);
    }

    // The demo's follows: the card with its counters, both tabs (switching reads nothing), the
    // toggles' states, and following a follower back and leaving again.
    void followsOfTheDemo()
    {
        auto s = follows(kDemo);
        QVERIFY(s->root);
        WAIT_SHOWN(s->root, "creatorList");
        QCOMPARE(textOf(s->root, "profileName"), QStringLiteral("Kestro デモ"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(child(s->root, "followersCounter"), "count"), QStringLiteral("3"), kWaitMs);
        QCOMPARE(textOf(child(s->root, "followingCounter"), "count"), QStringLiteral("3"));
        QList<QQuickItem *> rows = allNamed(s->root, QStringLiteral("creatorRow"));
        QCOMPARE(textsOf(rows, "name"), (QStringList{"ネオン通り", "水城 ハル", "KAITO"}));
        // Which of them the user follows is the load's last answer, after the rows are drawn.
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(rows, "followButton", "title"), (QStringList{"フォロー中", "フォロー中", "フォロー中"}), kWaitMs);
        QCOMPARE(child(s->root, "tabs")->property("selection").toInt(), 0);
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("follows_following"));

        m_backend.clearRequests();
        s->h.click(child(child(s->root, "tabs"), "tab1"));
        QTRY_COMPARE(child(s->root, "tabs")->property("selection").toInt(), 1);
        rows = allNamed(s->root, QStringLiteral("creatorRow"));
        QCOMPARE(textsOf(rows, "name"), (QStringList{"水城 ハル", "Lumen Orchestra", "空野 そら"}));
        QCOMPARE(textsOf(rows, "followButton", "title"), (QStringList{"フォロー中", "フォロー", "フォロー"}));
        QVERIFY(m_backend.requests().isEmpty());
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("follows_followers"));

        // Following a follower back.
        s->h.click(child(rows.at(1), "followButton"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(child(s->root, "followingCounter"), "count"), QStringLiteral("4"), kWaitMs);
        rows = allNamed(s->root, QStringLiteral("creatorRow"));
        QTRY_COMPARE(textOf(child(rows.at(1), "followButton"), "title"), QStringLiteral("フォロー中"));
        s->h.click(child(rows.at(1), "followButton"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(child(s->root, "followingCounter"), "count"), QStringLiteral("3"), kWaitMs);
        // The lists read again after a toggle; a later toggle's message would be cleared as that
        // read ends, so the next one waits for it.
        QObject *state = s->root->property("vm").value<QObject *>();
        QTRY_VERIFY_WITH_TIMEOUT(!state->property("isLoading").toBool(), kWaitMs);

        // A refused follow shows its message in pink under the list.
        m_backend.route(QStringLiteral("POST"), QStringLiteral("/rest/v1/follows"),
                        Reply::error(403, QJsonObject{{"code", "42501"}, {"message", "new row violates row-level security policy"}}));
        rows = allNamed(s->root, QStringLiteral("creatorRow"));
        s->h.click(child(rows.at(2), "followButton"));
        WAIT_SHOWN(s->root, "actionError");
        QCOMPARE(textOf(s->root, "actionError"), QStringLiteral("この操作を行う権限がありません"));
        QCOMPARE(textOf(child(s->root, "followingCounter"), "count"), QStringLiteral("3"));
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("follows_action_error"));
    }

    // Someone who follows nobody and whom nobody follows: zeros and each tab's empty text.
    void followsEmpty()
    {
        auto s = follows(kGroove);
        WAIT_SHOWN(s->root, "listEmpty");
        QCOMPARE(textOf(child(s->root, "followingCounter"), "count"), QStringLiteral("0"));
        QCOMPARE(textOf(child(s->root, "followersCounter"), "count"), QStringLiteral("0"));
        QQuickItem *empty = child(s->root, "listEmpty");
        QCOMPARE(textOf(empty, "title"), QStringLiteral("まだフォローしていません"));
        QCOMPARE(textOf(empty, "message"), QStringLiteral("発見からクリエイターをフォローできます"));
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("follows_empty"));
        s->h.click(child(child(s->root, "tabs"), "tab1"));
        QTRY_COMPARE(textOf(empty, "title"), QStringLiteral("フォロワーはまだいません"));
        QCOMPARE(textOf(empty, "message"), QStringLiteral("発見からクリエイターをフォローできます"));
    }

    // Nobody signed in: "ゲスト", and the sign-in message in the list area.
    void followsSignedOut()
    {
        auto s = follows();
        WAIT_SHOWN(s->root, "listEmpty");
        QCOMPARE(textOf(s->root, "profileName"), QStringLiteral("ゲスト"));
        QQuickItem *empty = child(s->root, "listEmpty");
        QTRY_COMPARE(textOf(empty, "message"), QStringLiteral("ログインが必要です"));
        QCOMPARE(textOf(empty, "title"), QStringLiteral("フォロー"));
        waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("follows_signed_out"));
    }
};

KESTRO_APP_TEST_MAIN(LibraryViewsTest)
#include "tst_libraryviews.moc"
