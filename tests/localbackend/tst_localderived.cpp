// What the local backend keeps true beside the rows a client writes, as the hosted backend does:
// counts, averages and the weekly chart after the write that changes them; the unique keys the
// client's "already added" paths meet; what a deleted row takes with it; stored public addresses
// across a restart on another port; room sessions that lapse without a heartbeat; and the app's
// own review service moving a track's stars on the offline sample.

#include "LocalHttp.h"

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/catalog/CatalogService.h"
#include "services/reviews/ReviewsService.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;
using namespace kestro::localbackend;
using kestro::test::Headers;
using kestro::test::LocalHttp;
using kestro::test::Response;

namespace {

// Profile id of the sample's demo account, the one init() signs in. The cases use it as review
// author, liker, follower, room member and storage folder.
const QString kDemo = QStringLiteral("52c96fe0-4c3a-57bd-b3f3-81cfeb792836");      // owns tracks 1, 2, 17, 18, 33, 34
// A creator the demo profile already follows in the sample. Unfollowing drops its follower count
// to 0, and following it again is refused with 23505.
const QString kNeon = QStringLiteral("6b5e33c6-2e9c-595f-b740-06aed3a2490a");
// A creator nobody follows in the sample, so one follow from the demo profile makes its count 1.
const QString kGroove = QStringLiteral("775fbedd-0e4a-5c37-b4df-a4e96fc4a234");

// Turns expected JSON text into the QJsonValue that Response::json() is compared with. An array
// document gives the array, and anything else gives the document's object. "[]" therefore gives an
// empty array, and unparsable text gives an empty object, which then fails the comparison.
QJsonValue parse(const QByteArray &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// One request of a case: "METHOD path" and an optional JSON body.
struct Step {
    // Sent as is by as(), so it may be any verb, including PATCH and DELETE.
    QByteArray method;
    QString path;
    QByteArray body;
};

// Splits each line at spaces. The first word is the method and the second the path, and every
// later word is joined back with single spaces as the body, so a JSON body with spaces survives.
// Example: `PATCH /rest/v1/reviews?id=eq.15 {"rating":1}` gives PATCH, that path and the body
// {"rating":1}. A line of two words gives an empty body.
QList<Step> steps(const QStringList &lines)
{
    QList<Step> out;
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        out.append({parts.value(0).toLatin1(), parts.value(1), parts.mid(2).join(QLatin1Char(' ')).toUtf8()});
    }
    return out;
}

} // namespace

// Each test function, and each row of a data-driven one, runs on a backend freshly loaded with the
// sample in init(), so no case sees another's writes.
class LocalDerivedTest : public QObject {
    Q_OBJECT

private:
    // Built in init() and destroyed in cleanup(), after m_http.
    std::unique_ptr<LocalBackend> m_backend;
    std::unique_ptr<LocalHttp> m_http;
    // The demo account's Authorization header, obtained by a real password sign-in in init().
    Headers m_demo;

    // Copies m_demo rather than changing it, then adds Prefer: return=representation. Writes
    // therefore answer with their rows, so a DELETE here answers 200, while the plain PATCH in the
    // restart test answers 204.
    Response as(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        Headers headers = m_demo;
        headers.emplaceBack("Prefer", "return=representation");
        return m_http->send(method, path, headers, body);
    }

    // Reads as the demo account. Rows the demo may read are therefore included, for example its
    // own private track 2.
    QJsonValue read(const QString &path) { return as("GET", path).json(); }

private slots:
    void init()
    {
        // init() runs before every data row, so a case that deletes or edits sample rows leaves
        // the next row untouched.
        m_backend = std::make_unique<LocalBackend>();
        loadSampleData(*m_backend);
        m_http = std::make_unique<LocalHttp>(m_backend->baseUrl(), m_backend->publishableKey());
        // The demo account's credentials come from the same fixture the backend was loaded from,
        // so they always match its users.
        const auto [email, password] = demoAccount(sampleFixture());
        m_demo = {{"Authorization", LocalHttp::bearer(m_http->signIn(email, password))}};
    }

    void cleanup()
    {
        // The client goes first, while the backend it talks to still exists.
        m_http.reset();
        m_backend.reset();
    }

    // The fixture states rows only; what the app reads first comes from them.
    void theSampleAgreesWithItsRows_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("expected");
        // The count must come from the like rows alone: track 1 has one like row, track 12 has
        // none.
        QTest::newRow("likes of a track (one like row)") << "/rest/v1/tracks?select=like_count&id=eq.1" << QByteArray(R"([{"like_count":1}])");
        QTest::newRow("a track nobody likes") << "/rest/v1/tracks?select=like_count&id=eq.12" << QByteArray(R"([{"like_count":0}])");
        // Track 4's three ratings sum to 13, and 13 / 3 = 4.333…. The value is compared exactly,
        // so the backend must report the mean rounded to two places.
        QTest::newRow("average of the track's reviews") << "/rest/v1/tracks?select=rating_avg&id=eq.4" << QByteArray(R"([{"rating_avg":4.33}])");
        // With no reviews the average is null, not 0, so the client can tell an unrated track from
        // a badly rated one.
        QTest::newRow("a track without reviews has no average") << "/rest/v1/tracks?select=rating_avg&id=eq.30" << QByteArray(R"([{"rating_avg":null}])");
        QTest::newRow("followers of a creator") << "/rest/v1/profiles?select=follower_count&id=eq." + kDemo << QByteArray(R"([{"follower_count":3}])");
        // Averages and counts for catalogue songs are kept on their cache rows, keyed by
        // catalog_id rather than by a track id.
        QTest::newRow("a song's reviews") << "/rest/v1/am_track_cache?select=rating_avg,review_count&catalog_id=eq.1700000001"
                                          << QByteArray(R"([{"rating_avg":4.5,"review_count":2}])");
        QTest::newRow("a song nobody reviewed") << "/rest/v1/am_track_cache?select=rating_avg,review_count&catalog_id=eq.1700000002"
                                                << QByteArray(R"([{"rating_avg":null,"review_count":0}])");
        // Ranks come from this week's plays of public tracks. The two rows below check that old
        // plays and private tracks leave no chart place.
        QTest::newRow("the week's most played track leads the chart")
            << "/rest/v1/chart_entries?select=rank,track_id&period=eq.weekly&order=rank&limit=3"
            << QByteArray(R"([{"rank":1,"track_id":13},{"rank":2,"track_id":34},{"rank":3,"track_id":19}])");
        QTest::newRow("plays older than a week do not chart") << "/rest/v1/chart_entries?select=rank&track_id=eq.15" << QByteArray("[]");
        QTest::newRow("a private track does not chart") << "/rest/v1/chart_entries?select=rank&track_id=eq.2" << QByteArray("[]");
    }

    void theSampleAgreesWithItsRows()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, expected);
        // QJsonValue compares numbers by value, so 4.33 in the expected text must equal the
        // reported double exactly.
        QCOMPARE(read(path), parse(expected));
    }

    // Each derived value right after the write that changes it, in the same reply cycle.
    void derivedValuesFollowTheirWrites_data()
    {
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("expected");
        // Track 4's three reviews sum to 13. A fourth with rating 1 gives (13 + 1) / 4 = 3.5.
        QTest::newRow("review → average")
            << QStringList{QStringLiteral(R"(POST /rest/v1/reviews {"track_id":4,"author_id":"%1","rating":1,"body":"x"})").arg(kDemo)}
            << "/rest/v1/tracks?select=rating_avg&id=eq.4" << QByteArray(R"([{"rating_avg":3.5}])");
        // Review 15 belongs to track 1, whose other two reviews sum to 9 (they average 4.5 on
        // their own, as the next row shows). Rating 1 gives (9 + 1) / 3 = 3.33.
        QTest::newRow("review changed → average")
            << QStringList{QStringLiteral(R"(PATCH /rest/v1/reviews?id=eq.15 {"rating":1})")}
            << "/rest/v1/tracks?select=rating_avg&id=eq.1" << QByteArray(R"([{"rating_avg":3.33}])");
        // Removing review 15 leaves the other two: 9 / 2 = 4.5.
        QTest::newRow("review deleted → average")
            << QStringList{QStringLiteral("DELETE /rest/v1/reviews?id=eq.15")}
            << "/rest/v1/tracks?select=rating_avg&id=eq.1" << QByteArray(R"([{"rating_avg":4.5}])");
        // A review with source apple_music is counted on the song's cache row. One earlier review
        // of 4 plus this 2 gives an average of 3 over 2 reviews, and rating_stars comes out as 3
        // as well.
        QTest::newRow("song review → song average and count")
            << QStringList{QStringLiteral(R"(POST /rest/v1/reviews {"source":"apple_music","am_catalog_id":"1700000003","author_id":"%1","rating":2,"body":"x"})").arg(kDemo)}
            << "/rest/v1/am_track_cache?select=rating_avg,rating_stars,review_count&catalog_id=eq.1700000003"
            << QByteArray(R"([{"rating_avg":3,"rating_stars":3,"review_count":2}])");
        QTest::newRow("like → count")
            << QStringList{QStringLiteral(R"(POST /rest/v1/likes {"profile_id":"%1","track_id":4})").arg(kDemo)}
            << "/rest/v1/tracks?select=like_count&id=eq.4" << QByteArray(R"([{"like_count":1}])");
        // Track 13's single like is the demo profile's own, so removing it leaves 0.
        QTest::newRow("unlike → count")
            << QStringList{QStringLiteral("DELETE /rest/v1/likes?profile_id=eq.%1&track_id=eq.13").arg(kDemo)}
            << "/rest/v1/tracks?select=like_count&id=eq.13" << QByteArray(R"([{"like_count":0}])");
        QTest::newRow("follow → follower count")
            << QStringList{QStringLiteral(R"(POST /rest/v1/follows {"follower_id":"%1","creator_id":"%2"})").arg(kDemo, kGroove)}
            << "/rest/v1/profiles?select=follower_count&id=eq." + kGroove << QByteArray(R"([{"follower_count":1}])");
        QTest::newRow("unfollow → follower count")
            << QStringList{QStringLiteral("DELETE /rest/v1/follows?follower_id=eq.%1&creator_id=eq.%2").arg(kDemo, kNeon)}
            << "/rest/v1/profiles?select=follower_count&id=eq." + kNeon << QByteArray(R"([{"follower_count":0}])");
        // Seven separate record_play calls for track 40 in the same case, enough to lift it above
        // track 13.
        QStringList plays;
        for (int i = 0; i < 7; ++i)
            plays.append(QStringLiteral(R"(POST /rest/v1/rpc/record_play {"p_track_id":40})"));
        QTest::newRow("plays → chart") << plays << "/rest/v1/chart_entries?select=rank,track_id&period=eq.weekly&order=rank&limit=2"
                                       << QByteArray(R"([{"rank":1,"track_id":40},{"rank":2,"track_id":13}])");
        // Track 34 held rank 2. After its deletion track 19 moves from rank 3 to rank 2, so ranks
        // are renumbered rather than left with a gap.
        QTest::newRow("track deleted → chart closes up")
            << QStringList{QStringLiteral("DELETE /rest/v1/tracks?id=eq.34")}
            << "/rest/v1/chart_entries?select=rank,track_id&period=eq.weekly&order=rank&limit=2"
            << QByteArray(R"([{"rank":1,"track_id":13},{"rank":2,"track_id":19}])");
        // A track that becomes private loses its chart place without being deleted.
        QTest::newRow("track made private → off the chart")
            << QStringList{QStringLiteral(R"(PATCH /rest/v1/tracks?id=eq.34 {"is_public":false})")}
            << "/rest/v1/chart_entries?select=rank&track_id=eq.34" << QByteArray("[]");
    }

    void derivedValuesFollowTheirWrites()
    {
        QFETCH(QStringList, writes);
        QFETCH(QString, path);
        QFETCH(QByteArray, expected);
        // Every write must succeed before the read. Any 2xx status passes, because the writes
        // answer 201, 200 or 204.
        for (const Step &step : steps(writes)) {
            const Response r = as(step.method, step.path, step.body);
            // r.status / 100 == 2 accepts 200 to 299. The message carries the status and body of
            // the write that failed.
            QVERIFY2(r.status / 100 == 2, qPrintable(QString::number(r.status) + ' ' + QString::fromUtf8(r.body)));
        }
        QCOMPARE(read(path), parse(expected));
    }

    // The chart has no gaps or repeats after a deletion, and the rows behind it are what a
    // listener's next read sees after a restart-free rewrite.
    void theChartStaysContiguous()
    {
        // 200 rather than 204, because as() asks for the deleted rows back.
        QCOMPARE(as("DELETE", QStringLiteral("/rest/v1/tracks?id=eq.1")).status, 200);
        const QJsonArray chart = read(QStringLiteral("/rest/v1/chart_entries?select=rank,track_id&period=eq.weekly&order=rank")).toArray();
        // The weekly chart still lists at least 20 tracks after losing one.
        QVERIFY(chart.size() >= 20);
        QSet<qint64> tracks;
        for (qsizetype i = 0; i < chart.size(); ++i) {
            // Rank i + 1 at index i, with ordering by rank, proves the ranks run 1, 2, 3… with no
            // gap or repeat.
            QCOMPARE(chart[i].toObject().value("rank").toInteger(), i + 1);
            tracks.insert(chart[i].toObject().value("track_id").toInteger());
        }
        // A set of as many ids as there are entries means no track holds two places.
        QCOMPARE(tracks.size(), chart.size());
        // The deleted track 1 keeps no place.
        QVERIFY(!tracks.contains(1));
    }

    // A second like, follow or Apple Music song in a playlist is refused with the code the
    // client reads as "already added".
    void duplicatesAnswer23505_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // The demo profile already likes track 13, so this second like meets the unique key.
        QTest::newRow("like") << "/rest/v1/likes" << QStringLiteral(R"({"profile_id":"%1","track_id":13})").arg(kDemo).toUtf8();
        QTest::newRow("follow") << "/rest/v1/follows" << QStringLiteral(R"({"follower_id":"%1","creator_id":"%2"})").arg(kDemo, kNeon).toUtf8();
        // Position 9 is new, but song 1700000005 is already in this playlist, so uniqueness here
        // is per playlist and song, not per position.
        QTest::newRow("song in a playlist")
            << "/rest/v1/playlist_tracks"
            << QByteArray(R"({"playlist_id":"pl-demo-night-drive","position":9,"source":"apple_music","am_catalog_id":"1700000005"})");
    }

    void duplicatesAnswer23505()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        // Sent as the demo account, so row rules allow each insert and only the unique key refuses
        // it.
        const Response r = as("POST", path, body);
        // 409 is the HTTP status; the body's code 23505 is what the client matches on.
        QCOMPARE(r.status, 409);
        QCOMPARE(r.json().toObject().value("code").toString(), QStringLiteral("23505"));
        // The refused row changed no count.
        QCOMPARE(read(QStringLiteral("/rest/v1/tracks?select=like_count&id=eq.13")), parse(R"([{"like_count":1}])"));
    }

    // A deleted track, playlist or album takes its entries, likes, reviews, chart places and
    // articles with it.
    void deletionsTakeWhatBelongsToThem_data()
    {
        QTest::addColumn<QString>("deletion");
        QTest::addColumn<QStringList>("emptied");
        QTest::newRow("track")
            << "/rest/v1/tracks?id=eq.1"
            << QStringList{"/rest/v1/likes?select=track_id&track_id=eq.1", "/rest/v1/reviews?select=id&track_id=eq.1",
                           "/rest/v1/chart_entries?select=id&track_id=eq.1", "/rest/v1/album_tracks?select=album_id&track_id=eq.1",
                           "/rest/v1/danmaku_comments?select=id&track_id=eq.1"};
        QTest::newRow("track in playlists") << "/rest/v1/tracks?id=eq.34"
                                            << QStringList{"/rest/v1/playlist_tracks?select=playlist_id&track_id=eq.34"};
        QTest::newRow("playlist")
            << "/rest/v1/playlists?id=eq.pl-demo-night-drive"
            << QStringList{"/rest/v1/playlist_tracks?select=position&playlist_id=eq.pl-demo-night-drive",
                           "/rest/v1/playlist_saves?select=profile_id&playlist_id=eq.pl-demo-night-drive"};
        QTest::newRow("album") << "/rest/v1/albums?id=eq.4" << QStringList{"/rest/v1/album_tracks?select=position&album_id=eq.4"};
    }

    void deletionsTakeWhatBelongsToThem()
    {
        QFETCH(QString, deletion);
        QFETCH(QStringList, emptied);
        // Each query must return rows before the deletion, so an empty answer afterwards proves
        // rows were removed rather than never there.
        for (const QString &path : emptied)
            QVERIFY2(!read(path).toArray().isEmpty(), qPrintable(path + QStringLiteral(" is empty before the deletion")));
        // Cascading rows are removed by the same request that deletes the parent. The reads come
        // straight after it.
        QCOMPARE(as("DELETE", deletion).status, 200);
        for (const QString &path : emptied)
            QCOMPARE(read(path), QJsonValue(QJsonArray()));
    }

    // An album article goes with its album (the album of another creator, deleted by the service).
    void anAlbumTakesItsArticles()
    {
        QVERIFY(!read(QStringLiteral("/rest/v1/album_reviews?select=id&album_id=eq.2")).toArray().isEmpty());
        // Removed through the tables directly, bypassing HTTP and row rules, since album 2 belongs
        // to another creator. The call returns the number of album rows it deleted, 1.
        QCOMPARE(m_backend->tables().remove(QStringLiteral("albums"), QStringLiteral("id"), 2), 1);
        // The album's articles and its track entries go with it, even on this path past the REST
        // layer.
        QCOMPARE(read(QStringLiteral("/rest/v1/album_reviews?select=id&album_id=eq.2")), QJsonValue(QJsonArray()));
        QCOMPARE(read(QStringLiteral("/rest/v1/album_tracks?select=position&album_id=eq.2")), QJsonValue(QJsonArray()));
    }

    // A member who stopped beating for more than 90 s is no longer in the room: not in a read,
    // and the seat is free for the next join.
    void aStaleSessionLapses()
    {
        // Only sessions with no left_at count as present, ordered by id so the comparison is
        // stable.
        const QString room = QStringLiteral("/rest/v1/room_sessions?select=id,seat_id&room_id=eq.room-late-night&left_at=is.null&order=id");
        QCOMPARE(read(room), parse(R"([{"id":1,"seat_id":"A1"},{"id":2,"seat_id":"A3"},{"id":3,"seat_id":"B2"}])"));
        // 120 s is past the 90 s allowed without a heartbeat, and 60 s is within it. These two
        // ages put session 1 on either side of the bound from session 2.
        const QString twoMinutesAgo = QDateTime::currentDateTimeUtc().addSecs(-120).toString(Qt::ISODateWithMs);
        const QString aMinuteAgo = QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs);
        // Written straight into the table, so no heartbeat path refreshes last_seen_at.
        m_backend->tables().update(QStringLiteral("room_sessions"), QStringLiteral("id"), 1, QJsonObject{{"last_seen_at", twoMinutesAgo}});
        m_backend->tables().update(QStringLiteral("room_sessions"), QStringLiteral("id"), 2, QJsonObject{{"last_seen_at", aMinuteAgo}});
        // Session 1 is gone from the open sessions, while session 2, only a minute old, stays.
        QCOMPARE(read(room), parse(R"([{"id":2,"seat_id":"A3"},{"id":3,"seat_id":"B2"}])"));
        // The lapse is written into the row as a left_at time, not only hidden from the read.
        QVERIFY(read(QStringLiteral("/rest/v1/room_sessions?select=left_at&id=eq.1")).toArray().first().toObject().value("left_at").isString());

        // Seat A1, held by the lapsed session, can be taken again.
        const Response join = as("POST", QStringLiteral("/rest/v1/rpc/join_room"),
                                 R"({"p_room_id":"room-late-night","p_seat_id":"A1","p_task_title":"作業","p_avatar_preset":"pixel-1"})");
        QCOMPARE(join.status, 200);
    }

    // The rules of a join: the seat must be one of the layout's, a member sits in one room at a
    // time, and the sample shows both refusals the app has texts for.
    void joinRules_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("seat");
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("refusal");
        // An empty refusal means the join must succeed.
        QTest::newRow("a seat of the layout") << "room-citypop-cafe" << "C1" << "作業" << "";
        QTest::newRow("no such seat") << "room-citypop-cafe" << "Z9" << "作業" << "seat_not_found";
        // The sample holds a ban of the demo profile from this room.
        QTest::newRow("banned from the room") << "room-morning-strings" << "L1" << "作業" << "banned";
        // The task title holds a word the room refuses, so the join is refused on its text alone.
        QTest::newRow("a refused word") << "room-late-night" << "C1" << "宣伝します" << "ng_word";
    }

    void joinRules()
    {
        QFETCH(QString, room);
        QFETCH(QString, seat);
        QFETCH(QString, task);
        QFETCH(QString, refusal);
        const QJsonObject args{{"p_room_id", room}, {"p_seat_id", seat}, {"p_task_title", task}, {"p_avatar_preset", "pixel-1"}};
        const Response r = as("POST", QStringLiteral("/rest/v1/rpc/join_room"), QJsonDocument(args).toJson());
        // Refusals answer 400, and the refusal's name is the message, which the app maps to its
        // texts.
        if (refusal.isEmpty()) {
            QCOMPARE(r.status, 200);
        } else {
            QCOMPARE(r.status, 400);
            QCOMPARE(r.json().toObject().value("message").toString(), refusal);
        }
    }

    void aMemberSitsInOneRoom()
    {
        const QByteArray lateNight = R"({"p_room_id":"room-late-night","p_seat_id":"C1","p_task_title":"作業"})";
        const QByteArray cafe = R"({"p_room_id":"room-citypop-cafe","p_seat_id":"C1","p_task_title":"作業"})";
        // The demo profile first sits in the late-night room.
        QCOMPARE(as("POST", QStringLiteral("/rest/v1/rpc/join_room"), lateNight).status, 200);
        // Joining the cafe is accepted rather than refused. The read below shows it ends the
        // earlier session.
        QCOMPARE(as("POST", QStringLiteral("/rest/v1/rpc/join_room"), cafe).status, 200);
        // Exactly one open session remains, in the cafe.
        QCOMPARE(read(QStringLiteral("/rest/v1/room_sessions?select=room_id&left_at=is.null&profile_id=eq.") + kDemo),
                 parse(R"([{"room_id":"room-citypop-cafe"}])"));
    }

    // An uploaded cover stored as a public address keeps loading after the backend comes back on
    // another port; with its port free it comes back on the same one.
    void storedAddressesSurviveARestartOnAnotherPort()
    {
        // One folder for all three backends, so the store and the uploaded object carry over each
        // time.
        QTemporaryDir dir;
        QString cover;
        quint16 port = 0;
        const QString coverPath = QStringLiteral("/storage/v1/object/public/covers/%1/cover.png").arg(kDemo);
        // Defines the schema, opens the shared folder and starts the server. dataFolderIsNew() is
        // read before start() and passed to serveSample, so serveSample learns whether the folder
        // was just created.
        auto startOn = [&](LocalBackend &backend) {
            defineSampleSchema(backend);
            QVERIFY(backend.openDataFolder(dir.path()));
            const bool fresh = backend.dataFolderIsNew();
            QVERIFY(backend.start());
            serveSample(backend, fresh);
        };
        {
            LocalBackend backend;
            startOn(backend);
            // The first run's port, which the second must reuse and the third cannot.
            port = quint16(backend.baseUrl().port());
            LocalHttp http(backend.baseUrl(), backend.publishableKey());
            const auto [email, password] = demoAccount(sampleFixture());
            const QByteArray bearer = LocalHttp::bearer(http.signIn(email, password));
            // The cover goes to the demo profile's own folder in covers, which its bearer token
            // may write.
            QCOMPARE(http.send("POST", QStringLiteral("/storage/v1/object/covers/%1/cover.png").arg(kDemo),
                               {{"Authorization", bearer}, {"Content-Type", "image/png"}}, "PNG-bytes").status, 200);
            // A full address with host and port, as the app stores it. This is what must still
            // load after the port changes.
            cover = backend.baseUrl().toString() + coverPath;
            // No Prefer header here, so the update answers 204.
            QCOMPARE(http.send("PATCH", QStringLiteral("/rest/v1/tracks?id=eq.1"), {{"Authorization", bearer}},
                               QJsonDocument(QJsonObject{{"art", cover}}).toJson()).status, 204);
        }
        {
            LocalBackend backend;
            startOn(backend);
            // With its previous port free, the backend comes back on that same port.
            QCOMPARE(backend.baseUrl().port(), int(port));
        }
        // Holds the old port, so the third backend must choose another.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, port));
        LocalBackend backend;
        startOn(backend);
        QVERIFY(backend.baseUrl().port() != int(port));
        LocalHttp http(backend.baseUrl(), backend.publishableKey());
        // The stored art address is read back through REST after the move.
        const QString art = http.get(QStringLiteral("/rest/v1/tracks?select=art&id=eq.1")).json().toArray().first().toObject().value("art").toString();
        // It now names the new base, so addresses to this backend's own storage are rewritten when
        // the port changes.
        QCOMPARE(art, backend.baseUrl().toString() + coverPath);
        // With an empty base, the absolute address is requested as it stands.
        http.setBase(QUrl());
        const Response loaded = http.send("GET", art, {}, {}, false);
        // The rewritten address serves the bytes uploaded in the first run.
        QCOMPARE(loaded.status, 200);
        QCOMPARE(loaded.body, QByteArray("PNG-bytes"));
        // The sample's own addresses (a room member's now-playing art) moved too.
        const QString nowPlaying = http.send("GET", backend.baseUrl().toString()
                                                        + QStringLiteral("/rest/v1/room_sessions?select=np_artwork_url_template&id=eq.2"),
                                             {{"apikey", backend.publishableKey().toLatin1()}})
                                       .json().toArray().first().toObject().value("np_artwork_url_template").toString();
        // The sample's rows hold such addresses too, and they move with the base as well.
        QVERIFY2(nowPlaying.startsWith(backend.baseUrl().toString() + '/'), qPrintable(nowPlaying));
    }

    // As the app posts it: the demo account reviews 雨の街角 and the track's stars move.
    void aReviewFromTheAppMovesTheStars()
    {
        // The app's own client and services, not raw HTTP, so the path under test includes their
        // requests and parsing.
        backend::BackendClient client(m_backend->baseUrl(), m_backend->publishableKey());
        const auto [email, password] = demoAccount(sampleFixture());
        test::run(client.auth().signInWithPassword(email, password));
        CatalogService catalog(client);
        ReviewsService reviews(client);
        // The sample's 4.33, the mean of three ratings that sum to 13.
        QCOMPARE(test::run(catalog.fetchTrack(4)).ratingAvg, 4.33);
        // The demo's first review of track 4: (13 + 1) / 4 = 3.5.
        test::run(reviews.saveReview(4, QUuid(kDemo), 1, QStringLiteral("雨の日にはまだ早い")));
        QCOMPARE(test::run(catalog.fetchTrack(4)).ratingAvg, 3.5);
        // The same author reviewing again replaces the earlier review rather than adding one: (13
        // + 5) / 4 = 4.5. A fifth review would give 19 / 5 = 3.8 instead.
        test::run(reviews.saveReview(4, QUuid(kDemo), 5, QStringLiteral("やっぱり好き")));
        QCOMPARE(test::run(catalog.fetchTrack(4)).ratingAvg, 4.5);
    }
};

// No GUI application is needed; the backend's sockets run on this thread's event loop, which the
// waits spin.
QTEST_GUILESS_MAIN(LocalDerivedTest)
#include "tst_localderived.moc"
