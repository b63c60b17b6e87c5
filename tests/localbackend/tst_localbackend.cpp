// The local backend over real loopback sockets, spoken to with plain HTTP requests the way the
// hosted service is: the PostgREST grammar, auth grants, storage ranges, routes and faults.

#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "localbackend/LocalHttp.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

using namespace kestro::localbackend;
using kestro::test::Headers;
using kestro::test::LocalHttp;
using kestro::test::Response;

namespace {

// Percent-encodes a query value strictly ("+" too), as the app's client does.
QString enc(const QString &value)
{
    // QUrl::toPercentEncoding leaves only letters, digits and "-._~" bare, so a space becomes %20,
    // "%" becomes %25 and the "+", commas, quotes and parentheses of filter values are escaped
    // too; "Night 100%" goes out as "Night%20100%25" and reaches the filter as typed.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Turns an expected JSON literal into a QJsonValue, so replies are compared as parsed values and
// key order or spacing in the test text never matters.
QJsonValue parse(const char *json)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json));
    // A top-level array stays an array and everything else is read as an object; text that is not
    // a JSON object or array yields an empty object.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// Gathers each row's "id" in reply order, so ordering and paging checks compare plain number
// lists; a reply that is not an array gives an empty list.
QList<qint64> ids(const QJsonValue &rows)
{
    // Rows lacking "id" contribute 0, because toInteger on an undefined value returns 0.
    QList<qint64> out;
    for (const QJsonValue &row : rows.toArray())
        out.append(row.toObject().value(QStringLiteral("id")).toInteger());
    return out;
}

// The PKCE S256 challenge is the base64url form of the verifier's SHA-256 with the padding cut
// off; the 32-byte digest becomes 43 characters.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

// Every test slot runs against its own backend: init builds and seeds one, cleanup destroys it, so
// no rows, users, routes or recorded requests leak from one slot into the next.
class LocalBackendTest : public QObject {
    Q_OBJECT

private:
    // Owns the server whose loopback port and key the HTTP helper is built from.
    std::unique_ptr<LocalBackend> m_backend;
    // Reset before the backend in cleanup, so the client's connections close while the server
    // still exists.
    std::unique_ptr<LocalHttp> m_http;

    // withKey=false sends the request without the backend's publishable key; apiKeyChecks shows
    // that alone turns a table read into 401, and the storage, authorize and route tests use it to
    // prove those paths need no key.
    Response send(const QByteArray &method, const QString &pathAndQuery, Headers headers = {}, const QByteArray &body = {},
                  bool withKey = true)
    {
        // Headers are moved into the helper because callers pass them by value and never reuse
        // them.
        return m_http->send(method, pathAndQuery, std::move(headers), body, withKey);
    }

    // GET with the key and no body, used for every read in these tests.
    Response get(const QString &pathAndQuery, Headers headers = {}) { return send("GET", pathAndQuery, std::move(headers)); }
    // Password sign-in through the HTTP helper; the returned object is the session JSON that
    // bearer() reads.
    QJsonObject signIn(const QString &email, const QString &password) { return m_http->signIn(email, password); }
    // Builds the Authorization value from a session's access token so a request runs as that
    // signed-in user.
    static QByteArray bearer(const QJsonObject &session) { return LocalHttp::bearer(session); }

    // Builds a small schema whose data covers the grammar's edge cases; restGrammar, restErrors,
    // singleObjectAndCounts and writes all read their expected rows from this seed.
    void seed()
    {
        // Declared columns let the service reject unknown names; tables defined without them, such
        // as playlists and reviews, accept whatever columns are inserted.
        LocalTables &t = m_backend->tables();
        t.define(QStringLiteral("profiles"));
        t.defineColumns(QStringLiteral("profiles"), {QStringLiteral("id"), QStringLiteral("user_id"), QStringLiteral("display_name"),
                                                     QStringLiteral("handle")});
        t.define(QStringLiteral("tracks"));
        t.defineColumns(QStringLiteral("tracks"), {QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("genre"),
                                                   QStringLiteral("play_count"), QStringLiteral("rating_avg"), QStringLiteral("creator_id")});
        // This named key is what "profiles!tracks_creator_id_fkey" resolves, and it also lets a
        // profile embed its tracks the other way round.
        t.foreignKey(QStringLiteral("tracks_creator_id_fkey"), QStringLiteral("tracks"), QStringLiteral("creator_id"),
                     QStringLiteral("profiles"));
        t.define(QStringLiteral("playlists"));
        // The second argument lists both columns of the join table; the two keys below let
        // playlists reach tracks through it.
        t.define(QStringLiteral("playlist_tracks"), {QStringLiteral("playlist_id"), QStringLiteral("track_id")});
        t.foreignKey(QStringLiteral("playlist_tracks_playlist_id_fkey"), QStringLiteral("playlist_tracks"), QStringLiteral("playlist_id"),
                     QStringLiteral("playlists"));
        t.foreignKey(QStringLiteral("playlist_tracks_track_id_fkey"), QStringLiteral("playlist_tracks"), QStringLiteral("track_id"),
                     QStringLiteral("tracks"));
        // Reviews get no foreign key to tracks, which is why embedding reviews from tracks answers
        // PGRST200.
        t.define(QStringLiteral("reviews"));
        // The unique pair is what on_conflict must name and what a duplicate plain insert breaks
        // with 23505.
        t.unique(QStringLiteral("reviews"), {QStringLiteral("track_id"), QStringLiteral("author_id")});

        // Bob's null handle shows that a null inside an embed is kept while a top-level null can
        // be stripped.
        t.insert(QStringLiteral("profiles"), QJsonArray{
            QJsonObject{{"id", "p1"}, {"user_id", "u1"}, {"display_name", "Ann"}, {"handle", "ann"}},
            QJsonObject{{"id", "p2"}, {"user_id", "u2"}, {"display_name", "Bob"}, {"handle", QJsonValue()}}});
        // Each track feeds a case: track 1's title holds a comma, parentheses and quotes for
        // quoting in "or" and has a null rating; track 2 holds a "%"; track 3's genre is
        // capitalised "Pop" for case folding; track 4's "a_b" tests the single-character wildcard
        // and its null creator gives a null to-one embed.
        t.insert(QStringLiteral("tracks"), QJsonArray{
            QJsonObject{{"id", 1}, {"title", "Love (Remix), \"live\""}, {"genre", "pop"}, {"play_count", 10}, {"rating_avg", QJsonValue()}, {"creator_id", "p1"}},
            QJsonObject{{"id", 2}, {"title", "Night 100%"}, {"genre", "jazz"}, {"play_count", 30}, {"rating_avg", 4.5}, {"creator_id", "p2"}},
            QJsonObject{{"id", 3}, {"title", "Morning"}, {"genre", "Pop"}, {"play_count", 20}, {"rating_avg", 3}, {"creator_id", "p1"}},
            QJsonObject{{"id", 4}, {"title", "a_b"}, {"genre", "rock"}, {"play_count", 5}, {"rating_avg", 2}, {"creator_id", QJsonValue()}}});
        // The comma in "pl,1" forces an in-list to quote the id, and "pl2" has no tracks so counts
        // and embeds show their empty forms.
        t.insert(QStringLiteral("playlists"), QJsonArray{QJsonObject{{"id", "pl,1"}, {"title", "Mix"}},
                                                         QJsonObject{{"id", "pl2"}, {"title", "Empty"}}});
        // Both join rows point at "pl,1", giving it a count of 2 and pl2 a count of 0.
        t.insert(QStringLiteral("playlist_tracks"), QJsonArray{QJsonObject{{"playlist_id", "pl,1"}, {"track_id", 1}},
                                                               QJsonObject{{"playlist_id", "pl,1"}, {"track_id", 3}}});
    }

private slots:
    // start() must succeed before baseUrl and publishableKey are read, since the client is built
    // from them.
    void init()
    {
        m_backend = std::make_unique<LocalBackend>();
        QVERIFY(m_backend->start());
        m_http = std::make_unique<LocalHttp>(m_backend->baseUrl(), m_backend->publishableKey());
        // Seeded last, through the tables object, so no HTTP traffic is recorded before a test
        // starts.
        seed();
    }

    // The client is destroyed first so its connections close while the server still exists.
    void cleanup()
    {
        m_http.reset();
        m_backend.reset();
    }

    // Each row pairs a request with the exact JSON it must return; rows run with the apikey and no
    // user.
    void restGrammar_data()
    {
        QTest::addColumn<QString>("pathAndQuery");
        QTest::addColumn<QString>("expected");

        // The same text as track 1's title, so a search for it must find exactly that row.
        const QString q = QStringLiteral("Love (Remix), \"live\"");
        // Wraps text in double quotes after escaping; backslashes are doubled before quotes are
        // escaped, otherwise the backslash added before each quote would itself be doubled.
        auto quoted = [](QString text) {
            text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
            return QLatin1Char('"') + text + QLatin1Char('"');
        };
        // The select with its spaces goes through enc, so the parser receives it as written; Bob's
        // handle comes back as a null inside the embed.
        QTest::newRow("embed through a named foreign key")
            << QStringLiteral("/rest/v1/tracks?select=") + enc(QStringLiteral("id, creator:profiles!tracks_creator_id_fkey(display_name, handle)")) + QStringLiteral("&id=eq.2")
            << R"([{"id":2,"creator":{"display_name":"Bob","handle":null}}])";
        // Track 4 has no creator, so a to-one embed yields null and the row itself stays.
        QTest::newRow("to-one embed without a row is null")
            << QStringLiteral("/rest/v1/tracks?select=id,creator:profiles(handle)&id=eq.4")
            << R"([{"id":4,"creator":null}])";
        // A to-many count still appears for a parent without children: pl2 gets [{"count":0}].
        QTest::newRow("to-many count")
            << QStringLiteral("/rest/v1/playlists?select=id,playlist_tracks(count)&order=id")
            << R"([{"id":"pl,1","playlist_tracks":[{"count":2}]},{"id":"pl2","playlist_tracks":[{"count":0}]}])";
        // A nested embed under an empty playlist gives an empty array, not null and not a missing
        // key.
        QTest::newRow("nested embeds")
            << QStringLiteral("/rest/v1/playlists?select=title,playlist_tracks(tracks(title))&id=eq.pl2")
            << R"([{"title":"Empty","playlist_tracks":[]}])";
        // The value becomes "%Love (Remix), \"live\"%" in quotes, so its comma and parentheses do
        // not split the list; "%" is the ilike wildcard and only track 1 matches.
        QTest::newRow("or search with quoted user text")
            << QStringLiteral("/rest/v1/tracks?select=id&or=") + enc(QStringLiteral("(title.ilike.%1,genre.ilike.%1)").arg(quoted(QLatin1Char('%') + q + QLatin1Char('%'))))
            << R"([{"id":1}])";
        // Inside quotes "pl,1" stays one value; "x" matches nothing, leaving a single row.
        QTest::newRow("in over text ids with commas")
            << QStringLiteral("/rest/v1/playlists?select=id&id=in.") + enc(QStringLiteral("(\"pl,1\",\"x\")"))
            << R"([{"id":"pl,1"}])";
        // not.in over 1 and 2 leaves ids 3 and 4.
        QTest::newRow("not in")
            << QStringLiteral("/rest/v1/tracks?select=id&id=not.in.(1,2)&order=id") << R"([{"id":3},{"id":4}])";
        // "*" stands for any run of characters and ilike folds case, so "*NIGHT*" finds "Night
        // 100%".
        QTest::newRow("ilike with * wildcards")
            << QStringLiteral("/rest/v1/tracks?select=id&title=ilike.*NIGHT*") << R"([{"id":2}])";
        // "_" matches one character, so "a_b" finds track 4 while "%" and "*" would match runs.
        QTest::newRow("like keeps _ a single-character wildcard")
            << QStringLiteral("/rest/v1/tracks?select=id&title=like.a_b") << R"([{"id":4}])";
        // Everything after "eq." is the value, so the space and the literal "%" in "Night 100%"
        // match exactly.
        QTest::newRow("eq takes the rest of the value verbatim")
            << QStringLiteral("/rest/v1/tracks?select=id&title=eq.") + enc(QStringLiteral("Night 100%")) << R"([{"id":2}])";
        // Ratings are null, 4.5, 3 and 2; neq.3 drops track 3 and also track 1, whose null never
        // compares, leaving 2 and 4.
        QTest::newRow("neq never matches null")
            << QStringLiteral("/rest/v1/tracks?select=id&rating_avg=neq.3&order=id") << R"([{"id":2},{"id":4}])";
        // Only track 1's rating is null.
        QTest::newRow("is null")
            << QStringLiteral("/rest/v1/tracks?select=id&rating_avg=is.null") << R"([{"id":1}])";
        // genre.eq.jazz gives 2; the nested and matches "pop"/"Pop" case-blind (1 and 3) but keeps
        // only play_count over 15, which is 3; so 2 and 3.
        QTest::newRow("or with nested and")
            << QStringLiteral("/rest/v1/tracks?select=id&order=id&or=") + enc(QStringLiteral("(genre.eq.jazz,and(genre.ilike.pop,play_count.gt.15))"))
            << R"([{"id":2},{"id":3}])";
        // Ratings descending give 4.5 (2), 3 (3), 2 (4), and nullslast puts track 1 at the end;
        // the trailing ",id" would only break ties.
        QTest::newRow("order desc nullslast then asc")
            << QStringLiteral("/rest/v1/tracks?select=id&order=rating_avg.desc.nullslast,id") << R"([{"id":2},{"id":3},{"id":4},{"id":1}])";
        // Without a nulls option a descending order puts nulls first, so track 1's null rating
        // tops the list.
        QTest::newRow("desc puts nulls first by default")
            << QStringLiteral("/rest/v1/tracks?select=id&order=rating_avg.desc&limit=1") << R"([{"id":1}])";
        // Ids 1 to 4 skip one and take two: 2 and 3.
        QTest::newRow("limit and offset")
            << QStringLiteral("/rest/v1/tracks?select=id&order=id&limit=2&offset=1") << R"([{"id":2},{"id":3}])";
        // "name:display_name" renames the key in the reply only.
        QTest::newRow("alias")
            << QStringLiteral("/rest/v1/profiles?select=name:display_name&id=eq.p1") << R"([{"name":"Ann"}])";
        // p1 owns tracks 1 (10 plays) and 3 (20 plays); the embed's own order and limit keep only
        // track 3.
        QTest::newRow("embedded order and limit")
            << QStringLiteral("/rest/v1/profiles?select=handle,tracks(id)&tracks.order=play_count.desc&tracks.limit=1&id=eq.p1")
            << R"([{"handle":"ann","tracks":[{"id":3}]}])";
        // !inner drops parent rows whose embed fails its filter: track 2 (creator Bob) and track 4
        // (no creator) vanish, leaving 1 and 3.
        QTest::newRow("inner embed filtered by its alias")
            << QStringLiteral("/rest/v1/tracks?select=id,creator:profiles!inner(handle)&creator.handle=eq.ann&order=id")
            << R"([{"id":1,"creator":{"handle":"ann"}},{"id":3,"creator":{"handle":"ann"}}])";
        // Numbers compare as numbers: play counts 30 and 20 pass, 10 and 5 do not.
        QTest::newRow("gte on numbers")
            << QStringLiteral("/rest/v1/tracks?select=id&play_count=gte.20&order=id") << R"([{"id":2},{"id":3}])";
    }

    // Every grammar row must answer 200 with exactly the expected rows and a JSON content type.
    void restGrammar()
    {
        QFETCH(QString, pathAndQuery);
        QFETCH(QString, expected);
        const Response r = get(pathAndQuery);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json(), parse(expected.toUtf8().constData()));
        // startsWith lets the content type carry parameters such as a charset.
        QVERIFY(r.header("content-type").startsWith("application/json"));
    }

    // Each row names a malformed or impossible request with the status and error code it must
    // produce.
    void restErrors_data()
    {
        QTest::addColumn<QString>("pathAndQuery");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");

        QTest::newRow("unknown table") << QStringLiteral("/rest/v1/nope?select=id") << 404 << QStringLiteral("PGRST205");
        // tracks has declared columns, so an unknown one in select is refused.
        QTest::newRow("unknown column") << QStringLiteral("/rest/v1/tracks?select=id,nope") << 400 << QStringLiteral("42703");
        QTest::newRow("unknown filter column") << QStringLiteral("/rest/v1/tracks?nope=eq.1") << 400 << QStringLiteral("42703");
        QTest::newRow("unknown operator") << QStringLiteral("/rest/v1/tracks?id=equals.1") << 400 << QStringLiteral("PGRST100");
        // An "or" value must be a parenthesised list; a bare condition is a parse error.
        QTest::newRow("malformed or") << QStringLiteral("/rest/v1/tracks?or=title.eq.x") << 400 << QStringLiteral("PGRST100");
        QTest::newRow("no relationship") << QStringLiteral("/rest/v1/tracks?select=id,reviews(id)") << 400 << QStringLiteral("PGRST200");
        // An embed filter needs its embed in the select; "profiles" is not selected here.
        QTest::newRow("filter on an embed not selected") << QStringLiteral("/rest/v1/tracks?select=id&profiles.handle=eq.ann") << 400
                                                         << QStringLiteral("PGRST108");
        // id holds numbers, so "abc" cannot be compared with it.
        QTest::newRow("text in a number filter") << QStringLiteral("/rest/v1/tracks?id=eq.abc") << 400 << QStringLiteral("22P02");
        // No procedure named "nope" was registered, so the rpc path answers 404.
        QTest::newRow("unknown procedure") << QStringLiteral("/rest/v1/rpc/nope") << 404 << QStringLiteral("PGRST202");
    }

    // Beyond status and code, every error body must carry message, details and hint keys.
    void restErrors()
    {
        QFETCH(QString, pathAndQuery);
        QFETCH(int, status);
        QFETCH(QString, code);
        const Response r = get(pathAndQuery);
        QCOMPARE(r.status, status);
        const QJsonObject body = r.json().toObject();
        QCOMPARE(body.value(QStringLiteral("code")).toString(), code);
        QVERIFY(body.contains(QStringLiteral("message")));
        QVERIFY(body.contains(QStringLiteral("details")));
        QVERIFY(body.contains(QStringLiteral("hint")));
    }

    void singleObjectAndCounts()
    {
        // This Accept value asks for one bare object instead of an array, and any row count other
        // than one is an error.
        const QList<QPair<QByteArray, QByteArray>> object = {{"Accept", "application/vnd.pgrst.object+json"}};
        Response r = get(QStringLiteral("/rest/v1/tracks?select=title&id=eq.3"), object);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json(), parse(R"({"title":"Morning"})"));

        // Zero rows under the object Accept give 406 PGRST116, and details state the count.
        r = get(QStringLiteral("/rest/v1/tracks?select=title&id=eq.99"), object);
        QCOMPARE(r.status, 406);
        QCOMPARE(r.json().toObject().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST116"));
        QCOMPARE(r.json().toObject().value(QStringLiteral("details")).toString(), QStringLiteral("The result contains 0 rows"));

        // Four rows fail the same way, with the count of 4 in details.
        r = get(QStringLiteral("/rest/v1/tracks?select=title"), object);
        QCOMPARE(r.status, 406);
        QCOMPARE(r.json().toObject().value(QStringLiteral("details")).toString(), QStringLiteral("The result contains 4 rows"));

        // Range header pages and an exact count in Content-Range.
        r = get(QStringLiteral("/rest/v1/tracks?select=id&order=id"), {{"Range-Unit", "items"}, {"Range", "1-2"}, {"Prefer", "count=exact"}});
        // Rows 1 to 2 of 4 is a partial answer, so 206; with ids ordered 1..4 those are ids 2 and
        // 3, and count=exact fills in the total.
        QCOMPARE(r.status, 206);
        QCOMPARE(r.header("content-range"), QByteArray("1-2/4"));
        QCOMPARE(ids(r.json()), (QList<qint64>{2, 3}));

        // Without a count request the total is "*"; limit 2 from the start covers rows 0 to 1.
        r = get(QStringLiteral("/rest/v1/tracks?select=id&limit=2"));
        QCOMPARE(r.header("content-range"), QByteArray("0-1/*"));

        // A HEAD is counted without its rows: the same status and Content-Range as the GET.
        struct HeadCase {
            // Query string appended to the tracks path.
            QString query;
            // Range header value; empty means no Range header is sent.
            QByteArray range;
            // Status both HEAD and GET must return.
            int status;
            // Content-Range both must carry.
            QByteArray contentRange;
        };
        const QList<HeadCase> heads = {
            {QStringLiteral("select=id&genre=ilike.pop"), {}, 200, "0-1/2"},
            {QStringLiteral("select=id&order=play_count.desc&limit=2&offset=1"), {}, 206, "1-2/4"},
            {QStringLiteral("select=id&creator_id=eq.p1&limit=0"), {}, 206, "*/2"},
            {QStringLiteral("select=id&order=id"), "1-2", 206, "1-2/4"},
            {QStringLiteral("select=id,creator:profiles!inner(handle)&creator.handle=eq.ann"), {}, 200, "0-1/2"},
        };
        // GET and HEAD get identical headers, so any difference in status or Content-Range comes
        // from the method alone.
        for (const HeadCase &c : heads) {
            Headers headers = {{"Prefer", "count=exact"}};
            if (!c.range.isEmpty())
                headers.append({"Range", c.range});
            const Response got = get(QStringLiteral("/rest/v1/tracks?") + c.query, headers);
            r = send("HEAD", QStringLiteral("/rest/v1/tracks?") + c.query, headers);
            QCOMPARE(r.status, c.status);
            QCOMPARE(got.status, c.status);
            QCOMPARE(r.header("content-range"), c.contentRange);
            QCOMPARE(got.header("content-range"), c.contentRange);
            // HEAD must not carry the rows it counted.
            QVERIFY(r.body.isEmpty());
        }
    }

    // A large table's page comes from a walk of its order index when a filter keeps many rows and
    // no count is asked for, and from sorting every match otherwise: both give the page a stable
    // sort of the matches gives, ties and nulls included. A filter on a boolean narrows nothing, so
    // it walks the index with a count too; one on a number looks its rows up first.
    void largeTablePagesMatchASort()
    {
        // A copy of each inserted row kept in the test, so the expected page comes from an
        // ordinary sort.
        struct Row {
            qint64 id;
            // True when id is not a multiple of 3; only these rows pass either filter.
            bool isPublic;
            // Minutes after the origin; a null here becomes a null created_at.
            std::optional<qint64> minute;   // created_at; none is null
            // id % 7, a value with many ties, used as the first order term in one case.
            qint64 plays;
        };
        QList<Row> rows;
        QJsonArray inserts;
        // Every created_at is this origin plus under 400 minutes, written in one ISO format with
        // milliseconds on one day, so their order as text and as time agree.
        const QDateTime origin(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        // 4000 rows make the table large. id 1 gives public, minute 7, plays 1; id 3 is not
        // public; id 50 is public with a null created_at. Minutes repeat every 400 ids, so each
        // value is shared by about ten rows and ties must be broken.
        for (qint64 id = 1; id <= 4000; ++id) {
            const Row row{id, id % 3 != 0, id % 50 == 0 ? std::nullopt : std::optional<qint64>(id * 7 % 400), id % 7};
            rows.append(row);
            // visibility carries the same choice as is_public in numeric form (1 or 0), giving the
            // two filters the same matches.
            inserts.append(QJsonObject{{"id", id}, {"is_public", row.isPublic}, {"visibility", row.isPublic ? 1 : 0}, {"plays", row.plays},
                                       {"created_at", row.minute ? QJsonValue(origin.addSecs(*row.minute * 60).toString(Qt::ISODateWithMs))
                                                                 : QJsonValue()}});
        }
        // Defined without columns, so the inserted keys become its columns.
        m_backend->tables().define(QStringLiteral("big"));
        m_backend->tables().insert(QStringLiteral("big"), inserts);

        struct Term {
            // True sorts by minute, false by plays.
            bool byMinute;
            // True for a descending term.
            bool descending;
            // True when nulls come before values; plays is never null, so this only matters for
            // minutes.
            bool nullsFirst;
        };
        // Each order string is paired with the terms the comparator applies: plain asc means nulls
        // last and plain desc means nulls first.
        const QList<QPair<QString, QList<Term>>> orders = {
            {QStringLiteral("created_at.desc.nullslast"), {{true, true, false}}},
            {QStringLiteral("created_at.asc"), {{true, false, false}}},
            {QStringLiteral("created_at.desc"), {{true, true, true}}},
            {QStringLiteral("created_at.asc.nullsfirst"), {{true, false, true}}},
            {QStringLiteral("plays.desc,created_at.asc.nullsfirst"), {{false, true, true}, {true, false, true}}},
        };
        // For each order the same expected list serves both filters and both offsets.
        for (const auto &[order, terms] : orders) {
            // Public rows are taken in id order, so the stable sort leaves rows tied on every term
            // in ascending id order.
            QList<Row> expected;
            for (const Row &row : rows)
                if (row.isPublic)
                    expected.append(row);
            // Returns true when row a belongs before row b under the current order's terms.
            std::stable_sort(expected.begin(), expected.end(), [&terms = terms](const Row &a, const Row &b) {
                for (const Term &term : terms) {
                    const std::optional<qint64> x = term.byMinute ? a.minute : std::optional(a.plays);
                    const std::optional<qint64> y = term.byMinute ? b.minute : std::optional(b.plays);
                    // Equal values, including two nulls, defer to the next term.
                    if (x == y)
                        continue;
                    // Exactly one side is null: with nullsFirst the null row goes first, otherwise
                    // the row with a value does.
                    if (!x || !y)
                        return term.nullsFirst ? !x : !y;
                    // Both present: larger first for descending, smaller first otherwise.
                    return term.descending ? *x > *y : *x < *y;
                }
                // Tied on every term: false, so the stable sort keeps id order.
                return false;
            });
            // A boolean and a number filter select the same 2667 rows (4000 minus the 1333
            // multiples of 3), so both must yield the same pages.
            for (const QString &filter : {QStringLiteral("is_public=eq.true"), QStringLiteral("visibility=eq.1")}) {
                // Offset 0 gives the first page; offset 170 reaches past the first pages so a walk
                // has to skip rows correctly.
                for (const int offset : {0, 170}) {
                    QList<qint64> page;
                    // Indices offset to offset+49: the 50 ids the reply must hold.
                    for (qsizetype i = offset; i < offset + 50; ++i)
                        page.append(expected[i].id);
                    const QString query = QStringLiteral("/rest/v1/big?select=id&%1&order=%2&limit=50&offset=%3").arg(filter, order).arg(offset);
                    // Without a count request and with a filter keeping many rows, this page comes
                    // from the order-index walk.
                    QCOMPARE(ids(get(query).json()), page);
                    // With count=exact the rows are the same; the header must also report the full
                    // match count.
                    const Response counted = get(query, {{"Prefer", "count=exact"}});
                    QCOMPARE(ids(counted.json()), page);
                    // At offset 170 this is "170-219/2667".
                    QCOMPARE(counted.header("content-range"),
                             QStringLiteral("%1-%2/%3").arg(offset).arg(offset + 49).arg(expected.size()).toLatin1());
                }
            }
        }
    }

    // Replies are written as JSON text straight from the stored rows: every kind of value comes
    // back as it went in, a key given twice keeps its last value, and stripped nulls go from the
    // top level only.
    void repliesCarryEveryValue()
    {
        // A table with no declared columns accepts every key of the note below.
        LocalTables &t = m_backend->tables();
        t.define(QStringLiteral("notes"));
        // The text mixes quotes, backslash, newline, tab, a control byte, slash, CJK and an emoji;
        // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly; 1e300, a null, an
        // empty string and nested array and object complete the set.
        const QJsonObject note{{"id", 1},
                               {"text", QStringLiteral("quote \" backslash \\ line\nend\ttab \x07 / 日本語 🎵")},
                               {"exact", qint64(9007199254740993)}, {"fraction", 0.1}, {"negative", -3}, {"huge", 1e300},
                               {"flag", false}, {"empty", ""}, {"none", QJsonValue()},
                               {"tags", QJsonArray{"a", 1, QJsonValue()}}, {"meta", QJsonObject{{"k", "v"}}}};
        t.insert(QStringLiteral("notes"), note);
        // select=* must return the note unchanged, every value type included.
        QCOMPARE(get(QStringLiteral("/rest/v1/notes?select=*")).json(), QJsonValue(QJsonArray{note}));
        // In "id,flag,id:fraction,*,flag:text" each key keeps its last value: id ends as 1 from
        // "*" after the 0.1 from fraction, and flag ends as the text, so the expected row is the
        // note with flag replaced.
        QJsonObject lastWins = note;
        lastWins.insert(QStringLiteral("flag"), note.value(QStringLiteral("text")));
        QCOMPARE(get(QStringLiteral("/rest/v1/notes?select=id,flag,id:fraction,*,flag:text")).json(), QJsonValue(QJsonArray{lastWins}));

        // The nulls=stripped Accept drops null fields from each top-level row only.
        const QList<QPair<QByteArray, QByteArray>> stripped = {{"Accept", "application/vnd.pgrst.array+json;nulls=stripped"}};
        // Track 1 loses its null rating; track 2 keeps its creator's null handle because it sits
        // inside the embed; track 4 loses its null creator embed.
        Response r = get(QStringLiteral("/rest/v1/tracks?select=id,rating_avg,creator:profiles(handle)&id=in.(1,2,4)&order=id"), stripped);
        QCOMPARE(r.json(), parse(R"([{"id":1,"creator":{"handle":"ann"}},{"id":2,"rating_avg":4.5,"creator":{"handle":null}},{"id":4,"rating_avg":2}])"));
        // "..." spreads the embed's columns into the row, so Bob's null handle is now top level
        // and stripped.
        r = get(QStringLiteral("/rest/v1/tracks?select=id,...profiles(display_name,handle)&id=eq.2"), stripped);
        QCOMPARE(r.json(), parse(R"([{"id":2,"display_name":"Bob"}])"));
    }

    // ilike folds case, beyond ASCII too, and sees every write at once.
    void searchFollowsWrites()
    {
        // Wraps the term in "*" wildcards and encodes it, so spaces and accents arrive intact; ids
        // come back in id order.
        auto search = [&](const QString &term) {
            return ids(get(QStringLiteral("/rest/v1/tracks?select=id&order=id&title=ilike.") + enc(QLatin1Char('*') + term + QLatin1Char('*'))).json());
        };
        // "MORN" matches track 3's "Morning" regardless of case.
        QCOMPARE(search(QStringLiteral("MORN")), QList<qint64>{3});
        // A PATCH without a return preference answers 204 with no body.
        QCOMPARE(send("PATCH", QStringLiteral("/rest/v1/tracks?id=eq.3"), {}, R"({"title":"Été indien"})").status, 204);
        // The old title no longer matches at once.
        QCOMPARE(search(QStringLiteral("morn")), QList<qint64>());
        // Upper-case "ÉTÉ" finds "Été indien", so folding is not limited to ASCII.
        QCOMPARE(search(QStringLiteral("ÉTÉ")), QList<qint64>{3});
        // A plain POST answers 201; the new row's upper-case title must fold too.
        QCOMPARE(send("POST", QStringLiteral("/rest/v1/tracks"), {}, R"({"id":5,"title":"ÉTÉ"})").status, 201);
        // Both the lower-case and upper-case accented titles now match.
        QCOMPARE(search(QStringLiteral("été")), (QList<qint64>{3, 5}));
        // Deleting track 3 must drop it from results straight away.
        QCOMPARE(send("DELETE", QStringLiteral("/rest/v1/tracks?id=eq.3")).status, 204);
        QCOMPARE(search(QStringLiteral("été")), QList<qint64>{5});
        // A null title matches no pattern.
        QCOMPARE(send("PATCH", QStringLiteral("/rest/v1/tracks?id=eq.5"), {}, R"({"title":null})").status, 204);
        QCOMPARE(search(QStringLiteral("été")), QList<qint64>());
        // The space and digits in the term are matched literally.
        QCOMPARE(search(QStringLiteral("NIGHT 100")), QList<qint64>{2});
    }

    void writes()
    {
        // The spy sees one change per affected row; the third signal argument names the operation
        // and the fifth, for an update, the row before it.
        QSignalSpy changes(&m_backend->tables(), &LocalTables::changed);

        // Insert an array with representation shaped by select (embed included).
        Response r = send("POST", QStringLiteral("/rest/v1/tracks?select=id,title,creator:profiles(handle)"),
                          {{"Prefer", "return=representation"}},
                          R"([{"title":"New","genre":"pop","creator_id":"p1"},{"title":"Newer","genre":"pop"}])");
        // The new rows get ids 5 and 6, after the seeded 4; "Newer" has no creator, so its embed
        // is null.
        QCOMPARE(r.status, 201);
        QCOMPARE(r.json(), parse(R"([{"id":5,"title":"New","creator":{"handle":"ann"}},{"id":6,"title":"Newer","creator":null}])"));
        // One INSERT change for each of the two rows.
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.first().at(2).toString(), QStringLiteral("INSERT"));

        // Minimal return: 201 and no body.
        r = send("POST", QStringLiteral("/rest/v1/tracks"), {{"Prefer", "return=minimal"}}, R"({"title":"Quiet","genre":"x"})");
        QCOMPARE(r.status, 201);
        QVERIFY(r.body.isEmpty());

        // Unknown column on write.
        r = send("POST", QStringLiteral("/rest/v1/tracks"), {}, R"({"title":"x","bogus":1})");
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json().toObject().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST204"));

        // Update with filters and representation.
        changes.clear();
        // eq is case-sensitive: genre "pop" matches tracks 1, 5 and 6 but not track 3's "Pop" nor
        // the "x" of id 7.
        r = send("PATCH", QStringLiteral("/rest/v1/tracks?genre=eq.pop&select=id,genre"), {{"Prefer", "return=representation"}},
                 R"({"genre":"J-Pop"})");
        QCOMPARE(r.status, 200);
        QCOMPARE(ids(r.json()), (QList<qint64>{1, 5, 6}));
        QCOMPARE(changes.size(), 3);
        QCOMPARE(changes.first().at(2).toString(), QStringLiteral("UPDATE"));
        // The first change's old row still shows "pop", the value before the update.
        QCOMPARE(changes.first().at(4).toJsonObject().value(QStringLiteral("genre")).toString(), QStringLiteral("pop"));

        // Delete with select=id and representation.
        r = send("DELETE", QStringLiteral("/rest/v1/tracks?id=in.(5,6)&select=id"), {{"Prefer", "return=representation"}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json(), parse(R"([{"id":5},{"id":6}])"));
        // Id 7 is the "Quiet" row inserted above, so this removes it; without a representation the
        // answer is 204.
        r = send("DELETE", QStringLiteral("/rest/v1/tracks?id=eq.7"));
        QCOMPARE(r.status, 204);
        // Only the four seeded tracks remain after removing 5, 6 and 7.
        QCOMPARE(m_backend->tables().rows(QStringLiteral("tracks")).size(), 4);
    }

    void upsertAndUniqueViolation()
    {
        // on_conflict names both columns of the reviews unique pair, so a second post for the same
        // track and author merges into the existing row.
        const QByteArray path = "/rest/v1/reviews?on_conflict=track_id,author_id&select=id,rating";
        // merge-duplicates turns a conflicting insert into an update of that row, and the
        // representation returns it.
        const QList<QPair<QByteArray, QByteArray>> merge = {{"Prefer", "resolution=merge-duplicates,return=representation"}};
        Response r = send("POST", QString::fromLatin1(path), merge, R"({"track_id":1,"author_id":"p1","rating":3})");
        // The first post creates the row with id 1 and answers 201.
        QCOMPARE(r.status, 201);
        QCOMPARE(r.json(), parse(R"([{"id":1,"rating":3}])"));
        r = send("POST", QString::fromLatin1(path), merge, R"({"track_id":1,"author_id":"p1","rating":5})");
        // The same pair again updates row 1 in place: 200, rating 5, and still one row.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json(), parse(R"([{"id":1,"rating":5}])"));
        QCOMPARE(m_backend->tables().rows(QStringLiteral("reviews")).size(), 1);

        // A plain insert breaking the unique pair: 409 23505, and the whole batch is refused.
        r = send("POST", QStringLiteral("/rest/v1/reviews"), {},
                 R"([{"track_id":2,"author_id":"p1","rating":1},{"track_id":1,"author_id":"p1","rating":2}])");
        QCOMPARE(r.status, 409);
        const QJsonObject error = r.json().toObject();
        QCOMPARE(error.value(QStringLiteral("code")).toString(), QStringLiteral("23505"));
        // The constraint name is built from the table and its columns, and details spell out the
        // clashing key values.
        QCOMPARE(error.value(QStringLiteral("message")).toString(),
                 QStringLiteral("duplicate key value violates unique constraint \"reviews_track_id_author_id_key\""));
        QCOMPARE(error.value(QStringLiteral("details")).toString(), QStringLiteral("Key (track_id, author_id)=(1, p1) already exists."));
        // Still one review: the refused batch left no rows behind.
        QCOMPARE(m_backend->tables().rows(QStringLiteral("reviews")).size(), 1);

        // on_conflict must name a constraint.
        r = send("POST", QStringLiteral("/rest/v1/reviews?on_conflict=rating"), merge, R"({"track_id":3,"author_id":"p1","rating":1})");
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json().toObject().value(QStringLiteral("code")).toString(), QStringLiteral("42P10"));
    }

    void proceduresSeeArgumentsAndCaller()
    {
        // A real user and session, so the bearer below resolves to this user id.
        const QString userId = m_backend->createUser(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456"));
        const QJsonObject session = m_backend->createSession(userId);
        QJsonObject seenArgs;
        QString seenUser;
        // The handler receives the parsed JSON body as arguments and the recorded request, whose
        // userId comes from the bearer.
        m_backend->setProcedure(QStringLiteral("record_play"), [&](const QJsonObject &args, const RecordedRequest &request) {
            seenArgs = args;
            seenUser = request.userId;
            // 204 with no headers, no body and no delay; the last field is the drop flag, left
            // false.
            return Reply{204, {}, {}, 0, false};
        });
        // The body's arguments and the signed-in user must both reach the handler.
        Response r = send("POST", QStringLiteral("/rest/v1/rpc/record_play"), {{"Authorization", bearer(session)}}, R"({"p_track_id":3})");
        QCOMPARE(r.status, 204);
        QCOMPARE(seenArgs, (QJsonObject{{QStringLiteral("p_track_id"), 3}}));
        QCOMPARE(seenUser, userId);

        // Signed out: only the key as Bearer, no user.
        r = send("POST", QStringLiteral("/rest/v1/rpc/record_play"), {{"Authorization", "Bearer " + m_backend->publishableKey().toLatin1()}}, "{}");
        QCOMPARE(r.status, 204);
        QVERIFY(seenUser.isEmpty());
    }

    void apiKeyChecks()
    {
        // No key in headers or query: 401 with this message.
        Response r = send("GET", QStringLiteral("/rest/v1/tracks"), {}, {}, false);
        QCOMPARE(r.status, 401);
        QCOMPARE(r.json().toObject().value(QStringLiteral("message")).toString(), QStringLiteral("No API key found in request"));
        // A key that does not match the backend's publishable key gives a different 401 message.
        r = send("GET", QStringLiteral("/rest/v1/tracks"), {{"apikey", "sb_publishable_wrong"}}, {}, false);
        QCOMPARE(r.status, 401);
        QCOMPARE(r.json().toObject().value(QStringLiteral("message")).toString(), QStringLiteral("Invalid API key"));
        // The key may also come as an apikey query parameter.
        r = send("GET", QStringLiteral("/rest/v1/tracks?select=id&apikey=") + m_backend->publishableKey(), {}, {}, false);
        QCOMPARE(r.status, 200);
        QCOMPARE(ids(r.json()).size(), 4);
    }

    void routePrecedence()
    {
        // A fixed 200 plain-text reply; its body shows which route answered.
        auto text = [](const char *body) { return Reply{200, {{"Content-Type", "text/plain"}}, body, 0, false}; };
        // The routes are registered least specific first, so the checks below cannot pass on
        // registration order alone.
        m_backend->route(QStringLiteral("*"), QStringLiteral("/v1/catalog/*"), text("any-prefix"));
        m_backend->route(QStringLiteral("GET"), QStringLiteral("/v1/catalog/jp/*"), text("jp-prefix"));
        m_backend->route(QStringLiteral("GET"), QStringLiteral("/v1/catalog/jp/songs"), text("exact"));
        m_backend->route(QStringLiteral("GET"), QStringLiteral("/v1/catalog/*"), text("later-prefix"));
        m_backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), text("override"));

        // Routes answer without the backend's key (the Apple Music API has its own auth).
        QCOMPARE(send("GET", QStringLiteral("/v1/catalog/jp/songs?ids=1"), {}, {}, false).body, QByteArray("exact"));
        QCOMPARE(get(QStringLiteral("/v1/catalog/jp/albums")).body, QByteArray("jp-prefix"));
        QCOMPARE(get(QStringLiteral("/v1/catalog/us/songs")).body, QByteArray("later-prefix"));
        // A POST skips every GET route and falls to the any-method prefix.
        QCOMPARE(send("POST", QStringLiteral("/v1/catalog/jp/songs"), {}, "{}").body, QByteArray("any-prefix"));
        // A GET route on a table path answers instead of the table service.
        QCOMPARE(get(QStringLiteral("/rest/v1/tracks")).body, QByteArray("override"));
        // Other methods still reach the built-in service.
        QCOMPARE(send("DELETE", QStringLiteral("/rest/v1/tracks?id=eq.4")).status, 204);

        // Without routes the catalogue path is unknown, and the tracks table answers again.
        m_backend->clearRoutes();
        QCOMPARE(get(QStringLiteral("/v1/catalog/jp/songs")).status, 404);
        // Three rows remain, showing the DELETE above reached the real table.
        QCOMPARE(ids(get(QStringLiteral("/rest/v1/tracks?select=id")).json()).size(), 3);
    }

    void delayedAndDroppedReplies()
    {
        // delayMs holds the reply back on the server side.
        Reply slow = Reply::json(QJsonObject{{QStringLiteral("ok"), true}});
        slow.delayMs = 200;
        m_backend->route(QStringLiteral("GET"), QStringLiteral("/slow"), slow);
        QElapsedTimer clock;
        clock.start();
        Response r = get(QStringLiteral("/slow"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json(), parse(R"({"ok":true})"));
        // 150 rather than 200 leaves slack for timer resolution.
        QVERIFY(clock.elapsed() >= 150);

        // drop closes the connection without writing any reply.
        Reply drop;
        drop.drop = true;
        m_backend->route(QStringLiteral("GET"), QStringLiteral("/drop"), drop);
        m_http = std::make_unique<LocalHttp>(m_backend->baseUrl(), m_backend->publishableKey());   // a fresh connection: no silent resend of a reused one
        // Starts the request log afresh before the dropped request.
        m_backend->clearRequests();
        r = get(QStringLiteral("/drop"));
        // No HTTP status arrived; the client reports the peer closing the connection.
        QCOMPARE(r.status, 0);
        QCOMPARE(r.error, QNetworkReply::RemoteHostClosedError);
        // The dropped request was still recorded before the connection closed.
        QVERIFY(!m_backend->requests(QStringLiteral("GET"), QStringLiteral("/drop")).isEmpty());

        // The server keeps serving after a dropped connection.
        QCOMPARE(get(QStringLiteral("/rest/v1/tracks?select=id&id=eq.1")).json(), parse(R"([{"id":1}])"));
    }

    // Uses a raw socket, since the high-level client would neither send a hand-written chunked
    // body nor pipeline two requests on one connection.
    void chunkedBodiesAndPipelinedRequests()
    {
        // Echoes the decoded request body, so the reply shows how the chunks were joined.
        m_backend->route(QStringLiteral("POST"), QStringLiteral("/echo"), [](const RecordedRequest &request) {
            return Reply{200, {}, request.body, 0, false};
        });
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(m_backend->baseUrl().port()));
        QVERIFY(socket.waitForConnected(5000));
        // One write holds two requests: a chunked POST with chunks of 5 and 7 bytes (hexadecimal
        // sizes; the ";ext=1" extension must be ignored) ended by a zero chunk, then a keyed GET
        // sent without waiting for the first reply.
        socket.write("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\n\r\n"
                     "GET /rest/v1/tracks?select=id&id=eq.2 HTTP/1.1\r\nHost: x\r\napikey: "
                     + m_backend->publishableKey().toLatin1() + "\r\n\r\n");
        QByteArray received;
        // Reads accumulate until the second reply's body has arrived, within ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll()).contains("[{\"id\":2}]"), 10000);
        const qsizetype first = received.indexOf("HTTP/1.1 200 OK");
        const qsizetype second = received.indexOf("HTTP/1.1 200 OK", first + 1);
        // The first reply starts the stream and a second status line follows it, so both pipelined
        // requests were answered in order.
        QVERIFY(first == 0 && second > 0);
        // Everything before the second reply ends with the 12-byte joined body, "hello" plus ",
        // world".
        QVERIFY(received.left(second).endsWith("hello, world"));
        const auto posts = m_backend->requests(QStringLiteral("POST"), QStringLiteral("/echo"));
        QCOMPARE(posts.size(), 1);
        // The recorded request keeps the decoded body, without chunk sizes or the extension.
        QCOMPARE(posts.first().body, QByteArray("hello, world"));
    }

    void passwordSignInAndUser()
    {
        // The user is created with metadata, which /auth/v1/user must later return.
        const QString userId = m_backend->createUser(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456"),
                                                     QJsonObject{{QStringLiteral("name"), QStringLiteral("Ann")}});
        Response r = send("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {},
                          R"({"email":"ann@example.com","password":"wrong"})");
        QCOMPARE(r.status, 400);
        // The default error shape has a numeric code, error_code and msg; the error code is
        // repeated in a header.
        QCOMPARE(r.json(), parse(R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})"));
        QCOMPARE(r.header("x-sb-error-code"), QByteArray("invalid_credentials"));

        // The 2024-01-01 API version switches to the {code, message} shape and echoes the header.
        r = send("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"X-Supabase-Api-Version", "2024-01-01"}},
                 R"({"email":"ann@example.com","password":"wrong"})");
        QCOMPARE(r.json(), parse(R"({"code":"invalid_credentials","message":"Invalid login credentials"})"));
        QCOMPARE(r.header("x-supabase-api-version"), QByteArray("2024-01-01"));

        const QJsonObject session = signIn(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456"));
        QCOMPARE(session.value(QStringLiteral("token_type")).toString(), QStringLiteral("bearer"));
        // Sessions last 3600 seconds unless the lifetime is changed.
        QCOMPARE(session.value(QStringLiteral("expires_in")).toInt(), 3600);
        QCOMPARE(session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(), userId);
        QVERIFY(!session.value(QStringLiteral("refresh_token")).toString().isEmpty());

        // The access token is a JWT whose payload carries sub and exp.
        const QStringList parts = session.value(QStringLiteral("access_token")).toString().split(QLatin1Char('.'));
        QCOMPARE(parts.size(), 3);
        const QJsonObject claims = QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
        QCOMPARE(claims.value(QStringLiteral("sub")).toString(), userId);
        // The token's exp and the session's expires_at must agree.
        QCOMPARE(claims.value(QStringLiteral("exp")).toInteger(), session.value(QStringLiteral("expires_at")).toInteger());
        // The backend resolves its own unexpired access token to the user id.
        QCOMPARE(m_backend->userForAccessToken(session.value(QStringLiteral("access_token")).toString()), std::optional<QString>(userId));

        r = get(QStringLiteral("/auth/v1/user"), {{"Authorization", bearer(session)}});
        QCOMPARE(r.status, 200);
        const QJsonObject user = r.json().toObject();
        QCOMPARE(user.value(QStringLiteral("email")).toString(), QStringLiteral("ann@example.com"));
        QCOMPARE(user.value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Ann"));
        // A password user's first identity is "email", with a UUID identity_id.
        const QJsonObject identity = user.value(QStringLiteral("identities")).toArray().first().toObject();
        QCOMPARE(identity.value(QStringLiteral("provider")).toString(), QStringLiteral("email"));
        QVERIFY(!QUuid::fromString(identity.value(QStringLiteral("identity_id")).toString()).isNull());

        // No token gives 401; a token that is not a valid JWT gives 403 bad_jwt.
        QCOMPARE(get(QStringLiteral("/auth/v1/user")).status, 401);
        r = get(QStringLiteral("/auth/v1/user"), {{"Authorization", "Bearer not.a.token"}});
        QCOMPARE(r.status, 403);
        QCOMPARE(r.json().toObject().value(QStringLiteral("error_code")).toString(), QStringLiteral("bad_jwt"));
    }

    void refreshRotation()
    {
        // Without a reuse interval any second use of a rotated token revokes the session.
        m_backend->setRefreshTokenReuseInterval(0);
        const QString userId = m_backend->createUser(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456"));
        const QJsonObject first = m_backend->createSession(userId);
        // Sends a session's refresh token to the refresh grant and returns the reply as is.
        auto refresh = [&](const QJsonObject &session) {
            return send("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {},
                        QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), session.value(QStringLiteral("refresh_token"))}}).toJson());
        };
        // A successful refresh rotates both tokens.
        Response r = refresh(first);
        QCOMPARE(r.status, 200);
        const QJsonObject second = r.json().toObject();
        QVERIFY(second.value(QStringLiteral("refresh_token")) != first.value(QStringLiteral("refresh_token")));
        QVERIFY(second.value(QStringLiteral("access_token")) != first.value(QStringLiteral("access_token")));

        // Sending the rotated token again is refused, and the session is revoked with it.
        r = refresh(first);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json().toObject().value(QStringLiteral("error_code")).toString(), QStringLiteral("refresh_token_already_used"));
        // The session's newest token was revoked along with it, so it is now not found.
        r = refresh(second);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json().toObject().value(QStringLiteral("error_code")).toString(), QStringLiteral("refresh_token_not_found"));

        // Inside the reuse interval the old token answers with the session's current tokens.
        m_backend->setRefreshTokenReuseInterval(60000);
        // A new session, as the previous one was revoked.
        const QJsonObject third = m_backend->createSession(userId);
        const QJsonObject fourth = refresh(third).json().toObject();
        r = refresh(third);
        QCOMPARE(r.status, 200);
        // The replayed token yields fourth's refresh token, not a new rotation.
        QCOMPARE(r.json().toObject().value(QStringLiteral("refresh_token")), fourth.value(QStringLiteral("refresh_token")));

        // Global logout revokes every refresh token; the access token's session is gone too.
        r = send("POST", QStringLiteral("/auth/v1/logout?scope=global"), {{"Authorization", bearer(fourth)}});
        QCOMPARE(r.status, 204);
        QCOMPARE(refresh(fourth).json().toObject().value(QStringLiteral("error_code")).toString(), QStringLiteral("refresh_token_not_found"));
        // The access token has not reached its exp, yet its session is gone, so it is refused with
        // session_not_found.
        r = get(QStringLiteral("/auth/v1/user"), {{"Authorization", bearer(fourth)}});
        QCOMPARE(r.status, 403);
        QCOMPARE(r.json().toObject().value(QStringLiteral("error_code")).toString(), QStringLiteral("session_not_found"));
    }

    void expiredAccessToken()
    {
        const QString userId = m_backend->createUser(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456"));
        // Lifetime 0 is set before the session is created, so its access token is already expired
        // when issued.
        m_backend->setAccessTokenLifetime(0);
        const QJsonObject session = m_backend->createSession(userId);
        QVERIFY(!m_backend->userForAccessToken(session.value(QStringLiteral("access_token")).toString()));
        // An expired bearer on a REST read gives 401 PGRST303 rather than running as anonymous.
        Response r = get(QStringLiteral("/rest/v1/tracks?select=id"), {{"Authorization", bearer(session)}});
        QCOMPARE(r.status, 401);
        QCOMPARE(r.json().toObject().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST303"));
        QCOMPARE(r.json().toObject().value(QStringLiteral("message")).toString(), QStringLiteral("JWT expired"));
        // The refused request is recorded without a user id.
        QVERIFY(m_backend->requests().last().userId.isEmpty());
    }

    void pkceSignInAndIdentityLinking()
    {
        const QString userId = m_backend->createUser(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456"));
        // Links an apple identity to the password user; the provider hop below signs in as it.
        m_backend->addIdentity(userId, QStringLiteral("apple"), QJsonObject{{QStringLiteral("sub"), QStringLiteral("apple-sub-1")}});
        // The verifier's SHA-256 in base64url is the challenge; only this verifier can later
        // redeem the code.
        const QByteArray verifier = "verifier-0123456789-0123456789-0123456789-abcdef";
        const QString challenge = QString::fromLatin1(base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)));

        // The browser's hop, from a browser signed in at the provider as ann's Apple identity: no
        // API key, a 302 to redirect_to with the code, extra params recorded.
        const QString redirect = QStringLiteral("com.orbem.kestro.mac://auth/callback");
        // No API key; the cookie makes the provider hop act as a browser already signed in as
        // ann's apple identity, and prompt is an extra parameter the backend records.
        Response r = send("GET", QStringLiteral("/auth/v1/authorize?provider=apple&redirect_to=%1&code_challenge=%2&code_challenge_method=s256&prompt=consent")
                                     .arg(enc(redirect), challenge),
                          {{"Cookie", m_backend->providerBrowserCookie(userId, QStringLiteral("apple"))}}, {}, false);
        // The reply is a 302 to redirect_to with the code in its query.
        QCOMPARE(r.status, 302);
        const QUrl location(QString::fromUtf8(r.header("location")));
        QCOMPARE(location.scheme(), QStringLiteral("com.orbem.kestro.mac"));
        const QString code = QUrlQuery(location).queryItemValue(QStringLiteral("code"));
        QVERIFY(!code.isEmpty());
        // The recorded authorize request keeps redirect_to decoded and the extra prompt parameter.
        const RecordedRequest authorize = m_backend->requests(QStringLiteral("GET"), QStringLiteral("/auth/v1/authorize")).first();
        QCOMPARE(authorize.queryValue(QStringLiteral("redirect_to")), redirect);
        QCOMPARE(authorize.queryValue(QStringLiteral("prompt")), QStringLiteral("consent"));

        // Posts a code and a verifier to the PKCE grant.
        auto exchange = [&](const QString &authCode, const QByteArray &codeVerifier) {
            return send("POST", QStringLiteral("/auth/v1/token?grant_type=pkce"), {},
                        QJsonDocument(QJsonObject{{QStringLiteral("auth_code"), authCode},
                                                  {QStringLiteral("code_verifier"), QString::fromLatin1(codeVerifier)}}).toJson());
        };
        // A verifier whose hash differs from the challenge is refused and leaves the code usable.
        r = exchange(code, "another-verifier-0123456789-0123456789-0123456789");
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json().toObject().value(QStringLiteral("error_code")).toString(), QStringLiteral("bad_code_verifier"));
        // The right verifier redeems the code for ann's session; the reply also carries a provider
        // token.
        r = exchange(code, verifier);
        QCOMPARE(r.status, 200);
        const QJsonObject session = r.json().toObject();
        QCOMPARE(session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(), userId);
        QVERIFY(session.contains(QStringLiteral("provider_token")));
        // A code redeems once: a second exchange finds no flow state.
        r = exchange(code, verifier);
        QCOMPARE(r.status, 404);
        QCOMPARE(r.json().toObject().value(QStringLiteral("error_code")).toString(), QStringLiteral("flow_state_not_found"));

        // Linking google: JSON url, the provider hop redirects with a code, the exchange adds the identity.
        r = get(QStringLiteral("/auth/v1/user/identities/authorize?provider=google&redirect_to=%1&code_challenge=%2&code_challenge_method=s256&skip_http_redirect=true")
                    .arg(enc(redirect), challenge),
                {{"Authorization", bearer(session)}});
        QCOMPARE(r.status, 200);
        const QString providerUrl = r.json().toObject().value(QStringLiteral("url")).toString();
        // The provider address lives on the backend itself, so the test follows it with a keyless
        // request.
        QVERIFY(providerUrl.startsWith(m_backend->baseUrl().toString()));
        r = send("GET", QUrl(providerUrl).path() + QLatin1Char('?') + QUrl(providerUrl).query(QUrl::FullyEncoded), {}, {}, false);
        QCOMPARE(r.status, 302);
        // The hop redirects with a code that the same verifier redeems, since the same challenge
        // was sent.
        const QString linkCode = QUrlQuery(QUrl(QString::fromUtf8(r.header("location")))).queryItemValue(QStringLiteral("code"));
        r = exchange(linkCode, verifier);
        QCOMPARE(r.status, 200);
        const QJsonObject linked = r.json().toObject();
        QCOMPARE(linked.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(), userId);
        QStringList providers;
        QString googleIdentity;
        for (const QJsonValue &value : linked.value(QStringLiteral("user")).toObject().value(QStringLiteral("identities")).toArray()) {
            providers.append(value.toObject().value(QStringLiteral("provider")).toString());
            if (providers.last() == QLatin1String("google"))
                googleIdentity = value.toObject().value(QStringLiteral("identity_id")).toString();
        }
        // Identities keep the order they were added: email, then apple, then google.
        QCOMPARE(providers, (QStringList{QStringLiteral("email"), QStringLiteral("apple"), QStringLiteral("google")}));

        // Unlink by identity_id; a stranger's id and the last identity are refused.
        r = send("DELETE", QStringLiteral("/auth/v1/user/identities/") + googleIdentity, {{"Authorization", bearer(linked)}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json(), parse("{}"));
        // The same id again no longer exists: 422 identity_not_found.
        r = send("DELETE", QStringLiteral("/auth/v1/user/identities/") + googleIdentity, {{"Authorization", bearer(linked)}});
        QCOMPARE(r.status, 422);
        QCOMPARE(r.json().toObject().value(QStringLiteral("error_code")).toString(), QStringLiteral("identity_not_found"));
        // Email and apple remain.
        QCOMPARE(m_backend->user(userId).value(QStringLiteral("identities")).toArray().size(), 2);
    }

    void storageUploadAndRanges()
    {
        // Public buckets serve reads without a key on the public path; the private one does not.
        m_backend->setBucketPublic(QStringLiteral("tracks"), true);
        m_backend->setBucketPublic(QStringLiteral("private"), false);
        // 50 MiB, large enough that upload and range reads cannot rest on one small buffer.
        QByteArray audio(50 * 1024 * 1024, Qt::Uninitialized);
        // A repeating byte pattern, so a range taken from the wrong offset would not compare
        // equal.
        for (qsizetype i = 0; i < audio.size(); ++i)
            audio[i] = char(i * 31 % 251);
        const QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "audio/wav"}, {"cache-control", "max-age=3600"}};
        // The %20 in the path becomes a space in the stored key.
        Response r = send("POST", QStringLiteral("/storage/v1/object/tracks/u1/song%20one.wav"), headers, audio);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().toObject().value(QStringLiteral("Key")).toString(), QStringLiteral("tracks/u1/song one.wav"));
        QCOMPARE(m_backend->object(QStringLiteral("tracks"), QStringLiteral("u1/song one.wav")), std::optional<QByteArray>(audio));

        // Existing object without upsert: HTTP 400 carrying statusCode "409".
        r = send("POST", QStringLiteral("/storage/v1/object/tracks/u1/song%20one.wav"), headers, "x");
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json().toObject().value(QStringLiteral("statusCode")).toString(), QStringLiteral("409"));
        QCOMPARE(r.json().toObject().value(QStringLiteral("error")).toString(), QStringLiteral("Duplicate"));
        // x-upsert true allows writing; this object holds 20 bytes.
        r = send("POST", QStringLiteral("/storage/v1/object/tracks/u1/small.wav"), {{"Content-Type", "audio/wav"}, {"x-upsert", "true"}}, "0123456789abcdefghij");
        QCOMPARE(r.status, 200);

        // Public reads need no key and honour Range.
        r = send("GET", QStringLiteral("/storage/v1/object/public/tracks/u1/song%20one.wav"), {{"Range", "bytes=1000-1999"}}, {}, false);
        QCOMPARE(r.status, 206);
        QCOMPARE(r.body, audio.mid(1000, 1000));
        QCOMPARE(r.header("content-range"), QByteArray("bytes 1000-1999/") + QByteArray::number(audio.size()));
        QCOMPARE(r.header("content-type"), QByteArray("audio/wav"));
        QCOMPARE(r.header("accept-ranges"), QByteArray("bytes"));
        // A suffix range takes the last 5 of the 20 bytes: "fghij".
        r = send("GET", QStringLiteral("/storage/v1/object/public/tracks/u1/small.wav"), {{"Range", "bytes=-5"}}, {}, false);
        QCOMPARE(r.status, 206);
        QCOMPARE(r.body, QByteArray("fghij"));
        r = send("GET", QStringLiteral("/storage/v1/object/public/tracks/u1/small.wav"), {{"Range", "bytes=20-"}}, {}, false);
        QCOMPARE(r.status, 416);
        QCOMPARE(r.header("content-range"), QByteArray("bytes */20"));
        // Without Range the whole object comes back with 200.
        r = send("GET", QStringLiteral("/storage/v1/object/public/tracks/u1/small.wav"), {}, {}, false);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("0123456789abcdefghij"));

        // putObject stores directly, with a content type, without HTTP.
        m_backend->putObject(QStringLiteral("private"), QStringLiteral("a.txt"), "secret", QStringLiteral("text/plain"));
        r = send("GET", QStringLiteral("/storage/v1/object/public/private/a.txt"), {}, {}, false);
        // The public path refuses a private bucket's object with 400.
        QCOMPARE(r.status, 400);
        r = send("GET", QStringLiteral("/storage/v1/object/public/tracks/u1/missing.wav"), {}, {}, false);
        QCOMPARE(r.status, 400);
        // A missing object also answers HTTP 400, with statusCode "404" and code NoSuchKey in the
        // body.
        QCOMPARE(r.json(), parse(R"({"statusCode":"404","code":"NoSuchKey","error":"not_found","message":"Object not found"})"));

        // Remove returns only what existed.
        r = send("DELETE", QStringLiteral("/storage/v1/object/tracks"), {}, R"({"prefixes":["u1/small.wav","u1/none.wav"]})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().toArray().size(), 1);
        QCOMPARE(r.json().toArray().first().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("u1/small.wav"));
        QVERIFY(!m_backend->object(QStringLiteral("tracks"), QStringLiteral("u1/small.wav")));

        // Uploading to an unknown bucket names NoSuchBucket in the error body.
        r = send("POST", QStringLiteral("/storage/v1/object/nobucket/a.wav"), headers, "x");
        QCOMPARE(r.json().toObject().value(QStringLiteral("code")).toString(), QStringLiteral("NoSuchBucket"));
    }

    void functions()
    {
        const QString userId = m_backend->createUser(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456"));
        const QJsonObject session = m_backend->createSession(userId);
        // The function handler sees the caller's user id only when a valid bearer came with the
        // request.
        m_backend->setFunction(QStringLiteral("recommend"), [](const RecordedRequest &request) {
            if (request.userId.isEmpty())
                return Reply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("sign in first")}}, 401);
            // Echoes the "seed" field of the posted JSON.
            return Reply::json(QJsonObject{{QStringLiteral("seed"), QJsonDocument::fromJson(request.body).object().value(QStringLiteral("seed"))}});
        });
        Response r = send("POST", QStringLiteral("/functions/v1/recommend"), {{"Authorization", bearer(session)}}, R"({"seed":"x"})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json(), parse(R"({"seed":"x"})"));
        r = send("POST", QStringLiteral("/functions/v1/recommend"), {}, R"({"seed":"x"})");
        // The handler's status and body are passed through byte for byte.
        QCOMPARE(r.status, 401);
        QCOMPARE(r.body, QByteArray(R"({"error":"sign in first"})"));
        // An unregistered function answers 404 with an sb-error-code header.
        r = send("POST", QStringLiteral("/functions/v1/nope"), {}, "{}");
        QCOMPARE(r.status, 404);
        QCOMPARE(r.header("sb-error-code"), QByteArray("NOT_FOUND"));
    }

    void realtimeUpgradeGoesToItsHandler()
    {
        // Without a handler the upgrade path does not exist.
        QWebSocket early;
        QSignalSpy earlyError(&early, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        early.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/realtime/v1/websocket?apikey=%2&vsn=2.0.0")
                            .arg(m_backend->baseUrl().port()).arg(m_backend->publishableKey())));
        QTRY_VERIFY_WITH_TIMEOUT(!earlyError.isEmpty(), 10000);

        // A Qt WebSocket server used only for its handshake and framing; it echoes each text
        // message with a prefix.
        QWebSocketServer server(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
        QList<QWebSocket *> accepted;
        connect(&server, &QWebSocketServer::newConnection, this, [&] {
            QWebSocket *socket = server.nextPendingConnection();
            accepted.append(socket);
            connect(socket, &QWebSocket::textMessageReceived, socket, [socket](const QString &text) { socket->sendTextMessage(QStringLiteral("echo:") + text); });
        });
        // Once set, the upgrade request's TCP socket is handed to this handler, which gives it to
        // the server.
        m_backend->setRealtimeHandler([&server](QTcpSocket *socket) { server.handleConnection(socket); });

        QWebSocket client;
        QSignalSpy received(&client, &QWebSocket::textMessageReceived);
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/realtime/v1/websocket?apikey=%2&vsn=2.0.0")
                             .arg(m_backend->baseUrl().port()).arg(m_backend->publishableKey())));
        // The handshake through the backend's port must complete.
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::ConnectedState, 10000);
        client.sendTextMessage(QStringLiteral("hi"));
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 10000);
        // The echo proves frames flow both ways over the handed-over socket.
        QCOMPARE(received.first().first().toString(), QStringLiteral("echo:hi"));
        // The upgrade is recorded like any request, with its query and headers.
        const auto upgrades = m_backend->requests(QStringLiteral("GET"), QStringLiteral("/realtime/v1/websocket"));
        QCOMPARE(upgrades.last().queryValue(QStringLiteral("vsn")), QStringLiteral("2.0.0"));
        QCOMPARE(upgrades.last().header("upgrade").toLower(), QByteArray("websocket"));
        client.close();
    }

    // The offline app's sample: accounts, tracks with audio, charts, the procedures and the
    // Apple Music stand-in, as scripts/run serves them.
    void sampleData()
    {
        // A separate backend, as this test needs the sample data rather than the seed;
        // loadSampleData runs before start.
        LocalBackend backend;
        loadSampleData(backend);
        QVERIFY(backend.start());
        LocalHttp http(backend.baseUrl(), backend.publishableKey());

        const QJsonArray tracks = backend.tables().rows(QStringLiteral("tracks"));
        // The sample holds 41 tracks, each with audio stored under its audio_path.
        QCOMPARE(tracks.size(), 41);
        QSet<QString> creators, genres;
        for (const QJsonValue &row : tracks) {
            const QJsonObject track = row.toObject();
            creators.insert(track.value(QStringLiteral("creator_id")).toString());
            genres.insert(track.value(QStringLiteral("genre")).toString());
            const auto audio = backend.object(QStringLiteral("tracks"), track.value(QStringLiteral("audio_path")).toString());
            // A WAV file starts with "RIFF" and has "WAVE" at bytes 8 to 11.
            QVERIFY(audio && audio->startsWith("RIFF") && audio->mid(8, 4) == "WAVE");
        }
        QVERIFY(creators.size() >= 6);
        QVERIFY(genres.size() >= 20);
        // The chart cache and playback session tables are filled as well.
        QCOMPARE(backend.tables().rows(QStringLiteral("am_chart_cache")).size(), 25);
        QCOMPARE(backend.tables().rows(QStringLiteral("playback_sessions")).size(), 1);

        // Anonymous readers see the public tracks only; the demo account signs in with the
        // printed password and sees its private draft too.
        QCOMPARE(http.get(QStringLiteral("/rest/v1/tracks?select=id")).json().toArray().size(), 40);
        const auto demo = demoAccount(sampleFixture());
        QCOMPARE(demo.first, QStringLiteral("demo@kestro.app"));
        const QJsonObject session = http.signIn(demo.first, demo.second);
        const Headers signedIn{{"Authorization", LocalHttp::bearer(session)}};
        // Signed in as the demo account, its private draft makes 41.
        QCOMPARE(http.get(QStringLiteral("/rest/v1/tracks?select=id"), signedIn).json().toArray().size(), 41);

        // record_play counts the play and keeps it in the caller's history; nobody signed in: false.
        Response r = http.send("POST", QStringLiteral("/rest/v1/rpc/record_play"), signedIn, R"({"p_track_id":3})");
        QCOMPARE(r.body, QByteArray("true"));
        r = http.send("POST", QStringLiteral("/rest/v1/rpc/record_am_play"), signedIn, R"({"p_am_catalog_id":"1700000003"})");
        QCOMPARE(r.body, QByteArray("true"));
        // Without a user it answers false.
        QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/rpc/record_play"), {}, R"({"p_track_id":3})").body, QByteArray("false"));
        // Newest first, with id breaking ties in played_at, so the catalogue play recorded last
        // comes before the track play.
        r = http.get(QStringLiteral("/rest/v1/play_history?select=source,track_id,am_catalog_id&order=played_at.desc,id.desc&limit=2"), signedIn);
        QCOMPARE(r.json(), parse(R"([{"source":"apple_music","track_id":null,"am_catalog_id":"1700000003"},
                                     {"source":"kestro","track_id":3,"am_catalog_id":null}])"));
        // Anonymous readers see no history rows.
        QCOMPARE(http.get(QStringLiteral("/rest/v1/play_history?select=id")).json().toArray().size(), 0);

        // Apple Music: a developer token from the edge function opens the catalogue; a search
        // answers in the web API's shape and its preview address leads to playable audio.
        QCOMPARE(http.get(QStringLiteral("/applemusic/v1/catalog/jp/search?term=night&types=songs&limit=5")).status, 401);
        // The issue-dev-token function hands out that token, sent as Bearer below.
        const QString token = http.send("POST", QStringLiteral("/functions/v1/issue-dev-token"), {}, R"({"audience":"server"})")
                                  .json().toObject().value(QStringLiteral("token")).toString();
        QVERIFY(!token.isEmpty());
        const Headers developer{{"Authorization", "Bearer " + token.toLatin1()}};
        // The search term is percent-encoded UTF-8; one song matches it.
        r = http.get(QStringLiteral("/applemusic/v1/catalog/jp/search?term=") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("桜")))
                         + QStringLiteral("&types=songs&limit=5"), developer);
        QCOMPARE(r.status, 200);
        const QJsonArray songs = r.json().toObject().value("results").toObject().value("songs").toObject().value("data").toArray();
        QCOMPARE(songs.size(), 1);
        const QJsonObject attributes = songs[0].toObject().value("attributes").toObject();
        QCOMPARE(attributes.value("name").toString(), QStringLiteral("桜のうた"));
        // The artwork address keeps the {w}x{h} template for the client to fill.
        QVERIFY(attributes.value("artwork").toObject().value("url").toString().contains(QStringLiteral("{w}x{h}")));
        const QString preview = attributes.value("previews").toArray().first().toObject().value("url").toString();
        // The preview address redirects to stored audio.
        r = http.get(QUrl(preview).path());
        QCOMPARE(r.status, 302);
        // Bytes 0 to 11 are 12 bytes: "RIFF", a 4-byte size, "WAVE".
        r = http.get(QUrl(QString::fromLatin1(r.header("location"))).path(), {{"Range", "bytes=0-11"}});
        QCOMPARE(r.status, 206);
        QVERIFY(r.body.startsWith("RIFF") && r.body.endsWith("WAVE"));
        const QString id = songs[0].toObject().value("id").toString();
        // A song id with no entry behind it is left out of a multi-id lookup.
        r = http.get(QStringLiteral("/applemusic/v1/catalog/jp/songs?ids=%1,9999").arg(id), developer);
        QCOMPARE(r.json().toObject().value("data").toArray().size(), 1);
        // The same id asked for alone is a 404.
        QCOMPARE(http.get(QStringLiteral("/applemusic/v1/catalog/jp/songs/9999"), developer).status, 404);
        // Filling the template with a size gives a PNG image.
        r = http.get(QUrl(attributes.value("artwork").toObject().value("url").toString().replace("{w}x{h}", "64x64")).path());
        QCOMPARE(r.header("content-type"), QByteArray("image/png"));

        // cache-am-track fills the shared cache for a song the charts do not hold.
        r = http.send("POST", QStringLiteral("/functions/v1/cache-am-track"), signedIn,
                      R"({"catalogId":"1700000032","storefront":"jp","force":false})");
        QCOMPARE(r.json().toObject().value("track").toObject().value("title").toString(), QStringLiteral("また明日"));
        QCOMPARE(http.get(QStringLiteral("/rest/v1/am_track_cache?select=catalog_id&catalog_id=eq.1700000032")).json().toArray().size(), 1);
        // An id with no song gives a reply carrying an "error" key.
        r = http.send("POST", QStringLiteral("/functions/v1/cache-am-track"), signedIn, R"({"catalogId":"404","storefront":"jp","force":false})");
        QVERIFY(r.json().toObject().contains("error"));
    }

    void recordsRequestsExactly()
    {
        // The query mixes %2B, a "+" and a repeated key; the reply itself is not examined.
        const Response r = send("POST", QStringLiteral("/functions/v1/echo?a=1%2B1&b=x+y&a=2"), {{"X-Custom", "Yes"}}, R"({"k":1})");
        Q_UNUSED(r);
        // requests() matches this path as a prefix, catching the echo call.
        const QList<RecordedRequest> recorded = m_backend->requests(QStringLiteral("POST"), QStringLiteral("/functions/"));
        QCOMPARE(recorded.size(), 1);
        const RecordedRequest &request = recorded.first();
        QCOMPARE(request.path, QStringLiteral("/functions/v1/echo"));
        // rawQuery keeps the query exactly as sent, escapes included.
        QCOMPARE(request.rawQuery, QStringLiteral("a=1%2B1&b=x+y&a=2"));
        const QList<QPair<QString, QString>> expected = {{QStringLiteral("a"), QStringLiteral("1+1")},
                                                         {QStringLiteral("b"), QStringLiteral("x y")},
                                                         {QStringLiteral("a"), QStringLiteral("2")}};
        // query decodes %2B to "+" and "+" to a space, and keeps duplicate keys in order.
        QCOMPARE(request.query, expected);
        // queryValue returns the first value of a repeated key.
        QCOMPARE(request.queryValue(QStringLiteral("a")), QStringLiteral("1+1"));
        QCOMPARE(request.header("x-custom"), QByteArray("Yes"));
        // Header lookup ignores case.
        QCOMPARE(request.header("X-CUSTOM"), QByteArray("Yes"));
        QCOMPARE(request.body, QByteArray(R"({"k":1})"));
    }
};

// Runs the tests with a core application and no GUI; its event loop drives the sockets, qWait and
// QTRY macros.
QTEST_GUILESS_MAIN(LocalBackendTest)
#include "tst_localbackend.moc"
