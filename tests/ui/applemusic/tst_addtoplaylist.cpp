// The add-to-playlist sheet on a real composition root over the local backend with its sample
// data: signed out, a user without playlists, the demo account's own playlists, an add that
// confirms and closes the sheet 700 ms later, a failed add that can be tried again, and a change
// of the signed-in profile, which ends the sheet and whatever answer comes after it.

#include "AddAmToPlaylistViewModel.h"
#include "backend/BackendClient.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "models/AppleMusicSong.h"
#include "services/accounts/AuthViewModel.h"
#include "services/catalog/CatalogService.h"
#include "support/AppTestMain.h"
#include "support/NetworkSettle.h"
#include "support/QmlHarness.h"
#include "ui/applemusic/AppleMusicViewTest.h"
#include "support/SampleAccounts.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace kestro;
using kestro::test::child;
using kestro::test::shown;
using kestro::test::textOf;

namespace {

constexpr int kWaitMs = 15000;
const QString kNightDrive = QStringLiteral("pl-demo-night-drive");

AppleMusicSong sampleSong()
{
    AppleMusicSong song;
    song.id = QStringLiteral("1700000007");
    song.title = QStringLiteral("Blue Moon Jazz");
    song.artistName = QStringLiteral("Quartet Sora");
    song.durationMs = 201000;
    return song;
}



} // namespace

class AddToPlaylistTest : public QObject
{
    Q_OBJECT

    localbackend::LocalBackend m_backend;

    int entriesOf(const QString &playlist, const QString &catalogId)
    {
        int count = 0;
        for (const QJsonValue &value : m_backend.tables().rows(QStringLiteral("playlist_tracks"))) {
            const QJsonObject row = value.toObject();
            count += row.value(QStringLiteral("playlist_id")).toString() == playlist
                && row.value(QStringLiteral("source")).toString() == QStringLiteral("apple_music")
                && row.value(QStringLiteral("am_catalog_id")).toString() == catalogId;
        }
        return count;
    }

    // A composition root with nobody signed in (whatever an earlier test kept is signed out first).
    struct Signed {
        AppEnvironment environment;
        test::QmlHarness h{QSize(520, 560)};

        explicit Signed(const QString &email = {}, const QString &password = {})
        {
            test::run(environment.authViewModel().signOut());
            if (!email.isEmpty())
                test::run(environment.authViewModel().signIn(email, password));
        }
        ~Signed() { test::run(environment.authViewModel().signOut()); }

        QQuickItem *sheet(const AppleMusicSong &song = sampleSong())
        {
            return h.createFile(QStringLiteral("Kestro/AppleMusic/AddAmToPlaylistSheet.qml"),
                                {{QStringLiteral("environment"), QVariant::fromValue(&environment)},
                                 {QStringLiteral("song"), QVariant::fromValue(song)}});
        }
        // The sheet's host, as the song page holds it, asked to present the sample song.
        QObject *presentedHost()
        {
            QQuickItem *root = h.create(QStringLiteral(R"qml(
                import Kestro.App
                import Kestro.AppleMusic
                import Kestro.Screens
                Item {
                    id: root
                    required property AppEnvironment environment
                    required property appleMusicSong song
                    property alias host: host
                    AddAmToPlaylistHost { id: host; environment: root.environment }
                    function presentSong() { host.present(root.song) }
                }
            )qml"),
                                        520, 560,
                                        {{QStringLiteral("environment"), QVariant::fromValue(&environment)},
                                         {QStringLiteral("song"), QVariant::fromValue(sampleSong())}});
            if (!root)
                return nullptr;
            hostRoot = root;
            presentAgain();
            return root->property("host").value<QObject *>();
        }
        void presentAgain() { QMetaObject::invokeMethod(hostRoot, "presentSong"); }
        QQuickItem *hostRoot = nullptr;
    };

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        QVERIFY(m_backend.start());
        test::pointAppAt(m_backend);
    }

    // Signed out: no request, the empty text and the sign-in line.
    void signedOut()
    {
        Signed s;
        m_backend.clearRequests();
        QQuickItem *sheet = s.sheet();
        QVERIFY(sheet);
        QTRY_VERIFY(!sheet->property("vm").value<QObject *>()->property("isLoading").toBool());
        QVERIFY(shown(sheet, "emptyText"));
        QCOMPARE(textOf(sheet, "emptyText"), QStringLiteral("自分のプレイリストがありません"));
        QVERIFY(shown(sheet, "errorMessage"));
        QCOMPARE(textOf(sheet, "errorMessage"), QStringLiteral("ログインが必要です"));
        QCOMPARE(textOf(sheet, "songTitle"), QStringLiteral("Blue Moon Jazz"));
        QVERIFY(m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlists")).isEmpty());
        s.h.save(QStringLiteral("ui_applemusic"), QStringLiteral("sheet_signed_out"));
    }

    // A user who owns no playlist (but may have saved some) sees the empty text and no error.
    void userWithoutPlaylists()
    {
        Signed s(QStringLiteral("kaito@kestro.app"), QStringLiteral("kaito-sample"));
        QQuickItem *sheet = s.sheet();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->property("vm").value<QObject *>()->property("isLoading").toBool(), kWaitMs);
        QVERIFY(shown(sheet, "emptyText"));
        QVERIFY(!shown(sheet, "errorMessage"));
        QVERIFY(!shown(sheet, "playlistList"));
    }

    // The demo account's own playlists only, newest first. Adding confirms with the playlist's
    // title, keeps the rows disabled and closes the presented sheet 700 ms later; the entry is in.
    void addConfirmsAndCloses()
    {
        const auto demo = localbackend::demoAccount(localbackend::sampleFixture());
        Signed s(demo.first, demo.second);
        QObject *host = s.presentedHost();
        QVERIFY(host);
        QTRY_VERIFY(host->property("opened").toBool());
        QQuickItem *content = s.h.window.contentItem();
        QTRY_VERIFY_WITH_TIMEOUT(shown(content, "playlistRow1"), kWaitMs);
        QVERIFY(!child(content, "playlistRow2"));
        QQuickItem *sheet = child(content, "addAmToPlaylistSheet");
        QCOMPARE(textOf(child(sheet, "playlistRow0"), "playlistTitle"), QStringLiteral("夜のドライブ"));
        QCOMPARE(textOf(child(sheet, "playlistRow1"), "playlistTitle"), QStringLiteral("集中タイム"));
        QVERIFY(!shown(sheet, "errorMessage"));
        QTRY_COMPARE(test::shownOpacity(sheet), 1.0);   // faded in
        s.h.save(QStringLiteral("ui_applemusic"), QStringLiteral("sheet_list"));

        QCOMPARE(entriesOf(kNightDrive, sampleSong().id), 0);
        auto *vm = qobject_cast<AddAmToPlaylistViewModel *>(sheet->property("vm").value<QObject *>());
        QVERIFY(vm);
        const QPointer<QObject> alive(vm);
        // Timed from the model's own confirmation, not from when a poll first saw it (a busy
        // machine can poll late). The scope ends the connection before the timer it writes.
        QElapsedTimer sinceSuccess;
        QObject scope;
        QObject::connect(vm, &AddAmToPlaylistViewModel::successMessageChanged, &scope, [&sinceSuccess] {
            if (!sinceSuccess.isValid())
                sinceSuccess.start();
        });
        s.h.click(child(sheet, "playlistRow0"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(sheet, "successMessage"), kWaitMs);
        QVERIFY(sinceSuccess.isValid());
        QCOMPARE(textOf(sheet, "successMessage"), QStringLiteral("「夜のドライブ」に追加しました"));
        QVERIFY(!child(sheet, "playlistRow0")->isEnabled());
        QVERIFY(!child(sheet, "playlistRow1")->isEnabled());
        QVERIFY(host->property("opened").toBool());
        QCOMPARE(entriesOf(kNightDrive, sampleSong().id), 1);
        s.h.save(QStringLiteral("ui_applemusic"), QStringLiteral("sheet_added"));

        QTRY_VERIFY_WITH_TIMEOUT(!host->property("opened").toBool(), kWaitMs);
        // The confirmation stood for the whole delay before the sheet went.
        QVERIFY(sinceSuccess.elapsed() >= 650);
        QTRY_VERIFY(!alive);
        QTRY_VERIFY(!child(s.h.window.contentItem(), "addAmToPlaylistSheet"));

        // A new presentation starts over: loading, then the list, no message.
        s.presentAgain();
        QTRY_VERIFY_WITH_TIMEOUT(shown(s.h.window.contentItem(), "playlistRow0"), kWaitMs);
        QVERIFY(!shown(s.h.window.contentItem(), "successMessage"));
    }

    // A refused add shows its message and leaves the rows usable; trying again clears the message
    // as it starts and then succeeds.
    void failedAddCanBeRetried()
    {
        const auto demo = localbackend::demoAccount(localbackend::sampleFixture());
        Signed s(demo.first, demo.second);
        QQuickItem *sheet = s.sheet();
        QTRY_VERIFY_WITH_TIMEOUT(shown(sheet, "playlistRow1"), kWaitMs);
        QObject *vm = sheet->property("vm").value<QObject *>();

        m_backend.route(QStringLiteral("POST"), QStringLiteral("/rest/v1/playlist_tracks"),
                        localbackend::Reply::error(403, QJsonObject{{QStringLiteral("code"), QStringLiteral("42501")},
                                                                    {QStringLiteral("message"), QStringLiteral("new row violates row-level security policy")}}));
        s.h.click(child(sheet, "playlistRow1"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(sheet, "errorMessage"), kWaitMs);
        QCOMPARE(textOf(sheet, "errorMessage"), QStringLiteral("この操作を行う権限がありません"));
        QVERIFY(!vm->property("isSaving").toBool());
        QVERIFY(child(sheet, "playlistRow1")->isEnabled());
        QVERIFY(!shown(sheet, "successMessage"));
        s.h.save(QStringLiteral("ui_applemusic"), QStringLiteral("sheet_failed"));

        m_backend.clearRoutes();   // the add needs none of the Apple Music stand-in's routes
        s.h.click(child(sheet, "playlistRow1"));
        QCOMPARE(vm->property("errorMessage").toString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(shown(sheet, "successMessage"), kWaitMs);
        QCOMPARE(textOf(sheet, "successMessage"), QStringLiteral("「集中タイム」に追加しました"));
        QCOMPARE(entriesOf(QStringLiteral("pl-demo-focus"), sampleSong().id), 1);
    }

    // The sheet lists the demo's own playlists, private ones too: whoever signs out or signs in
    // over it finds it closed, with nothing of them left on screen.
    void aChangeOfProfileClosesTheSheet_data()
    {
        QTest::addColumn<bool>("nextSignsIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("another account signs in over it") << true;
    }
    void aChangeOfProfileClosesTheSheet()
    {
        QFETCH(bool, nextSignsIn);
        const auto demo = localbackend::demoAccount(localbackend::sampleFixture());
        Signed s(demo.first, demo.second);
        QObject *host = s.presentedHost();
        QVERIFY(host);
        QQuickItem *content = s.h.window.contentItem();
        QTRY_VERIFY_WITH_TIMEOUT(shown(content, "playlistRow1"), kWaitMs);
        QTRY_VERIFY(host->property("opened").toBool());

        const std::optional<QUuid> demoProfile = s.environment.authViewModel().profileID();
        if (nextSignsIn)
            test::run(s.environment.authViewModel().signIn(test::kNextEmail, test::kNextPassword));
        else
            test::run(s.environment.authViewModel().signOut());
        QCOMPARE(s.environment.authViewModel().profileID().has_value(), nextSignsIn);
        QVERIFY(s.environment.authViewModel().profileID() != demoProfile);
        QTRY_VERIFY_WITH_TIMEOUT(!host->property("opened").toBool(), kWaitMs);
        QTRY_VERIFY(!child(content, "addAmToPlaylistSheet"));
        QVERIFY(!child(content, "playlistRow0"));
    }

    // An add still on its way when the profile changes stands on the backend, but the sheet it
    // was started from has ended: no confirmation, no message, no rows, nothing busy.
    void anAddAnsweredAfterAChangeOfProfileShowsNothing_data()
    {
        QTest::addColumn<bool>("sameAccountBack");
        QTest::newRow("signed out") << false;
        QTest::newRow("the same account back") << true;
    }
    void anAddAnsweredAfterAChangeOfProfileShowsNothing()
    {
        QFETCH(bool, sameAccountBack);
        const auto demo = localbackend::demoAccount(localbackend::sampleFixture());
        const QString playlist = QStringLiteral("pl-demo-focus");
        // A song of its own for each row, so each add is a new entry.
        AppleMusicSong song = sampleSong();
        song.id = sameAccountBack ? QStringLiteral("1700000008") : QStringLiteral("1700000009");
        Signed s(demo.first, demo.second);
        QQuickItem *sheet = s.sheet(song);
        QTRY_VERIFY_WITH_TIMEOUT(shown(sheet, "playlistRow1"), kWaitMs);
        auto *vm = qobject_cast<AddAmToPlaylistViewModel *>(sheet->property("vm").value<QObject *>());
        QVERIFY(vm);
        QSignalSpy dismissed(vm, &AddAmToPlaylistViewModel::dismissRequested);
        const int before = entriesOf(playlist, song.id);

        m_backend.holdReplies([](const localbackend::RecordedRequest &request) {
            return request.method == QLatin1String("POST") && request.path == QLatin1String("/rest/v1/playlist_tracks");
        });
        s.h.click(child(sheet, "playlistRow1"));
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.heldReplyCount(), 1, kWaitMs);
        m_backend.holdReplies({});
        test::run(s.environment.authViewModel().signOut());
        if (sameAccountBack)
            test::run(s.environment.authViewModel().signIn(demo.first, demo.second));
        QCOMPARE(dismissed.count(), 1);
        QVERIFY(vm->playlists().isEmpty());
        QVERIFY(!child(sheet, "playlistRow0"));

        QCOMPARE(m_backend.releaseHeldReplies(), 1);
        QVERIFY(test::settleNetwork(s.environment.catalogService().client().network()));
        QCoreApplication::processEvents();
        QCOMPARE(entriesOf(playlist, song.id), before + 1);
        QVERIFY(!shown(sheet, "successMessage"));
        QVERIFY(!shown(sheet, "errorMessage"));
        QVERIFY(!vm->isSaving());
        QVERIFY(vm->playlists().isEmpty());
        QCOMPARE(dismissed.count(), 1);
    }
};

KESTRO_APP_TEST_MAIN(AddToPlaylistTest)
#include "tst_addtoplaylist.moc"
