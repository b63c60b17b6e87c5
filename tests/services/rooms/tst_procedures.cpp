// The room procedures against the local backend: the exact bodies the service sends, what the
// local backend's procedures do with them (seat, leave, heartbeat, now playing), its refusals as
// the Japanese texts of the error map, and the map itself on error descriptions; and the member's
// presence: the line shared only under a held seat, cleared before a sign-out behind what is
// already on its way, and gone with a session the server ends.

#include "RoomsFixture.h"

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "services/rooms/RoomPresence.h"
#include "services/rooms/RoomsError.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTest>
#include <QTimer>

using namespace kestro;
using kestro::localbackend::Reply;
using kestro::test::failureOf;
using kestro::test::isCase;
using kestro::test::run;
using kestro::test::text;

namespace {

const QString kRoom = QStringLiteral("room-1");

Reply raising(const QString &message)
{
    return Reply::error(400, QJsonObject{{"code", "P0001"}, {"message", message}, {"details", QJsonValue()},
                                         {"hint", QJsonValue()}});
}

// The RoomsError::rpc text a failure carries, or a note saying what it was instead.
QString rpcMessage(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
        return QStringLiteral("<no failure>");
    } catch (const RoomsError &error) {
        return error.caseName() == QLatin1String("rpc") ? error.description() : QStringLiteral("<") + error.caseName() + '>';
    } catch (const std::exception &error) {
        return QStringLiteral("<other: ") + errorDescription(error) + '>';
    }
}

} // namespace

class RoomProceduresTest : public QObject {
    Q_OBJECT

private:
    test::RoomsFixture f;
    QUuid m_me;

private slots:
    void init()
    {
        QVERIFY(f.start());
        m_me = f.signIn(QStringLiteral("わたし"));
        f.addRoom(kRoom, QStringLiteral("深夜の作業部屋"), QJsonObject{{"capacity", 3}});
        f.clearRequests();
    }

    void cleanup() { f.stop(); }

    void joinSendsTheTrimmedTaskAndTheAvatar()
    {
        run(f.rooms->join(kRoom, QStringLiteral("A2"), QStringLiteral(" \n 歌詞を 書く\t\u3000")));
        QCOMPARE(f.calls("join_room"),
                 (QList<QJsonObject>{QJsonObject{{"p_room_id", kRoom}, {"p_seat_id", "A2"},
                                                 {"p_task_title", "歌詞を 書く"}, {"p_avatar_preset", "pixel-1"}}}));
        const QList<RoomSession> sessions = run(f.rooms->sessions(kRoom));
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(sessions.first().profileID, m_me);
        QCOMPARE(sessions.first().seatID, QStringLiteral("A2"));
        QCOMPARE(sessions.first().taskTitle, QStringLiteral("歌詞を 書く"));
        QCOMPARE(sessions.first().status, QStringLiteral("focusing"));
        QCOMPARE(sessions.first().displayName, std::optional<QString>(QStringLiteral("わたし")));

        // Joining again moves the member: one open session, on the new seat.
        run(f.rooms->join(kRoom, QStringLiteral("B1"), QStringLiteral("休憩明け")));
        QCOMPARE(f.openSessions(kRoom).size(), 1);
        QCOMPARE(f.openSessions(kRoom).first().value("seat_id").toString(), QStringLiteral("B1"));
    }

    void aBlankTaskSendsNothing()
    {
        for (const QString &task : {QString(), QStringLiteral("  \n\t "), QStringLiteral("\u3000")})
            QVERIFY(isCase(failureOf(f.rooms->join(kRoom, QStringLiteral("A1"), task)), RoomsError::taskRequired()));
        QVERIFY(f.requests(QStringLiteral("rpc/join_room")).isEmpty());
    }

    void heartbeatAndLeaveSendTheRoomAlone()
    {
        run(f.rooms->join(kRoom, QStringLiteral("A1"), QStringLiteral("作業")));
        // A beat a minute ago: still present (a session lapses after 90 s without one).
        const QString aMinuteAgo = QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs);
        f.backend->tables().update(QStringLiteral("room_sessions"), QStringLiteral("room_id"), kRoom,
                                   QJsonObject{{"last_seen_at", aMinuteAgo}});
        run(f.rooms->heartbeat(kRoom));
        QCOMPARE(f.calls("heartbeat_room"), (QList<QJsonObject>{QJsonObject{{"p_room_id", kRoom}}}));
        QVERIFY(f.openSessions(kRoom).first().value("last_seen_at").toString() > aMinuteAgo);
        // A status goes only when one is given.
        run(f.rooms->heartbeat(kRoom, QStringLiteral("break")));
        QCOMPARE(f.calls("heartbeat_room").last(), (QJsonObject{{"p_room_id", kRoom}, {"p_status", "break"}}));
        QCOMPARE(run(f.rooms->sessions(kRoom)).first().statusLabel(), QStringLiteral("休憩"));

        run(f.rooms->leave(kRoom));
        QCOMPARE(f.calls("leave_room"), (QList<QJsonObject>{QJsonObject{{"p_room_id", kRoom}}}));
        QVERIFY(run(f.rooms->sessions(kRoom)).isEmpty());
        // Without a seat the backend refuses a heartbeat; the text is its own.
        QCOMPARE(rpcMessage(failureOf(f.rooms->heartbeat(kRoom))), QStringLiteral("not_in_room"));
    }

    void nowPlayingSendsOnlyWhatIsGiven()
    {
        run(f.rooms->join(kRoom, QStringLiteral("A1"), QStringLiteral("作業")));
        RoomNowPlaying own;
        own.source = QStringLiteral("kestro");
        own.trackID = 41;
        own.title = QStringLiteral("夕焼けファンク");
        own.artistName = QStringLiteral("Groove Kitchen");
        own.artworkURLTemplate = QStringLiteral("https://cdn.example.com/a.png");
        run(f.rooms->updateNowPlaying(kRoom, own));
        RoomNowPlaying song;
        song.source = QStringLiteral("apple_music");
        song.amCatalogID = QStringLiteral("1700000001");
        song.title = QStringLiteral("夜の向こうへ");
        song.artistName = QStringLiteral("Yoru Ensemble");
        run(f.rooms->updateNowPlaying(kRoom, song));
        const QList<QJsonObject> calls = f.calls("update_room_now_playing");
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0), (QJsonObject{{"p_room_id", kRoom}, {"p_source", "kestro"}, {"p_kestro_track_id", 41},
                                           {"p_title", "夕焼けファンク"}, {"p_artist_name", "Groove Kitchen"},
                                           {"p_artwork_url_template", "https://cdn.example.com/a.png"}}));
        QCOMPARE(calls.at(1), (QJsonObject{{"p_room_id", kRoom}, {"p_source", "apple_music"},
                                           {"p_am_catalog_id", "1700000001"}, {"p_title", "夜の向こうへ"},
                                           {"p_artist_name", "Yoru Ensemble"}}));
        RoomSession session = run(f.rooms->sessions(kRoom)).first();
        QCOMPARE(session.nowPlayingLine(), std::optional<QString>(QStringLiteral("夜の向こうへ · Yoru Ensemble")));
        QCOMPARE(session.nowPlayingSource, std::optional<QString>(QStringLiteral("apple_music")));
        QVERIFY2(!session.nowPlayingArt, "the earlier artwork is cleared by a call without one");

        run(f.rooms->updateNowPlaying(kRoom, RoomNowPlaying{}));
        QCOMPARE(f.calls("update_room_now_playing").last(), (QJsonObject{{"p_room_id", kRoom}}));
        session = run(f.rooms->sessions(kRoom)).first();
        QVERIFY(!session.nowPlayingLine() && !session.nowPlayingSource);
    }

    // What a page shares goes out only while its seat is held. Before a sign-out the line is
    // cleared in the rooms of the held seats, after the update still on its way there (so it
    // cannot land over the clear), and the seats end: nothing more goes out for them.
    void presenceClearsBehindWhatIsOnItsWay()
    {
        run(f.rooms->join(kRoom, QStringLiteral("A1"), QStringLiteral("作業")));
        RoomPresence &presence = f.rooms->presence();
        RoomNowPlaying own;
        own.source = QStringLiteral("kestro");
        own.trackID = 41;
        own.title = QStringLiteral("夕焼けファンク");
        const RoomPresence::Seat gone = presence.sitDown(kRoom);
        presence.standUp(gone);
        presence.share(gone, own);
        run(presence.clearBeforeSignOut());
        QTest::qWait(50);
        QVERIFY2(f.calls("update_room_now_playing").isEmpty(), "no seat, nothing to share or clear");

        const RoomPresence::Seat seat = presence.sitDown(kRoom);
        f.backend->holdReplies([](const localbackend::RecordedRequest &request) {
            return request.path == QLatin1String("/rest/v1/rpc/update_room_now_playing");
        });
        presence.share(seat, own);
        QTRY_COMPARE(f.backend->heldReplyCount(), 1);
        QCoro::Task<void> clearing = presence.clearBeforeSignOut();
        QTest::qWait(100);
        QCOMPARE(f.calls("update_room_now_playing").size(), 1);
        f.backend->holdReplies({});
        QCOMPARE(f.backend->releaseHeldReplies(), 1);
        run(std::move(clearing));
        QCOMPARE(f.calls("update_room_now_playing").last(), (QJsonObject{{"p_room_id", kRoom}}));
        QVERIFY(!run(f.rooms->sessions(kRoom)).first().nowPlayingLine());
        QVERIFY(!presence.holds(seat) && !presence.isSending(kRoom));

        presence.share(seat, own);
        QTest::qWait(100);
        QCOMPARE(f.calls("update_room_now_playing").size(), 2);
    }

    // A session the server ends runs no step before the sign-out: its seats end with it, and the
    // update still on its way or queued behind it never goes out under the session that follows,
    // another account's or the same account's.
    void aSessionEndedByTheServerTakesItsLineAlong_data()
    {
        QTest::addColumn<bool>("sameAccount");
        QTest::newRow("another account signs in") << false;
        QTest::newRow("the same account signs in again") << true;
    }

    void aSessionEndedByTheServerTakesItsLineAlong()
    {
        QFETCH(bool, sameAccount);
        const QString email = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@example.com");
        const QString password = QStringLiteral("secret-pass");
        const QString user = f.backend->createUser(email, password);
        f.addProfile(QStringLiteral("ふたり目"), QString(), QJsonObject{{"user_id", user}, {"handle", QJsonValue()}});
        run(f.client->auth().signInWithPassword(email, password));
        run(f.rooms->join(kRoom, QStringLiteral("A1"), QStringLiteral("作業")));
        f.clearRequests();

        RoomPresence &presence = f.rooms->presence();
        const RoomPresence::Seat seat = presence.sitDown(kRoom);
        RoomNowPlaying own;
        own.source = QStringLiteral("kestro");
        own.trackID = 41;
        own.title = QStringLiteral("夕焼けファンク");
        f.backend->holdReplies([](const localbackend::RecordedRequest &request) {
            return request.path == QLatin1String("/rest/v1/rpc/update_room_now_playing");
        });
        presence.share(seat, own);
        QTRY_COMPARE(f.backend->heldReplyCount(), 1);
        presence.share(seat, RoomNowPlaying{});
        QVERIFY(presence.isSending(kRoom));

        // Signed in elsewhere and signed out everywhere: this client learns it at its next refresh.
        backend::BackendClient elsewhere(f.backend->baseUrl(), f.backend->publishableKey());
        run(elsewhere.auth().signInWithPassword(email, password));
        run(elsewhere.auth().signOut(backend::SignOutScope::Global));
        QVERIFY(failureOf(f.client->auth().refreshSession()));
        QVERIFY(!f.client->auth().currentSession());

        if (sameAccount)
            run(f.client->auth().signInWithPassword(email, password));
        else
            f.signIn(QStringLiteral("つぎの人"));
        f.backend->holdReplies({});
        f.backend->releaseHeldReplies();
        QTRY_VERIFY(!presence.isSending(kRoom));
        presence.share(seat, own);
        QTest::qWait(200);
        QCOMPARE(f.calls("update_room_now_playing").size(), 1);
        QVERIFY(!presence.holds(seat));
    }

    // The local backend's refusals reach the user as the map's texts.
    void refusalsOfTheBackend()
    {
        const QUuid other = f.addProfile(QStringLiteral("KAITO"), QStringLiteral("kaito"));
        const QUuid third = f.addProfile(QStringLiteral("そら"), QStringLiteral("sora"));
        f.addSession(kRoom, other, QStringLiteral("A1"));
        QCOMPARE(rpcMessage(failureOf(f.rooms->join(kRoom, QStringLiteral("A1"), QStringLiteral("作業")))),
                 QStringLiteral("その座席は埋まっています"));

        f.insert(QStringLiteral("room_ng_words"), QJsonObject{{"word", "spam"}});
        QCOMPARE(rpcMessage(failureOf(f.rooms->join(kRoom, QStringLiteral("A2"), QStringLiteral("SPAM を送る")))),
                 QStringLiteral("利用できない語句が含まれています"));

        f.addSession(kRoom, third, QStringLiteral("A2"));
        f.addSession(kRoom, third, QStringLiteral("A3"));
        QCOMPARE(rpcMessage(failureOf(f.rooms->join(kRoom, QStringLiteral("B1"), QStringLiteral("作業")))),
                 QStringLiteral("ルームが満席です"));

        f.insert(QStringLiteral("room_bans"), QJsonObject{{"id", 1}, {"room_id", kRoom}, {"profile_id", text(m_me)}});
        QCOMPARE(rpcMessage(failureOf(f.rooms->join(kRoom, QStringLiteral("B1"), QStringLiteral("作業")))),
                 QStringLiteral("このルームへの入室が制限されています"));
        QCOMPARE(f.openSessions(kRoom).size(), 3);
    }

    // Sessions change only through the procedures: a member cannot write them, nor read bans.
    void sessionsAreWrittenByTheProceduresAlone()
    {
        run(f.rooms->join(kRoom, QStringLiteral("A1"), QStringLiteral("作業")));
        const qint64 id = f.openSessions(kRoom).first().value("id").toInteger();
        auto patching = f.client->from(QStringLiteral("room_sessions"))
                            .update(QJsonObject{{"seat_id", "Z9"}})
                            .eq(QStringLiteral("id"), id)
                            .execute();
        (void)failureOf(std::move(patching));
        QCOMPARE(f.openSessions(kRoom).first().value("seat_id").toString(), QStringLiteral("A1"));
    }

    void errorMap_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("seat taken, capitals") << "SEAT_TAKEN" << "その座席は埋まっています";
        QTest::newRow("room full inside a sentence") << "could not join: Room_Full (12)" << "ルームが満席です";
        QTest::newRow("banned") << "banned" << "このルームへの入室が制限されています";
        QTest::newRow("refused word") << "NG_WORD: task" << "利用できない語句が含まれています";
        QTest::newRow("full before banned") << "banned, room_full" << "ルームが満席です";
        QTest::newRow("seat before everything") << "ng_word banned room_full seat_taken" << "その座席は埋まっています";
        QTest::newRow("anything else keeps its case") << "Room Closed For Tonight" << "Room Closed For Tonight";
    }

    void errorMap()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        for (const char *procedure : {"join_room", "leave_room", "heartbeat_room"})
            f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/rpc/") + QLatin1String(procedure), raising(message));
        QCOMPARE(rpcMessage(failureOf(f.rooms->join(kRoom, QStringLiteral("A1"), QStringLiteral("作業")))), shown);
        QCOMPARE(rpcMessage(failureOf(f.rooms->leave(kRoom))), shown);
        QCOMPARE(rpcMessage(failureOf(f.rooms->heartbeat(kRoom))), shown);
        // The four texts pass through the screens' message mapping unchanged.
        QCOMPARE(userFacingMessage(failureOf(f.rooms->join(kRoom, QStringLiteral("A1"), QStringLiteral("作業")))), shown);
    }

    // A transport failure is no room code: the join's message is the failure's own description,
    // the same that the unmapped now-playing call shows.
    void aNetworkFailureKeepsItsOwnText()
    {
        Reply dropped;
        dropped.drop = true;
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/rpc/join_room"), dropped);
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/rpc/update_room_now_playing"), dropped);
        const QString joined = rpcMessage(failureOf(f.rooms->join(kRoom, QStringLiteral("A1"), QStringLiteral("作業"))));
        QString own;
        try {
            run(f.rooms->updateNowPlaying(kRoom, RoomNowPlaying{}));
        } catch (const NetworkError &error) {
            own = error.description();
        } catch (...) {
        }
        QVERIFY(!own.isEmpty());
        QCOMPARE(joined, own);
    }

    // Now playing skips the map: the backend client's error comes through as it is.
    void nowPlayingFailuresAreNotMapped()
    {
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/rpc/update_room_now_playing"), raising("seat_taken"));
        try {
            run(f.rooms->updateNowPlaying(kRoom, RoomNowPlaying{}));
            QFAIL("expected a failure");
        } catch (const BackendError &error) {
            QCOMPARE(error.message(), QStringLiteral("seat_taken"));
        }
    }

    void aCancelledJoinIsACancellation()
    {
        Reply slow = Reply::json(QJsonValue());
        slow.delayMs = 5000;
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/rpc/join_room"), slow);
        CancellationSource source;
        QTimer::singleShot(50, [&] { source.cancel(); });
        const std::exception_ptr failure = failureOf(f.rooms->join(kRoom, QStringLiteral("A1"), QStringLiteral("作業"), source.token()));
        QVERIFY(isCancellationError(failure));
        QVERIFY(!isCase(failure, RoomsError::rpc(QString())));
    }
};

QTEST_GUILESS_MAIN(RoomProceduresTest)
#include "tst_procedures.moc"
