// The add-to-playlist sheet on a real composition root over the local backend with its sample
// data: signed out, a user without playlists, the demo account's own playlists, an add that
// confirms and closes the sheet 700 ms later, and a failed add that can be tried again.

#include "AddAmToPlaylistViewModel.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "models/AppleMusicSong.h"
#include "services/accounts/AuthViewModel.h"
#include "support/AppTestMain.h"
#include "support/QmlHarness.h"
#include "ui/applemusic/AppleMusicViewTest.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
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

        QQuickItem *sheet()
        {
            return h.createFile(QStringLiteral("Kestro/AppleMusic/AddAmToPlaylistSheet.qml"),
                                {{QStringLiteral("environment"), QVariant::fromValue(&environment)},
                                 {QStringLiteral("song"), QVariant::fromValue(sampleSong())}});
        }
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
        QQuickItem *root = s.h.create(QStringLiteral(R"qml(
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
        )qml"), 520, 560, {{QStringLiteral("environment"), QVariant::fromValue(&s.environment)},
                           {QStringLiteral("song"), QVariant::fromValue(sampleSong())}});
        QVERIFY(root);
        QObject *host = root->property("host").value<QObject *>();
        QMetaObject::invokeMethod(root, "presentSong");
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
        QMetaObject::invokeMethod(root, "presentSong");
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
};

KESTRO_APP_TEST_MAIN(AddToPlaylistTest)
#include "tst_addtoplaylist.moc"
