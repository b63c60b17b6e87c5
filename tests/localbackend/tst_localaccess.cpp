// The local backend's row access rules over REST, case by case: what anonymous and signed-in
// callers may read, and which writes to other users' rows match no row or are refused.

#include "localbackend/LocalBackend.h"
#include "localbackend/LocalHttp.h"
#include "localbackend/SampleData.h"

#include <QTest>

using namespace kestro::localbackend;
using kestro::test::Headers;
using kestro::test::LocalHttp;
using kestro::test::Response;

// Each test function and each data row runs against a fresh backend built in init() and torn down
// in cleanup(), so a write allowed in one row can never change what a later row sees.
class LocalAccessTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalBackend> m_backend;
    std::unique_ptr<LocalHttp> m_http;
    // Extra request headers per caller, on top of the apikey that LocalHttp adds to every request;
    // "anon" maps to an empty list, so an anonymous request carries the key and no Authorization
    // header.
    QHash<QString, Headers> m_as;   // "anon", "ann", "bob"

    // A name missing from m_as also yields an empty list, so a mistyped caller in a data row
    // silently acts as anonymous.
    Headers as(const QString &who) const { return m_as.value(who); }

private slots:
    void init()
    {
        m_backend = std::make_unique<LocalBackend>();
        // QVERIFY in init() stops the current test if the backend fails to start, so nothing below
        // runs against a dead backend.
        QVERIFY(m_backend->start());
        defineSampleSchema(*m_backend);
        defineAccessRules(*m_backend);
        // The client takes the started backend's base URL and publishable key.
        m_http = std::make_unique<LocalHttp>(m_backend->baseUrl(), m_backend->publishableKey());
        // Rows below go straight into the tables, not through REST, so the access rules under test
        // do not filter the setup itself.
        LocalTables &t = m_backend->tables();
        // Profile ids are UUIDs, as the hosted schema's are.
        for (const auto &[name, profile] :
             {std::pair{QStringLiteral("ann"), QStringLiteral("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa")},
              std::pair{QStringLiteral("bob"), QStringLiteral("bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb")}}) {
            // Both users share one password; the returned user id ties the profile row and the
            // history row to this user.
            const QString userId = m_backend->createUser(name + QStringLiteral("@example.com"), QStringLiteral("pw-123456"));
            t.insert(QStringLiteral("profiles"),
                     QJsonObject{{"id", profile}, {"user_id", userId}, {"display_name", name}, {"handle", name}});
            // The bearer token comes from the session's access_token, so "ann" and "bob" requests
            // are signed in as these users.
            m_as.insert(name, {{"Authorization", LocalHttp::bearer(m_backend->createSession(userId))}});
            // One session row per profile, keyed by profile id, so each caller can own exactly
            // one.
            t.insert(QStringLiteral("playback_sessions"),
                     QJsonObject{{"profile_id", profile}, {"active_device_id", "d-" + name}});
            // One play per user: two rows in play_history, of which a caller should see only one.
            t.insert(QStringLiteral("play_history"), QJsonObject{{"user_id", userId}, {"source", "kestro"}, {"track_id", 1}});
        }
        m_as.insert(QStringLiteral("anon"), {});
        // Ann owns tracks 1 (public) and 2 (private) and Bob owns track 3 (public), so anonymous
        // and Bob see two tracks while Ann sees all three.
        t.insert(QStringLiteral("tracks"),
                 QJsonArray{QJsonObject{{"id", 1},
                                        {"title", "Ann public"},
                                        {"creator_id", "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"},
                                        {"is_public", true}},
                            QJsonObject{{"id", 2},
                                        {"title", "Ann draft"},
                                        {"creator_id", "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"},
                                        {"is_public", false}},
                            QJsonObject{{"id", 3},
                                        {"title", "Bob public"},
                                        {"creator_id", "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb"},
                                        {"is_public", true}}});
        t.insert(QStringLiteral("am_track_cache"), QJsonObject{{"catalog_id", "1"}, {"storefront", "jp"}, {"is_available", true}});
    }

    void cleanup()
    {
        // The HTTP client is released before the backend it talks to.
        m_http.reset();
        m_backend.reset();
    }

    void reads_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("pathAndQuery");
        // The expected length of the top-level JSON array in the reply.
        QTest::addColumn<int>("rows");
        QTest::newRow("anonymous reads a public track") << "anon" << "/rest/v1/tracks?select=id&id=eq.1" << 1;
        // Hidden rows come back as an empty 200 result, not as an error.
        QTest::newRow("anonymous never reads a private track") << "anon" << "/rest/v1/tracks?select=id&id=eq.2" << 0;
        QTest::newRow("another user never reads a private track") << "bob" << "/rest/v1/tracks?select=id&id=eq.2" << 0;
        QTest::newRow("the owner reads a private track") << "ann" << "/rest/v1/tracks?select=id&id=eq.2" << 1;
        // Two rows: tracks 1 and 3; the private track 2 is left out of the result.
        QTest::newRow("anonymous count leaves private tracks out") << "anon" << "/rest/v1/tracks?select=id" << 2;
        // Bob sees Ann's one profile, and reads() also checks that its embedded tracks list holds
        // only track 1, not the private track 2.
        QTest::newRow("an embed hides a private track")
            << "bob"
            << "/rest/v1/profiles?select=id,tracks(id)&id=eq.aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa" << 1;
        QTest::newRow("profiles are public") << "anon" << "/rest/v1/profiles?select=id" << 2;
        QTest::newRow("a session row is its owner's") << "bob" << "/rest/v1/playback_sessions?select=profile_id" << 1;
        QTest::newRow("anonymous reads no session row") << "anon" << "/rest/v1/playback_sessions?select=profile_id" << 0;
        // The table holds two plays; Ann's reply holds her own one only.
        QTest::newRow("history holds the caller's plays only") << "ann" << "/rest/v1/play_history?select=id" << 1;
        QTest::newRow("the track cache is public") << "anon" << "/rest/v1/am_track_cache?select=catalog_id" << 1;
    }

    void reads()
    {
        QFETCH(QString, who);
        QFETCH(QString, pathAndQuery);
        QFETCH(int, rows);
        const Response r = m_http->get(pathAndQuery, as(who));
        // Every read in the table expects 200, since access rules filter rows out rather than
        // refusing the request.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().toArray().size(), rows);
        // Only the embed row selects tracks(id), so only it gets the nested count check.
        if (pathAndQuery.contains(QLatin1String("tracks(id)")))
            QCOMPARE(r.json().toArray().first().toObject().value("tracks").toArray().size(), 1);
    }

    void writes_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("pathAndQuery");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // For status 400 and above this is compared with the error object's "code" field;
        // otherwise it is parsed as the expected JSON array body.
        QTest::addColumn<QString>("body_or_code");   // the reply body, or the error code
        // A write the rules deny on existing rows matches nothing: status 200 with an empty array,
        // not an error.
        QTest::newRow("update of another user's track matches no row")
            << "bob" << QByteArray("PATCH") << "/rest/v1/tracks?id=eq.1&select=id" << QByteArray(R"({"title":"mine"})") << 200 << "[]";
        QTest::newRow("delete of another user's track matches no row")
            << "bob" << QByteArray("DELETE") << "/rest/v1/tracks?id=eq.1&select=id" << QByteArray() << 200 << "[]";
        QTest::newRow("anonymous delete matches no row")
            << "anon" << QByteArray("DELETE") << "/rest/v1/tracks?id=eq.3&select=id" << QByteArray() << 200 << "[]";
        QTest::newRow("insert with someone else's owner id is refused")
            << "bob" << QByteArray("POST") << "/rest/v1/tracks?select=id"
            << QByteArray(R"({"title":"x","creator_id":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"})") << 403 << "42501";
        // The same refused insert gives 401 for an anonymous caller but 403 for a signed-in one,
        // with the same code.
        QTest::newRow("anonymous insert is refused")
            << "anon" << QByteArray("POST") << "/rest/v1/tracks?select=id"
            << QByteArray(R"({"title":"x","creator_id":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"})") << 401 << "42501";
        QTest::newRow("moving an own track to another owner is refused")
            << "bob" << QByteArray("PATCH") << "/rest/v1/tracks?id=eq.3&select=id"
            << QByteArray(R"({"creator_id":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"})") << 403 << "42501";
        // Track 1 is Ann's; Bob's upsert naming his own creator_id still may not overwrite it.
        QTest::newRow("an upsert onto another user's track is refused")
            << "bob" << QByteArray("POST") << "/rest/v1/tracks?select=id&on_conflict=id"
            << QByteArray(R"({"id":1,"title":"x","creator_id":"bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb"})") << 403
            << "42501";
        QTest::newRow("another user's profile matches no row")
            << "bob" << QByteArray("PATCH") << "/rest/v1/profiles?id=eq.aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa&select=id"
            << QByteArray(R"({"bio":"x"})") << 200 << "[]";
        QTest::newRow("another user's session row matches no row")
            << "bob" << QByteArray("PATCH")
            << "/rest/v1/playback_sessions?profile_id=eq.aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa&select=profile_id"
            << QByteArray(R"({"is_playing":true})") << 200 << "[]";
        // A signed-in user is refused even on a public table that anyone may read.
        QTest::newRow("the track cache takes no writes from users")
            << "ann" << QByteArray("POST") << "/rest/v1/am_track_cache" << QByteArray(R"({"catalog_id":"2","storefront":"jp","is_available":true})") << 403 << "42501";
        // The two successful writes show that the refusals above come from ownership, not from the
        // requests' shape.
        QTest::newRow("the owner updates an own track")
            << "ann" << QByteArray("PATCH") << "/rest/v1/tracks?id=eq.2&select=id" << QByteArray(R"({"title":"done"})") << 200 << R"([{"id":2}])";
        QTest::newRow("the owner inserts with an own owner id")
            << "bob" << QByteArray("POST") << "/rest/v1/tracks?select=title"
            << QByteArray(R"({"title":"new","creator_id":"bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb"})") << 201
            << R"([{"title":"new"}])";
    }

    void writes()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, pathAndQuery);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, body_or_code);
        // Snapshots taken before the request, compared afterwards only when the write was refused
        // or matched no row.
        const QJsonArray tracksBefore = m_backend->tables().rows(QStringLiteral("tracks"));
        const QJsonArray profilesBefore = m_backend->tables().rows(QStringLiteral("profiles"));
        Headers headers = as(who);
        // return=representation makes the reply hold the affected rows, which is what the expected
        // body checks; rows with on_conflict add merge-duplicates so the POST acts as an upsert.
        headers.append(qMakePair(QByteArray("Prefer"), QByteArray(pathAndQuery.contains(QLatin1String("on_conflict"))
                                                                     ? "return=representation,resolution=merge-duplicates"
                                                                     : "return=representation")));
        const Response r = m_http->send(method, pathAndQuery, headers, body);
        QCOMPARE(r.status, status);
        if (status >= 400) {
            QCOMPARE(r.json().toObject().value("code").toString(), body_or_code);
        } else {
            // The whole array is compared, so an allowed write must return exactly the selected
            // columns of the affected rows.
            QCOMPARE(r.json(), QJsonDocument::fromJson(body_or_code.toUtf8()).array());
        }
        // Only tracks and profiles are compared, so the refused session-row update is checked by
        // its empty reply alone.
        if (status >= 400 || r.json().toArray().isEmpty()) {
            QCOMPARE(m_backend->tables().rows(QStringLiteral("tracks")), tracksBefore);
            QCOMPARE(m_backend->tables().rows(QStringLiteral("profiles")), profilesBefore);
        }
    }
};

QTEST_MAIN(LocalAccessTest)
#include "tst_localaccess.moc"
