// The studio's view model on the application's composition root over the local backend with its
// sample data, signed in as the demo account: what it asks of the backend and what it shows for
// loads, visibility changes, deletions and playlist creation, failures and cancellations included.

#include "StudioDashboardRows.h"
#include "StudioTrackEditViewModel.h"
#include "StudioViewModel.h"
#include "ui/tracks/TrackPageFixture.h"

#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "services/playback/PlayerViewModel.h"
#include "support/AppTestMain.h"
#include "support/SampleAccounts.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <tuple>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::run;

namespace {

const QUuid kDemo(QStringLiteral("52c96fe0-4c3a-57bd-b3f3-81cfeb792836"));
const QString kDemoText = QStringLiteral("52c96fe0-4c3a-57bd-b3f3-81cfeb792836");
const QList<qint64> kDemoTracks{1, 2, 17, 18, 33, 34};
const QStringList kDemoPlaylists{QStringLiteral("pl-demo-night-drive"), QStringLiteral("pl-demo-focus")};

Reply unavailable()
{
    return Reply::error(503, QJsonObject{{"message", "upstream unavailable"}});
}

Reply refused()
{
    return Reply::error(403, QJsonObject{{"code", "42501"}, {"message", "new row violates row-level security policy"}});
}

QList<qint64> idsOf(const QList<Track> &tracks)
{
    QList<qint64> ids;
    for (const Track &track : tracks)
        ids.append(track.id);
    return ids;
}

QStringList idsOf(const QList<Playlist> &playlists)
{
    QStringList ids;
    for (const Playlist &playlist : playlists)
        ids.append(playlist.id);
    return ids;
}

QStringList kindsOf(const StudioDashboardRows &rows)
{
    QStringList kinds;
    for (const StudioDashboardRows::Row &row : rows.rows())
        kinds.append(row.kind);
    return kinds;
}

QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

QCoro::Task<void> markDone(QCoro::Task<void> task, bool *done)
{
    co_await std::move(task);
    *done = true;
}

// Holds the answers to one kind of write; the write itself lands as it arrives.
std::function<bool(const RecordedRequest &)> writesTo(const char *method, const char *table)
{
    const QString verb = QString::fromLatin1(method);
    const QString path = QStringLiteral("/rest/v1/") + QString::fromLatin1(table);
    return [verb, path](const RecordedRequest &request) { return request.method == verb && request.path == path; };
}

} // namespace

class StudioViewModelTest : public QObject {
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;
    std::unique_ptr<AppEnvironment> m_environment;
    std::unique_ptr<StudioViewModel> m_vm;
    QString m_email;
    QString m_password;

    void signIn()
    {
        run(m_environment->authViewModel().signIn(m_email, m_password));
        QCOMPARE(m_environment->authViewModel().profileID(), std::optional<QUuid>(kDemo));
    }

    // Signs out without waiting for the network (an answer may be held), then in as `next`: nobody
    // (empty), the demo account again ("demo") or the second sample account ("groove").
    void switchTo(const QString &next)
    {
        AuthViewModel &auth = m_environment->authViewModel();
        run(auth.signOut());
        QVERIFY(!auth.profileID());
        if (next == QLatin1String("demo")) {
            signIn();
        } else if (next == QLatin1String("groove")) {
            run(auth.signIn(test::kNextEmail, test::kNextPassword));
            QVERIFY(auth.profileID());
            QVERIFY(auth.profileID() != std::optional<QUuid>(kDemo));
        }
    }

    // Lets the held answers go and waits until the network is quiet.
    void releaseHeld()
    {
        m_backend.holdReplies({});
        QCOMPARE(m_backend.releaseHeldReplies(), 1);
    }

    // Signs the composition root out; the requests that makes are over when this returns.
    void signOut()
    {
        run(m_environment->authViewModel().signOut());
        QVERIFY(!m_environment->authViewModel().profileID());
        QVERIFY(test::settleRequests(*m_environment));
    }

    QList<RecordedRequest> requests(const char *method, const char *table) const
    {
        return m_backend.requests(QString::fromLatin1(method), QStringLiteral("/rest/v1/") + QString::fromLatin1(table));
    }

    QJsonObject storedRow(const char *table, const QJsonValue &id)
    {
        const QJsonArray rows = m_backend.tables().rows(QString::fromLatin1(table));
        for (const QJsonValue &row : rows) {
            if (row.toObject().value(QStringLiteral("id")) == id)
                return row.toObject();
        }
        return {};
    }

    Track trackInList(qint64 id) const
    {
        const QList<Track> &tracks = m_vm->tracks();
        const auto at = std::find_if(tracks.begin(), tracks.end(), [&](const Track &track) { return track.id == id; });
        return at == tracks.end() ? Track{} : *at;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(test::serveSampleToTheApp(m_backend));
        m_environment = std::make_unique<AppEnvironment>();
        std::tie(m_email, m_password) = localbackend::demoAccount(localbackend::sampleFixture());
        signIn();
    }

    void cleanupTestCase()
    {
        m_vm.reset();
        // The session lives in the app's keychain entry; the next test that restores it must find none.
        run(m_environment->authViewModel().signOut());
        m_environment.reset();
    }

    void init()
    {
        // Each test starts signed in as the demo account, whatever the one before did.
        if (m_environment->authViewModel().profileID() != std::optional<QUuid>(kDemo)) {
            if (m_environment->authViewModel().profileID())
                signOut();
            signIn();
        }
        m_backend.clearRoutes();
        m_backend.clearRequests();
        m_vm = std::make_unique<StudioViewModel>();
        m_vm->setEnvironment(m_environment.get());
    }

    void cleanup()
    {
        m_backend.holdReplies({});
        m_backend.releaseHeldReplies();
        m_vm.reset();
        QVERIFY(test::settleRequests(*m_environment));
    }

    // Both lists of the profile, private entries included, newest first, read together.
    void loadReadsTheProfilesTracksAndPlaylists()
    {
        QSignalSpy loading(m_vm.get(), &StudioViewModel::isLoadingChanged);
        run(m_vm->load());
        QCOMPARE(idsOf(m_vm->tracks()), kDemoTracks);
        QCOMPARE(idsOf(m_vm->playlists()), kDemoPlaylists);
        QVERIFY(!trackInList(2).isPublic);
        QVERIFY(!m_vm->errorMessage());
        QVERIFY(!m_vm->isLoading());
        QCOMPARE(loading.size(), 2);

        const QList<RecordedRequest> tracks = requests("GET", "tracks");
        QCOMPARE(tracks.size(), 1);
        QCOMPARE(tracks.first().queryValue("creator_id"), QStringLiteral("eq.") + kDemoText);
        QCOMPARE(tracks.first().queryValue("soft_hidden"), QStringLiteral("eq.false"));
        QVERIFY(tracks.first().queryValue("order").startsWith(QStringLiteral("created_at.desc")));
        QVERIFY(tracks.first().queryValue("limit").isNull());
        const QList<RecordedRequest> playlists = requests("GET", "playlists");
        QCOMPARE(playlists.size(), 1);
        QCOMPARE(playlists.first().queryValue("owner_id"), QStringLiteral("eq.") + kDemoText);
        QVERIFY(playlists.first().queryValue("order").startsWith(QStringLiteral("created_at.desc")));

        // The dashboard's list: a section per kind, a row per element in list order.
        const StudioDashboardRows &rows = *m_vm->rowsModel();
        QCOMPARE(kindsOf(rows), (QStringList{"tracksHeader", "track", "track", "track", "track", "track", "track", "albums",
                                             "playlistsHeader", "playlist", "playlist", "articles"}));
        const StudioDashboardRows::Row &first = rows.rows().at(1);
        QVERIFY(first.firstInSection);
        QVERIFY(!rows.rows().at(2).firstInSection);
        QCOMPARE(first.itemId, QVariant(qint64(1)));
        QCOMPARE(first.title, QStringLiteral("はじまりの音"));
        QVERIFY(first.subtitle.startsWith(QStringLiteral("Synthwave · ")));
        QVERIFY(first.subtitle.endsWith(QStringLiteral(" · 3.4K 回再生")));
        QCOMPARE(first.ratingAvg.toDouble(), 4.33);   // the average of its three reviews
        const StudioDashboardRows::Row &focus = rows.rows().at(10);
        QCOMPARE(focus.itemId, QVariant(QStringLiteral("pl-demo-focus")));
        QVERIFY(!focus.isPublic);
        QVERIFY(!focus.ratingAvg.isValid());
    }

    void rowTexts_data()
    {
        QTest::addColumn<QString>("genre");
        QTest::addColumn<qint64>("plays");
        QTest::addColumn<bool>("dated");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("empty genre, undated, 999 plays") << QString() << qint64(999) << false << QStringLiteral(" · 999 回再生");
        QTest::newRow("dated, thousands") << QStringLiteral("Lo-fi") << qint64(1250) << true
                                          << QStringLiteral("Lo-fi · 2024.03.05 · 1.3K 回再生");
        QTest::newRow("ten thousands") << QStringLiteral("Jazz") << qint64(123456) << false << QStringLiteral("Jazz · 12.3万 回再生");
    }

    void rowTexts()
    {
        QFETCH(QString, genre);
        QFETCH(qint64, plays);
        QFETCH(bool, dated);
        QFETCH(QString, subtitle);
        Track track;
        track.genre = genre;
        track.playCount = plays;
        if (dated)
            track.createdAt = QDateTime(QDate(2024, 3, 5), QTime(12, 0));
        QCOMPARE(StudioDashboardRows::trackSubtitle(track), subtitle);

        // A playlist without art and without tracks.
        Playlist playlist;
        playlist.id = QStringLiteral("p");
        const QList<StudioDashboardRows::Row> rows = StudioDashboardRows::rowsFor({}, {playlist});
        QCOMPARE(rows.at(1).kind, QStringLiteral("tracksEmpty"));
        QCOMPARE(rows.at(4).art, QString());
        QCOMPARE(rows.at(4).subtitle, QStringLiteral("0 曲"));
    }

    // Without a profile nothing is asked and the screen learns that a sign-in is needed; the lists
    // of the profile shown before go with it.
    void loadWithoutAProfile()
    {
        run(m_vm->load());
        signOut();
        m_backend.clearRequests();
        QSignalSpy loading(m_vm.get(), &StudioViewModel::isLoadingChanged);
        run(m_vm->load());
        QCOMPARE(m_vm->errorMessage(), std::optional<QString>(QStringLiteral("ログインが必要です")));
        QVERIFY(m_vm->tracks().isEmpty());
        QVERIFY(m_vm->playlists().isEmpty());
        QCOMPARE(loading.size(), 0);
        QVERIFY(m_backend.requests().isEmpty());
        QVERIFY(!m_vm->actionError());
    }

    // A failed tracks request cancels the playlists request still under way and changes neither
    // list; the message is the failure's.
    void tracksFailureAbortsPlaylists()
    {
        run(m_vm->load());
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), unavailable());
        Reply slow = Reply::json(QJsonArray{});
        slow.delayMs = 60000;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlists"), slow);
        m_backend.clearRequests();

        // Were the playlists awaited to their end, this would outlast run()'s timeout.
        run(m_vm->load());
        QCOMPARE(requests("GET", "playlists").size(), 1);
        // The playlists' answer would take a minute: nothing is left waiting for it.
        QVERIFY(test::settleRequests(*m_environment));
        QCOMPARE(m_vm->errorMessage(), std::optional<QString>(QStringLiteral("upstream unavailable")));
        QCOMPARE(idsOf(m_vm->tracks()), kDemoTracks);
        QCOMPARE(idsOf(m_vm->playlists()), kDemoPlaylists);
        QVERIFY(!m_vm->isLoading());
    }

    // A failed playlists request keeps the new tracks and the old playlists; the message stays
    // through the next load until it succeeds.
    void playlistsFailureKeepsTheNewTracks()
    {
        run(m_vm->load());
        m_backend.tables().insert(QStringLiteral("tracks"),
                                  QJsonObject{{"id", 901}, {"title", "新しい曲"}, {"creator_id", kDemoText}, {"genre", "Ambient"},
                                              {"is_public", true}, {"soft_hidden", false},
                                              {"created_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlists"), unavailable());
        run(m_vm->load());
        QCOMPARE(m_vm->tracks().first().id, qint64(901));
        QCOMPARE(m_vm->tracks().size(), kDemoTracks.size() + 1);
        QCOMPARE(idsOf(m_vm->playlists()), kDemoPlaylists);
        QCOMPARE(m_vm->errorMessage(), std::optional<QString>(QStringLiteral("upstream unavailable")));
        QVERIFY(!m_vm->isLoading());

        m_backend.clearRoutes();
        m_vm->startLoad();
        QVERIFY(m_vm->isLoading());
        QVERIFY(m_vm->errorMessage());
        QTRY_VERIFY_WITH_TIMEOUT(!m_vm->isLoading(), 15000);
        QVERIFY(!m_vm->errorMessage());

        m_backend.tables().update(QStringLiteral("tracks"), QStringLiteral("id"), 901, QJsonObject{{"soft_hidden", true}});
    }

    // A load cancelled because the screen went away writes no message and ends the loading state.
    void cancelledLoadWritesNothing()
    {
        Reply slow = Reply::json(QJsonArray{});
        slow.delayMs = 60000;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), slow);
        m_vm->startLoad();
        QVERIFY(m_vm->isLoading());
        QTRY_COMPARE_WITH_TIMEOUT(requests("GET", "tracks").size(), 1, 15000);
        m_vm->cancelLoad();
        QTRY_VERIFY_WITH_TIMEOUT(!m_vm->isLoading(), 15000);
        QVERIFY(!m_vm->errorMessage());
        QVERIFY(m_vm->tracks().isEmpty());
    }

    // A visibility change writes only "is_public" and updates that element; a refused one keeps
    // the stored visibility and says why.
    void visibility()
    {
        run(m_vm->load());
        m_backend.clearRequests();
        run(m_vm->setTrackPublic(trackInList(2), true));
        const QList<RecordedRequest> patches = requests("PATCH", "tracks");
        QCOMPARE(patches.size(), 1);
        QCOMPARE(patches.first().queryValue("id"), QStringLiteral("eq.2"));
        QCOMPARE(bodyOf(patches.first()), (QJsonObject{{"is_public", true}}));
        QVERIFY(trackInList(2).isPublic);
        QCOMPARE(storedRow("tracks", 2).value("is_public"), QJsonValue(true));
        QVERIFY(!m_vm->actionError());
        QVERIFY(requests("GET", "tracks").isEmpty());

        run(m_vm->setPlaylistPublic(m_vm->playlists().at(1), true));
        const QList<RecordedRequest> playlistPatches = requests("PATCH", "playlists");
        QCOMPARE(playlistPatches.size(), 1);
        QCOMPARE(playlistPatches.first().queryValue("id"), QStringLiteral("eq.pl-demo-focus"));
        QCOMPARE(bodyOf(playlistPatches.first()), (QJsonObject{{"is_public", true}}));
        QVERIFY(m_vm->playlists().at(1).isPublic);

        m_backend.route(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/tracks"), refused());
        run(m_vm->setTrackPublic(trackInList(2), false));
        QVERIFY(trackInList(2).isPublic);
        QCOMPARE(m_vm->actionError(), std::optional<QString>(QStringLiteral("この操作を行う権限がありません")));
        m_backend.clearRoutes();

        // Success clears the message; the stored state goes back to the sample's.
        run(m_vm->setTrackPublic(trackInList(2), false));
        run(m_vm->setPlaylistPublic(m_vm->playlists().at(1), false));
        QVERIFY(!trackInList(2).isPublic);
        QVERIFY(!m_vm->actionError());
    }

    // A delete asks the backend first and then drops every element of that id; a failed one
    // leaves the list.
    void deleteTrack()
    {
        m_backend.tables().insert(QStringLiteral("tracks"),
                                  QJsonObject{{"id", 902}, {"title", "消す曲"}, {"creator_id", kDemoText}, {"genre", "Pop"},
                                              {"is_public", false}, {"soft_hidden", false},
                                              {"created_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
        run(m_vm->load());
        QCOMPARE(m_vm->tracks().first().id, qint64(902));
        m_backend.clearRequests();

        m_backend.route(QStringLiteral("DELETE"), QStringLiteral("/rest/v1/tracks"), unavailable());
        run(m_vm->deleteTrack(trackInList(902)));
        QCOMPARE(m_vm->tracks().first().id, qint64(902));
        QCOMPARE(m_vm->actionError(), std::optional<QString>(QStringLiteral("upstream unavailable")));
        m_backend.clearRoutes();
        m_backend.clearRequests();

        run(m_vm->deleteTrack(trackInList(902)));
        const QList<RecordedRequest> deletes = requests("DELETE", "tracks");
        QCOMPARE(deletes.size(), 1);
        QCOMPARE(deletes.first().queryValue("id"), QStringLiteral("eq.902"));
        QCOMPARE(idsOf(m_vm->tracks()), kDemoTracks);
        QVERIFY(storedRow("tracks", 902).isEmpty());
        QVERIFY(!m_vm->actionError());
        QVERIFY(requests("GET", "tracks").isEmpty());

        // A track that is already gone matches no row: that is said, not taken for a delete.
        Track gone;
        gone.id = 902;
        run(m_vm->deleteTrack(gone));
        QCOMPARE(m_vm->actionError(), std::optional<QString>(QStringLiteral("楽曲が見つかりません")));
    }

    // A playlist delete reads the playlists again for the user; a failed reload is dropped and
    // without a user there is none.
    void deletePlaylist()
    {
        const auto insertPlaylist = [this](const char *id) {
            m_backend.tables().insert(QStringLiteral("playlists"),
                                      QJsonObject{{"id", QString::fromLatin1(id)}, {"owner_id", kDemoText}, {"title", "消すリスト"},
                                                  {"is_public", true},
                                                  {"created_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
        };
        insertPlaylist("pl-delete-a");
        run(m_vm->load());
        QCOMPARE(m_vm->playlists().first().id, QStringLiteral("pl-delete-a"));
        m_backend.clearRequests();
        run(m_vm->deletePlaylist(m_vm->playlists().first()));
        const QList<RecordedRequest> deletes = requests("DELETE", "playlists");
        QCOMPARE(deletes.size(), 1);
        QCOMPARE(deletes.first().queryValue("id"), QStringLiteral("eq.pl-delete-a"));
        QCOMPARE(requests("GET", "playlists").size(), 1);
        QCOMPARE(idsOf(m_vm->playlists()), kDemoPlaylists);

        insertPlaylist("pl-delete-b");
        run(m_vm->load());
        m_backend.clearRequests();
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlists"), unavailable());
        run(m_vm->deletePlaylist(m_vm->playlists().first()));
        QCOMPARE(idsOf(m_vm->playlists()), kDemoPlaylists);
        QVERIFY(!m_vm->actionError());
        m_backend.clearRoutes();

        // Signed out since the list was read: the lists went with the profile, the delete still
        // runs, and nothing is read back for a profile no longer signed in.
        insertPlaylist("pl-delete-c");
        run(m_vm->load());
        const Playlist doomed = m_vm->playlists().first();
        signOut();
        QVERIFY(m_vm->playlists().isEmpty());
        m_backend.clearRequests();
        run(m_vm->deletePlaylist(doomed));
        QCOMPARE(requests("DELETE", "playlists").size(), 1);
        QVERIFY(requests("GET", "playlists").isEmpty());
        QVERIFY(m_vm->playlists().isEmpty());
        // Nobody may delete it signed out: it goes here, for the tests after this one.
        m_backend.tables().remove(QStringLiteral("playlists"), QStringLiteral("id"), QStringLiteral("pl-delete-c"));
    }

    // A creation sends the trimmed title as a public playlist, reads the playlists again and
    // closes the sheet; the checks before it send nothing; a second press while it runs is
    // ignored; a failure leaves the sheet as it was.
    void createPlaylist()
    {
        run(m_vm->load());
        m_backend.clearRequests();
        m_vm->setShowCreatePlaylist(true);

        m_vm->setNewPlaylistTitle(QStringLiteral(" \n\t "));
        run(m_vm->createPlaylist());
        QCOMPARE(m_vm->actionError(), std::optional<QString>(QStringLiteral("タイトルを入力してください")));
        QCOMPARE(m_vm->newPlaylistTitle(), QStringLiteral(" \n\t "));
        QVERIFY(m_backend.requests().isEmpty());
        m_vm->setNewPlaylistTitle(QStringLiteral("  夜の 作業\n"));
        signOut();
        m_backend.clearRequests();
        run(m_vm->createPlaylist());
        QCOMPARE(m_vm->actionError(), std::optional<QString>(QStringLiteral("ログインが必要です")));
        QVERIFY(!m_vm->errorMessage());
        QVERIFY(m_backend.requests().isEmpty());
        signIn();
        QVERIFY(test::settleRequests(*m_environment));
        m_backend.clearRequests();

        m_backend.route(QStringLiteral("POST"), QStringLiteral("/rest/v1/playlists"), unavailable());
        run(m_vm->createPlaylist());
        QCOMPARE(m_vm->actionError(), std::optional<QString>(QStringLiteral("upstream unavailable")));
        QVERIFY(m_vm->showCreatePlaylist());
        QCOMPARE(m_vm->newPlaylistTitle(), QStringLiteral("  夜の 作業\n"));
        QVERIFY(!m_vm->isCreatingPlaylist());
        m_backend.clearRoutes();
        m_backend.clearRequests();

        // Two presses in a row make one playlist.
        m_vm->startCreatePlaylist();
        m_vm->startCreatePlaylist();
        QVERIFY(m_vm->isCreatingPlaylist());
        QTRY_VERIFY_WITH_TIMEOUT(!m_vm->isCreatingPlaylist(), 15000);
        const QList<RecordedRequest> inserts = requests("POST", "playlists");
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(bodyOf(inserts.first()),
                 (QJsonObject{{"owner_id", kDemoText}, {"title", "夜の 作業"}, {"is_public", true}}));
        QCOMPARE(requests("GET", "playlists").size(), 1);
        QCOMPARE(m_vm->playlists().size(), kDemoPlaylists.size() + 1);
        QCOMPARE(m_vm->playlists().first().title, QStringLiteral("夜の 作業"));
        QVERIFY(!m_vm->showCreatePlaylist());
        QCOMPARE(m_vm->newPlaylistTitle(), QString());
        QVERIFY(!m_vm->actionError());
    }

    // An action answered while a load begun before it still reads keeps its answer when that load
    // answers: the load read the tables before the action wrote. A load begun after the answer
    // shows the tables as they are, here as another device set them back.
    void anActionAnsweredDuringAnOlderLoadStays_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("a track deleted") << QStringLiteral("deleteTrack");
        QTest::newRow("a track made public") << QStringLiteral("publishTrack");
        QTest::newRow("a playlist deleted") << QStringLiteral("deletePlaylist");
        QTest::newRow("a playlist made public") << QStringLiteral("publishPlaylist");
        QTest::newRow("a playlist created") << QStringLiteral("createPlaylist");
    }

    void anActionAnsweredDuringAnOlderLoadStays()
    {
        QFETCH(QString, action);
        const QString playlistID = QStringLiteral("pl-during-load");
        const QString created = QStringLiteral("読み込み中に作ったリスト");
        const QJsonObject track{{"id", 903},
                                {"title", "読み込み中の曲"},
                                {"creator_id", kDemoText},
                                {"genre", "Pop"},
                                {"is_public", false},
                                {"soft_hidden", false},
                                {"created_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
        const QJsonObject playlist{{"id", playlistID},
                                   {"owner_id", kDemoText},
                                   {"title", "読み込み中のリスト"},
                                   {"is_public", false},
                                   {"created_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
        m_backend.tables().insert(QStringLiteral("tracks"), track);
        m_backend.tables().insert(QStringLiteral("playlists"), playlist);
        const auto restore = qScopeGuard([&] {
            m_backend.tables().remove(QStringLiteral("tracks"), QStringLiteral("id"), 903);
            m_backend.tables().remove(QStringLiteral("playlists"), QStringLiteral("id"), playlistID);
            m_backend.tables().remove(QStringLiteral("playlists"), QStringLiteral("title"), created);
        });
        const auto playlistsTitled = [this](const QString &title) {
            return int(std::count_if(m_vm->playlists().begin(), m_vm->playlists().end(),
                                     [&](const Playlist &shown) { return shown.title == title; }));
        };
        const auto playlistInList = [this, &playlistID] {
            const QList<Playlist> &playlists = m_vm->playlists();
            const auto at = std::find_if(playlists.begin(), playlists.end(),
                                         [&](const Playlist &shown) { return shown.id == playlistID; });
            return at == playlists.end() ? std::optional<Playlist>() : std::optional<Playlist>(*at);
        };
        // Whether the list shows what the action did.
        const auto showsTheAction = [&] {
            if (action == QLatin1String("deleteTrack"))
                return trackInList(903).id != 903;
            if (action == QLatin1String("publishTrack"))
                return trackInList(903).isPublic;
            if (action == QLatin1String("deletePlaylist"))
                return !playlistInList();
            if (action == QLatin1String("publishPlaylist"))
                return playlistInList() && playlistInList()->isPublic;
            return playlistsTitled(created) == 1;
        };
        run(m_vm->load());
        QVERIFY(!showsTheAction());

        m_backend.holdReplies([](const RecordedRequest &request) {
            return request.method == QLatin1String("GET")
                && (request.path == QLatin1String("/rest/v1/tracks")
                    || request.path == QLatin1String("/rest/v1/playlists"));
        });
        m_backend.tables().update(QStringLiteral("tracks"), QStringLiteral("id"), 903,
                                  QJsonObject{{"play_count", 1234}});
        m_vm->startLoad();
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.heldReplyCount(), 2, 15000);
        m_backend.holdReplies({});

        if (action == QLatin1String("deleteTrack")) {
            run(m_vm->deleteTrack(trackInList(903)));
        } else if (action == QLatin1String("publishTrack")) {
            run(m_vm->setTrackPublic(trackInList(903), true));
        } else if (action == QLatin1String("deletePlaylist")) {
            run(m_vm->deletePlaylist(*playlistInList()));
        } else if (action == QLatin1String("publishPlaylist")) {
            run(m_vm->setPlaylistPublic(*playlistInList(), true));
        } else {
            m_vm->setShowCreatePlaylist(true);
            m_vm->setNewPlaylistTitle(created);
            run(m_vm->createPlaylist());
        }
        QVERIFY(!m_vm->actionError());
        QVERIFY(showsTheAction());
        QVERIFY(m_vm->isLoading());

        QCOMPARE(m_backend.releaseHeldReplies(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!m_vm->isLoading(), 15000);
        QVERIFY(!m_vm->errorMessage());
        QVERIFY(showsTheAction());
        // The rest is what the load read.
        if (action != QLatin1String("deleteTrack"))
            QCOMPARE(trackInList(903).playCount, qint64(1234));

        // Another device undoes it; the next load shows that.
        if (action == QLatin1String("deleteTrack"))
            m_backend.tables().insert(QStringLiteral("tracks"), track);
        else if (action == QLatin1String("publishTrack"))
            m_backend.tables().update(QStringLiteral("tracks"), QStringLiteral("id"), 903,
                                      QJsonObject{{"is_public", false}});
        else if (action == QLatin1String("deletePlaylist"))
            m_backend.tables().insert(QStringLiteral("playlists"), playlist);
        else if (action == QLatin1String("publishPlaylist"))
            m_backend.tables().update(QStringLiteral("playlists"), QStringLiteral("id"), playlistID,
                                      QJsonObject{{"is_public", false}});
        else
            m_backend.tables().remove(QStringLiteral("playlists"), QStringLiteral("title"), created);
        run(m_vm->load());
        QVERIFY(!showsTheAction());
    }

    // The create sheet is a draft: it waits through a sign-out for the account that opened it,
    // and another account signing in finds it closed, its title empty.
    void createSheetBelongsToItsAccount_data()
    {
        QTest::addColumn<bool>("sameAccount");
        QTest::newRow("the same account again") << true;
        QTest::newRow("another account") << false;
    }

    void createSheetBelongsToItsAccount()
    {
        QFETCH(bool, sameAccount);
        const QString title = QStringLiteral("前の人のリスト");
        m_vm->setShowCreatePlaylist(true);
        m_vm->setNewPlaylistTitle(title);
        signOut();
        QVERIFY(m_vm->showCreatePlaylist());
        if (sameAccount) {
            signIn();
        } else {
            run(m_environment->authViewModel().signIn(test::kNextEmail, test::kNextPassword));
            QVERIFY(m_environment->authViewModel().profileID());
            QVERIFY(m_environment->authViewModel().profileID() != std::optional<QUuid>(kDemo));
        }
        QCOMPARE(m_vm->showCreatePlaylist(), sameAccount);
        QCOMPARE(m_vm->newPlaylistTitle(), sameAccount ? title : QString());
    }

    // A creation answered after a change of account: its account's sheet (signed out, or the same
    // account back) closes with its title, so the playlist is made once, also when "作成" is pressed
    // again meanwhile; the list is read again only for that account signed in. Another account's
    // sheet is left as that account has it.
    void createAnsweredAfterAChangeOfAccount_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("lands signed out") << QString();
        QTest::newRow("lands after the same account signed in again") << QStringLiteral("demo");
        QTest::newRow("lands after another account signed in") << QStringLiteral("groove");
    }

    void createAnsweredAfterAChangeOfAccount()
    {
        QFETCH(QString, next);
        const bool sameAccount = next == QLatin1String("demo");
        const bool anotherAccount = next == QLatin1String("groove");
        // One title per row, so a row that fails leaves the others' count alone.
        const QString title = QStringLiteral("帰り道の一枚 ") + QString::fromUtf8(QTest::currentDataTag());
        const QString theirs = QStringLiteral("次の人のリスト");
        run(m_vm->load());
        m_vm->setShowCreatePlaylist(true);
        m_vm->setNewPlaylistTitle(title);
        m_backend.holdReplies(writesTo("POST", "playlists"));
        bool done = false;
        detach(markDone(m_vm->createPlaylist(), &done));
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.heldReplyCount(), 1, 15000);

        switchTo(next);
        if (anotherAccount) {
            QVERIFY(!m_vm->isCreatingPlaylist());
            m_vm->setShowCreatePlaylist(true);
            m_vm->setNewPlaylistTitle(theirs);
        } else {
            QVERIFY(m_vm->showCreatePlaylist());
            QCOMPARE(m_vm->newPlaylistTitle(), title);
            QVERIFY(m_vm->isCreatingPlaylist());
        }
        if (sameAccount) {
            // Back before the answer, the sheet still shows the title: "作成" again sends nothing.
            m_vm->startCreatePlaylist();
        }
        m_backend.clearRequests();
        releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        QVERIFY(test::settleRequests(*m_environment));

        const QJsonArray made = m_backend.tables().rows(QStringLiteral("playlists"));
        const auto titled = [&](const QString &wanted) {
            return int(std::count_if(made.begin(), made.end(), [&](const QJsonValue &row) {
                return row.toObject().value(QStringLiteral("title")).toString() == wanted;
            }));
        };
        QCOMPARE(titled(title), 1);
        QVERIFY(!m_vm->isCreatingPlaylist());
        QVERIFY(!m_vm->actionError());
        if (anotherAccount) {
            QVERIFY(m_vm->showCreatePlaylist());
            QCOMPARE(m_vm->newPlaylistTitle(), theirs);
            QVERIFY(requests("GET", "playlists").isEmpty());
        } else {
            QVERIFY(!m_vm->showCreatePlaylist());
            QCOMPARE(m_vm->newPlaylistTitle(), QString());
            // Signed out nothing is read; the same account back sees the new playlist listed.
            QCOMPARE(requests("GET", "playlists").size(), sameAccount ? 1 : 0);
            QCOMPARE(!m_vm->playlists().isEmpty() && m_vm->playlists().first().title == title, sameAccount);
        }
        m_backend.tables().remove(QStringLiteral("playlists"), QStringLiteral("title"), title);
    }

    // A failed action's message is its account's: it shows when it lands with that account signed
    // in, also after a sign-out and its return, and never signed out or to another account.
    void actionMessagesBelongToTheirAccount_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("shows");
        QTest::newRow("lands signed out") << QString() << false;
        QTest::newRow("lands after the same account signed in again") << QStringLiteral("demo") << true;
        QTest::newRow("lands after another account signed in") << QStringLiteral("groove") << false;
    }

    void actionMessagesBelongToTheirAccount()
    {
        QFETCH(QString, next);
        QFETCH(bool, shows);
        run(m_vm->load());
        m_backend.route(QStringLiteral("DELETE"), QStringLiteral("/rest/v1/tracks"), unavailable());
        m_backend.holdReplies(writesTo("DELETE", "tracks"));
        bool done = false;
        detach(markDone(m_vm->deleteTrack(trackInList(18)), &done));
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.heldReplyCount(), 1, 15000);
        switchTo(next);
        releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        QCOMPARE(m_vm->actionError(),
                 shows ? std::optional<QString>(QStringLiteral("upstream unavailable")) : std::optional<QString>());
    }

    // A save answered after a change of account: the form stays busy for its account through a
    // sign-out and its return, so a second press sends nothing, and "保存しました" shows only when
    // it lands with that account signed in. Another account's form is neither held busy nor told.
    void saveAnsweredAfterAChangeOfAccount_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("lands signed out") << QString();
        QTest::newRow("lands after the same account signed in again") << QStringLiteral("demo");
        QTest::newRow("lands after another account signed in") << QStringLiteral("groove");
    }

    void saveAnsweredAfterAChangeOfAccount()
    {
        QFETCH(QString, next);
        const bool sameAccount = next == QLatin1String("demo");
        auto edit = std::make_unique<StudioTrackEditViewModel>();
        edit->setEnvironment(m_environment.get());
        edit->setTrackId(18);
        run(edit->load());
        QVERIFY(edit->hasTrack());
        // It saves the stored values again, so the sample stays as it is.
        m_backend.holdReplies(writesTo("PATCH", "tracks"));
        bool done = false;
        detach(markDone(edit->save(), &done));
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.heldReplyCount(), 1, 15000);

        switchTo(next);
        QCOMPARE(edit->isSaving(), next != QLatin1String("groove"));
        if (sameAccount) {
            // The screen shows its form again: "保存" is still busy and sends nothing.
            run(edit->load());
            QVERIFY(edit->hasTrack());
            edit->startSave();
        }
        releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        QVERIFY(test::settleRequests(*m_environment));
        QCOMPARE(requests("PATCH", "tracks").size(), 1);
        QVERIFY(!edit->isSaving());
        QCOMPARE(edit->saved(), sameAccount);
        QVERIFY(!edit->saveError());
    }

    // The confirmation holds the element; only "削除" deletes it.
    void deletionIsConfirmedFirst()
    {
        run(m_vm->load());
        m_backend.clearRequests();
        m_vm->requestTrackDeletion(17);
        QVERIFY(m_vm->pendingDeleteTrack());
        QCOMPARE(m_vm->pendingDeleteTrack()->title, QStringLiteral("Slow Motion"));
        m_vm->dismissTrackDeletion();
        QVERIFY(!m_vm->pendingDeleteTrack());
        m_vm->requestPlaylistDeletion(QStringLiteral("pl-demo-focus"));
        QCOMPARE(m_vm->pendingDeletePlaylist()->id, QStringLiteral("pl-demo-focus"));
        m_vm->dismissPlaylistDeletion();
        QVERIFY(!m_vm->pendingDeletePlaylist());
        m_vm->confirmTrackDeletion();
        m_vm->confirmPlaylistDeletion();
        QTest::qWait(100);
        QVERIFY(m_backend.requests().isEmpty());
    }

    // A stored edit shows in the player: the loaded track (the player bar's title) and every queue
    // copy of the edited track take the new details, also when the edit screen went away before
    // the backend answered; a save the backend refused leaves the player as it was.
    void savedEditsReachThePlayer()
    {
        run(m_vm->load());
        const Track first = trackInList(1);
        const Track second = trackInList(2);
        PlayerViewModel &player = m_environment->playerViewModel();
        run(player.play(first, {first, second}));
        QCOMPARE(player.nowPlayingTitle(), first.title);

        auto edit = std::make_unique<StudioTrackEditViewModel>();
        edit->setEnvironment(m_environment.get());
        edit->setTrackId(1);
        run(edit->load());
        QVERIFY(edit->hasTrack());
        edit->setTitle(QStringLiteral("  はじまりの音 (2026 mix) "));
        edit->setGenre(QStringLiteral("Ambient"));
        edit->setDescription(QStringLiteral("新しい説明"));

        QSignalSpy nowPlaying(&player, &PlayerViewModel::nowPlayingChanged);
        m_backend.route(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/tracks"), unavailable());
        run(edit->save());
        QVERIFY(edit->saveError());
        QCOMPARE(player.nowPlayingTitle(), first.title);
        QCOMPARE(player.queue(), (QList<Track>{first, second}));
        QCOMPARE(nowPlaying.size(), 0);

        m_backend.clearRoutes();
        run(edit->save());
        QVERIFY(edit->saved());
        QCOMPARE(player.nowPlayingTitle(), QStringLiteral("はじまりの音 (2026 mix)"));
        QCOMPARE(nowPlaying.size(), 1);
        QCOMPARE(player.currentTrack()->genre, QStringLiteral("Ambient"));
        QCOMPARE(player.currentTrack()->description, std::optional<QString>(QStringLiteral("新しい説明")));
        QCOMPARE(player.currentTrack()->art, first.art);                 // what was not edited stays
        QCOMPARE(player.currentTrack()->playCount, first.playCount);
        QCOMPARE(player.queue().at(0).title, QStringLiteral("はじまりの音 (2026 mix)"));
        QCOMPARE(player.queue().at(1), second);
        for (const PlayerQueueEntry &entry : player.mixedQueue()) {
            if (entry.isKestro() && entry.track().id == 1)
                QCOMPARE(entry.track().title, QStringLiteral("はじまりの音 (2026 mix)"));
        }

        // The queued, not playing track, edited from a screen that is gone before the answer.
        auto later = std::make_unique<StudioTrackEditViewModel>();
        later->setEnvironment(m_environment.get());
        later->setTrackId(2);
        run(later->load());
        later->setTitle(QStringLiteral("改題"));
        later->startSave();
        later.reset();
        QTRY_COMPARE(player.queue().at(1).title, QStringLiteral("改題"));
        QCOMPARE(player.nowPlayingTitle(), QStringLiteral("はじまりの音 (2026 mix)"));
        QCOMPARE(storedRow("tracks", 2).value(QStringLiteral("title")).toString(), QStringLiteral("改題"));

        // The sample rows as they were, for the tests after this one.
        const auto restore = [this](const Track &track) {
            StudioTrackEditViewModel model;
            model.setEnvironment(m_environment.get());
            model.setTrackId(track.id);
            run(model.load());
            model.setTitle(track.title);
            model.setGenre(track.genre);
            model.setDescription(track.description.value_or(QString()));
            run(model.save());
            QVERIFY(model.saved());
        };
        restore(first);
        restore(second);
        QCOMPARE(player.queue(), (QList<Track>{first, second}));
        if (player.isPlaying())
            player.togglePlayPause();
    }
};

KESTRO_APP_TEST_MAIN(StudioViewModelTest)
#include "tst_studioviewmodel.moc"
