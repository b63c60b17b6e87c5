// The rooms lobby and room page view models over the local backend: the lobby's genres and
// filter; the room's load (membership, default seat, background music without the playlist's
// Apple Music entries), join and leave with their refusals and half-failures, the poll every 5 s
// and the heartbeat every 30 s on a manual clock (and nothing once stopped or gone), and the
// now-playing line: what is sent for each player state, one send at a time with the newest
// last, a new track of the same title, and the clear when the page goes away; and the seat
// through a change of account: unseated and reloaded, the chosen seat and task kept for the same
// account only, nothing sent for the previous account's room, a join answered late seats nobody
// but its own account (and plays its music also once the page is gone), the line cleared before
// the session ends, and nothing of it sent after a session the server ended.

#include "services/rooms/RoomsFixture.h"

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "services/accounts/AuthViewModel.h"
#include "services/playback/PlayerViewModel.h"
#include "services/rooms/RoomPresence.h"
#include "support/ManualClock.h"
#include "support/ScriptedMediaPlayer.h"
#include "support/TestSupport.h"
#include "ui/player/PlayerFixture.h"
#include "ui/screens/rooms/RoomCardRange.h"
#include "ui/screens/rooms/RoomDetailViewModel.h"
#include "ui/screens/rooms/RoomsLobbyViewModel.h"
#include "ui/design/RowListModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <optional>

using namespace kestro;
using namespace std::chrono_literals;
using kestro::localbackend::Reply;
using kestro::test::ManualClock;
using kestro::test::run;
using kestro::test::text;

namespace {

constexpr int kWaitMs = 15000;
const QString kRoom = QStringLiteral("r");

Reply failure()
{
    return Reply::error(503, QJsonObject{{"message", "upstream unavailable"}});
}

QStringList seatsOf(const QList<RoomSession> &sessions)
{
    QStringList seats;
    for (const RoomSession &s : sessions)
        seats.append(s.seatID);
    return seats;
}

QList<qint64> idsOf(const QList<Track> &tracks)
{
    QList<qint64> ids;
    for (const Track &t : tracks)
        ids.append(t.id);
    return ids;
}

QStringList idsOf(const QList<FocusRoomLobbyItem> &rooms)
{
    QStringList ids;
    for (const FocusRoomLobbyItem &r : rooms)
        ids.append(r.id);
    return ids;
}

} // namespace

class RoomModelsTest : public QObject {
    Q_OBJECT

private:
    test::RoomsFixture f;
    std::unique_ptr<ManualClock> clock;
    test::ScriptedMediaPlayers media;
    test::SilentEngine engine;
    // The composition root the models take their services from, signed in as `me`, playing on
    // `media` and `engine`.
    std::unique_ptr<AppEnvironment> environment;
    // The environment's.
    PlayerViewModel *player = nullptr;
    QString email;
    QString password;
    QString myUser;
    QUuid me;
    // A second account, made by nextAccount().
    QString nextEmail;
    QString nextUser;
    QUuid next;
    QUuid kaito;
    QUuid sora;

    // A room page's model on the composition root, made as its page makes it.
    std::unique_ptr<RoomDetailViewModel> model(const QString &roomID = kRoom)
    {
        auto vm = std::make_unique<RoomDetailViewModel>();
        vm->setRoomID(roomID);
        vm->setEnvironment(environment.get());
        vm->setPlayer(player);
        vm->setSleep(clock->sleeper());
        return vm;
    }

    void signOut() { run(environment->authViewModel().signOut()); }
    void signIn()
    {
        run(environment->authViewModel().signIn(email, password));
        QCOMPARE(environment->authViewModel().profileID(), std::optional<QUuid>(me));
    }
    void signInNext()
    {
        if (nextUser.isEmpty()) {
            nextEmail = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@example.com");
            nextUser = f.backend->createUser(nextEmail, password);
            next =
                f.addProfile(QStringLiteral("つぎの人"), QStringLiteral("tsugi"), QJsonObject{{"user_id", nextUser}});
        }
        run(environment->authViewModel().signIn(nextEmail, password));
        QCOMPARE(environment->authViewModel().profileID(), std::optional<QUuid>(next));
    }

    // The room procedures called under `user`'s session (none: without one) since the requests
    // were last cleared.
    QStringList proceduresOf(const QString &user) const
    {
        static const QStringList room{"join_room", "leave_room", "heartbeat_room", "update_room_now_playing"};
        QStringList called;
        for (const auto &request : f.backend->requests()) {
            const QString procedure = request.path.mid(13);
            if (request.userId == user && request.path.startsWith(QLatin1String("/rest/v1/rpc/"))
                && room.contains(procedure))
                called.append(procedure);
        }
        return called;
    }

    // Shown, loaded, seated on A3 with the room's music playing and its line on the backend.
    void seatedAndPlaying(RoomDetailViewModel &vm)
    {
        vm.startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(vm.room().has_value() && !vm.isLoading(), kWaitMs);
        vm.selectSeat(QStringLiteral("A3"));
        vm.setTaskTitle(QStringLiteral("作詞"));
        run(vm.join());
        QVERIFY(vm.isJoined());
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(f.openSessions(kRoom).first().value("np_title").toString(),
                                  QStringLiteral("はじまりの音"), kWaitMs);
    }

    int count(const QString &table) const { return int(f.requests(table).size()); }
    int calls(const QString &procedure) const { return int(f.calls(procedure).size()); }

    // The room's poll and heartbeat loops are asleep on the clock.
    void loadAndJoin(RoomDetailViewModel &vm)
    {
        run(vm.load());
        run(vm.join());
        QVERIFY(vm.isJoined());
    }

    // Shown and loaded, then joined with the join's answer held: `joining` is the join, unless
    // the page did not get that far (the failure is recorded).
    void joinHeld(RoomDetailViewModel &vm, std::optional<QCoro::Task<void>> &joining)
    {
        vm.startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(vm.room().has_value() && !vm.isLoading(), kWaitMs);
        f.backend->holdReplies([](const localbackend::RecordedRequest &request) {
            return request.path == QLatin1String("/rest/v1/rpc/join_room");
        });
        QCoro::Task<void> join = vm.join();
        QTRY_COMPARE_WITH_TIMEOUT(f.backend->heldReplyCount(), 1, kWaitMs);
        joining.emplace(std::move(join));
    }

private slots:
    void init()
    {
        QVERIFY(f.start());
        // The models read the rooms through a composition root: those made from now on use this
        // test's backend. The room's is signed in as `me`, as is the fixture's own client.
        qputenv("KESTRO_BACKEND_URL", f.backend->baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", f.backend->publishableKey().toUtf8());
        clock = std::make_unique<ManualClock>();
        media.created.clear();
        email = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@example.com");
        password = QStringLiteral("secret-pass");
        nextUser.clear();
        myUser = f.backend->createUser(email, password);
        me = f.addProfile(QStringLiteral("わたし"), QString(),
                          QJsonObject{{"user_id", myUser}, {"handle", QJsonValue()}});
        run(f.client->auth().signInWithPassword(email, password));
        environment = std::make_unique<AppEnvironment>(AppEnvironment::Platform{media.factory(), nullptr});
        signOut();
        signIn();
        kaito = f.addProfile(QStringLiteral("KAITO"), QStringLiteral("kaito"));
        sora = f.addProfile(QStringLiteral("空野 そら"), QStringLiteral("sora"));
        f.addLayout(QStringLiteral("cafe"), QStringLiteral("カフェ"), {"A1", "A2", "A3"});
        f.addPlaylist(QStringLiteral("pl-r"), QStringLiteral("雨の日"), kaito);
        f.addTrack(1, QStringLiteral("はじまりの音"),
                   QJsonObject{{"art", "https://cdn.example.com/1.png"}, {"audio_path", "k/1.wav"}, {"creator_id", text(kaito)}});
        f.addTrack(2, QStringLiteral("Midnight Loop"),
                   QJsonObject{{"art", "linear-gradient(135deg,#7f5af0,#0f0e17)"}, {"audio_path", "k/2.wav"},
                               {"creator_id", text(kaito)}});
        f.addOwnEntry(QStringLiteral("pl-r"), 0, 1);
        f.addSongEntry(QStringLiteral("pl-r"), 1, QStringLiteral("1700000001"));
        f.addOwnEntry(QStringLiteral("pl-r"), 2, 2);
        f.addRoom(kRoom, QStringLiteral("深夜の作業部屋"),
                  QJsonObject{{"layout_id", "cafe"}, {"playlist_id", "pl-r"}, {"owner_id", text(kaito)}, {"capacity", 12}});
        player = &environment->playerViewModel();
        player->attach(&engine, player->playHistory());
        f.clearRequests();
    }

    void cleanup()
    {
        f.backend->holdReplies({});
        f.backend->releaseHeldReplies();
        if (environment)
            run(environment->authViewModel().signOut());
        player = nullptr;
        environment.reset();
        f.stop();
        clock.reset();
    }

    void freshModel()
    {
        auto vm = model();
        QCOMPARE(vm->taskTitle(), QStringLiteral("作業中"));
        QVERIFY(!vm->room() && vm->sessions().isEmpty() && vm->bgmTracks().isEmpty());
        QVERIFY(!vm->selectedSeatID() && !vm->isJoined() && !vm->isLoading() && !vm->isJoining());
        QVERIFY(!vm->errorMessage() && !vm->actionError());
        QVERIFY(!vm->hasPollLoop() && !vm->hasHeartbeatLoop());
        QVERIFY(vm->freeSeatIDs().isEmpty());
    }

    // Others on the first and third seat: the second is offered, the music is the playlist's own
    // tracks (its Apple Music entry left out), and only the poll runs.
    void loadOffersTheFirstFreeSeat()
    {
        f.addSession(kRoom, kaito, QStringLiteral("A1"));
        f.addSession(kRoom, sora, QStringLiteral("A3"));
        auto vm = model();
        run(vm->load());
        QVERIFY(!vm->errorMessage());
        QCOMPARE(vm->room()->title, QStringLiteral("深夜の作業部屋"));
        QCOMPARE(seatsOf(vm->sessions()), (QStringList{"A1", "A3"}));
        QCOMPARE(idsOf(vm->bgmTracks()), (QList<qint64>{1, 2}));
        QCOMPARE(vm->selectedSeatID(), std::optional<QString>(QStringLiteral("A2")));
        QVERIFY(!vm->isJoined());
        QVERIFY(vm->hasPollLoop() && !vm->hasHeartbeatLoop());
        QVERIFY(media.created.isEmpty());

        f.addSession(kRoom, me, QStringLiteral("A2"));
        auto full = model();
        run(full->load());
        QVERIFY2(full->isJoined(), "the user's own session makes the user seated");
        signOut();
        auto visitor = model();
        run(visitor->load());
        QVERIFY2(!visitor->isJoined(), "without a profile nobody is seated");
        QVERIFY2(!visitor->selectedSeatID(), "every seat is taken");
    }

    void loadFindsTheUsersSeat()
    {
        f.addSession(kRoom, kaito, QStringLiteral("A1"));
        f.addSession(kRoom, me, QStringLiteral("A3"), QJsonObject{{"task_title", "作詞"}});
        auto vm = model();
        vm->setTaskTitle(QStringLiteral("別のこと"));
        run(vm->load());
        QVERIFY(vm->isJoined());
        QCOMPARE(vm->selectedSeatID(), std::optional<QString>(QStringLiteral("A3")));
        QCOMPARE(vm->taskTitle(), QStringLiteral("作詞"));
        QVERIFY(vm->hasPollLoop() && vm->hasHeartbeatLoop());
        QVERIFY2(media.created.isEmpty() && !player->currentTrack(), "a load never starts the music");
        QCOMPARE(vm->occupiedSeatIDs(), (QSet<QString>{"A1", "A3"}));
    }

    // Each read ends the load where it fails; what was read before stays.
    void loadFailures()
    {
        auto vm = model();
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/room_sessions"), failure());
        run(vm->load());
        QVERIFY(vm->room().has_value());
        QVERIFY(vm->errorMessage().has_value());
        QVERIFY(!vm->hasPollLoop() && !vm->selectedSeatID() && !vm->isLoading());

        f.backend->clearRoutes();
        run(vm->load());
        QVERIFY(!vm->errorMessage());
        QCOMPARE(vm->selectedSeatID(), std::optional<QString>(QStringLiteral("A1")));

        auto missing = model(QStringLiteral("nowhere"));
        run(missing->load());
        QCOMPARE(missing->errorMessage(), std::optional<QString>(QStringLiteral("ルームが見つかりません")));
        QVERIFY(!missing->room());
    }

    // The poll reads first at +5 s and then every 5 s; the heartbeat beats at +30 s with the
    // room alone. Stopping sends nothing more, and neither does a model that is gone.
    void pollAndHeartbeatIntervals()
    {
        auto vm = model();
        loadAndJoin(*vm);
        QCOMPARE(clock->requested(), (QList<std::chrono::milliseconds>{5000ms, 30000ms}));
        const int reads = count(QStringLiteral("room_sessions"));

        clock->advance(4999ms);
        QCOMPARE(count(QStringLiteral("room_sessions")), reads);
        clock->advance(1ms);
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("room_sessions")), reads + 1, kWaitMs);
        for (int i = 0; i < 5; ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(clock->pending(), 2, kWaitMs);
            clock->advance(5000ms);
        }
        QTRY_COMPARE_WITH_TIMEOUT(calls(QStringLiteral("heartbeat_room")), 1, kWaitMs);
        QCOMPARE(f.calls(QStringLiteral("heartbeat_room")).first(), (QJsonObject{{"p_room_id", kRoom}}));
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("room_sessions")), reads + 6, kWaitMs);

        vm->stopLoops();
        QVERIFY(!vm->hasPollLoop() && !vm->hasHeartbeatLoop());
        QTRY_COMPARE_WITH_TIMEOUT(clock->pending(), 0, kWaitMs);
        f.clearRequests();
        clock->advance(120s);
        QTest::qWait(50);
        QVERIFY(f.backend->requests().isEmpty());

        // A new load starts them again; the model going away ends them without another request.
        run(vm->load());
        QTRY_COMPARE_WITH_TIMEOUT(clock->pending(), 2, kWaitMs);
        vm.reset();
        QTRY_COMPARE_WITH_TIMEOUT(clock->pending(), 0, kWaitMs);
        f.clearRequests();
        clock->advance(120s);
        QTest::qWait(50);
        QVERIFY(f.backend->requests().isEmpty());
    }

    void intervalsAreInjectable()
    {
        auto vm = model();
        vm->setPollInterval(200ms);
        vm->setHeartbeatInterval(700ms);
        loadAndJoin(*vm);
        QCOMPARE(clock->requested(), (QList<std::chrono::milliseconds>{200ms, 700ms}));
    }

    // Loads replace their loops rather than adding to them; a heartbeat whose user a later load
    // finds not seated ends at its next wake without sending.
    void oneLoopOfEachKind()
    {
        auto vm = model();
        loadAndJoin(*vm);
        run(vm->load());
        run(vm->load());
        QTRY_COMPARE_WITH_TIMEOUT(clock->pending(), 2, kWaitMs);

        f.backend->tables().update(QStringLiteral("room_sessions"), QStringLiteral("room_id"), kRoom,
                                   QJsonObject{{"left_at", "2025-03-01T00:00:00Z"}});
        run(vm->load());
        QVERIFY(!vm->isJoined());
        clock->advance(30s);
        QTest::qWait(50);
        QCOMPARE(calls(QStringLiteral("heartbeat_room")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(clock->pending(), 1, kWaitMs);
    }

    void pollNotifiesRealChangesOnly()
    {
        f.addSession(kRoom, kaito, QStringLiteral("A1"));
        auto vm = model();
        run(vm->load());
        QSignalSpy changed(vm.get(), &RoomDetailViewModel::sessionsChanged);
        const int reads = count(QStringLiteral("room_sessions"));
        clock->advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("room_sessions")), reads + 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(clock->pending(), 1, kWaitMs);
        QCOMPARE(changed.size(), 0);

        f.backend->tables().update(QStringLiteral("room_sessions"), QStringLiteral("room_id"), kRoom,
                                   QJsonObject{{"np_title", "Tokyo Rain"}});
        clock->advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, kWaitMs);
        QCOMPARE(vm->sessions().first().nowPlayingTitle, std::optional<QString>(QStringLiteral("Tokyo Rain")));

        // A failed poll keeps the list and the loop.
        QTRY_COMPARE_WITH_TIMEOUT(clock->pending(), 1, kWaitMs);
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/room_sessions"), failure());
        clock->advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(clock->pending(), 1, kWaitMs);
        QCOMPARE(vm->sessions().size(), 1);
    }

    // The members list follows each poll row by row, keyed by session: a changed member's row
    // changes in place, a new member's row is inserted, one who left is removed, and the list is
    // never reset (a reset would scroll it back to the top).
    void pollUpdatesMemberRowsInPlace()
    {
        f.addSession(kRoom, kaito, QStringLiteral("A1"));
        auto vm = model();
        run(vm->load());
        RowListModel *members = vm->membersModel();
        QCOMPARE(members->count(), 1);
        QSignalSpy resets(members, &QAbstractItemModel::modelReset);
        QSignalSpy changed(members, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(members, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(members, &QAbstractItemModel::rowsRemoved);
        const QString kaitoSession = members->get(0).value(QStringLiteral("sessionId")).toString();

        f.backend->tables().update(QStringLiteral("room_sessions"), QStringLiteral("room_id"), kRoom,
                                   QJsonObject{{"np_title", "Tokyo Rain"}});
        f.addSession(kRoom, sora, QStringLiteral("A3"));
        clock->advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(members->count(), 2, kWaitMs);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(members->get(0).value(QStringLiteral("sessionId")).toString(), kaitoSession);
        QVERIFY(members->get(0).value(QStringLiteral("nowPlayingLine")).toString().contains(QStringLiteral("Tokyo Rain")));

        f.backend->tables().remove(QStringLiteral("room_sessions"), QStringLiteral("profile_id"), text(kaito));
        QTRY_COMPARE_WITH_TIMEOUT(clock->pending(), 1, kWaitMs);
        clock->advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(members->count(), 1, kWaitMs);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(members->get(0).value(QStringLiteral("name")).toString(), QStringLiteral("空野 そら"));
        QCOMPARE(resets.size(), 0);
    }

    void joinChecksSeatThenSignIn()
    {
        auto vm = model();
        signOut();
        run(vm->join());
        QCOMPARE(vm->actionError(), std::optional<QString>(QStringLiteral("座席を選んでください")));
        vm->setSelectedSeatID(QStringLiteral("A2"));
        run(vm->join());
        QCOMPARE(vm->actionError(), std::optional<QString>(QStringLiteral("ログインが必要です")));
        signIn();
        // The same account finds the seat it chose while signed out; the message went.
        QCOMPARE(vm->selectedSeatID(), std::optional<QString>(QStringLiteral("A2")));
        QVERIFY(!vm->actionError());
        vm->setTaskTitle(QStringLiteral("  \n "));
        run(vm->join());
        QCOMPARE(vm->actionError(), std::optional<QString>(QStringLiteral("タスク名を入力してください")));
        QVERIFY(!vm->isJoining() && !vm->isJoined());
        QCOMPARE(calls(QStringLiteral("join_room")), 0);
    }

    // A join seats the user with the task as typed (the service trims it), beats, and plays the
    // room's music from its first track, the whole list repeating.
    void joinStartsTheMusic()
    {
        auto vm = model();
        run(vm->load());
        vm->setSelectedSeatID(QStringLiteral("A3"));
        vm->setTaskTitle(QStringLiteral(" 歌詞を書く "));
        QSignalSpy joining(vm.get(), &RoomDetailViewModel::isJoiningChanged);
        run(vm->join());
        QCOMPARE(joining.size(), 2);
        QCOMPARE(f.calls(QStringLiteral("join_room")).first().value("p_task_title").toString(), QStringLiteral("歌詞を書く"));
        QVERIFY(vm->isJoined() && !vm->isJoining() && !vm->actionError());
        QCOMPARE(seatsOf(vm->sessions()), (QStringList{"A3"}));
        QVERIFY(vm->hasHeartbeatLoop());
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTrack() && player->isPlaying(), kWaitMs);
        QCOMPARE(player->currentTrack()->id, qint64(1));
        QCOMPARE(idsOf(player->queue()), (QList<qint64>{1, 2}));
        QCOMPARE(player->repeatMode(), RepeatMode::All);
        QVERIFY2(vm->taskTitle() == QStringLiteral(" 歌詞を書く "), "the page's values are not re-derived");
    }

    void aRoomWithoutOwnTracksLeavesThePlayerAlone()
    {
        f.backend->tables().clear(QStringLiteral("playlist_tracks"));
        auto vm = model();
        run(vm->load());
        run(vm->join());
        QVERIFY(vm->isJoined());
        QTest::qWait(50);
        QVERIFY(media.created.isEmpty());
        QCOMPARE(player->repeatMode(), RepeatMode::Off);
    }

    void aRefusedJoinSaysWhy()
    {
        auto vm = model();
        run(vm->load());
        f.addSession(kRoom, kaito, QStringLiteral("A1"));   // taken since the load
        run(vm->join());
        QCOMPARE(vm->actionError(), std::optional<QString>(QStringLiteral("その座席は埋まっています")));
        QVERIFY(!vm->isJoined() && !vm->isJoining() && !vm->hasHeartbeatLoop());
        QVERIFY(media.created.isEmpty());
    }

    // The seat is taken on the backend even when reading the sessions back fails: the user is
    // seated, beats and hears the music, and the next poll brings the session in.
    void aJoinWhoseReReadFailsStillSeats()
    {
        auto vm = model();
        run(vm->load());
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/room_sessions"), failure());
        run(vm->join());
        QVERIFY(vm->isJoined());
        QVERIFY(!vm->actionError());
        QVERIFY(vm->hasHeartbeatLoop());
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), kWaitMs);
        QVERIFY(vm->sessions().isEmpty());
        f.backend->clearRoutes();
        clock->advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(seatsOf(vm->sessions()), (QStringList{"A1"}), kWaitMs);
    }

    void leaveKeepsTheMusicAndThePoll()
    {
        auto vm = model();
        loadAndJoin(*vm);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), kWaitMs);
        run(vm->leave());
        QCOMPARE(f.calls(QStringLiteral("leave_room")), (QList<QJsonObject>{QJsonObject{{"p_room_id", kRoom}}}));
        QVERIFY(!vm->isJoined() && !vm->hasHeartbeatLoop() && vm->hasPollLoop());
        QVERIFY(vm->sessions().isEmpty());
        QVERIFY(player->isPlaying());
        QCOMPARE(vm->selectedSeatID(), std::optional<QString>(QStringLiteral("A1")));
    }

    void leaveFailures()
    {
        auto vm = model();
        loadAndJoin(*vm);
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/rpc/leave_room"), failure());
        run(vm->leave());
        QVERIFY(vm->actionError().has_value());
        QVERIFY(vm->isJoined() && vm->hasHeartbeatLoop());

        // Left on the backend but not read back: left all the same, with no message.
        f.backend->clearRoutes();
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/room_sessions"), failure());
        run(vm->leave());
        QVERIFY(!vm->isJoined() && !vm->hasHeartbeatLoop());
        QVERIFY(!vm->actionError());
        QCOMPARE(f.openSessions(kRoom).size(), 0);
    }

    // A taken seat cannot be chosen, the user's own can while seated, a free one always; once the
    // user picked another, the own seat is just taken.
    void seatTaps()
    {
        f.addSession(kRoom, kaito, QStringLiteral("A1"));
        auto vm = model();
        run(vm->load());
        QCOMPARE(vm->selectedSeatID(), std::optional<QString>(QStringLiteral("A2")));
        vm->selectSeat(QStringLiteral("A1"));
        QCOMPARE(vm->selectedSeatID(), std::optional<QString>(QStringLiteral("A2")));
        vm->selectSeat(QStringLiteral("A3"));
        QCOMPARE(vm->selectedSeatID(), std::optional<QString>(QStringLiteral("A3")));
        run(vm->join());
        QSignalSpy selection(vm.get(), &RoomDetailViewModel::selectedSeatIdChanged);
        vm->selectSeat(QStringLiteral("A3"));
        QCOMPARE(selection.size(), 0);
        const auto seatRow = [&](int i) {
            const RowListModel::Row row = vm->seatsModel()->rows().at(i);
            return QVariantList{row.value("seatId"), row.value("isOccupied"), row.value("isSelected"),
                                row.value("isEnabled")};
        };
        QCOMPARE(seatRow(2), (QVariantList{"A3", true, true, true}));
        vm->selectSeat(QStringLiteral("A2"));
        QCOMPARE(vm->selectedSeatID(), std::optional<QString>(QStringLiteral("A2")));
        QCOMPARE(seatRow(0), (QVariantList{"A1", true, false, false}));
        QCOMPARE(seatRow(1), (QVariantList{"A2", false, true, true}));
        QCOMPARE(seatRow(2), (QVariantList{"A3", true, false, false}));
        vm->selectSeat(QStringLiteral("A3"));
        QCOMPARE(vm->selectedSeatID(), std::optional<QString>(QStringLiteral("A2")));
    }

    // While seated and shown, each player state goes out as the room shows it: an own track with
    // its art only when that is a web address, an Apple Music song with its template, a pause
    // as a clear.
    void nowPlayingFollowsThePlayer()
    {
        auto vm = model();
        vm->startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(vm->room().has_value() && !vm->isLoading(), kWaitMs);
        run(vm->join());
        const QString procedure = QStringLiteral("update_room_now_playing");
        QTRY_COMPARE_WITH_TIMEOUT(calls(procedure), 1, kWaitMs);
        QCOMPARE(f.calls(procedure).last(),
                 (QJsonObject{{"p_room_id", kRoom}, {"p_source", "kestro"}, {"p_kestro_track_id", 1},
                              {"p_title", "はじまりの音"}, {"p_artist_name", "KAITO"},
                              {"p_artwork_url_template", "https://cdn.example.com/1.png"}}));

        player->togglePlayPause();
        QTRY_COMPARE_WITH_TIMEOUT(calls(procedure), 2, kWaitMs);
        QCOMPARE(f.calls(procedure).last(), (QJsonObject{{"p_room_id", kRoom}}));

        player->next();
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTrack() && player->currentTrack()->id == 2 && player->isPlaying(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(f.calls(procedure).last().value("p_kestro_track_id").toInteger() == 2, kWaitMs);
        QVERIFY2(!f.calls(procedure).last().contains("p_artwork_url_template"), "a gradient is no artwork");

        AppleMusicSong song = test::appleMusicSong(QStringLiteral("1700000001"), QStringLiteral("夜の向こうへ"),
                                                   QStringLiteral("Yoru Ensemble"));
        song.artworkUrlTemplate = QStringLiteral("https://is1.example.com/{w}x{h}bb.jpg");
        player->playAppleMusic(song, {}, true);
        QTRY_VERIFY_WITH_TIMEOUT(f.calls(procedure).last().value("p_source").toString() == "apple_music", kWaitMs);
        QCOMPARE(f.calls(procedure).last(),
                 (QJsonObject{{"p_room_id", kRoom}, {"p_source", "apple_music"}, {"p_am_catalog_id", "1700000001"},
                              {"p_title", "夜の向こうへ"}, {"p_artist_name", "Yoru Ensemble"},
                              {"p_artwork_url_template", "https://is1.example.com/{w}x{h}bb.jpg"}}));
        player->togglePlayPause();
        QTRY_COMPARE_WITH_TIMEOUT(f.calls(procedure).last(), (QJsonObject{{"p_room_id", kRoom}}), kWaitMs);
        QCOMPARE(run(f.rooms->sessions(kRoom)).first().nowPlayingLine(), std::nullopt);
    }

    // A send waits for the one in flight; of the states meanwhile only the newest goes.
    void nowPlayingSendsOneAtATimeNewestLast()
    {
        auto vm = model();
        vm->startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(vm->room().has_value() && !vm->isLoading(), kWaitMs);
        run(vm->join());
        const QString procedure = QStringLiteral("update_room_now_playing");
        QTRY_COMPARE_WITH_TIMEOUT(calls(procedure), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(f.openSessions(kRoom).first().value("np_title").toString(), QStringLiteral("はじまりの音"),
                                  kWaitMs);

        Reply slow = Reply::json(QJsonValue());
        slow.delayMs = 1500;
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/rpc/") + procedure, slow);
        f.clearRequests();
        player->togglePlayPause();    // paused: a clear goes out and is held by the backend
        QTRY_COMPARE_WITH_TIMEOUT(calls(procedure), 1, kWaitMs);
        player->togglePlayPause();    // playing again
        QTest::qWait(20);
        player->next();               // the second track
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTrack()->id == 2, kWaitMs);
        QTest::qWait(100);
        QCOMPARE(calls(procedure), 1);
        QTRY_COMPARE_WITH_TIMEOUT(calls(procedure), 2, kWaitMs);
        QTest::qWait(1700);
        const QList<QJsonObject> sent = f.calls(procedure);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.first(), (QJsonObject{{"p_room_id", kRoom}}));
        QCOMPARE(sent.last().value("p_kestro_track_id").toInteger(), 2);
    }

    // Another track of the same title, playing on, is a change too.
    void aNewTrackWithTheSameTitleIsSent()
    {
        f.backend->tables().clear(QStringLiteral("playlist_tracks"));
        auto vm = model();
        vm->startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(vm->room().has_value() && !vm->isLoading(), kWaitMs);
        run(vm->join());
        Track first = test::ownTrack(11, QStringLiteral("同じ題名"));
        Track second = test::ownTrack(12, QStringLiteral("同じ題名"));
        run(player->play(first, {first, second}));
        const QString procedure = QStringLiteral("update_room_now_playing");
        QTRY_VERIFY_WITH_TIMEOUT(calls(procedure) > 0 && f.calls(procedure).last().value("p_kestro_track_id").toInteger() == 11,
                                 kWaitMs);
        run(player->play(second, {first, second}));
        QTRY_VERIFY_WITH_TIMEOUT(f.calls(procedure).last().value("p_kestro_track_id").toInteger() == 12, kWaitMs);
    }

    void nothingIsSentWhileNotSeated()
    {
        auto vm = model();
        vm->startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(vm->room().has_value() && !vm->isLoading(), kWaitMs);
        run(player->play(test::ownTrack(11, QStringLiteral("ひとり")), {}));
        player->togglePlayPause();
        QTest::qWait(100);
        QCOMPARE(calls(QStringLiteral("update_room_now_playing")), 0);

        // Nor after leaving.
        run(vm->join());
        QTRY_COMPARE_WITH_TIMEOUT(calls(QStringLiteral("update_room_now_playing")), 1, kWaitMs);
        run(vm->leave());
        player->togglePlayPause();
        QTest::qWait(100);
        QCOMPARE(calls(QStringLiteral("update_room_now_playing")), 1);
    }

    // Going away clears the line once and stops both loops, without leaving; nothing follows.
    void disappearingClearsTheLineOnce()
    {
        auto vm = model();
        vm->startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(vm->room().has_value() && !vm->isLoading(), kWaitMs);
        run(vm->join());
        const QString procedure = QStringLiteral("update_room_now_playing");
        QTRY_COMPARE_WITH_TIMEOUT(calls(procedure), 1, kWaitMs);
        f.clearRequests();
        vm->cancelLoad();
        vm.reset();   // the page goes with it: the clear still arrives
        QTRY_COMPARE_WITH_TIMEOUT(calls(procedure), 1, kWaitMs);
        QCOMPARE(f.calls(procedure).first(), (QJsonObject{{"p_room_id", kRoom}}));
        QCOMPARE(calls(QStringLiteral("leave_room")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(clock->pending(), 0, kWaitMs);
        player->togglePlayPause();
        clock->advance(60s);
        QTest::qWait(100);
        QCOMPARE(calls(procedure), 1);
        QCOMPARE(f.openSessions(kRoom).size(), 1);
        QVERIFY(f.openSessions(kRoom).first().value("np_title").isNull());

        // A visitor's page going away sends nothing.
        run(environment->authViewModel().signOut());
        auto visitor = model();
        visitor->startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(visitor->room().has_value() && !visitor->isLoading(), kWaitMs);
        f.clearRequests();
        visitor->cancelLoad();
        QVERIFY(!visitor->hasPollLoop());
        QTest::qWait(100);
        QVERIFY(f.backend->requests().isEmpty());
    }

    // Signing out leaves the page where it is: it lets go of the seat at once (no heartbeat, no
    // line, nothing to leave) and reads the room again, signed out, still showing the seat and
    // task the user had; then for the next account, who sits nowhere, is offered the first free
    // seat and gets a fresh task. The previous account's session stays open on the backend, as
    // when the page goes away.
    void aChangeOfAccountUnseatsThePage()
    {
        auto vm = model();
        seatedAndPlaying(*vm);
        f.clearRequests();
        signOut();
        QVERIFY(!vm->isJoined() && !vm->isJoining() && !vm->hasHeartbeatLoop());
        QVERIFY(!vm->actionError());
        QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("rooms")) == 1 && !vm->isLoading(), kWaitMs);
        QVERIFY2(!vm->isJoined(), "signed out, nobody sits in the room");
        QCOMPARE(vm->selectedSeatID(), std::optional<QString>(QStringLiteral("A3")));
        QCOMPARE(vm->taskTitle(), QStringLiteral("作詞"));
        QVERIFY(vm->hasPollLoop() && !vm->hasHeartbeatLoop());
        QCOMPARE(seatsOf(vm->sessions()), (QStringList{"A3"}));

        // Nothing goes out for anyone while signed out: not the player's changes, not a beat.
        const QStringList sentBefore = proceduresOf(myUser);
        player->togglePlayPause();
        QTest::qWait(100);
        player->togglePlayPause();
        clock->advance(30s);
        QTest::qWait(100);
        QCOMPARE(proceduresOf(myUser), sentBefore);
        QCOMPARE(proceduresOf(QString()), QStringList());
        run(vm->leave());
        QCOMPARE(proceduresOf(QString()), QStringList());
        QCOMPARE(vm->actionError(), std::optional<QString>(QStringLiteral("ログインが必要です")));

        const int reads = count(QStringLiteral("rooms"));
        signInNext();
        QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("rooms")) == reads + 1 && !vm->isLoading(), kWaitMs);
        QVERIFY(!vm->isJoined() && !vm->hasHeartbeatLoop());
        QCOMPARE(vm->taskTitle(), QStringLiteral("作業中"));
        QCOMPARE(vm->selectedSeatID(), std::optional<QString>(QStringLiteral("A1")));
        QVERIFY(!vm->actionError());
        player->togglePlayPause();
        QTest::qWait(100);
        player->togglePlayPause();
        for (int i = 0; i < 3; ++i) {
            clock->advance(30s);
            QTest::qWait(50);
        }
        QCOMPARE(proceduresOf(nextUser), QStringList());
        QCOMPARE(proceduresOf(myUser), sentBefore);
        QCOMPARE(f.openSessions(kRoom).size(), 1);
    }

    // The same account back after a sign-out finds its open session: seated again, with its seat
    // and task, beating again.
    void theSameAccountBackIsSeatedAgain()
    {
        auto vm = model();
        seatedAndPlaying(*vm);
        signOut();
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading() && count(QStringLiteral("rooms")) > 0, kWaitMs);
        QVERIFY(!vm->isJoined());
        signIn();
        QTRY_VERIFY_WITH_TIMEOUT(vm->isJoined(), kWaitMs);
        QCOMPARE(vm->selectedSeatID(), std::optional<QString>(QStringLiteral("A3")));
        QCOMPARE(vm->taskTitle(), QStringLiteral("作詞"));
        QVERIFY(vm->hasHeartbeatLoop());
    }

    // A seat chosen without joining and the task typed wait for their account: through a
    // sign-out and its reload, and for the same account's return; another account starts from
    // the first free seat and a fresh task.
    void aChosenSeatWaitsForItsAccount_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("reloads");
        QTest::addColumn<QString>("seat");
        QTest::addColumn<QString>("task");
        QTest::newRow("signed out") << "nobody" << 1 << "A3"
                                    << "作詞";
        QTest::newRow("the same account back") << "same" << 2 << "A3"
                                               << "作詞";
        QTest::newRow("another account") << "next" << 2 << "A2"
                                         << "作業中";
    }
    void aChosenSeatWaitsForItsAccount()
    {
        QFETCH(QString, then);
        QFETCH(int, reloads);
        QFETCH(QString, seat);
        QFETCH(QString, task);
        f.addSession(kRoom, kaito, QStringLiteral("A1"));
        auto vm = model();
        vm->startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(vm->room().has_value() && !vm->isLoading(), kWaitMs);
        QCOMPARE(vm->selectedSeatID(), std::optional<QString>(QStringLiteral("A2")));
        vm->selectSeat(QStringLiteral("A3"));
        vm->setTaskTitle(QStringLiteral("作詞"));
        f.clearRequests();
        signOut();
        if (then == QLatin1String("same"))
            signIn();
        else if (then == QLatin1String("next"))
            signInNext();
        QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("rooms")) == reloads && !vm->isLoading(), kWaitMs);
        QCOMPARE(vm->selectedSeatID(), std::optional<QString>(seat));
        QCOMPARE(vm->taskTitle(), task);
        QVERIFY(!vm->isJoined() && !vm->hasHeartbeatLoop());
        const QList<RowListModel::Row> cells = vm->seatsModel()->rows();
        const auto selected = std::find_if(cells.cbegin(), cells.cend(), [](const RowListModel::Row &cell) {
            return cell.value(QStringLiteral("isSelected")).toBool();
        });
        QVERIFY(selected != cells.cend());
        QCOMPARE(selected->value(QStringLiteral("seatId")).toString(), seat);
        vm->cancelLoad();
    }

    // A private room is its owner's to read: a change of profile drops the room, its members and
    // music at once, and the page reads them again; where that read fails it shows the failure.
    // The same account back reads the room as before.
    void aPrivateRoomGoesWithItsReader_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("readable");
        QTest::newRow("signed out") << "nobody" << false;
        QTest::newRow("another account") << "next" << false;
        QTest::newRow("the same account back") << "same" << true;
    }
    void aPrivateRoomGoesWithItsReader()
    {
        QFETCH(QString, then);
        QFETCH(bool, readable);
        const QString secret = QStringLiteral("secret");
        f.addRoom(
            secret, QStringLiteral("ひみつの部屋"),
            QJsonObject{
                {"layout_id", "cafe"}, {"playlist_id", "pl-r"}, {"owner_id", text(me)}, {"visibility", "private"}});
        f.addSession(secret, kaito, QStringLiteral("A1"));
        auto vm = model(secret);
        vm->startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(vm->room().has_value() && !vm->isLoading(), kWaitMs);
        QCOMPARE(vm->state(), ScreenViewModel::State::Content);
        QCOMPARE(vm->sessions().size(), 1);
        // What the page holds as each change of profile has been told to it.
        QStringList heldAtChange;
        connect(&environment->authViewModel(), &AuthViewModel::profileIDChanged, vm.get(), [&] {
            heldAtChange.append(vm->room() ? vm->room()->title : QString());
            heldAtChange.append(QString::number(vm->membersModel()->count()));
        });
        f.clearRequests();
        signOut();
        if (then == QLatin1String("same"))
            signIn();
        else if (then == QLatin1String("next"))
            signInNext();
        const int reloads = then == QLatin1String("nobody") ? 1 : 2;
        QStringList nothingHeld;
        for (int change = 0; change < reloads; ++change)
            nothingHeld << QString() << QStringLiteral("0");
        QCOMPARE(heldAtChange, nothingHeld);
        QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("rooms")) == reloads && !vm->isLoading(), kWaitMs);
        if (readable) {
            QCOMPARE(vm->state(), ScreenViewModel::State::Content);
            QCOMPARE(vm->room()->title, QStringLiteral("ひみつの部屋"));
            QVERIFY(!vm->errorMessage());
        } else {
            QCOMPARE(vm->state(), ScreenViewModel::State::Error);
            QVERIFY(!vm->room());
            QCOMPARE(vm->errorMessage(), std::optional<QString>(QStringLiteral("ルームが見つかりません")));
            QVERIFY(vm->sessions().isEmpty() && vm->bgmTracks().isEmpty());
            QCOMPARE(vm->seatsModel()->count(), 0);
            QCOMPARE(vm->membersModel()->count(), 0);
            QVERIFY(!vm->hasPollLoop());
        }
        vm->cancelLoad();
    }

    // A join the backend answers once its user is gone seats nobody: no seat, no beat, no music,
    // no message, and the join button is free again.
    void aJoinAnsweredAfterTheChangeSeatsNobody_data()
    {
        QTest::addColumn<bool>("nextSignsIn");
        QTest::newRow("answered signed out") << false;
        QTest::newRow("answered to the next account") << true;
    }
    void aJoinAnsweredAfterTheChangeSeatsNobody()
    {
        QFETCH(bool, nextSignsIn);
        auto vm = model();
        std::optional<QCoro::Task<void>> joining;
        joinHeld(*vm, joining);
        if (!joining)
            return;
        QVERIFY(vm->isJoining());
        signOut();
        QVERIFY(!vm->isJoining());
        if (nextSignsIn)
            signInNext();
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading(), kWaitMs);
        f.clearRequests();
        f.backend->holdReplies({});
        QCOMPARE(f.backend->releaseHeldReplies(), 1);
        run(std::move(*joining));
        QTest::qWait(100);
        QVERIFY(!vm->isJoined() && !vm->isJoining() && !vm->hasHeartbeatLoop());
        QVERIFY(!vm->actionError());
        QVERIFY2(media.created.isEmpty() && !player->currentTrack(), "the room's music does not start");
        clock->advance(30s);
        QTest::qWait(100);
        QCOMPARE(proceduresOf(myUser), QStringList());
        QCOMPARE(proceduresOf(nextUser), QStringList());
    }

    // A join answered once its account is back after a sign-out is that account's: the page seats
    // it, beats and starts the room's music it asked for, also when the page's read after the
    // return has not read that music yet (the music then starts once read).
    void aJoinAnsweredToTheSameAccountBackSeatsIt_data()
    {
        QTest::addColumn<bool>("beforeTheMusicIsRead");
        QTest::newRow("answered after the reload") << false;
        QTest::newRow("answered before the reload reads the music") << true;
    }
    void aJoinAnsweredToTheSameAccountBackSeatsIt()
    {
        QFETCH(bool, beforeTheMusicIsRead);
        const auto reading = [](const char *table) {
            return [table](const localbackend::RecordedRequest &request) {
                return request.method == QLatin1String("GET")
                    && request.path == QStringLiteral("/rest/v1/") + QLatin1String(table);
            };
        };
        auto vm = model();
        std::optional<QCoro::Task<void>> joining;
        joinHeld(*vm, joining);
        if (!joining)
            return;
        signOut();
        QVERIFY(!vm->isJoining() && !vm->isJoined());
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading() && count(QStringLiteral("rooms")) >= 2, kWaitMs);
        if (beforeTheMusicIsRead) {
            // The read after the return waits at the members, then at the music, while the join
            // is answered and its own re-read of the members goes through.
            f.backend->holdReplies(reading("room_sessions"));
            signIn();
            QTRY_COMPARE_WITH_TIMEOUT(f.backend->heldReplyCount(), 2, kWaitMs);
            f.backend->holdReplies(reading("playlist_tracks"));
            QCOMPARE(f.backend->releaseHeldReplies(), 2);
            run(std::move(*joining));
            QTRY_COMPARE_WITH_TIMEOUT(f.backend->heldReplyCount(), 1, kWaitMs);
            QVERIFY(vm->isJoined() && vm->isLoading() && vm->bgmTracks().isEmpty());
            QVERIFY2(media.created.isEmpty(), "no music before it is read");
            f.backend->holdReplies({});
            QCOMPARE(f.backend->releaseHeldReplies(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading(), kWaitMs);
        } else {
            signIn();
            QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading() && count(QStringLiteral("rooms")) >= 3, kWaitMs);
            QVERIFY2(media.created.isEmpty(), "a load never starts the music");
            f.backend->holdReplies({});
            QCOMPARE(f.backend->releaseHeldReplies(), 1);
            run(std::move(*joining));
        }
        QVERIFY(vm->isJoined() && !vm->isJoining() && vm->hasHeartbeatLoop());
        QVERIFY(!vm->actionError());
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTrack() && player->isPlaying(), kWaitMs);
        QCOMPARE(player->currentTrack()->id, qint64(1));
        QCOMPARE(seatsOf(vm->sessions()), (QStringList{"A1"}));
        vm->cancelLoad();
    }

    // A join answered before the load under way has read the room's music waits for that load
    // alone: one that fails, or is called off with the page, starts nothing, and neither does a
    // later load that finds the user seated.
    void theMusicAJoinWaitsForEndsWithItsLoad_data()
    {
        QTest::addColumn<bool>("readFails");
        QTest::newRow("the music read fails") << true;
        QTest::newRow("the page goes away") << false;
    }
    void theMusicAJoinWaitsForEndsWithItsLoad()
    {
        QFETCH(bool, readFails);
        const QString music = QStringLiteral("/rest/v1/playlist_tracks");
        if (readFails)
            f.backend->route(QStringLiteral("GET"), music, failure());
        f.backend->holdReplies([music](const localbackend::RecordedRequest &request) { return request.path == music; });
        auto vm = model();
        vm->startLoad();
        QTRY_COMPARE_WITH_TIMEOUT(f.backend->heldReplyCount(), 1, kWaitMs);
        vm->selectSeat(QStringLiteral("A3"));
        run(vm->join());
        QVERIFY(vm->isJoined() && vm->isLoading());
        QVERIFY2(media.created.isEmpty(), "no music before it is read");

        if (!readFails)
            vm->cancelLoad();
        f.backend->holdReplies({});
        // Called off, the read's client has hung up and its answer is dropped.
        const int released = f.backend->releaseHeldReplies();
        if (readFails)
            QCOMPARE(released, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading(), kWaitMs);
        f.backend->clearRoutes();
        // The page shows again, the user still seated.
        vm->startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading() && vm->bgmTracks().size() == 2, kWaitMs);
        QVERIFY(vm->isJoined() && vm->hasHeartbeatLoop());
        // A play the load asked for would have set repeat-all at once, as the load ended.
        QCOMPARE(player->repeatMode(), RepeatMode::Off);
        QVERIFY2(media.created.isEmpty() && !player->currentTrack(), "a load never starts the music");
        vm->cancelLoad();
    }

    // The heartbeat is the page's: a join answered once the page went away seats the user and plays
    // the music asked for, but beats only once the page shows again and finds the seat.
    void aJoinAnsweredOffThePageStartsNoHeartbeat()
    {
        auto vm = model();
        std::optional<QCoro::Task<void>> joining;
        joinHeld(*vm, joining);
        if (!joining)
            return;
        vm->cancelLoad();
        f.backend->holdReplies({});
        QCOMPARE(f.backend->releaseHeldReplies(), 1);
        run(std::move(*joining));
        QVERIFY(vm->isJoined() && !vm->hasHeartbeatLoop() && !vm->hasPollLoop());
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTrack() && player->isPlaying(), kWaitMs);
        // No loop sleeps on the clock, so nothing can beat when it moves on.
        QTRY_COMPARE_WITH_TIMEOUT(clock->pending(), 0, kWaitMs);
        clock->advance(30s);
        QCOMPARE(calls(QStringLiteral("heartbeat_room")), 0);

        vm->startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading() && vm->hasHeartbeatLoop(), kWaitMs);
        QVERIFY(vm->isJoined());
        vm->cancelLoad();
    }

    // The seat and its music are the person's: a join answered once its page is gone (or that
    // loses its page while it reads the members back) still plays the room's music, once and
    // repeating, while the account that asked is signed in (also back after a sign-out), and plays
    // nothing signed out or for another account. Nothing else of the page runs: no read of the
    // members, no beat; the next visit finds the seat and beats.
    void aJoinAnsweredOnceThePageIsGone_data()
    {
        QTest::addColumn<bool>("goneAtTheReRead");
        QTest::addColumn<bool>("signsOut");
        QTest::addColumn<bool>("meSignsIn");
        QTest::addColumn<bool>("nextSignsIn");
        QTest::addColumn<bool>("plays");
        QTest::newRow("answered to its account") << false << false << false << false << true;
        QTest::newRow("gone while the members are read back") << true << false << false << false << true;
        QTest::newRow("answered to its account back") << false << true << true << false << true;
        QTest::newRow("answered signed out") << false << true << false << false << false;
        QTest::newRow("answered to the next account") << false << true << false << true << false;
    }
    void aJoinAnsweredOnceThePageIsGone()
    {
        QFETCH(bool, goneAtTheReRead);
        QFETCH(bool, signsOut);
        QFETCH(bool, meSignsIn);
        QFETCH(bool, nextSignsIn);
        QFETCH(bool, plays);
        auto vm = model();
        std::optional<QCoro::Task<void>> joining;
        joinHeld(*vm, joining);
        if (!joining)
            return;
        if (goneAtTheReRead) {
            f.backend->holdReplies([](const localbackend::RecordedRequest &request) {
                return request.method == QLatin1String("GET")
                    && request.path == QLatin1String("/rest/v1/room_sessions");
            });
            QCOMPARE(f.backend->releaseHeldReplies(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(f.backend->heldReplyCount(), 1, kWaitMs);
        }
        vm.reset();
        if (signsOut)
            signOut();
        if (meSignsIn)
            signIn();
        if (nextSignsIn)
            signInNext();
        f.clearRequests();
        f.backend->holdReplies({});
        QCOMPARE(f.backend->releaseHeldReplies(), 1);
        run(std::move(*joining));
        QCOMPARE(f.openSessions(kRoom).size(), 1);
        QCOMPARE(f.openSessions(kRoom).first().value("profile_id").toString(), text(me));
        if (plays) {
            QTRY_VERIFY_WITH_TIMEOUT(player->currentTrack() && player->isPlaying(), kWaitMs);
            QCOMPARE(player->currentTrack()->id, qint64(1));
            QCOMPARE(idsOf(player->queue()), (QList<qint64>{1, 2}));
            QCOMPARE(player->repeatMode(), RepeatMode::All);
        }
        // The join has run to its end: whatever it started has started.
        QCOMPARE(media.created.size(), plays ? 1 : 0);
        if (!plays) {
            QVERIFY2(!player->currentTrack(), "the room's music does not start");
            QCOMPARE(player->repeatMode(), RepeatMode::Off);
        }
        QCOMPARE(count(QStringLiteral("room_sessions")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(clock->pending(), 0, kWaitMs);
        clock->advance(30s);
        QCOMPARE(calls(QStringLiteral("heartbeat_room")), 0);
        if (!plays)
            return;

        auto again = model();
        again->startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(!again->isLoading() && again->hasHeartbeatLoop(), kWaitMs);
        QVERIFY(again->isJoined());
        QCOMPARE(again->selectedSeatID(), std::optional<QString>(QStringLiteral("A1")));
        QVERIFY2(media.created.size() == 1, "a load never starts the music");
        again->cancelLoad();
    }

    // A session the server ends runs no step before the sign-out. The update on its way then and
    // the one queued behind it are the ended session's: neither goes out under the session that
    // follows, the next account's or the same account's again.
    void aSessionEndedByTheServerSendsNothingMore_data()
    {
        QTest::addColumn<bool>("sameAccount");
        QTest::newRow("the next account signs in") << false;
        QTest::newRow("the same account signs in again") << true;
    }
    void aSessionEndedByTheServerSendsNothingMore()
    {
        QFETCH(bool, sameAccount);
        auto vm = model();
        seatedAndPlaying(*vm);
        const QString procedure = QStringLiteral("update_room_now_playing");
        f.clearRequests();
        f.backend->holdReplies([](const localbackend::RecordedRequest &request) {
            return request.path == QLatin1String("/rest/v1/rpc/update_room_now_playing");
        });
        player->togglePlayPause(); // paused: a clear goes out and its answer is held
        QTRY_COMPARE_WITH_TIMEOUT(f.backend->heldReplyCount(), 1, kWaitMs);
        player->togglePlayPause(); // playing again: queued behind it
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), kWaitMs);
        QTest::qWait(100);
        QCOMPARE(calls(procedure), 1);
        QVERIFY(environment->roomsService().presence().isSending(kRoom));

        // Signed in elsewhere and signed out everywhere: the app learns it at its next refresh.
        backend::BackendClient elsewhere(f.backend->baseUrl(), f.backend->publishableKey());
        run(elsewhere.auth().signInWithPassword(email, password));
        run(elsewhere.auth().signOut(backend::SignOutScope::Global));
        QVERIFY(test::failureOf(environment->roomsService().client().auth().refreshSession()));
        QCOMPARE(environment->authViewModel().phase(), AuthViewModel::Phase::SignedOut);
        QVERIFY(!vm->isJoined());

        if (sameAccount)
            signIn();
        else
            signInNext();
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading() && count(QStringLiteral("rooms")) >= 2, kWaitMs);
        f.backend->holdReplies({});
        f.backend->releaseHeldReplies();
        QTRY_VERIFY_WITH_TIMEOUT(!environment->roomsService().presence().isSending(kRoom), kWaitMs);
        QTest::qWait(200);
        QCOMPARE(calls(procedure), 1);
        if (!sameAccount)
            QCOMPARE(proceduresOf(nextUser), QStringList());
        vm->cancelLoad();
    }

    // The seated member's line is cleared in the step before the sign-out, under their session,
    // before the backend is told that the session ends; nothing follows it.
    void theLineIsClearedBeforeTheSessionEnds()
    {
        auto vm = model();
        seatedAndPlaying(*vm);
        f.clearRequests();
        signOut();
        const QList<localbackend::RecordedRequest> sent = f.backend->requests();
        const auto at = [&](const QString &path) {
            return std::find_if(sent.cbegin(), sent.cend(), [&](const auto &r) { return r.path == path; })
                - sent.cbegin();
        };
        const qsizetype clear = at(QStringLiteral("/rest/v1/rpc/update_room_now_playing"));
        const qsizetype logout = at(QStringLiteral("/auth/v1/logout"));
        QVERIFY2(clear < sent.size(), "the line is cleared");
        QVERIFY2(logout < sent.size(), "the backend is told");
        QVERIFY2(clear < logout, "the clear goes out while the session holds");
        QCOMPARE(QJsonDocument::fromJson(sent.at(clear).body).object(), (QJsonObject{{"p_room_id", kRoom}}));
        QCOMPARE(sent.at(clear).userId, myUser);
        QVERIFY(f.openSessions(kRoom).first().value("np_title").isNull());
        QTest::qWait(100);
        QCOMPARE(calls(QStringLiteral("update_room_now_playing")), 1);
    }

    // The step before the sign-out also ends the heartbeat: between it and the profile's going
    // the session may already be gone, and a beat then would go out without it.
    void theStepBeforeTheSignOutEndsTheHeartbeat()
    {
        auto vm = model();
        seatedAndPlaying(*vm);
        const int before = calls(QStringLiteral("heartbeat_room"));
        clock->advance(30s);
        QTRY_COMPARE_WITH_TIMEOUT(calls(QStringLiteral("heartbeat_room")), before + 1, kWaitMs);
        run(environment->roomsService().presence().clearBeforeSignOut());
        // Nothing to wait for when nothing is sent: two more beats' time, and not one goes out.
        for (int round = 0; round < 2; ++round) {
            clock->advance(30s);
            QTest::qWait(100);
            QCOMPARE(calls(QStringLiteral("heartbeat_room")), before + 1);
        }
    }

    // A clear that gets no answer does not hold the sign-out: after the limit it is called off
    // and the user is signed out all the same.
    void aClearWithoutAnswerDoesNotHoldTheSignOut()
    {
        environment->roomsService().presence().setSignOutLimit(200ms);
        auto vm = model();
        seatedAndPlaying(*vm);
        f.backend->holdReplies([](const localbackend::RecordedRequest &request) {
            return request.path == QLatin1String("/rest/v1/rpc/update_room_now_playing");
        });
        signOut();
        QCOMPARE(environment->authViewModel().phase(), AuthViewModel::Phase::SignedOut);
        QCOMPARE(f.backend->heldReplyCount(), 1);
        QVERIFY(!environment->roomsService().presence().isSending(kRoom));
        f.backend->holdReplies({});
        f.backend->releaseHeldReplies();
        signInNext();
        QTest::qWait(100);
        QCOMPARE(proceduresOf(nextUser), QStringList());
    }

    // A run of the lobby's card rows: the rows from `first`, at most `length`, with their roles;
    // it follows a reset, rows added, moved or taken away before it (which shift it), a change of
    // its bounds, and a changed row.
    void cardRangeFollowsItsRows()
    {
        RowListModel rows(QByteArrayList{"roomId", "title"});
        const auto rowsOf = [](const QStringList &ids) {
            QList<RowListModel::Row> out;
            for (const QString &id : ids)
                out.append({{"roomId", id}, {"title", id.toUpper()}});
            return out;
        };
        const auto shown = [](const RoomCardRange &range) {
            QStringList ids;
            for (int i = 0; i < range.rowCount(); ++i)
                ids.append(range.data(range.index(i, 0), range.roleNames().key("roomId")).toString());
            return ids;
        };
        rows.setRows(rowsOf({"a", "b", "c", "d", "e", "f"}));
        RoomCardRange range;
        range.setRows(&rows);
        range.setFirst(2);
        range.setLength(3);
        QCOMPARE(shown(range), (QStringList{"c", "d", "e"}));
        QCOMPARE(range.count(), 3);
        QCOMPARE(range.roleNames().values(), rows.roleNames().values());

        rows.setRowsKeyed(rowsOf({"z", "a", "b", "c", "d", "e", "f"}), "roomId");   // one added before the run
        QCOMPARE(shown(range), (QStringList{"b", "c", "d"}));
        rows.setRowsKeyed(rowsOf({"b", "c", "d", "e", "f"}), "roomId");   // two taken away before it
        QCOMPARE(shown(range), (QStringList{"d", "e", "f"}));
        rows.setRowsKeyed(rowsOf({"b", "c", "f", "d", "e"}), "roomId");   // one moved into it
        QCOMPARE(shown(range), (QStringList{"f", "d", "e"}));
        rows.setRows(rowsOf({"x", "y", "w"}));   // a reset shorter than the run's start
        QCOMPARE(shown(range), (QStringList{"w"}));
        QCOMPARE(range.count(), 1);
        range.setFirst(0);
        range.setLength(2);
        QCOMPARE(shown(range), (QStringList{"x", "y"}));
        QList<RowListModel::Row> changed = rowsOf({"x", "y", "w"});
        changed[1]["title"] = QStringLiteral("新しい題");
        rows.setRowsKeyed(changed, "roomId");
        QCOMPARE(range.data(range.index(1, 0), range.roleNames().key("title")).toString(), QStringLiteral("新しい題"));
    }

    // The lobby's chips: every tag once in code point order; a chip keeps its rooms; clicking the
    // chosen one shows all again. Letter case makes another chip.
    void lobbyGenres()
    {
        f.addRoom(QStringLiteral("first"), QStringLiteral("一"),
                  QJsonObject{{"genre_tags", QJsonArray{"B", "A"}}, {"created_at", "2025-02-02T00:00:00Z"}});
        f.addRoom(QStringLiteral("second"), QStringLiteral("二"),
                  QJsonObject{{"genre_tags", QJsonArray{"A", "a"}}, {"created_at", "2025-02-01T00:00:00Z"}});
        f.backend->tables().update(QStringLiteral("rooms"), QStringLiteral("id"), kRoom, QJsonObject{{"is_open", false}});
        RoomsLobbyViewModel lobby;
        lobby.setEnvironment(environment.get());
        run(lobby.load());
        QCOMPARE(lobby.allGenres(), (QStringList{"A", "B", "a"}));
        QCOMPARE(idsOf(lobby.filteredRooms()), (QStringList{"first", "second"}));
        lobby.toggleGenre(QStringLiteral("A"));
        QCOMPARE(idsOf(lobby.filteredRooms()), (QStringList{"first", "second"}));
        lobby.toggleGenre(QStringLiteral("B"));
        QCOMPARE(idsOf(lobby.filteredRooms()), (QStringList{"first"}));
        QCOMPARE(lobby.filteredRoomsModel()->count(), 1);
        lobby.toggleGenre(QStringLiteral("B"));
        QVERIFY(!lobby.selectedGenre());
        lobby.toggleGenre(QStringLiteral("a"));
        QCOMPARE(idsOf(lobby.filteredRooms()), (QStringList{"second"}));

        // The choice outlives a reload that no longer has it.
        f.backend->tables().update(QStringLiteral("rooms"), QStringLiteral("id"), QStringLiteral("second"),
                                   QJsonObject{{"is_open", false}});
        run(lobby.load());
        QCOMPARE(lobby.selectedGenre(), std::optional<QString>(QStringLiteral("a")));
        QVERIFY(lobby.filteredRooms().isEmpty());
        lobby.showAllGenres();
        QCOMPARE(idsOf(lobby.filteredRooms()), (QStringList{"first"}));
    }

    void lobbyCards()
    {
        f.addSession(kRoom, kaito, QStringLiteral("A1"));
        f.addSession(kRoom, sora, QStringLiteral("A2"));
        f.addRoom(QStringLiteral("bare"), QStringLiteral("なにもない"),
                  QJsonObject{{"capacity", 8}, {"owner_id", text(f.addProfile("名無し", QString(), QJsonObject{{"handle", ""}}))},
                              {"created_at", "2020-01-01T00:00:00Z"}});
        RoomsLobbyViewModel lobby;
        lobby.setEnvironment(environment.get());
        run(lobby.load());
        const QList<RowListModel::Row> cards = lobby.filteredRoomsModel()->rows();
        const auto card = [](const QVariantList &values) {
            const QStringList roles{"roomId", "title", "occupancyText", "hasLayout", "layoutTitle", "ownerLabel",
                                    "hasPlaylist", "playlistTitle", "tagsText", "roomDescription"};
            RowListModel::Row row;
            for (qsizetype i = 0; i < roles.size(); ++i)
                row.insert(roles.at(i), values.at(i));
            return row;
        };
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards.at(0), card({kRoom, "深夜の作業部屋", "2/12", true, "カフェ", "@kaito", true, "雨の日", "", ""}));
        QCOMPARE(cards.at(1), card({"bare", "なにもない", "0/8", false, "", "", false, "", "", ""}));
    }

    // A failed load empties the list and says why; a cancelled one empties it silently.
    void lobbyFailures()
    {
        RoomsLobbyViewModel lobby;
        lobby.setEnvironment(environment.get());
        run(lobby.load());
        QCOMPARE(lobby.rooms().size(), 1);
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/rooms"), failure());
        run(lobby.load());
        QVERIFY(lobby.rooms().isEmpty());
        QVERIFY(lobby.errorMessage().has_value());
        QVERIFY(!lobby.isLoading());

        f.backend->clearRoutes();
        run(lobby.load());
        QCOMPARE(lobby.rooms().size(), 1);
        QVERIFY(!lobby.errorMessage());
        Reply slow = Reply::json(QJsonArray{});
        slow.delayMs = 3000;
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/rooms"), slow);
        CancellationSource source;
        QTimer::singleShot(50, [&] { source.cancel(); });
        run(lobby.load(source.token()));
        QVERIFY(lobby.rooms().isEmpty());
        QVERIFY(!lobby.errorMessage());
        QVERIFY(!lobby.isLoading());
    }
};

QTEST_MAIN(RoomModelsTest)
#include "tst_roommodels.moc"
