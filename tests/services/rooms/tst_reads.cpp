// RoomsService's reads against the local backend: the exact queries, the lobby's occupancy from
// one request over all rooms, layouts and their seats, one room with its playlist's own tracks
// (Apple Music entries left out), the open sessions with names and artwork.

#include "RoomsFixture.h"

#include "base/Errors.h"
#include "services/rooms/RoomsError.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::failureOf;
using kestro::test::isCase;
using kestro::test::QueryPairs;
using kestro::test::run;
using kestro::test::text;

// Registers QueryPairs with Qt's metatype system so it can serve as a QTest data column in
// readsSendExactQueries_data.
Q_DECLARE_METATYPE(QueryPairs)

namespace {

using P = QPair<QString, QString>;

// The select lists as the client sends them (white space outside quotes dropped).
const QString kEmbeds = QStringLiteral(
    "playlist:playlists!rooms_playlist_id_fkey(title),layout:room_layouts!rooms_layout_id_fkey(title,layout_json),"
    "owner:profiles!rooms_owner_id_fkey(handle)");
// The lobby select carries no is_open column while the lobby query filters on is_open; kRoomSelect
// adds it because room() also returns closed rooms, as roomReadsItsPlaylistsOwnTracks checks.
const QString kLobbySelect = QStringLiteral("id,title,description,genre_tags,capacity,playlist_id,") + kEmbeds;
const QString kRoomSelect = QStringLiteral("id,title,description,genre_tags,capacity,playlist_id,is_open,") + kEmbeds;
// Sessions embed the member's profile through the room_sessions_profile_id_fkey relation; a null
// profile decodes to no display name and no handle, as sessionsWithMembers checks.
const QString kSessionsSelect = QStringLiteral(
    "id,room_id,profile_id,seat_id,task_title,status,np_source,np_title,np_artist_name,np_artwork_url_template,"
    "profile:profiles!room_sessions_profile_id_fkey(display_name,handle)");

// Returns true only when the failure holds a DecodeError or a type derived from it; a null failure
// and any other exception both give false.
bool isDecodeError(std::exception_ptr failure)
{
    try {
        // Rethrowing a null exception_ptr is undefined behaviour, so the null case falls through
        // to false without a throw.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const DecodeError &) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

// Drives RoomsService's reads either over rows seeded into the fixture's tables or over canned
// replies routed per path, and checks the decoded values as well as the recorded requests.
class RoomReadsTest : public QObject {
    Q_OBJECT

private:
    test::RoomsFixture f;

private slots:
    // A fresh fixture for each test; a failed start fails the test before its body runs.
    void init() { QVERIFY(f.start()); }
    void cleanup() { f.stop(); }

    // Each row names the service call, the table whose single request is checked, and the query
    // pairs expected on it; the values refer to the two rooms that readsSendExactQueries seeds.
    void readsSendExactQueries_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QueryPairs>("expected");
        QTest::newRow("lobby rooms") << "lobby" << "rooms"
            << QueryPairs{P("select", kLobbySelect), P("is_open", "eq.true"), P("visibility", "eq.public"),
                          P("order", "created_at.desc.nullslast"), P("limit", "40")};
        // The occupancy query lists both room ids in one in.(...) filter, in the lobby's
        // newest-first order, so r-new precedes r-old.
        QTest::newRow("lobby seats, all rooms in one request") << "lobby" << "room_sessions"
            << QueryPairs{P("select", "room_id,seat_id"), P("room_id", "in.(r-new,r-old)"),
                          P("left_at", "is.null")};
        QTest::newRow("one room") << "room" << "rooms"
            << QueryPairs{P("select", kRoomSelect), P("id", "eq.r-new"), P("limit", "1")};
        // pl-r-new comes from addRoom's default playlist_id, which is "pl-" followed by the room
        // id.
        QTest::newRow("its playlist's entries") << "room" << "playlist_tracks"
            << QueryPairs{P("select", "track_id,position"), P("playlist_id", "eq.pl-r-new"),
                          P("order", "position.asc.nullslast")};
        // Only open sessions are read, oldest join first.
        QTest::newRow("open sessions") << "sessions" << "room_sessions"
            << QueryPairs{P("select", kSessionsSelect), P("room_id", "eq.r-new"), P("left_at", "is.null"),
                          P("order", "joined_at.asc.nullslast")};
    }

    void readsSendExactQueries()
    {
        QFETCH(QString, operation);
        QFETCH(QString, table);
        QFETCH(QueryPairs, expected);
        // The created_at values make r-new the newer room, so the descending order puts it first
        // in every expected query.
        f.addRoom(QStringLiteral("r-old"), QStringLiteral("古い部屋"), QJsonObject{{"created_at", "2025-01-01T00:00:00Z"}});
        f.addRoom(QStringLiteral("r-new"), QStringLiteral("新しい部屋"), QJsonObject{{"created_at", "2025-02-01T00:00:00Z"}});
        if (operation == "lobby")
            QCOMPARE(run(f.rooms->lobby(40)).size(), 2);
        else if (operation == "room")
            QCOMPARE(run(f.rooms->room(QStringLiteral("r-new"))).id, QStringLiteral("r-new"));
        else
            QVERIFY(run(f.rooms->sessions(QStringLiteral("r-new"))).isEmpty());
        // Whatever operation ran, only the request to this row's table is checked, so the lobby's
        // two requests are covered by two separate rows.
        const RecordedRequest request = f.onlyRequest(table);
        QCOMPARE(request.method, QStringLiteral("GET"));
        QCOMPARE(request.query, expected);
    }

    // One room is closed and the other private, so the lobby filters leave nothing. The occupancy
    // request is then not sent at all rather than being sent with an empty id list.
    void lobbyWithoutRoomsMakesOneRequest()
    {
        f.addRoom(QStringLiteral("closed"), QStringLiteral("閉店"), QJsonObject{{"is_open", false}});
        f.addRoom(QStringLiteral("private"), QStringLiteral("秘密"), QJsonObject{{"visibility", "private"}});
        QVERIFY(run(f.rooms->lobby(40)).isEmpty());
        QCOMPARE(f.requests(QStringLiteral("rooms")).size(), 1);
        QVERIFY(f.requests(QStringLiteral("room_sessions")).isEmpty());
    }

    // Occupancy counts the open sessions in the backend's order (a seat held twice counts twice);
    // closed sessions and other rooms' sessions do not count.
    void lobbyItems()
    {
        const QUuid owner = f.addProfile(QStringLiteral("水城 ハル"), QStringLiteral("mizuki"));
        const QUuid a = f.addProfile(QStringLiteral("A"), QStringLiteral("a"));
        const QUuid b = f.addProfile(QStringLiteral("B"), QStringLiteral("b"));
        f.addPlaylist(QStringLiteral("pl-full"), QStringLiteral("雨の日"), owner);
        // The layout repeats A2; seatIDs keep the duplicate, giving A1, A2, A2, B1.
        f.addLayout(QStringLiteral("cafe"), QStringLiteral("カフェ"), {"A1", "A2", "A2", "B1"});
        f.addRoom(QStringLiteral("full"), QStringLiteral("全部入り"),
                  QJsonObject{{"description", "説明"}, {"genre_tags", QJsonArray{"Lo-fi", "Ambient"}}, {"capacity", 8},
                              {"playlist_id", "pl-full"}, {"layout_id", "cafe"}, {"owner_id", text(owner)},
                              {"created_at", "2025-02-01T00:00:00Z"}});
        // A null genre_tags decodes to an empty list. pl-bare has no playlist row, and no layout
        // or owner is set, so those decode to empty optionals.
        f.addRoom(QStringLiteral("bare"), QStringLiteral("なにもない"),
                  QJsonObject{{"genre_tags", QJsonValue()}, {"created_at", "2025-01-01T00:00:00Z"}});
        // Counting for full: a's B1 and b's A2 are open, while b's A1 has left_at, giving
        // occupancy 2 and occupied ids B1 then A2 in insertion order. bare's only session has
        // left, giving 0.
        f.addSession(QStringLiteral("full"), a, QStringLiteral("B1"));
        f.addSession(QStringLiteral("full"), b, QStringLiteral("A1"), QJsonObject{{"left_at", "2025-03-01T11:00:00Z"}});
        f.addSession(QStringLiteral("full"), b, QStringLiteral("A2"));
        f.addSession(QStringLiteral("bare"), a, QStringLiteral("X"), QJsonObject{{"left_at", "2025-03-01T11:00:00Z"}});

        const QList<FocusRoomLobbyItem> items = run(f.rooms->lobby(40));
        QCOMPARE(items.size(), 2);
        // full comes first because its created_at is the later one.
        const FocusRoomLobbyItem &full = items.at(0);
        QCOMPARE(full.id, QStringLiteral("full"));
        QCOMPARE(full.title, QStringLiteral("全部入り"));
        QCOMPARE(full.description, std::optional<QString>(QStringLiteral("説明")));
        QCOMPARE(full.genreTags, (QStringList{"Lo-fi", "Ambient"}));
        QCOMPARE(full.capacity, qint64(8));
        QCOMPARE(full.occupancy, qint64(2));
        QCOMPARE(full.occupiedSeatIDs, (QStringList{"B1", "A2"}));
        QCOMPARE(full.playlistID, QStringLiteral("pl-full"));
        QCOMPARE(full.playlistTitle, std::optional<QString>(QStringLiteral("雨の日")));
        QCOMPARE(full.layoutTitle, std::optional<QString>(QStringLiteral("カフェ")));
        QCOMPARE(full.ownerHandle, std::optional<QString>(QStringLiteral("mizuki")));
        QCOMPARE(full.seatIDs, (QStringList{"A1", "A2", "A2", "B1"}));

        const FocusRoomLobbyItem &bare = items.at(1);
        QCOMPARE(bare.occupancy, qint64(0));
        QVERIFY(bare.occupiedSeatIDs.isEmpty());
        QVERIFY(bare.genreTags.isEmpty());
        QVERIFY(!bare.description && !bare.playlistTitle && !bare.layoutTitle && !bare.ownerHandle);
        QVERIFY(bare.seatIDs.isEmpty());
    }

    // The seat ids of the embedded layout document, and what fails a whole read.
    void layoutDocuments_data()
    {
        QTest::addColumn<QByteArray>("layout");
        QTest::addColumn<QStringList>("seats");
        QTest::addColumn<bool>("fails");
        // No layout, a null document, a missing or null seats key and an empty array all decode to
        // no seats without failing the read.
        QTest::newRow("no layout") << QByteArray("null") << QStringList() << false;
        QTest::newRow("no document") << QByteArray(R"({"title":"t","layout_json":null})") << QStringList() << false;
        QTest::newRow("no seats key") << QByteArray(R"({"title":"t","layout_json":{"cols":3}})") << QStringList() << false;
        QTest::newRow("seats null") << QByteArray(R"({"title":"t","layout_json":{"seats":null}})") << QStringList() << false;
        QTest::newRow("seats empty") << QByteArray(R"({"title":"t","layout_json":{"seats":[]}})") << QStringList() << false;
        QTest::newRow("seats in order, duplicates kept")
            << QByteArray(R"({"title":"t","layout_json":{"seats":[{"id":"B","x":1},{"id":"A"},{"id":"B"}]}})")
            << QStringList{"B", "A", "B"} << false;
        // One seat object lacking id fails the whole read with a DecodeError instead of skipping
        // that seat.
        QTest::newRow("a seat without id") << QByteArray(R"({"title":"t","layout_json":{"seats":[{"id":"A"},{"x":2}]}})")
                                           << QStringList() << true;
    }

    void layoutDocuments()
    {
        QFETCH(QByteArray, layout);
        QFETCH(QStringList, seats);
        QFETCH(bool, fails);
        // The bytes are wrapped in brackets so that the bare literal null also parses, since
        // QJsonDocument::fromJson only takes an object or array at the top level. The array's
        // first element is the layout value.
        QJsonObject row{{"id", "r"}, {"title", "t"}, {"capacity", 4}, {"playlist_id", "p"}, {"is_open", true},
                        {"layout", QJsonDocument::fromJson("[" + layout + "]").array().first()}};
        // Canned replies stand in for the tables: rooms answers the one row, while sessions and
        // playlist entries answer empty lists.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/rooms"), Reply::json(QJsonArray{row}));
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/room_sessions"), Reply::json(QJsonArray{}));
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlist_tracks"), Reply::json(QJsonArray{}));
        // The lobby and the single-room read decode the same row, so both paths must agree on the
        // seats and on failing.
        for (const bool lobby : {true, false}) {
            if (fails) {
                QVERIFY(isDecodeError(lobby ? failureOf(f.rooms->lobby(40)) : failureOf(f.rooms->room("r"))));
                continue;
            }
            const QStringList got = lobby ? run(f.rooms->lobby(40)).first().seatIDs : run(f.rooms->room("r")).seatIDs;
            QCOMPARE(got, seats);
        }
    }

    void roomReadsItsPlaylistsOwnTracks()
    {
        // Private rooms are their owner's to read.
        const QUuid me = f.signIn();
        // The room is closed and private, owned by the signed-in member, so only its owner can
        // read it by id.
        f.addRoom(QStringLiteral("mixed"), QStringLiteral("混在"),
                  QJsonObject{{"is_open", false}, {"visibility", "private"}, {"capacity", 6}, {"owner_id", text(me)}});
        // Its music is a private playlist of the owner's, whose entries are the owner's to read.
        f.addPlaylist(QStringLiteral("pl-mixed"), QStringLiteral("混在の曲"), me, QJsonObject{{"is_public", false}});
        // Entries are added at positions 2, 1, 0, 3. Ordered by position, they give 10 at 0, the
        // song at 1 (no track id, so dropped), 30 at 2 and 10 at 3, which is 10, 30, 10 with the
        // duplicate kept.
        f.addOwnEntry(QStringLiteral("pl-mixed"), 2, 30);
        f.addSongEntry(QStringLiteral("pl-mixed"), 1, QStringLiteral("1700000001"));
        f.addOwnEntry(QStringLiteral("pl-mixed"), 0, 10);
        f.addOwnEntry(QStringLiteral("pl-mixed"), 3, 10);

        // A closed, private room is still found by id (by its owner), and its Apple Music entry
        // (no track id) is left out instead of failing the read.
        const FocusRoomDetail room = run(f.rooms->room(QStringLiteral("mixed")));
        QCOMPARE(room.id, QStringLiteral("mixed"));
        QCOMPARE(room.capacity, qint64(6));
        QVERIFY(!room.isOpen);
        QCOMPARE(room.trackIDs, (QList<qint64>{10, 30, 10}));

        // silent's default playlist pl-silent has no entries, so its track list is empty rather
        // than a failure.
        f.addRoom(QStringLiteral("silent"), QStringLiteral("無音"));
        QVERIFY(run(f.rooms->room(QStringLiteral("silent"))).trackIDs.isEmpty());
    }

    void roomFailures()
    {
        // An unknown id gives notFound, and no playlist_tracks request follows: the entries are
        // read only after the room is found.
        QVERIFY(isCase(failureOf(f.rooms->room(QStringLiteral("nowhere"))), RoomsError::notFound()));
        QVERIFY(f.requests(QStringLiteral("playlist_tracks")).isEmpty());

        // The second request failing fails the read.
        f.addRoom(QStringLiteral("r"), QStringLiteral("部屋"));
        // Only the entries request is routed to fail; the rooms request still reads the seeded
        // row.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlist_tracks"),
                         Reply::error(503, QJsonObject{{"message", "upstream unavailable"}}));
        const std::exception_ptr failure = failureOf(f.rooms->room(QStringLiteral("r")));
        try {
            // The read's failure must be a BackendError carrying the 503; any other exception type
            // fails the test.
            std::rethrow_exception(failure);
        } catch (const BackendError &error) {
            QCOMPARE(error.status(), 503);
        } catch (...) {
            QFAIL("expected the backend's error");
        }
    }

    void sessionsWithMembers()
    {
        const QUuid haru = f.addProfile(QStringLiteral("水城 ハル"), QStringLiteral("mizuki"));
        // A profile with null display_name and null handle, to check that the session decodes both
        // as absent.
        const QUuid nameless = f.addProfile(QString(), QString(), QJsonObject{{"display_name", QJsonValue()},
                                                                             {"handle", QJsonValue()}});
        f.addRoom(QStringLiteral("r"), QStringLiteral("部屋"));
        f.addRoom(QStringLiteral("other"), QStringLiteral("別室"));
        // second is inserted before first but joins later, so the joined_at ascending order puts
        // first at index 0.
        const qint64 second = f.addSession(QStringLiteral("r"), nameless, QStringLiteral("A2"),
                                           QJsonObject{{"joined_at", "2025-03-01T10:30:00Z"}, {"status", "away"}});
        const qint64 first = f.addSession(QStringLiteral("r"), haru, QStringLiteral("A1"),
            QJsonObject{{"joined_at", "2025-03-01T10:00:00Z"}, {"task_title", "作詞"}, {"status", "break"},
                        {"np_source", "apple_music"}, {"np_title", "夜の向こうへ"}, {"np_artist_name", "Yoru"},
                        {"np_artwork_url_template", "https://is1.example.com/image/{w}x{h}bb.jpg"}});
        // A closed session in r and an open one in another room; neither may appear in r's list.
        f.addSession(QStringLiteral("r"), haru, QStringLiteral("B1"), QJsonObject{{"left_at", "2025-03-01T10:40:00Z"}});
        f.addSession(QStringLiteral("other"), haru, QStringLiteral("A1"));

        const QList<RoomSession> sessions = run(f.rooms->sessions(QStringLiteral("r")));
        QCOMPARE(sessions.size(), 2);
        const RoomSession &s = sessions.at(0);
        QCOMPARE(s.id, first);
        QCOMPARE(s.roomID, QStringLiteral("r"));
        QCOMPARE(s.profileID, haru);
        QCOMPARE(s.seatID, QStringLiteral("A1"));
        QCOMPARE(s.taskTitle, QStringLiteral("作詞"));
        QCOMPARE(s.status, QStringLiteral("break"));
        QCOMPARE(s.displayName, std::optional<QString>(QStringLiteral("水城 ハル")));
        QCOMPARE(s.handle, std::optional<QString>(QStringLiteral("mizuki")));
        QCOMPARE(s.nowPlayingSource, std::optional<QString>(QStringLiteral("apple_music")));
        QCOMPARE(s.nowPlayingTitle, std::optional<QString>(QStringLiteral("夜の向こうへ")));
        QCOMPARE(s.nowPlayingArtist, std::optional<QString>(QStringLiteral("Yoru")));
        // Both {w} and {h} in the stored template are filled with 64.
        QCOMPARE(s.nowPlayingArt, std::optional<QString>(QStringLiteral("https://is1.example.com/image/64x64bb.jpg")));

        const RoomSession &t = sessions.at(1);
        QCOMPARE(t.id, second);
        QVERIFY(!t.displayName && !t.handle);
        QVERIFY(!t.nowPlayingSource && !t.nowPlayingTitle && !t.nowPlayingArtist && !t.nowPlayingArt);
    }

    void artworkOfTheNowPlayingLine_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        // An invalid QVariant stands for an expected absent art; otherwise it holds the expected
        // string.
        QTest::addColumn<QVariant>("art");
        QTest::newRow("absent") << QJsonValue() << QVariant();
        // An empty template stays present and empty rather than becoming absent. Every {w} and {h}
        // becomes 64, and a value without placeholders, or one that is not an address, keeps its
        // stored text.
        QTest::newRow("empty stays empty") << QJsonValue("") << QVariant(QString(""));
        QTest::newRow("both sides 64") << QJsonValue("https://a.example/{w}x{h}/{w}.png")
                                       << QVariant("https://a.example/64x64/64.png");
        QTest::newRow("an address without placeholders") << QJsonValue("https://a.example/cover.png")
                                                         << QVariant("https://a.example/cover.png");
        QTest::newRow("not an address: the template as stored") << QJsonValue("art {w} x {h}")
                                                                << QVariant("art {w} x {h}");
    }

    void artworkOfTheNowPlayingLine()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QVariant, art);
        // A canned row with a null profile embed, so that only np_artwork_url_template varies
        // between data rows.
        const QJsonObject row{{"id", 1}, {"room_id", "r"}, {"profile_id", "52c96fe0-4c3a-57bd-b3f3-81cfeb792836"},
                              {"seat_id", "A1"}, {"task_title", "t"}, {"status", "focusing"},
                              {"np_artwork_url_template", stored}, {"profile", QJsonValue()}};
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/room_sessions"), Reply::json(QJsonArray{row}));
        const RoomSession session = run(f.rooms->sessions(QStringLiteral("r"))).first();
        // Presence is compared first, so that an absent art is never dereferenced below.
        QCOMPARE(session.nowPlayingArt.has_value(), art.isValid());
        if (art.isValid())
            QCOMPARE(*session.nowPlayingArt, art.toString());
    }

    void aSessionWithoutTaskFailsTheRead()
    {
        const QJsonObject good{{"id", 1}, {"room_id", "r"}, {"profile_id", "52c96fe0-4c3a-57bd-b3f3-81cfeb792836"},
                               {"seat_id", "A1"}, {"task_title", "t"}, {"status", "focusing"}};
        QJsonObject bad = good;
        // One null task_title among otherwise valid rows fails the whole sessions read with a
        // DecodeError instead of dropping that row.
        bad.insert("task_title", QJsonValue());
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/room_sessions"), Reply::json(QJsonArray{good, bad}));
        QVERIFY(isDecodeError(failureOf(f.rooms->sessions(QStringLiteral("r")))));
    }
};

// Runs the test object under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(RoomReadsTest)
#include "tst_reads.moc"
