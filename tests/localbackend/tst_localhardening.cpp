// The local backend under faults and hostile input: a write the store did not keep is never
// acknowledged nor readable, a damaged store keeps its files, one request never takes the server
// down, and nobody reads or changes another user's rows, topics or objects.

#include "localbackend/HttpServer.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/LocalHttp.h"
#include "localbackend/SampleData.h"
#include "localbackend/realtime/LocalRealtime.h"
#include "localbackend/realtime/LocalRealtimeServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QWebSocket>

using namespace kestro::localbackend;
using kestro::test::Headers;
using kestro::test::LocalHttp;
using kestro::test::Response;

namespace {

// Sends raw bytes and reads the answer's status line (0 when the server closed without one). The
// server runs on this thread: the wait spins the event loop.
int rawStatus(const QUrl &base, const QByteArray &bytes)
{
    QTcpSocket socket;
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(base.port()));
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return -1;
    socket.write(bytes);
    // A hang guard only: a debug build under load takes a while to reach a read's budget.
    QTest::qWaitFor([&] { return answer.contains("\r\n") || socket.state() != QAbstractSocket::ConnectedState; }, 120000);
    answer += socket.readAll();
    const QList<QByteArray> words = answer.left(answer.indexOf("\r\n")).split(' ');
    return words.size() >= 2 ? words[1].toInt() : 0;
}

QByteArray get(const QByteArray &target, const QByteArray &key, const QByteArray &extra = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: x\r\napikey: " + key + "\r\n" + extra + "Connection: close\r\n\r\n";
}

// The store's own SQLite connection in this process, to make it fail as a full or read-only disk would.
QSqlDatabase storeConnection()
{
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(QLatin1String("kestro-localstore-")))
            return QSqlDatabase::database(name, false);
    }
    return {};
}

QString nested(const QString &open, const QString &leaf, int depth)
{
    QString text;
    for (int i = 0; i < depth; ++i)
        text += open + QLatin1Char('(');
    text += leaf;
    text += QString(depth, QLatin1Char(')'));
    return text;
}

} // namespace

class LocalHardeningTest : public QObject {
    Q_OBJECT

    // A backend with the app's schema and access rules, users ann and bob, realtime attached.
    struct Sample {
        LocalBackend backend;
        QHash<QString, QString> token;     // "ann", "bob": access tokens
        QHash<QString, QString> profile;   // "ann", "bob": profile ids (upper-case UUIDs, as the app writes them)

        explicit Sample(const QString &folder = {})
        {
            attachRealtime(backend);
            defineSampleSchema(backend);
            if (!folder.isEmpty() && !backend.openDataFolder(folder))
                qFatal("cannot open the data folder");
            defineAccessRules(backend);
            backend.start();
            for (const QString &name : {QStringLiteral("ann"), QStringLiteral("bob")}) {
                const QString userId = backend.createUser(name + QStringLiteral("@example.com"), QStringLiteral("pw-123456"));
                const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                backend.tables().insert(QStringLiteral("profiles"),
                                        QJsonObject{{"id", id}, {"user_id", userId}, {"display_name", name}, {"handle", name}});
                profile.insert(name, id);
                token.insert(name, backend.createSession(userId).value(QStringLiteral("access_token")).toString());
            }
        }
        Headers as(const QString &who) const
        {
            if (!token.contains(who))
                return {};
            return {{"Authorization", "Bearer " + token.value(who).toLatin1()}};
        }
    };

    // A realtime socket on the backend, joined to `topic` with `token` (the key when empty).
    struct Subscriber {
        QWebSocket socket;
        QList<QJsonArray> frames;

        bool open(const LocalBackend &backend)
        {
            QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                             [this](const QString &text) { frames.append(QJsonDocument::fromJson(text.toUtf8()).array()); });
            QUrl url = backend.baseUrl();
            url.setScheme(QStringLiteral("ws"));
            url.setPath(QStringLiteral("/realtime/v1/websocket"));
            url.setQuery(QStringLiteral("apikey=%1&vsn=1.0.0").arg(backend.publishableKey()));
            QSignalSpy connected(&socket, &QWebSocket::connected);
            socket.open(url);
            return connected.wait(5000);
        }
        // The join's reply status ("ok" or "error").
        QString join(const QString &topic, const QString &token, const QJsonObject &config = {})
        {
            const QString ref = QString::number(frames.size() + 100);
            const QJsonArray frame{ref, ref, topic, QStringLiteral("phx_join"),
                                   QJsonObject{{"config", config}, {"access_token", token}}};
            socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
            QString status;
            QTest::qWaitFor([&] {
                for (const QJsonArray &f : std::as_const(frames)) {
                    if (f.at(1).toString() == ref && f.at(3).toString() == QLatin1String("phx_reply"))
                        status = f.at(4).toObject().value(QStringLiteral("status")).toString();
                }
                return !status.isEmpty();
            }, 5000);
            return status;
        }
        QStringList changedTitles() const
        {
            QStringList titles;
            for (const QJsonArray &f : frames) {
                if (f.at(3).toString() == QLatin1String("postgres_changes"))
                    titles.append(f.at(4).toObject().value("data").toObject().value("record").toObject().value("title").toString());
            }
            return titles;
        }
    };

private slots:
    // A write the store refuses (read-only file, full disk) answers 5xx, and neither it nor a
    // later request sees what it wrote; the store takes writes again once it can.
    void failedStoreWritesAreNeverKept_data()
    {
        QTest::addColumn<QString>("pragma");
        QTest::addColumn<QString>("cause");
        QTest::newRow("read-only") << "PRAGMA query_only = ON" << "read-only";
        QTest::newRow("full disk") << "PRAGMA max_page_count = 1" << "disk is full";
    }
    void failedStoreWritesAreNeverKept()
    {
        QFETCH(QString, pragma);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        {
            Sample sample(dir.path());
            LocalHttp http(sample.backend.baseUrl(), sample.backend.publishableKey());
            Headers ann = sample.as(QStringLiteral("ann"));
            const QString profile = sample.profile.value(QStringLiteral("ann"));
            QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/tracks"), ann,
                               QJsonDocument(QJsonObject{{"id", 1}, {"title", "kept"}, {"creator_id", profile}}).toJson()).status, 201);
            Subscriber feed;
            QVERIFY(feed.open(sample.backend));
            QCOMPARE(feed.join(QStringLiteral("realtime:tracks"), sample.token.value(QStringLiteral("ann")),
                               QJsonObject{{"postgres_changes", QJsonArray{QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "tracks"}}}}}),
                     QStringLiteral("ok"));

            QSqlQuery query(storeConnection());
            QVERIFY(query.exec(pragma));
            const QByteArray big = QJsonDocument(QJsonObject{{"id", 2}, {"title", "lost"}, {"creator_id", profile},
                                                             {"description", QString(200000, QLatin1Char('x'))}}).toJson();
            Response r = http.send("POST", QStringLiteral("/rest/v1/tracks"), ann, big);
            QCOMPARE(r.status, 503);
            QVERIFY2(r.json().toObject().value(QStringLiteral("message")).toString().contains(cause), r.body);
            r = http.send("PATCH", QStringLiteral("/rest/v1/tracks?id=eq.1"), ann,
                          QJsonDocument(QJsonObject{{"description", QString(200000, QLatin1Char('y'))}}).toJson());
            QCOMPARE(r.status, 503);
            const bool readOnly = pragma.contains(QLatin1String("query_only"));
            if (readOnly)   // a delete needs no new page: a full disk may well keep it
                QCOMPARE(http.send("DELETE", QStringLiteral("/rest/v1/tracks?id=eq.1"), ann).status, 503);
            r = http.get(QStringLiteral("/rest/v1/tracks?select=id,title,description&order=id"), ann);
            QCOMPARE(r.status, 200);
            const QJsonArray rows = r.json().toArray();
            QVERIFY2(!r.body.contains("lost") && !r.body.contains("yyyy"), r.body.left(200));
            QCOMPARE(rows.size(), 1);
            // Nobody heard of a change that was not kept.
            QTest::qWait(100);
            QCOMPARE(feed.changedTitles(), QStringList());
            // An upload whose record cannot be written is not kept either.
            if (readOnly) {
                r = http.send("POST", QStringLiteral("/storage/v1/object/covers/%1/a.jpg").arg(profile),
                          {ann.first(), {"Content-Type", "image/jpeg"}}, QByteArray(100000, 'j'));
            QCOMPARE(r.status, 503);
                QVERIFY(!sample.backend.object(QStringLiteral("covers"), profile + QStringLiteral("/a.jpg")));
            }

            QVERIFY(query.exec(readOnly ? QStringLiteral("PRAGMA query_only = OFF")
                                                                             : QStringLiteral("PRAGMA max_page_count = 1073741823")));
            QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/tracks"), ann,
                               QJsonDocument(QJsonObject{{"id", 3}, {"title", "later"}, {"creator_id", profile}}).toJson()).status, 201);
        }
        LocalBackend again;
        defineSampleSchema(again);
        QVERIFY(again.openDataFolder(dir.path()));
        const QJsonArray rows = again.tables().rows(QStringLiteral("tracks"));
        QStringList titles;
        for (const QJsonValue &row : rows)
            titles.append(row.toObject().value(QStringLiteral("title")).toString());
        QVERIFY2(titles.contains(QStringLiteral("later")) && !titles.contains(QStringLiteral("lost")), qPrintable(titles.join(',')));
    }

    // A store that exists but is empty is no new store while the folder holds stored objects: it
    // is refused with one line, and every file stays.
    void emptyStoreWithObjectsIsRefused()
    {
        QTemporaryDir dir;
        {
            LocalBackend backend;
            QVERIFY(backend.openDataFolder(dir.path()));
            backend.putObject(QStringLiteral("tracks"), QStringLiteral("p/a.wav"), "RIFF", QStringLiteral("audio/wav"));
        }
        const QStringList objects = QDir(dir.filePath(QStringLiteral("objects"))).entryList(QDir::Files);
        QCOMPARE(objects.size(), 1);
        QFile database(dir.filePath(QStringLiteral("kestro.db")));
        QVERIFY(database.open(QIODevice::WriteOnly | QIODevice::Truncate));
        database.close();
        QFile::remove(dir.filePath(QStringLiteral("kestro.db-wal")));

        LocalBackend backend;
        QString error;
        QVERIFY(!backend.openDataFolder(dir.path(), &error));
        QVERIFY2(error.contains(QLatin1String("empty")) && !error.contains(QLatin1Char('\n')), qPrintable(error));
        QCOMPARE(QDir(dir.filePath(QStringLiteral("objects"))).entryList(QDir::Files), objects);
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("kestro.db"))).size(), 0);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("lock"))));
    }

    // A new store is the owner's only; a folder it cannot make leaves nothing behind.
    void newStoreIsPrivateAndFailedOpensLeaveNothing()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("a/b/store"));
        {
            LocalBackend backend;
            QVERIFY(backend.openDataFolder(folder));
            QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
            QCOMPARE(QFile::permissions(folder + QStringLiteral("/kestro.db")),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        }
        // A second backend on a folder in use is refused and removes nothing of the first.
        LocalBackend first;
        QVERIFY(first.openDataFolder(folder));
        LocalBackend second;
        QString error;
        QVERIFY(!second.openDataFolder(folder, &error));
        QVERIFY2(error.contains(QLatin1String("in use")), qPrintable(error));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/lock")));
        // Under a file no folder can be made: the message says so and no folder is left.
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!second.openDataFolder(dir.filePath(QStringLiteral("file/store")), &error));
        QVERIFY2(error.contains(QLatin1String("cannot create the data folder")), qPrintable(error));
    }

    // Each input that once crashed or froze the server answers 4xx, and the server answers on.
    void crashInputsAnswer4xx_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray key = "sb_publishable_localbackend_kestro_dev";
        QTest::newRow("offset=-1") << get("/rest/v1/tracks?offset=-1", key) << 400;
        QTest::newRow("limit=-5") << get("/rest/v1/tracks?limit=-5", key) << 400;
        QTest::newRow("limit not a number") << get("/rest/v1/tracks?limit=ten", key) << 400;
        QTest::newRow("embed offset=-1") << get("/rest/v1/profiles?select=*,tracks(*)&tracks.offset=-1", key) << 400;
        QTest::newRow("huge limit and offset") << get("/rest/v1/tracks?limit=9223372036854775807&offset=9223372036854775807", key) << 200;
        QTest::newRow("negative Range") << get("/rest/v1/tracks", key, "Range: -1-3\r\n") << 400;
        QTest::newRow("reversed Range") << get("/rest/v1/tracks", key, "Range: 5-2\r\n") << 400;
        QTest::newRow("Range not numbers") << get("/rest/v1/tracks", key, "Range: a-b\r\n") << 400;
        QTest::newRow("huge Content-Length, no key")
            << QByteArray("POST /rest/v1/tracks HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000000\r\n\r\n") << 413;
        QTest::newRow("negative Content-Length")
            << QByteArray("POST /rest/v1/tracks HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n") << 400;
        QTest::newRow("huge chunk") << QByteArray("POST /rest/v1/tracks HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                  "FFFFFFFFFFFF\r\n") << 413;
        QTest::newRow("bad chunk size") << QByteArray("POST /rest/v1/tracks HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                      "zz\r\n") << 400;
        QTest::newRow("head beyond 64 KiB") << QByteArray("GET / HTTP/1.1\r\nX-Long: " + QByteArray(70000, 'a') + "\r\n\r\n") << 431;
        QTest::newRow("no request line") << QByteArray("\x01\x02\x03\r\n\r\n") << 400;
        QTest::newRow("select nested thousands deep")
            << get("/rest/v1/tracks?select=" + nested(QStringLiteral("tracks"), QStringLiteral("id"), 3000).toLatin1(), key) << 400;
        QTest::newRow("or nested thousands deep")
            << get("/rest/v1/tracks?or=(" + nested(QStringLiteral("or"), QStringLiteral("id.eq.1"), 3000).toLatin1() + ")", key) << 400;
        QTest::newRow("seven nested embeds")
            << get("/rest/v1/profiles?select=*,tracks(*,profiles(*,tracks(*,profiles(*,tracks(*,profiles(*,tracks(*)))))))", key)
            << 400;
        QTest::newRow("embed fan-out beyond the budget")
            << get("/rest/v1/profiles?select=id,tracks(id,profiles(id,tracks(id,profiles(id))))", key) << 400;
    }
    void crashInputsAnswer4xx()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        Sample sample;
        // One creator with many public tracks: an embed that goes back and forth multiplies them.
        QJsonArray tracks;
        for (int i = 1; i <= 1000; ++i)
            tracks.append(QJsonObject{{"id", i}, {"title", "t"}, {"creator_id", sample.profile.value("ann")}, {"is_public", true}});
        sample.backend.tables().insert(QStringLiteral("tracks"), tracks);
        QCOMPARE(rawStatus(sample.backend.baseUrl(), request), status);
        LocalHttp http(sample.backend.baseUrl(), sample.backend.publishableKey());
        const Response after = http.get(QStringLiteral("/rest/v1/tracks?select=id&limit=2"));
        QCOMPARE(after.status, 200);
        QCOMPARE(after.json().toArray().size(), 2);
    }

    // Idle connections close after the timeout. At the server's cap a new connection takes the
    // place of the longest idle one, else of the head that has been arriving longest; with every
    // connection in the middle of a body it is answered 503.
    void idleConnectionsCloseAndTheCapMakesRoom()
    {
        detail::HttpServer server;
        server.setIdleTimeout(300);
        server.setMaxConnections(32);
        server.setRequestHandler([](detail::HttpConnection *connection, const RecordedRequest &) {
            connection->respond(Reply::json(QJsonObject{{"ok", true}}));
        });
        QVERIFY(server.listen(0));
        QTcpSocket idle;
        idle.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::ConnectedState, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::UnconnectedState, 5000);

        server.setIdleTimeout(60'000);
        const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        auto fill = [&] {
            sockets.clear();
            QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 5000);
            for (int i = 0; i < server.maxConnections(); ++i) {
                sockets.push_back(std::make_unique<QTcpSocket>());
                sockets.back()->connectToHost(QStringLiteral("127.0.0.1"), server.port());
                QTRY_COMPARE_WITH_TIMEOUT(sockets.back()->state(), QAbstractSocket::ConnectedState, 5000);
            }
            QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), server.maxConnections(), 5000);
        };
        fill();
        QCOMPARE(rawStatus(base, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"), 200);
        QTRY_COMPARE_WITH_TIMEOUT(sockets.front()->state(), QAbstractSocket::UnconnectedState, 5000);

        // Every connection in the middle of a head: the one that began first goes.
        fill();
        sockets.front()->write("GET / HTTP/1.1\r\n");
        QTest::qWait(50);
        for (const auto &socket : sockets)
            socket->write("GET / HTTP/1.1\r\n");
        QTest::qWait(200);
        QCOMPARE(rawStatus(base, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"), 200);
        QTRY_COMPARE_WITH_TIMEOUT(sockets.front()->state(), QAbstractSocket::UnconnectedState, 5000);

        // Every connection in the middle of a body: 503.
        fill();
        for (const auto &socket : sockets)
            socket->write("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nab");
        QTest::qWait(300);
        QCOMPARE(rawStatus(base, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"), 503);
    }

    // A WebSocket message beyond the limit closes that socket with 1009; others go on.
    void oversizedRealtimeMessageCloses1009()
    {
        Sample sample;
        Subscriber big;
        QVERIFY(big.open(sample.backend));
        QSignalSpy closed(&big.socket, &QWebSocket::disconnected);
        big.socket.sendTextMessage(QString(int(LocalRealtimeServer::kMaxMessageBytes) + 10, QLatin1Char('x')));
        QVERIFY(closed.wait(10000));
        QCOMPARE(big.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        Subscriber other;
        QVERIFY(other.open(sample.backend));
        QCOMPARE(other.join(QStringLiteral("realtime:room-1"), sample.backend.publishableKey()), QStringLiteral("ok"));
    }

    // Row changes reach a subscriber only as the table's read rule lets them read the row.
    void changeFeedFollowsReadRules()
    {
        Sample sample;
        const QJsonObject config{{"postgres_changes", QJsonArray{QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "playlists"}}}}};
        Subscriber anonymous, ann, bob;
        for (auto [subscriber, token] : {std::pair{&anonymous, sample.backend.publishableKey()},
                                         std::pair{&ann, sample.token.value("ann")}, std::pair{&bob, sample.token.value("bob")}}) {
            QVERIFY(subscriber->open(sample.backend));
            QCOMPARE(subscriber->join(QStringLiteral("realtime:playlists"), token, config), QStringLiteral("ok"));
        }
        LocalHttp http(sample.backend.baseUrl(), sample.backend.publishableKey());
        const QString profile = sample.profile.value("ann");
        QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/playlists"), sample.as("ann"),
                           QJsonDocument(QJsonArray{QJsonObject{{"title", "open"}, {"owner_id", profile}, {"is_public", true}},
                                                    QJsonObject{{"title", "secret"}, {"owner_id", profile}, {"is_public", false}}}).toJson()).status,
                 201);
        QTRY_COMPARE(ann.changedTitles(), (QStringList{"open", "secret"}));
        QTest::qWait(100);
        QCOMPARE(anonymous.changedTitles(), QStringList{"open"});
        QCOMPARE(bob.changedTitles(), QStringList{"open"});
    }

    // A user's playback topic is joined with that user's token only.
    void playbackTopicIsTheUsersOwn()
    {
        Sample sample;
        const QString topic = QStringLiteral("realtime:playback:") + sample.profile.value("ann").toLower();
        Subscriber anonymous, ann, bob;
        QVERIFY(anonymous.open(sample.backend) && ann.open(sample.backend) && bob.open(sample.backend));
        QCOMPARE(anonymous.join(topic, sample.backend.publishableKey()), QStringLiteral("error"));
        QCOMPARE(bob.join(topic, sample.token.value("bob")), QStringLiteral("error"));
        QCOMPARE(ann.join(topic, sample.token.value("ann")), QStringLiteral("ok"));
        QCOMPARE(sample.backend.findChild<LocalRealtimeServer *>()->subscriberCount(topic), 1);
    }

    // Only an object's owner overwrites or deletes it: the user who uploaded it, or for an object
    // put without one, the user whose profile folder holds it.
    void storageChangesOnlyByTheOwner_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("anonymous") << "anon" << false;
        QTest::newRow("another user") << "bob" << false;
        QTest::newRow("the owner") << "ann" << true;
    }
    void storageChangesOnlyByTheOwner()
    {
        QFETCH(QString, who);
        QFETCH(bool, allowed);
        Sample sample;
        LocalHttp http(sample.backend.baseUrl(), sample.backend.publishableKey());
        const QString uploaded = sample.profile.value("ann") + QStringLiteral("/song.wav");
        const QString seeded = sample.profile.value("ann") + QStringLiteral("/seed.wav");
        sample.backend.putObject(QStringLiteral("tracks"), seeded, "seed", QStringLiteral("audio/wav"));
        QCOMPARE(http.send("POST", QStringLiteral("/storage/v1/object/tracks/") + uploaded,
                           {sample.as("ann").first(), {"Content-Type", "audio/wav"}}, "original").status, 200);

        Headers headers = sample.as(who);
        headers.emplaceBack("Content-Type", "audio/wav");
        Response r = http.send("PUT", QStringLiteral("/storage/v1/object/tracks/") + uploaded, headers, "replaced");
        QCOMPARE(r.status, allowed ? 200 : 400);
        if (!allowed)
            QCOMPARE(r.json().toObject().value(QStringLiteral("statusCode")).toString(), QStringLiteral("403"));
        QCOMPARE(*sample.backend.object(QStringLiteral("tracks"), uploaded), allowed ? QByteArray("replaced") : QByteArray("original"));
        // A new object in another user's folder.
        r = http.send("POST", QStringLiteral("/storage/v1/object/tracks/") + sample.profile.value("ann") + QStringLiteral("/new.wav"),
                      headers, "new");
        QCOMPARE(r.status, allowed ? 200 : 400);

        r = http.send("DELETE", QStringLiteral("/storage/v1/object/tracks/") + uploaded, sample.as(who));
        QCOMPARE(r.status, allowed ? 200 : 400);
        headers = sample.as(who);
        r = http.send("DELETE", QStringLiteral("/storage/v1/object/tracks"), headers,
                      QJsonDocument(QJsonObject{{"prefixes", QJsonArray{seeded}}}).toJson());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().toArray().size(), allowed ? 1 : 0);
        QCOMPARE(bool(sample.backend.object(QStringLiteral("tracks"), seeded)), !allowed);
    }

    // A playlist's or album's entries are written and removed by its owner only.
    void entriesOnlyByTheParentsOwner_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("status");
        QTest::newRow("anonymous") << "anon" << 401;
        QTest::newRow("another user") << "bob" << 403;
        QTest::newRow("the owner") << "ann" << 201;
    }
    void entriesOnlyByTheParentsOwner()
    {
        QFETCH(QString, who);
        QFETCH(int, status);
        Sample sample;
        LocalTables &t = sample.backend.tables();
        const QString ann = sample.profile.value("ann");
        t.insert(QStringLiteral("tracks"), QJsonObject{{"id", 1}, {"title", "t"}, {"creator_id", ann}});
        t.insert(QStringLiteral("playlists"), QJsonObject{{"id", "pl-ann"}, {"owner_id", ann}, {"title", "mine"}, {"is_public", true}});
        t.insert(QStringLiteral("albums"), QJsonObject{{"id", 7}, {"creator_id", ann}, {"title", "album"}, {"is_public", true}});
        t.insert(QStringLiteral("playlist_tracks"), QJsonObject{{"playlist_id", "pl-ann"}, {"position", 0}, {"track_id", 1}, {"source", "kestro"}});
        LocalHttp http(sample.backend.baseUrl(), sample.backend.publishableKey());
        const Headers headers = sample.as(who);
        QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/playlist_tracks"), headers,
                           R"({"playlist_id":"pl-ann","position":1,"source":"apple_music","am_catalog_id":"42"})").status, status);
        QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/album_tracks"), headers, R"({"album_id":7,"track_id":1,"position":0})").status,
                 status);
        http.send("DELETE", QStringLiteral("/rest/v1/playlist_tracks?playlist_id=eq.pl-ann&position=eq.0"), headers);
        QCOMPARE(t.rows(QStringLiteral("playlist_tracks")).size(), 1);   // the owner added one and removed one
        const bool firstKept = !t.rows(QStringLiteral("playlist_tracks")).isEmpty()
            && t.rows(QStringLiteral("playlist_tracks")).first().toObject().value("position").toInt() == 0;
        QCOMPARE(firstKept, status != 201);
        // Everyone still reads them.
        QCOMPARE(http.get(QStringLiteral("/rest/v1/album_tracks?select=position"), sample.as("bob")).status, 200);
    }

    // A download name never writes a header of its own.
    void downloadNameCannotInjectHeaders()
    {
        Sample sample;
        sample.backend.setBucketPublic(QStringLiteral("covers"), true);
        sample.backend.putObject(QStringLiteral("covers"), QStringLiteral("a.jpg"), "jpg", QStringLiteral("image/jpeg"));
        LocalHttp http(sample.backend.baseUrl(), sample.backend.publishableKey());
        Response r = http.get(QStringLiteral("/storage/v1/object/public/covers/a.jpg?download=x.jpg%0D%0ASet-Cookie:%20a=b"));
        QCOMPARE(r.status, 400);
        QVERIFY(r.header("set-cookie").isEmpty());
        r = http.get(QStringLiteral("/storage/v1/object/public/covers/a.jpg?download=%22quoted%22.jpg"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("content-disposition"), QByteArray("attachment; filename=\"\\\"quoted\\\".jpg\""));
    }
};

QTEST_GUILESS_MAIN(LocalHardeningTest)
#include "tst_localhardening.moc"
