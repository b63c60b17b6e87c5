// The albums screen and the album page on a real composition root over the local backend with
// its sample data: what each shows while loading, loaded, empty, failed and (the page) missing;
// the intents they raise; the page's play buttons on the application's player. Renders go under
// the build directory.

#include "AlbumDetailViewModel.h"
#include "AlbumsViewModel.h"

#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "services/playback/PlayerViewModel.h"
#include "support/AppTestMain.h"
#include "support/QmlHarness.h"
#include "support/SampleAccounts.h"
#include "support/TestSupport.h"
#include "support/ViewChecks.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::allNamed;
using kestro::test::child;
using kestro::test::drawnTexts;
using kestro::test::kDemoEmail;
using kestro::test::kDemoPassword;
using kestro::test::kNextEmail;
using kestro::test::kNextPassword;
using kestro::test::shown;
using kestro::test::textOf;
using kestro::test::visibleStates;

namespace {

// An album page reads the album, its entries and then each track in turn: on a loaded machine
// under the sanitizers that can take well over the other view tests' 15 s.
constexpr int kWaitMs = 30000;
const QString kArea = QStringLiteral("ui_albums");

// The sample's demo album: six entries, of which the second is a private track a signed-out
// reader does not see.
constexpr qint64 kDemoAlbum = 4;
// The demo's private album, and the private track of its public one.
constexpr qint64 kDraftAlbum = 8;
const QString kDraftAlbumTitle = QStringLiteral("下書きアルバム");
const QString kPrivateTrackTitle = QStringLiteral("Midnight Loop");

#define WAIT_SHOWN(root, name) \
    KESTRO_WAIT_SHOWN(root, name, kWaitMs, "loading", "error", "empty", "albumsPage", "albumPage")

// The titles of the album's tracks the page holds.
QStringList trackTitles(const AlbumDetailViewModel &model)
{
    QStringList titles;
    for (const Track &track : model.trackList())
        titles.append(track.title);
    return titles;
}

Reply failure()
{
    return Reply::error(503, QJsonObject{{"message", "upstream unavailable"}});
}

} // namespace

class TestAlbumViews : public QObject
{
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;

    struct Screen {
        AppEnvironment environment;
        test::QmlHarness h{QSize(1100, 760)};
        QQuickItem *root = nullptr;

        explicit Screen(const QString &file, QVariantMap properties = {})
        {
            properties.insert(QStringLiteral("environment"), QVariant::fromValue(&environment));
            root = h.createFile(file, properties);
        }
    };

    static std::unique_ptr<Screen> grid()
    {
        return std::make_unique<Screen>(QStringLiteral("Kestro/Albums/AlbumsView.qml"));
    }

    static std::unique_ptr<Screen> albumPage(qint64 albumID)
    {
        return std::make_unique<Screen>(QStringLiteral("Kestro/Albums/AlbumDetailView.qml"),
                                        QVariantMap{{QStringLiteral("albumId"), double(albumID)}});
    }

    // Signs whoever is signed in out, then the account of `email` in.
    static void signOutAndIn(Screen &s, const QString &email, const QString &password)
    {
        AuthViewModel &auth = s.environment.authViewModel();
        if (auth.profileID())
            test::run(auth.signOut());
        test::run(auth.signIn(email, password));
        QVERIFY(auth.profileID());
    }

    static AlbumDetailViewModel *pageModel(const Screen &s)
    {
        return s.root ? s.root->findChild<AlbumDetailViewModel *>() : nullptr;
    }

    // Whether the page's load (both reads) has ended: the album shows before its tracks arrive.
    static bool loaded(const Screen &s)
    {
        const AlbumDetailViewModel *model = pageModel(s);
        return model && model->hasLoaded() && !model->isLoading();
    }

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        QVERIFY(m_backend.start());
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
        // An album whose creator has no profile row: its tile names nobody.
        m_backend.tables().insert(QStringLiteral("albums"),
                                  QJsonObject{{"id", 40}, {"title", "名無しの記録"}, {"is_public", true},
                                              {"cover_art", "#6E8BFF"}, {"created_at", "2020-01-01T00:00:00Z"}});
        m_backend.tables().insert(QStringLiteral("albums"),
                                  QJsonObject{{"id", 41}, {"title", "空のアルバム"}, {"is_public", true},
                                              {"description", ""}, {"created_at", "2019-01-01T00:00:00Z"}});
    }

    void init()
    {
        m_backend.clearRoutes();
        m_backend.clearRequests();
    }

    void gridShowsThePublicAlbumsNewestFirst()
    {
        auto s = grid();
        QVERIFY(s->root);
        QVERIFY(shown(s->root, "loading"));
        WAIT_SHOWN(s->root, "albumGrid");
        QVERIFY(!shown(s->root, "loading"));
        QVERIFY(!shown(s->root, "emptyState"));
        QCOMPARE(textOf(s->root, "pageTitle"), QStringLiteral("アルバム"));
        QCOMPARE(textOf(s->root, "pageSubtitle"), QStringLiteral("コミュニティで公開されているアルバムを一覧できます。"));

        const QList<QQuickItem *> tiles = allNamed(s->root, QStringLiteral("albumTile"));
        QCOMPARE(tiles.size(), 9);   // the sample's seven public albums and this test's two
        QCOMPARE(tiles.first()->property("title").toString(), QStringLiteral("はじまりの音たち"));
        QCOMPARE(tiles.first()->property("subtitle").toString(), QStringLiteral("Kestro デモ"));
        QCOMPARE(tiles.at(7)->property("subtitle").toString(), QStringLiteral("不明"));
        QCOMPARE(tiles.at(8)->property("art").toString(), QStringLiteral("linear-gradient(135deg,#6E8BFF,#B96EFF)"));
        // Columns of at least 140 points fill the width: six in 1032 (once the grid has placed
        // its tiles, which it does when the window next polishes).
        QTRY_COMPARE(tiles.at(6)->y(), tiles.at(0)->y() + tiles.at(0)->height() + 14);
        QCOMPARE(tiles.at(5)->x() + tiles.at(5)->width(), 1100.0 - 68);
        const auto reads = m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/albums"));
        QCOMPARE(reads.size(), 1);
        QCOMPARE(reads.first().queryValue(QStringLiteral("limit")), QStringLiteral("60"));
        test::waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("albums_grid"));

        // A tile asks to open its album and does nothing else.
        QSignalSpy opened(s->root, SIGNAL(openAlbum(double)));
        s->h.click(tiles.at(2));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toDouble(), 6.0);
    }

    void gridWithoutAlbumsSaysSo()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/albums"), Reply::json(QJsonArray{}));
        auto s = grid();
        WAIT_SHOWN(s->root, "emptyState");
        QVERIFY(!shown(s->root, "albumGrid"));
        QVERIFY(!shown(s->root, "error"));
        QCOMPARE(textOf(child(s->root, "emptyState"), "title"), QStringLiteral("まだアルバムがありません。"));
        QCOMPARE(textOf(child(s->root, "emptyState"), "message"), QStringLiteral("アップロード画面からアルバムを公開してみましょう。"));
        test::waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("albums_empty"));
    }

    // A failed first load shows the error, and the page loads again as it next comes on display;
    // a failed reload leaves the grid as it was and shows no error.
    void gridFailureThenShownAgain()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/albums"), failure());
        auto s = grid();
        WAIT_SHOWN(s->root, "error");
        QVERIFY(!shown(s->root, "albumsPage"));
        QQuickItem *error = child(s->root, "errorState");
        QCOMPARE(textOf(error, "title"), QStringLiteral("エラー"));
        QVERIFY(!textOf(error, "message").isEmpty());
        QCOMPARE(test::controlsUnder(child(s->root, "error")), QStringList());
        test::waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("albums_error"));

        m_backend.clearRoutes();
        s->root->setVisible(false);
        s->root->setVisible(true);
        WAIT_SHOWN(s->root, "albumGrid");
        QVERIFY(!shown(s->root, "error"));

        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/albums"), failure());
        s->root->setVisible(false);
        s->root->setVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/albums")).size(), 3,
                                  kWaitMs);
        auto *model = s->root->findChild<AlbumsViewModel *>();
        QVERIFY(model);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading(), kWaitMs);
        QVERIFY(shown(s->root, "albumGrid"));
        QVERIFY(!shown(s->root, "error"));
    }

    // The page of an album: header, the tracks the reader may see numbered without gaps, and a
    // track's cover and title asking to open it.
    void albumPageShowsTheAlbum()
    {
        auto s = albumPage(kDemoAlbum);
        QVERIFY(s->root);
        QVERIFY(shown(s->root, "loading"));
        WAIT_SHOWN(s->root, "albumPage");
        QTRY_VERIFY_WITH_TIMEOUT(loaded(*s), kWaitMs);
        QCOMPARE(textOf(s->root, "albumTitle"), QStringLiteral("はじまりの音たち"));
        QCOMPARE(textOf(s->root, "creatorName"), QStringLiteral("Kestro デモ"));
        QCOMPARE(textOf(s->root, "description"), QStringLiteral("デモアカウントの最初のアルバム。短いトーンを集めました。"));
        QCOMPARE(textOf(s->root, "trackCount"), QStringLiteral("5 曲"));
        QVERIFY(shown(s->root, "playAllButton"));
        QVERIFY(!shown(s->root, "noTracks"));

        const QList<QQuickItem *> rows = allNamed(s->root, QStringLiteral("trackRow"));
        QCOMPARE(rows.size(), 5);
        QStringList numbers;
        for (QQuickItem *row : rows)
            numbers.append(textOf(row, "number"));
        QCOMPARE(numbers, (QStringList{"1", "2", "3", "4", "5"}));
        QCOMPARE(textOf(rows.first(), "title"), QStringLiteral("はじまりの音"));
        QCOMPARE(textOf(rows.first(), "detail"), QStringLiteral("Synthwave ・ 0:08"));
        QCOMPARE(textOf(rows.first(), "playCount"), QStringLiteral("3.4K"));
        QCOMPARE(textOf(rows.at(1), "title"), QStringLiteral("Slow Motion"));
        test::waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("album_page"));

        QSignalSpy opened(s->root, SIGNAL(openTrack(double)));
        s->h.click(child(rows.at(1), "titleButton"));
        s->h.click(child(rows.at(2), "coverButton"));
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.at(0).first().toDouble(), 17.0);
        QCOMPARE(opened.at(1).first().toDouble(), 18.0);
    }

    // A row's button plays its track with the album as the queue. On the row that plays it shows
    // the pause symbol yet never pauses: the track goes on and the queue becomes the album; on a
    // paused current track it resumes. Play-all starts at the first track.
    void playButtonsDriveThePlayer()
    {
        auto s = albumPage(kDemoAlbum);
        WAIT_SHOWN(s->root, "albumPage");
        QTRY_VERIFY_WITH_TIMEOUT(loaded(*s), kWaitMs);
        PlayerViewModel &player = s->environment.playerViewModel();
        const QList<QQuickItem *> rows = allNamed(s->root, QStringLiteral("trackRow"));
        QCOMPARE(rows.size(), 5);
        QQuickItem *button = child(rows.at(2), "playButton");

        s->h.click(button);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying() && player.currentTrack() && player.currentTrack()->id == 18, kWaitMs);
        QCOMPARE(player.queue().size(), 5);
        QTRY_COMPARE(child(rows.at(2), "playIcon")->property("name").toString(), QStringLiteral("pause.fill"));
        QVERIFY(rows.at(2)->property("isPlaying").toBool());
        QVERIFY(!rows.at(1)->property("isPlaying").toBool());
        QCOMPARE(child(rows.at(1), "playIcon")->property("name").toString(), QStringLiteral("play.fill"));
        s->h.save(kArea, QStringLiteral("album_page_playing"));

        // The playing track alone in the queue: the tap's effect shows as the album's queue coming
        // back, with the track still playing.
        const Track playing = *player.currentTrack();
        test::run(player.play(playing, {playing}));
        QCOMPARE(player.queue().size(), 1);
        QVERIFY(player.isPlaying());
        s->h.click(button);
        QTRY_COMPARE_WITH_TIMEOUT(player.queue().size(), 5, kWaitMs);
        QVERIFY(player.isPlaying());
        QCOMPARE(player.currentTrack()->id, qint64(18));
        QCOMPARE(child(rows.at(2), "playIcon")->property("name").toString(), QStringLiteral("pause.fill"));

        player.togglePlayPause();
        QVERIFY(!player.isPlaying());
        QTRY_COMPARE(child(rows.at(2), "playIcon")->property("name").toString(), QStringLiteral("play.fill"));
        s->h.click(button);   // resumes the paused track
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), kWaitMs);
        QCOMPARE(player.currentTrack()->id, qint64(18));

        s->h.click(child(s->root, "playAllButton"));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying() && player.currentTrack()->id == 1, kWaitMs);
        player.togglePlayPause();
    }

    // Where no album is stored once a load ends, the page is blank unless a read failed. The
    // track read runs also for an album that is not there, and its failure then shows.
    void pageWithoutAnAlbum_data()
    {
        QTest::addColumn<qint64>("albumID");
        QTest::addColumn<QString>("failingPath");
        QTest::addColumn<QString>("render");
        QTest::newRow("missing album") << qint64(999) << QString() << QStringLiteral("album_not_found");
        QTest::newRow("missing album, track read fails")
            << qint64(999) << QStringLiteral("/rest/v1/album_tracks") << QStringLiteral("album_not_found_tracks_failed");
        QTest::newRow("album read fails") << kDemoAlbum << QStringLiteral("/rest/v1/albums")
                                          << QStringLiteral("album_page_error");
    }

    void pageWithoutAnAlbum()
    {
        QFETCH(qint64, albumID);
        QFETCH(QString, failingPath);
        QFETCH(QString, render);
        if (!failingPath.isEmpty())
            m_backend.route(QStringLiteral("GET"), failingPath, failure());
        auto s = albumPage(albumID);
        QVERIFY(s->root);
        QTRY_VERIFY_WITH_TIMEOUT(loaded(*s), kWaitMs);
        AlbumDetailViewModel *model = pageModel(*s);
        QVERIFY(!model->hasAlbum());
        // The album is read first and alone; the tracks follow unless that read failed.
        const auto trackReads = m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/album_tracks"));
        QCOMPARE(trackReads.size(), failingPath == QLatin1String("/rest/v1/albums") ? 0 : 1);
        QVERIFY(!shown(s->root, "albumPage"));
        QVERIFY(!shown(s->root, "header"));
        QVERIFY(!shown(s->root, "loading"));
        QVERIFY(!shown(s->root, "empty"));
        if (failingPath.isEmpty()) {
            QVERIFY(!shown(s->root, "error"));
            QVERIFY(!model->errorMessage());
        } else {
            QVERIFY(shown(s->root, "error"));
            QQuickItem *error = child(s->root, "errorState");
            QCOMPARE(textOf(error, "title"), QStringLiteral("エラー"));
            QCOMPARE(textOf(error, "message"), QStringLiteral("upstream unavailable"));
            QCOMPARE(test::controlsUnder(child(s->root, "error")), QStringList());
        }
        test::waitForArt(s->root);
        s->h.save(kArea, render);

        if (failingPath == QLatin1String("/rest/v1/albums")) {
            // Once the album can be read, the page shown again shows it.
            m_backend.clearRoutes();
            s->root->setVisible(false);
            s->root->setVisible(true);
            WAIT_SHOWN(s->root, "albumPage");
            QTRY_VERIFY_WITH_TIMEOUT(loaded(*s), kWaitMs);
            QVERIFY(!shown(s->root, "error"));
            QCOMPARE(allNamed(s->root, QStringLiteral("trackRow")).size(), 5);
        }
    }

    // Tracks that fail to load after the album was read leave the album on the page with a track
    // count of 0 and the empty-tracks box; the failure is kept but not shown. Loading again shows
    // the tracks, and once shown a failed reload leaves them as they were.
    void failedTracksLeaveTheAlbumShown()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/album_tracks"), failure());
        auto s = albumPage(kDemoAlbum);
        WAIT_SHOWN(s->root, "albumPage");
        QTRY_VERIFY_WITH_TIMEOUT(loaded(*s), kWaitMs);
        AlbumDetailViewModel *model = pageModel(*s);
        QVERIFY(shown(s->root, "albumPage"));
        QVERIFY(!shown(s->root, "error"));
        QCOMPARE(model->errorMessage(), std::optional<QString>(QStringLiteral("upstream unavailable")));
        QCOMPARE(textOf(s->root, "albumTitle"), QStringLiteral("はじまりの音たち"));
        QCOMPARE(textOf(s->root, "trackCount"), QStringLiteral("0 曲"));
        QVERIFY(!shown(s->root, "playAllButton"));
        QVERIFY(shown(s->root, "noTracks"));
        test::waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("album_page_tracks_failed"));

        m_backend.clearRoutes();
        s->root->setVisible(false);
        s->root->setVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(allNamed(s->root, QStringLiteral("trackRow")).size(), 5, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(loaded(*s), kWaitMs);
        QVERIFY(!model->errorMessage());
        QCOMPARE(textOf(s->root, "trackCount"), QStringLiteral("5 曲"));

        // Once shown, a failed reload leaves the album as it was.
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/album_tracks"), failure());
        s->root->setVisible(false);
        s->root->setVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/album_tracks")).size(), 3, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading(), kWaitMs);
        QVERIFY(shown(s->root, "albumPage"));
        QVERIFY(!shown(s->root, "error"));
        QCOMPARE(allNamed(s->root, QStringLiteral("trackRow")).size(), 5);
        QCOMPARE(textOf(s->root, "trackCount"), QStringLiteral("5 曲"));
    }

    // From the keyboard alone: the arrow keys walk the grid's tiles (a row down is a column count
    // on), Return opens the current one, which is named by its title and creator and shows the
    // focus ring; on the album page they walk the tracks, Return opens one and the row's play
    // button plays it.
    void keyboardWalksTheGridAndThePage()
    {
        {
            auto s = grid();
            WAIT_SHOWN(s->root, "albumGrid");
            const QList<QQuickItem *> tiles = allNamed(s->root, QStringLiteral("albumTile"));
            QCOMPARE(tiles.size(), 9);
            QTRY_COMPARE(tiles.at(6)->y(), tiles.at(0)->y() + tiles.at(0)->height() + 14);
            tiles.first()->forceActiveFocus(Qt::TabFocusReason);
            QTRY_VERIFY(tiles.first()->hasActiveFocus());
            QCOMPARE(test::accessibleName(tiles.first()), QStringLiteral("はじまりの音たち、Kestro デモ"));
            QVERIFY(test::showsFocusRing(tiles.first()));
            QTest::keyClick(&s->h.window, Qt::Key_Right);
            QTRY_VERIFY(tiles.at(1)->hasActiveFocus());
            QTest::keyClick(&s->h.window, Qt::Key_Down);
            QTRY_VERIFY(tiles.at(7)->hasActiveFocus());
            QVERIFY(test::showsFocusRing(tiles.at(7)));
            QVERIFY(!test::showsFocusRing(tiles.first()));
            test::waitForArt(s->root);
            s->h.save(kArea, QStringLiteral("albums_grid_keyboard"));

            QSignalSpy opened(s->root, SIGNAL(openAlbum(double)));
            QTest::keyClick(&s->h.window, Qt::Key_Return);
            QCOMPARE(opened.size(), 1);
            QCOMPARE(opened.first().first().toDouble(), 40.0);
        }

        auto s = albumPage(kDemoAlbum);
        WAIT_SHOWN(s->root, "albumPage");
        QTRY_VERIFY_WITH_TIMEOUT(loaded(*s), kWaitMs);
        const QList<QQuickItem *> rows = allNamed(s->root, QStringLiteral("trackRow"));
        QCOMPARE(rows.size(), 5);
        rows.first()->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(rows.first()->hasActiveFocus());
        QTest::keyClick(&s->h.window, Qt::Key_Down);
        QTRY_VERIFY(rows.at(1)->hasActiveFocus());
        QCOMPARE(test::accessibleName(rows.at(1)), QStringLiteral("Slow Motion、") + textOf(rows.at(1), "detail"));
        QVERIFY(test::showsFocusRing(rows.at(1)));
        QSignalSpy opened(s->root, SIGNAL(openTrack(double)));
        QTest::keyClick(&s->h.window, Qt::Key_Return);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toDouble(), 17.0);

        // Tab goes on to the row's play button, which Space presses.
        QTest::keyClick(&s->h.window, Qt::Key_Tab);
        QQuickItem *play = child(rows.at(1), "playButton");
        QTRY_VERIFY(play->hasActiveFocus());
        QCOMPARE(test::accessibleName(play), QStringLiteral("再生 Slow Motion"));
        PlayerViewModel &player = s->environment.playerViewModel();
        QTest::keyClick(&s->h.window, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTrack() && player.currentTrack()->id == 17, kWaitMs);
        if (player.isPlaying())
            player.togglePlayPause();
    }

    // What the album page shows after a change of account is what the account signed in may
    // read. The demo's private album, and the private track of its public album, go for anyone
    // else: at once, also from a page in the history (which then never shows them), and the
    // page reads again (a private album leaves the page blank, as a missing one does). The demo
    // back reads them again.
    void privatePartsFollowTheAccount_data()
    {
        QTest::addColumn<qint64>("albumID");
        QTest::addColumn<QString>("privateText");
        QTest::addColumn<bool>("anotherAccount");
        QTest::addColumn<bool>("inTheHistory");
        QTest::newRow("private album, another account") << kDraftAlbum << kDraftAlbumTitle << true << false;
        QTest::newRow("private album, another account, page in the history")
            << kDraftAlbum << kDraftAlbumTitle << true << true;
        QTest::newRow("private album, the same account back") << kDraftAlbum << kDraftAlbumTitle << false << false;
        QTest::newRow("private track, another account") << kDemoAlbum << kPrivateTrackTitle << true << false;
        QTest::newRow("private track, another account, page in the history")
            << kDemoAlbum << kPrivateTrackTitle << true << true;
        QTest::newRow("private track, the same account back") << kDemoAlbum << kPrivateTrackTitle << false << false;
    }

    void privatePartsFollowTheAccount()
    {
        QFETCH(qint64, albumID);
        QFETCH(QString, privateText);
        QFETCH(bool, anotherAccount);
        QFETCH(bool, inTheHistory);
        auto s = albumPage(albumID);
        auto signOut = qScopeGuard([&s] { test::run(s->environment.authViewModel().signOut()); });
        signOutAndIn(*s, kDemoEmail, kDemoPassword);
        AlbumDetailViewModel *model = pageModel(*s);
        QVERIFY(model);
        // Shown again now that the demo is signed in.
        s->root->setVisible(false);
        s->root->setVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(trackTitles(*model).size() == 6 || model->title() == kDraftAlbumTitle, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(loaded(*s), kWaitMs);
        QVERIFY(QQuickTest::qWaitForPolish(&s->h.window));
        QVERIFY(drawnTexts(s->root).contains(privateText));
        if (inTheHistory)
            s->root->setVisible(false);

        signOutAndIn(*s, anotherAccount ? kNextEmail : kDemoEmail, anotherAccount ? kNextPassword : kDemoPassword);
        // At once, whether the page shows or not (the demo's own page on display may have read
        // them again already).
        if (anotherAccount || inTheHistory) {
            QVERIFY(model->title() != kDraftAlbumTitle);
            QVERIFY(!trackTitles(*model).contains(kPrivateTrackTitle));
        }
        if (inTheHistory) {
            s->root->setVisible(true);
            QVERIFY(QQuickTest::qWaitForPolish(&s->h.window));
            QVERIFY(!drawnTexts(s->root).contains(privateText));
        }
        QTRY_VERIFY_WITH_TIMEOUT(loaded(*s), kWaitMs);
        QVERIFY(QQuickTest::qWaitForPolish(&s->h.window));

        if (!anotherAccount) {
            QTRY_VERIFY_WITH_TIMEOUT(drawnTexts(s->root).contains(privateText), kWaitMs);
            return;
        }
        QVERIFY2(!drawnTexts(s->root).contains(privateText),
                 qPrintable(drawnTexts(s->root).join(QStringLiteral(" / "))));
        QVERIFY(!trackTitles(*model).contains(kPrivateTrackTitle));
        if (albumID == kDraftAlbum) {
            // As for an album that is not there: nothing on the page.
            QVERIFY(!model->hasAlbum());
            QVERIFY(model->title().isEmpty());
            QVERIFY(!shown(s->root, "albumPage"));
            QVERIFY(!shown(s->root, "error"));
            QVERIFY(!shown(s->root, "loading"));
            test::waitForArt(s->root);
            s->h.save(kArea, QStringLiteral("album_private_next_account"));
        } else {
            QVERIFY(shown(s->root, "albumPage"));
            QCOMPARE(allNamed(s->root, QStringLiteral("trackRow")).size(), 5);
            QCOMPARE(textOf(s->root, "trackCount"), QStringLiteral("5 曲"));
        }
    }

    // A public album is anyone's to read: through a change of account the page keeps it, and its
    // public tracks, while it reads again and when that read fails, whoever is signed in now. The
    // failure is only the model's message; the page is not replaced by it.
    void publicAlbumStaysThroughAFailedReload_data()
    {
        QTest::addColumn<QString>("failingPath");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        const QString albums = QStringLiteral("/rest/v1/albums");
        QTest::newRow("album read fails signed out") << albums << QString() << QString();
        QTest::newRow("album read fails for the same account back") << albums << kDemoEmail << kDemoPassword;
        QTest::newRow("album read fails for another account") << albums << kNextEmail << kNextPassword;
        QTest::newRow("track read fails for another account")
            << QStringLiteral("/rest/v1/album_tracks") << kNextEmail << kNextPassword;
    }

    void publicAlbumStaysThroughAFailedReload()
    {
        QFETCH(QString, failingPath);
        QFETCH(QString, email);
        QFETCH(QString, password);
        auto s = albumPage(kDemoAlbum);
        auto signOut = qScopeGuard([&s] { test::run(s->environment.authViewModel().signOut()); });
        signOutAndIn(*s, kDemoEmail, kDemoPassword);
        AlbumDetailViewModel *model = pageModel(*s);
        QVERIFY(model);
        WAIT_SHOWN(s->root, "albumPage");
        QTRY_VERIFY_WITH_TIMEOUT(trackTitles(*model).size() == 6 && loaded(*s), kWaitMs);
        QStringList publicTitles = trackTitles(*model);
        publicTitles.removeAll(kPrivateTrackTitle);

        m_backend.route(QStringLiteral("GET"), failingPath, failure());
        QStringList titlesSeen;
        QObject watching;
        connect(model, &AlbumDetailViewModel::albumChanged, &watching,
                [&titlesSeen, model] { titlesSeen.append(model->title()); });
        if (email.isEmpty())
            test::run(s->environment.authViewModel().signOut());
        else
            signOutAndIn(*s, email, password);
        QTRY_COMPARE_WITH_TIMEOUT(model->errorMessage().value_or(QString()), QStringLiteral("upstream unavailable"),
                                  kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(loaded(*s), kWaitMs);
        QVERIFY(QQuickTest::qWaitForPolish(&s->h.window));
        QVERIFY2(titlesSeen.isEmpty(), qPrintable(titlesSeen.join(QStringLiteral(" / "))));
        QCOMPARE(model->title(), QStringLiteral("はじまりの音たち"));
        QCOMPARE(trackTitles(*model), publicTitles);
        QVERIFY(shown(s->root, "albumPage"));
        QVERIFY(!shown(s->root, "error"));
        QCOMPARE(allNamed(s->root, QStringLiteral("trackRow")).size(), 5);
        QCOMPARE(textOf(s->root, "trackCount"), QStringLiteral("5 曲"));
        QVERIFY(shown(s->root, "playAllButton"));
        test::waitForArt(s->root);
        s->h.save(kArea,
                  QStringLiteral("album_kept_") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    }

    void albumWithoutTracks()
    {
        auto s = albumPage(41);
        WAIT_SHOWN(s->root, "albumPage");
        QTRY_VERIFY_WITH_TIMEOUT(loaded(*s), kWaitMs);
        QCOMPARE(textOf(s->root, "trackCount"), QStringLiteral("0 曲"));
        QCOMPARE(textOf(s->root, "creatorName"), QStringLiteral("不明"));
        QVERIFY(!shown(s->root, "description"));
        QVERIFY(!shown(s->root, "playAllButton"));
        QVERIFY(shown(s->root, "noTracks"));
        test::waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("album_page_empty"));
    }
};

KESTRO_APP_TEST_MAIN(TestAlbumViews)

#include "tst_albumviews.moc"
