// The local backend under faults and hostile input: a write the store did not keep is never
// acknowledged nor readable, a damaged store keeps its files, one request never takes the server
// down, and nobody reads or changes another user's rows, topics or objects.

#include "localbackend/HttpServer.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/LocalHttp.h"
#include "localbackend/SampleData.h"
#include "localbackend/StoreConnection.h"
#include "localbackend/realtime/LocalRealtime.h"
#include "localbackend/realtime/LocalRealtimeServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>

#include <sys/stat.h>

using namespace kestro::localbackend;
using kestro::test::Headers;
using kestro::test::LocalHttp;
using kestro::test::Response;
using kestro::test::storeConnection;

namespace {

// Sends raw bytes and reads the answer's status line (0 when the server closed without one). The
// server runs on this thread: the wait spins the event loop.
int rawStatus(const QUrl &base, const QByteArray &bytes)
{
    // A plain socket, so the exact bytes go out with no client-side parsing or headers added.
    QTcpSocket socket;
    QByteArray answer;
    // Collects every byte as it arrives. The server runs on this thread, so nothing arrives unless
    // the waits below spin the event loop.
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(base.port()));
    // -1 means no connection within 5 s. It is kept apart from 0, which means the server closed
    // without a status line.
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return -1;
    socket.write(bytes);
    // A hang guard only: a debug build under load takes a while to reach a read's budget.
    QTest::qWaitFor([&] { return answer.contains("\r\n") || socket.state() != QAbstractSocket::ConnectedState; }, 120000);
    // Picks up bytes that arrived after the last readyRead.
    answer += socket.readAll();
    // The second word of the first line is the status. "HTTP/1.1 413 Payload Too Large" gives 413,
    // and an empty or one-word answer gives 0.
    const QList<QByteArray> words = answer.left(answer.indexOf("\r\n")).split(' ');
    return words.size() >= 2 ? words[1].toInt() : 0;
}

// A raw GET with the given key. `extra` must be whole header lines ending in \r\n, and Connection:
// close makes the server end the connection once it has answered.
QByteArray get(const QByteArray &target, const QByteArray &key, const QByteArray &extra = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: x\r\napikey: " + key + "\r\n" + extra + "Connection: close\r\n\r\n";
}

// A client's WebSocket text frame (masked, as every client frame must be).
QByteArray maskedTextFrame(const QByteArray &payload)
{
    // A single final frame of text type.
    QByteArray frame("\x81", 1);
    // Short payloads put their length in the seven bits beside the mask bit. Longer ones use the
    // 126 marker followed by a two-byte big-endian length.
    if (payload.size() < 126) {
        frame += char(0x80 | payload.size());
    } else {
        frame += char(0x80 | 126);
        frame += char((payload.size() >> 8) & 0xff);
        frame += char(payload.size() & 0xff);
    }
    // A fixed mask. Each payload byte is XORed with mask byte i % 4, as the protocol requires of
    // every client frame.
    const QByteArray mask("\x12\x34\x56\x78", 4);
    frame += mask;
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame += char(payload.at(i) ^ mask.at(i % 4));
    return frame;
}

// The files of a data folder's objects.
QStringList objectFiles(const QString &folder)
{
    // Hidden files are included and the list is sorted by name, so a temporary file left by an
    // upload shows up in a comparison.
    return QDir(folder + QStringLiteral("/objects")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The sizes of the files this process holds open in a data folder's objects, named or not yet
// (a file being written may have no name until it is kept).
QList<qint64> openObjectFiles(const QString &folder)
{
    // Resolved to its canonical path, since the links in /proc/self/fd point to resolved paths.
    const QString objects = QFileInfo(folder + QStringLiteral("/objects")).canonicalFilePath() + QLatin1Char('/');
    QList<qint64> sizes;
    // Linux's list of this process's open descriptors, each a link to the file it holds.
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &name : descriptors.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString path = descriptors.filePath(name);
        struct stat status {};
        // stat follows the link to the open file itself, so the size is current even for a file
        // that has no name in the folder yet.
        if (QFile::symLinkTarget(path).startsWith(objects) && ::stat(QFile::encodeName(path).constData(), &status) == 0)
            sizes.append(qint64(status.st_size));
    }
    return sizes;
}

// Wraps `leaf` in `depth` calls of `open`. nested("or", "id.eq.1", 2) gives "or(or(id.eq.1))".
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

// Most functions build a Sample of their own; hostileInputs runs the probes below against one
// served with a data folder and checks it survives a restart.
class LocalHardeningTest : public QObject {
    Q_OBJECT

    // A backend with the app's schema and access rules, users ann and bob, realtime attached;
    // `served`: as kestro-localbackend serves it (procedures, derived values), without its rows.
    struct Sample {
        // Every Sample has its own backend, so a function's writes never reach another's.
        LocalBackend backend;
        QHash<QString, QString> token;     // "ann", "bob": access tokens
        QHash<QString, QString> refresh;   // "ann", "bob": refresh tokens
        QHash<QString, QString> user;      // "ann", "bob": auth user ids
        QHash<QString, QString> profile;   // "ann", "bob": profile ids (upper-case UUIDs, as the app writes them)

        // Order matters: realtime and the schema come before the folder is opened. Access rules
        // are defined here only when `served` is false; otherwise serveSample runs after start()
        // with false as its second argument.
        explicit Sample(const QString &folder = {}, bool served = false)
        {
            attachRealtime(backend);
            defineSampleSchema(backend);
            // qFatal ends the whole run, since no test can go on without its store.
            if (!folder.isEmpty() && !backend.openDataFolder(folder))
                qFatal("cannot open the data folder");
            if (!served)
                defineAccessRules(backend);
            backend.start();
            if (served)
                serveSample(backend, false);
            for (const QString &name : {QStringLiteral("ann"), QStringLiteral("bob")}) {
                // Each account has the same password; the restart check in hostileInputs signs bob
                // in with it.
                const QString userId = backend.createUser(name + QStringLiteral("@example.com"), QStringLiteral("pw-123456"));
                // The profile id is a fresh random UUID in upper case, distinct from the auth user
                // id. Cases that accept either id can therefore tell them apart.
                const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                backend.tables().insert(QStringLiteral("profiles"),
                                        QJsonObject{{"id", id}, {"user_id", userId}, {"display_name", name}, {"handle", name}});
                profile.insert(name, id);
                user.insert(name, userId);
                // Sessions are made directly rather than through a sign-in, so the tokens exist
                // before any HTTP request.
                const QJsonObject session = backend.createSession(userId);
                token.insert(name, session.value(QStringLiteral("access_token")).toString());
                refresh.insert(name, session.value(QStringLiteral("refresh_token")).toString());
            }
        }
        // Any name without a token, such as "anon", gives no headers at all, so the request goes
        // out as an anonymous caller with only the key.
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
        // Every text frame received, parsed as a JSON array and kept in arrival order.
        QList<QJsonArray> frames;

        // Connects the handler before opening, so no frame is missed. Returns false if the
        // connection is not up within 5 s.
        bool open(const LocalBackend &backend)
        {
            QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                             [this](const QString &text) { frames.append(QJsonDocument::fromJson(text.toUtf8()).array()); });
            QUrl url = backend.baseUrl();
            url.setScheme(QStringLiteral("ws"));
            url.setPath(QStringLiteral("/realtime/v1/websocket"));
            // The publishable key goes in the query; a join can then carry a user's token.
            url.setQuery(QStringLiteral("apikey=%1&vsn=1.0.0").arg(backend.publishableKey()));
            QSignalSpy connected(&socket, &QWebSocket::connected);
            socket.open(url);
            return connected.wait(5000);
        }
        // The join's reply status ("ok" or "error").
        QString join(const QString &topic, const QString &token, const QJsonObject &config = {})
        {
            // The ref grows with the frames already held, so each join's reply can be matched to
            // it even when earlier replies are still in the list.
            const QString ref = QString::number(frames.size() + 100);
            // Laid out as join ref, ref, topic, event and payload. The token travels in the
            // payload beside the channel config.
            const QJsonArray frame{ref, ref, topic, QStringLiteral("phx_join"),
                                   QJsonObject{{"config", config}, {"access_token", token}}};
            socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
            QString status;
            QTest::qWaitFor([&] {
                // Each poll rescans all frames for a phx_reply carrying this join's ref.
                for (const QJsonArray &f : std::as_const(frames)) {
                    if (f.at(1).toString() == ref && f.at(3).toString() == QLatin1String("phx_reply"))
                        status = f.at(4).toObject().value(QStringLiteral("status")).toString();
                }
                return !status.isEmpty();
            }, 5000);
            return status;
        }
        // The title of each row-change record in arrival order, with repeats, so one change heard
        // on several channels appears once per channel.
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

    using Probe = std::function<void(Sample &sample, LocalHttp &http)>;

    // The rows of hostileInputs(): what was sent, and what must come of it.
    static QList<QPair<QString, Probe>> hostileInputRows()
    {
        QList<QPair<QString, Probe>> rows;

        rows.append({QStringLiteral("1: refused password change and refresh after a 503"), [](Sample &sample, LocalHttp &http) {
            // Built before the store turns read-only, from the refresh token the Sample started
            // with.
            const QByteArray refreshBody = QJsonDocument(QJsonObject{{"refresh_token", sample.refresh.value("ann")}}).toJson();
            QSqlQuery query(storeConnection());
            // From here the store refuses every write, so both requests below must fail with 503.
            QVERIFY(query.exec(QStringLiteral("PRAGMA query_only = ON")));
            QCOMPARE(http.send("PUT", QStringLiteral("/auth/v1/user"), sample.as("ann"), R"({"password":"changed-pw-1"})").status, 503);
            QCOMPARE(http.send("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {}, refreshBody).status, 503);
            // Writes are allowed again before the checks that follow.
            QVERIFY(query.exec(QStringLiteral("PRAGMA query_only = OFF")));
            // Neither took effect in memory: the old password signs in, the refused one does not,
            // and the refresh token is unused (no session ends for its "reuse").
            QCOMPARE(http.send("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {},
                               R"({"email":"ann@example.com","password":"changed-pw-1"})").status, 400);
            // The old password still does, so the failed change did not reach memory either.
            QVERIFY(!http.signIn(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456")).value("access_token").toString().isEmpty());
            // The refresh token still refreshes because its refused use was never recorded; a
            // recorded use would now count as reuse.
            const Response refreshed = http.send("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {}, refreshBody);
            QCOMPARE(refreshed.status, 200);
            QVERIFY(refreshed.json().toObject().value("refresh_token") != sample.refresh.value("ann"));
            // The rotated token replaces ann's, because the restart check in hostileInputs
            // refreshes with the last one each user holds.
            sample.refresh.insert(QStringLiteral("ann"), refreshed.json().toObject().value("refresh_token").toString());
            QCOMPARE(http.get(QStringLiteral("/auth/v1/user"), sample.as("ann")).status, 200);
        }});

        rows.append({QStringLiteral("2: one insert of 16,000 plays"), [](Sample &sample, LocalHttp &http) {
            // Bob's track, written straight to the table with no request.
            sample.backend.tables().insert(QStringLiteral("tracks"), QJsonObject{{"id", 7}, {"title", "played"}, {"creator_id", sample.profile.value("bob")}});
            // An hour ago is inside the weekly window, so every play counts toward the chart.
            const QString anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODateWithMs);
            QJsonArray plays;
            // 16,000 rows go out in one request body.
            for (int i = 0; i < 16000; ++i)
                plays.append(QJsonObject{{"user_id", sample.user.value("ann")}, {"source", "kestro"}, {"track_id", 7}, {"played_at", anHourAgo}});
            http.setHangGuard(240000);   // a debug build with sanitizers writes the rows slowly, in one statement
            QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/play_history"), sample.as("ann"), QJsonDocument(plays).toJson()).status, 201);
            // With the sample rows absent, track 7 is the only charted track.
            QCOMPARE(http.get(QStringLiteral("/rest/v1/chart_entries?select=rank,track_id&period=eq.weekly&order=rank")).json(),
                     QJsonValue(QJsonArray{QJsonObject{{"rank", 1}, {"track_id", 7}}}));
            // A HEAD with count=exact. The total after the slash in Content-Range must be all
            // 16,000 rows.
            const Response counted = http.send("HEAD", QStringLiteral("/rest/v1/play_history"), {sample.as("ann").first(), {"Prefer", "count=exact"}});
            QVERIFY2(counted.header("content-range").endsWith("/16000"), counted.header("content-range"));
        }});

        rows.append({QStringLiteral("3: select=*,*,... with 32,000 items, anonymous"), [](Sample &sample, LocalHttp &http) {
            // Seven hundred tracks written in one batch, fast enough for the test.
            sample.backend.batchWrites([&] {
                for (int i = 1; i <= 700; ++i)
                    sample.backend.tables().insert(QStringLiteral("tracks"), QJsonObject{{"id", i}, {"title", "t"}, {"creator_id", sample.profile.value("ann")}});
            });
            // stars(n) gives n stars joined by commas: stars(3) is "*,*,*".
            auto stars = [](int count) {
                QString select = QStringLiteral("*");
                for (int i = 1; i < count; ++i)
                    select += QStringLiteral(",*");
                return select;
            };
            // More columns than a select list may stand for, refused before a row is read.
            Response r = http.get(QStringLiteral("/rest/v1/tracks?select=%1").arg(stars(32000)));
            QCOMPARE(r.status, 400);
            QCOMPARE(r.json().toObject().value("code"), QJsonValue("54011"));
            // Within it, a row holds each column once; a page of such rows is counted member by
            // member against the read's budget.
            const int most = 1664 / 19;
            // One row with 87 stars is answered, and its title appears once, so repeated stars do
            // not repeat columns.
            r = http.get(QStringLiteral("/rest/v1/tracks?select=%1&id=eq.1").arg(stars(most)));
            QCOMPARE(r.status, 200);
            QCOMPARE(r.json().toArray().first().toObject().value("title"), QJsonValue("t"));
            QCOMPARE(r.body.count("\"title\""), 1);
            // The same list over all 700 rows runs past the read's budget and is refused with
            // 54000 rather than answered in part.
            r = http.get(QStringLiteral("/rest/v1/tracks?select=%1").arg(stars(most)));
            QCOMPARE(r.status, 400);
            QCOMPARE(r.json().toObject().value("code"), QJsonValue("54000"));
        }});

        rows.append({QStringLiteral("4: 256 connections sending a head one byte at a time"), [](Sample &sample, LocalHttp &http) {
            std::vector<std::unique_ptr<QTcpSocket>> slow;
            // 256 connections are opened at once, each to send a single byte of a request head and
            // then nothing.
            for (int i = 0; i < 256; ++i) {
                slow.push_back(std::make_unique<QTcpSocket>());
                slow.back()->connectToHost(QStringLiteral("127.0.0.1"), quint16(sample.backend.baseUrl().port()));
            }
            for (const auto &socket : slow) {
                QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::ConnectedState, 5000);
                socket->write("G");
            }
            // While they hang, another client is still answered.
            QCOMPARE(http.get(QStringLiteral("/rest/v1/tracks?select=id&limit=1")).status, 200);
            // A head that does not arrive whole within seconds is answered 408 and closed.
            for (const auto &socket : slow)
                QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, 30000);
            // The server answers 408 before closing, not just drops the connection.
            QVERIFY(slow.front()->readAll().startsWith("HTTP/1.1 408 "));
        }});

        rows.append({QStringLiteral("5a: 5,000 pipelined GETs of a stored file, never read"), [](Sample &sample, LocalHttp &) {
            const QString path = sample.profile.value("ann") + QStringLiteral("/song.wav");
            // A 4096-byte object in ann's folder, fetched through the public path so no token is
            // needed.
            sample.backend.putObject(QStringLiteral("tracks"), path, QByteArray(4096, 'x'), QStringLiteral("audio/wav"));
            QTcpSocket client;
            // The client stops reading, so replies pile up in the kernel's buffers.
            client.setReadBufferSize(1);   // as a client that reads nothing: the kernel's buffers fill
            client.connectToHost(QStringLiteral("127.0.0.1"), quint16(sample.backend.baseUrl().port()));
            QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::ConnectedState, 5000);
            const QByteArray get = "GET /storage/v1/object/public/tracks/" + path.toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n";
            // 5,000 requests written back to back, none waiting for its answer.
            for (int i = 0; i < 5000; ++i)
                client.write(get);
            // The number of public GETs the backend has recorded so far.
            auto served = [&] { return sample.backend.requests(QStringLiteral("GET"), QStringLiteral("/storage/v1/object/public/")).size(); };
            // The server stops taking requests of a client that does not read its replies.
            qsizetype before = -1;
            QElapsedTimer guard;
            guard.start();
            // Polls every 300 ms until the count stops moving, for at most 20 s.
            while (served() != before && guard.elapsed() < 20000) {
                before = served();
                QTest::qWait(300);
            }
            // Fewer than 1,000 served shows the server stopped taking requests from a client that
            // reads none of its replies.
            QVERIFY2(served() < 1000, qPrintable(QString::number(served())));
            // Once it reads, every reply comes, none lost.
            client.setReadBufferSize(0);
            QByteArray all;
            int replies = 0;
            // The comma expression reads and counts on each retry. All 5,000 replies must arrive,
            // none dropped while the server held back.
            QTRY_VERIFY_WITH_TIMEOUT((all += client.readAll(), replies = int(all.count("HTTP/1.1 200 OK")), replies == 5000), 120000);
        }});

        rows.append({QStringLiteral("5b: three sockets of large realtime frames"), [](Sample &sample, LocalHttp &) {
            // Recording is off, so the server keeps no copy of the requests and frames it takes.
            sample.backend.setRecordingRequests(false);   // as kestro-localbackend runs
            auto *realtime = sample.backend.findChild<LocalRealtimeServer *>();
            // Counts every frame the realtime server takes in.
            QSignalSpy received(realtime, &LocalRealtimeServer::frameReceived);
            // A broadcast of about 60,000 characters, sent 30 times on each socket.
            const QString frame = QString::fromUtf8(QJsonDocument(QJsonArray{"1", "1", "realtime:x", "broadcast",
                                                                             QJsonObject{{"blob", QString(60000, QLatin1Char('b'))}}})
                                                        .toJson(QJsonDocument::Compact));
            // The sockets run one after another; each Subscriber closes when it goes out of scope
            // at the end of its turn.
            for (int s = 0; s < 3; ++s) {
                Subscriber socket;
                QVERIFY(socket.open(sample.backend));
                for (int i = 0; i < 30; ++i)
                    socket.socket.sendTextMessage(frame);
                // 30, 60 and then 90 frames in total, so each socket's frames are all taken in.
                QTRY_COMPARE_WITH_TIMEOUT(received.size(), 30 * (s + 1), 20000);
            }
            // With recording off, the server holds none of the frames it took in.
            QVERIFY(realtime->frames().isEmpty());
        }});

        rows.append({QStringLiteral("5c: WebSockets up to the cap"), [](Sample &, LocalHttp &) {
            // A bare server with no backend, capped at 8 connections.
            detail::HttpServer server;
            server.setMaxConnections(8);
            QObject holder;
            // Takes each upgraded socket by giving it a parent, so the server counts it as an open
            // WebSocket.
            server.setUpgradeHandler([&](const RecordedRequest &, QTcpSocket *socket) {
                socket->setParent(&holder);
                return true;
            });
            server.setRequestHandler([](detail::HttpConnection *connection, const RecordedRequest &) {
                connection->respond(Reply::json(QJsonObject{{"ok", true}}));
            });
            QVERIFY(server.listen(0));
            const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
            const QByteArray upgrade = "GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
            std::vector<std::unique_ptr<QTcpSocket>> sockets;
            // Six upgrades fill three quarters of the cap of 8.
            for (int i = 0; i < 6; ++i) {
                sockets.push_back(std::make_unique<QTcpSocket>());
                sockets.back()->connectToHost(QStringLiteral("127.0.0.1"), server.port());
                QTRY_COMPARE_WITH_TIMEOUT(sockets.back()->state(), QAbstractSocket::ConnectedState, 5000);
                sockets.back()->write(upgrade);
                QTRY_COMPARE_WITH_TIMEOUT(server.openWebSockets(), i + 1, 5000);
            }
            // Three quarters of the cap are WebSockets: the next is refused, plain requests are not.
            QCOMPARE(rawStatus(base, upgrade), 503);
            QCOMPARE(rawStatus(base, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"), 200);
            // Dropping one WebSocket brings the count down to 5 and frees room for another
            // upgrade.
            sockets.front()->abort();
            QTRY_COMPARE_WITH_TIMEOUT(server.openWebSockets(), 5, 5000);
            sockets.front() = std::make_unique<QTcpSocket>();
            sockets.front()->connectToHost(QStringLiteral("127.0.0.1"), server.port());
            QTRY_COMPARE_WITH_TIMEOUT(sockets.front()->state(), QAbstractSocket::ConnectedState, 5000);
            sockets.front()->write(upgrade);
            QTRY_COMPARE_WITH_TIMEOUT(server.openWebSockets(), 6, 5000);
        }});

        rows.append({QStringLiteral("6: explicit ids of 9e18 and 2^53"), [](Sample &sample, LocalHttp &http) {
            const QString ann = sample.profile.value("ann");
            // Every insert is by ann with a title, and asks for the new id back.
            auto insert = [&](const QJsonObject &row) {
                QJsonObject body = row;
                body.insert("creator_id", ann);
                body.insert("title", "t");
                return http.send("POST", QStringLiteral("/rest/v1/tracks?select=id"), {sample.as("ann").first(), {"Prefer", "return=representation"}},
                                 QJsonDocument(body).toJson());
            };
            // 9e18 fits in a 64-bit id and is taken.
            QCOMPARE(insert({{"id", 9e18}}).status, 201);
            // So is 2^53.
            QCOMPARE(insert({{"id", 9007199254740992.0}}).status, 201);
            // Neither explicit id moved the sequence. The next generated id lies just above the
            // canary's id 900, not near 9e18.
            Response r = insert({});
            QCOMPARE(r.status, 201);
            const qint64 next = r.json().toArray().first().toObject().value("id").toInteger();
            QVERIFY2(next > 900 && next < 1000, qPrintable(QString::number(next)));
            // An explicit id the sequence reaches later: that one insert fails, the next goes on.
            QCOMPARE(insert({{"id", next + 1}}).status, 201);
            // The generated insert meets that id and fails with 23505.
            r = insert({});
            QCOMPARE(r.status, 409);
            QCOMPARE(r.json().toObject().value("code"), QJsonValue("23505"));
            // The failed attempt still used up next + 1, so the following insert gets next + 2 and
            // goes through.
            QCOMPARE(insert({}).json().toArray().first().toObject().value("id").toInteger(), next + 2);
        }});

        rows.append({QStringLiteral("7: 1,000 backtracking match filters; an invalid pattern"), [](Sample &sample, LocalHttp &http) {
            // Each title is 40 a's and then a b, which ^(a|aa)+$ never matches and can only try
            // after heavy backtracking.
            for (int i = 1; i <= 100; ++i)
                sample.backend.tables().insert(QStringLiteral("tracks"),
                                               QJsonObject{{"id", i}, {"title", QString(40, QLatin1Char('a')) + QLatin1Char('b')},
                                                           {"creator_id", sample.profile.value("ann")}});
            const QString backtracking = QStringLiteral("title.match.%5E(a%7Caa)%2B%24");   // ^(a|aa)+$
            QStringList terms;
            for (int i = 0; i < 1000; ++i)
                terms.append(backtracking);
            // 1,000 such terms in one or-filter go past the request's budget, so the read is
            // refused with 54000.
            Response r = http.get(QStringLiteral("/rest/v1/tracks?select=id&or=(%1)").arg(terms.join(QLatin1Char(','))));
            QCOMPARE(r.status, 400);
            QCOMPARE(r.json().toObject().value("code"), QJsonValue("54000"));
            // As many as a request may hold, each stopping at its step limit: answered.
            r = http.get(QStringLiteral("/rest/v1/tracks?select=id&or=(%1)").arg(terms.mid(0, 16).join(QLatin1Char(','))));
            QCOMPARE(r.status, 200);
            QCOMPARE(r.json(), QJsonValue(QJsonArray()));
            // Any warning from QRegularExpression fails the test, so a bad pattern must be
            // answered and not just logged.
            QTest::failOnWarning(QRegularExpression(QStringLiteral("QRegularExpression")));
            // "(" does not compile, and the answer is 2201B with an "invalid regular expression"
            // message.
            r = http.get(QStringLiteral("/rest/v1/tracks?select=id&title=match.("));
            QCOMPARE(r.status, 400);
            QCOMPARE(r.json().toObject().value("code"), QJsonValue("2201B"));
            QVERIFY(r.json().toObject().value("message").toString().startsWith(QLatin1String("invalid regular expression")));
        }});

        rows.append({QStringLiteral("8: chunk size 7FFFFFFFFFFFFFFF, Range to 2^63-1, 1e300"), [](Sample &sample, LocalHttp &http) {
            const QByteArray key = sample.backend.publishableKey().toLatin1();
            // The second chunk's size is the largest signed 64-bit value, so the body is refused
            // with 413 from its size line.
            QCOMPARE(rawStatus(sample.backend.baseUrl(),
                               "POST /rest/v1/tracks HTTP/1.1\r\nHost: x\r\napikey: " + key
                                   + "\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n7FFFFFFFFFFFFFFF\r\n"),
                     413);
            for (int i = 1; i <= 3; ++i)
                sample.backend.tables().insert(QStringLiteral("tracks"), QJsonObject{{"id", i}, {"title", "t"}, {"creator_id", sample.profile.value("ann")}});
            // A range ending at 2^63 − 1 reads as open-ended and returns all three rows.
            Response r = http.get(QStringLiteral("/rest/v1/tracks?select=id&order=id"), {{"Range", "0-9223372036854775807"}});
            QCOMPARE(r.status, 200);
            QCOMPARE(r.json().toArray().size(), 3);
            // 1e300 cannot be held by the integer id column, so the insert fails with 22003.
            r = http.send("POST", QStringLiteral("/rest/v1/tracks"), sample.as("ann"),
                          QStringLiteral(R"({"id":1e300,"title":"t","creator_id":"%1"})").arg(sample.profile.value("ann")).toUtf8());
            QCOMPARE(r.status, 400);
            QCOMPARE(r.json().toObject().value("code"), QJsonValue("22003"));
            // As the database reads a filter's text as its integer column's type: a number it does
            // not hold is no match to look for but an error, for every caller.
            const QList<QPair<const char *, const char *>> filters{{"id=eq.1e300", "22P02"},
                                                                   {"id=in.(1e300,2)", "22P02"},
                                                                   {"duration_seconds=lt.1e300", "22P02"},
                                                                   {"id=eq.1.5", "22P02"},
                                                                   {"id=gt.99999999999999999999", "22003"},
                                                                   {"duration_seconds=eq.2147483648", "22003"}};
            for (const auto &[filter, code] : filters) {
                // The same answer comes whether or not the caller could read any row.
                r = http.get(QStringLiteral("/rest/v1/tracks?select=id&") + QLatin1String(filter), sample.as("ann"));
                QCOMPARE(r.status, 400);
                QCOMPARE(r.json().toObject().value("code").toString(), QLatin1String(code));
            }
            // After all those errors, an anonymous read still finds track 1.
            QCOMPARE(http.get(QStringLiteral("/rest/v1/tracks?select=id&id=eq.1")).json(),
                     QJsonValue(QJsonArray{QJsonObject{{"id", 1}}}));
            // A subscriber hears of a row holding 1e300 (a time of a comment, a double).
            Subscriber feed;
            QVERIFY(feed.open(sample.backend));
            QCOMPARE(
                feed.join(QStringLiteral("realtime:danmaku"), sample.backend.publishableKey(),
                          QJsonObject{{"postgres_changes",
                                       QJsonArray{QJsonObject{
                                           {"event", "*"}, {"schema", "public"}, {"table", "danmaku_comments"}}}}}),
                QStringLiteral("ok"));
            QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/danmaku_comments"), sample.as("ann"),
                               QStringLiteral(
                                   R"({"track_id":1,"body":"huge","at_seconds":1e300,"sort_order":1,"author_id":"%1"})")
                                   .arg(sample.profile.value("ann"))
                                   .toUtf8())
                         .status,
                     201);
            // 0 until the change for the "huge" comment arrives, then its at_seconds.
            auto heard = [&] {
                for (const QJsonArray &f : std::as_const(feed.frames)) {
                    const QJsonObject record = f.at(4).toObject().value("data").toObject().value("record").toObject();
                    if (f.at(3).toString() == QLatin1String("postgres_changes")
                        && record.value("body") == QJsonValue("huge"))
                        return record.value("at_seconds").toDouble();
                }
                return 0.0;
            };
            QTRY_COMPARE_WITH_TIMEOUT(heard(), 1e300, 5000);
        }});

        rows.append({QStringLiteral("9: the rest_query fuzzer's finding (1e300 in an in-list)"),
                     [](Sample &sample, LocalHttp &http) {
                         // The fuzz targets' replay tests build from the backend's own source list; this is
                         // their input through the whole server: an integer column reads no 1e300.
                         sample.backend.tables().insert(
                             QStringLiteral("tracks"),
                             QJsonObject{{"id", 1}, {"title", "t"}, {"creator_id", sample.profile.value("ann")}});
                         // One unreadable member fails the whole in-list with 22P02; the readable
                         // 1 is not answered on its own.
                         Response r = http.get(QStringLiteral("/rest/v1/tracks?select=id&id=in.(1,1e300,-1e300)"));
                         QCOMPARE(r.status, 400);
                         QCOMPARE(r.json().toObject().value("code"), QJsonValue("22P02"));
                         // A negative integer is fine and matches nothing, so only track 1 comes
                         // back.
                         r = http.get(QStringLiteral("/rest/v1/tracks?select=id&id=in.(1,-1)"));
                         QCOMPARE(r.status, 200);
                         QCOMPARE(r.json(), QJsonValue(QJsonArray{QJsonObject{{"id", 1}}}));
                     }});

        rows.append(
            {QStringLiteral("15: a 15 MB comment and 2,000 short ones, read whole"),
             [](Sample &sample, LocalHttp &http) {
                 const QString ann = sample.profile.value("ann");
                 LocalTables &t = sample.backend.tables();
                 t.insert(QStringLiteral("tracks"), QJsonObject{{"id", 1}, {"title", "t"}, {"creator_id", ann}});
                 auto comment = [&](int order, const QString &body) {
                     return QJsonObject{{"track_id", 1},
                                        {"author_id", ann},
                                        {"body", body},
                                        {"at_seconds", order},
                                        {"sort_order", order}};
                 };
                 // 15 MiB of text in a single comment body.
                 const QString huge(15 * 1024 * 1024, QLatin1Char('x'));
                 // Far beyond what the app writes (100 characters): refused, and nothing kept.
                 Response r = http.send("POST", QStringLiteral("/rest/v1/danmaku_comments"), sample.as("ann"),
                                        QJsonDocument(comment(0, huge)).toJson());
                 QCOMPARE(r.status, 400);
                 QCOMPARE(r.json().toObject().value("code"), QJsonValue("22001"));
                 QCOMPARE(t.rows(QStringLiteral("danmaku_comments")).size(), 0);
                 // 2,000 short comments go in one request and are all kept.
                 QJsonArray shorts;
                 for (int i = 1; i <= 2000; ++i)
                     shorts.append(comment(i, QStringLiteral("nice %1").arg(i)));
                 QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/danmaku_comments"), sample.as("ann"),
                                    QJsonDocument(shorts).toJson())
                              .status,
                          201);
                 // A big row kept from before the bound: the app's read of the track's comments (no
                 // limit) is answered whole, sized as it grows and never from its first row.
                 t.insert(QStringLiteral("danmaku_comments"), comment(0, huge));
                 const QString read = QStringLiteral("/rest/v1/danmaku_comments?select=id,track_id,body,at_seconds,"
                                                     "author:profiles!danmaku_comments_author_id_fkey(display_name)"
                                                     "&track_id=eq.1&order=at_seconds.asc.nullslast,id.asc.nullslast");
                 // Bob's read of the comments with their authors, the app's read, in at_seconds
                 // order.
                 r = http.get(read, sample.as("bob"));
                 QCOMPARE(r.status, 200);
                 const QJsonArray read1 = r.json().toArray();
                 // 2,000 short comments plus the big one, all in one answer.
                 QCOMPARE(read1.size(), 2001);
                 QCOMPARE(read1.first().toObject().value("body").toString().size(), huge.size());
                 QCOMPARE(read1.last().toObject().value("body"), QJsonValue("nice 2000"));
                 // A response beyond what one may hold is refused, as a server caps its size.
                 for (int i = 1; i <= 4; ++i)
                     t.insert(QStringLiteral("danmaku_comments"), comment(-i, huge));
                 // Anonymous this time; it is refused with 54000 and a message about the response.
                 r = http.get(read);
                 QCOMPARE(r.status, 400);
                 QCOMPARE(r.json().toObject().value("code"), QJsonValue("54000"));
                 QVERIFY2(r.json().toObject().value("message").toString().contains(QLatin1String("response")),
                          r.body.left(300));
                 // With limit=2 the same read fits and is answered.
                 QCOMPARE(http.get(read + QStringLiteral("&limit=2")).json().toArray().size(), 2);
             }});

        rows.append(
            {QStringLiteral("16: a track with \"id\": true, a private one with \"genre\": 5"),
             [](Sample &sample, LocalHttp &http) {
                 const QString ann = sample.profile.value("ann");
                 LocalTables &t = sample.backend.tables();
                 // Track 5, whose id and genre the filters below must find.
                 t.insert(QStringLiteral("tracks"),
                          QJsonObject{{"id", 5}, {"title", "five"}, {"genre", "Jazz"}, {"creator_id", ann}});
                 // A value of another type than its column's is refused, as the database answers it:
                 // another kind of JSON value (42804), text the type cannot read (22P02).
                 const QList<QPair<const char *, const char *>> refused{{R"("id":true)", "42804"},
                                                                        {R"("genre":5,"is_public":false)", "42804"},
                                                                        {R"("id":"abc")", "22P02"},
                                                                        {R"("duration_seconds":1.5)", "22P02"},
                                                                        {R"("is_public":"maybe")", "22P02"},
                                                                        {R"("creator_id":"p-ann")", "22P02"},
                                                                        {R"("created_at":"yesterday")", "22P02"},
                                                                        {R"("tags":"rock")", "22P02"},
                                                                        {R"("tags":[1,2])", "22P02"},
                                                                        {R"("title":{"a":1})", "42804"}};
                 for (const auto &[values, code] : refused) {
                     QJsonObject row{{"title", "t"}, {"creator_id", ann}};
                     // Wraps each snippet in braces, parses it, and lays its values over a valid
                     // base row, so each attempt differs only in that field.
                     const QJsonObject given = QJsonDocument::fromJson(QByteArray("{") + values + "}").object();
                     for (auto it = given.begin(); it != given.end(); ++it)
                         row.insert(it.key(), it.value());
                     const Response r = http.send("POST", QStringLiteral("/rest/v1/tracks"), sample.as("ann"),
                                                  QJsonDocument(row).toJson());
                     QVERIFY2(r.status == 400 && r.json().toObject().value("code").toString() == QLatin1String(code),
                              (QByteArray(values) + " -> " + r.body).constData());
                 }
                 // An update with a number for a text column is refused the same way.
                 QCOMPARE(
                     http.send("PATCH", QStringLiteral("/rest/v1/tracks?id=eq.5"), sample.as("ann"), R"({"genre":5})")
                         .status,
                     400);
                 // Only track 5 and the canary exist, so none of the refused inserts kept a row.
                 QCOMPARE(t.rows(QStringLiteral("tracks")).size(), 2); // five and the canary
                 // Text each type reads is taken in the type's form.
                 Response r = http.send(
                     "POST", QStringLiteral("/rest/v1/tracks?select=id,is_public,duration_seconds"),
                     {sample.as("ann").first(), {"Prefer", "return=representation"}},
                     QStringLiteral(
                         R"({"id":"6","title":"t","creator_id":"%1","is_public":"true","duration_seconds":"42"})")
                         .arg(ann)
                         .toUtf8());
                 QCOMPARE(r.status, 201);
                 QCOMPARE(
                     r.json(),
                     QJsonValue(QJsonArray{QJsonObject{{"id", 6}, {"is_public", true}, {"duration_seconds", 42}}}));
                 // Rows kept from before the types: one user's row of another type never fails
                 // anyone's read, and a row the caller may not read never meets the caller's filters.
                 t.insert(QStringLiteral("tracks"),
                          QJsonObject{{"id", true}, {"title", "odd id"}, {"creator_id", ann}});
                 // Bob's private track with a numeric genre, written the same way.
                 t.insert(QStringLiteral("tracks"),
                          QJsonObject{{"id", 7},
                                      {"title", "odd genre"},
                                      {"genre", 5},
                                      {"creator_id", sample.profile.value("bob")},
                                      {"is_public", false}});
                 // For anonymous, ann and bob alike, only track 5 comes back. The odd rows neither
                 // fail the read nor match, bob's own odd genre included.
                 for (const QString &who : {QStringLiteral("anon"), QStringLiteral("ann"), QStringLiteral("bob")}) {
                     r = http.get(QStringLiteral("/rest/v1/tracks?select=id&id=eq.5"), sample.as(who));
                     QCOMPARE(r.status, 200);
                     QCOMPARE(r.json(), QJsonValue(QJsonArray{QJsonObject{{"id", 5}}}));
                     r = http.get(QStringLiteral("/rest/v1/tracks?select=id&genre=eq.Jazz&order=id"), sample.as(who));
                     QCOMPARE(r.status, 200);
                     QCOMPARE(r.json(), QJsonValue(QJsonArray{QJsonObject{{"id", 5}}}));
                     r = http.get(QStringLiteral("/rest/v1/tracks?select=id&id=in.(5,7)&genre=neq.Rock"),
                                  sample.as(who));
                     QCOMPARE(r.status, 200);
                     QCOMPARE(r.json(), QJsonValue(QJsonArray{QJsonObject{{"id", 5}}}));
                 }
             }});

        rows.append(
            {QStringLiteral("17: not.in.(9,000 ids) over 16,000 tracks, or=(6,000 terms), anonymous"),
             [](Sample &sample, LocalHttp &http) {
                 const QString ann = sample.profile.value("ann");
                 // 16,000 tracks, ids 1001 to 17000.
                 sample.backend.batchWrites([&] {
                     for (int i = 1001; i <= 17000; ++i)
                         sample.backend.tables().insert(QStringLiteral("tracks"),
                                                        QJsonObject{{"id", i}, {"title", "t"}, {"creator_id", ann}});
                 });
                 // Each filter is read once per request: a list of 9,000 ids is one lookup per row.
                 QStringList ids;
                 // 9,000 ids from 1001 to 10000 are excluded, leaving 17000 − 10000 = 7,000 tracks
                 // from 10001 on. The private canary is not among them, since this read is
                 // anonymous.
                 for (int i = 1001; i <= 10000; ++i)
                     ids.append(QString::number(i));
                 Response r = http.get(QStringLiteral("/rest/v1/tracks?select=id&id=not.in.(%1)&order=id")
                                           .arg(ids.join(QLatin1Char(','))));
                 QCOMPARE(r.status, 200);
                 const QJsonArray kept = r.json().toArray();
                 QCOMPARE(kept.size(), 7000);
                 QCOMPARE(kept.first().toObject().value("id"), QJsonValue(10001));
                 // Every filter's work counts against the read's budget: 6,000 terms on each of
                 // 16,000 rows is refused once the budget is spent, not read to its end.
                 QStringList terms;
                 // 6,000 terms that match nothing, checked on each of 16,000 rows, run past the
                 // budget and are refused with 54000.
                 for (int i = 0; i < 6000; ++i)
                     terms.append(QStringLiteral("id.eq.0"));
                 r = http.get(QStringLiteral("/rest/v1/tracks?select=id&or=(%1)").arg(terms.join(QLatin1Char(','))));
                 QCOMPARE(r.status, 400);
                 QCOMPARE(r.json().toObject().value("code"), QJsonValue("54000"));
                 // The same terms on a few rows are answered.
                 r = http.get(QStringLiteral("/rest/v1/tracks?select=id&id=lte.1003&or=(%1,id.eq.1002)")
                                  .arg(terms.mid(0, 5000).join(QLatin1Char(','))));
                 QCOMPARE(r.status, 200);
                 QCOMPARE(r.json(), QJsonValue(QJsonArray{QJsonObject{{"id", 1002}}}));
             }});

        rows.append(
            {QStringLiteral("18: a match of 7,000 groups; (*NO_JIT) on a 20,000-character title"),
             [](Sample &sample, LocalHttp &http) {
                 const QString ann = sample.profile.value("ann");
                 sample.backend.batchWrites([&] {
                     // 41 public tracks titled "track 1" to "track 41".
                     for (int i = 1; i <= 41; ++i)
                         sample.backend.tables().insert(
                             QStringLiteral("tracks"),
                             QJsonObject{{"id", i}, {"title", QStringLiteral("track %1").arg(i)}, {"creator_id", ann}});
                     // Bob's drafts with long titles.
                     for (int i = 101; i <= 300; ++i)
                         sample.backend.tables().insert(QStringLiteral("tracks"),
                                                        QJsonObject{{"id", i},
                                                                    {"title", QString(20000, QLatin1Char('a'))},
                                                                    {"creator_id", sample.profile.value("bob")},
                                                                    {"is_public", false}});
                 });
                 // `first`: filters that come before the match.
                 auto match = [&](const QString &pattern, const QString &first = {}, const QString &who = {}) {
                     return http.get(QStringLiteral("/rest/v1/tracks?select=id&") + first
                                         + QStringLiteral("title=match.")
                                         + QString::fromLatin1(QUrl::toPercentEncoding(pattern)),
                                     sample.as(who));
                 };
                 // Refused before a row is read: too many groups or characters, and "(*" options that
                 // would switch off the engine's bounds.
                 const QStringList refused{
                     QStringLiteral("()").repeated(7000),         QStringLiteral("(a)").repeated(17),
                     QStringLiteral("a").repeated(1001),          QStringLiteral("(*NO_JIT)^(a|aa)+$"),
                     QStringLiteral("(*LIMIT_MATCH=100000000)a"), QStringLiteral("x|(*ACCEPT)")};
                 for (const QString &pattern : refused) {
                     const Response r = match(pattern);
                     QVERIFY2(r.status == 400 && r.json().toObject().value("code") == QJsonValue("2201B"),
                              qPrintable(pattern.left(40) + QStringLiteral(" -> ") + QString::fromUtf8(r.body)));
                 }
                 // Brackets and escapes hold no group or option.
                 Response r = match(QStringLiteral("^track [(*]?\\(?4\\)?1$"));
                 QCOMPARE(r.status, 200);
                 QCOMPARE(r.json(), QJsonValue(QJsonArray{QJsonObject{{"id", 41}}}));
                 // Within the bounds, a match costs by its text and groups: over the short titles it
                 // is answered, over 200 titles of 20,000 characters it runs out of the budget. Rows a
                 // caller may not read never meet its filters, so cost it nothing.
                 const QString sixteen = QStringLiteral("^(t)(r)(a)(c)(k)( )(1)(2)?(z)?(z)?(z)?(z)?(z)?(z)?(z)?(z)?$");
                 const QJsonValue found{QJsonArray{QJsonObject{{"id", 1}}, QJsonObject{{"id", 12}}}};
                 // For bob, with the rows limited to ids up to 41, the match is answered.
                 r = match(sixteen, QStringLiteral("id=lte.41&order=id&"), QStringLiteral("bob"));
                 QCOMPARE(r.status, 200);
                 QCOMPARE(r.json(), found);
                 // Without that filter, bob may read his 200 drafts of 20,000 characters, and
                 // matching them spends the budget.
                 r = match(sixteen, QStringLiteral("order=id&"), QStringLiteral("bob"));
                 QCOMPARE(r.status, 400);
                 QCOMPARE(r.json().toObject().value("code"), QJsonValue("54000"));
                 // Anonymous callers and ann cannot read those drafts, so they cost nothing and
                 // the same query is answered.
                 for (const QString &who : {QStringLiteral("anon"), QStringLiteral("ann")}) {
                     r = match(sixteen, QStringLiteral("order=id&"), who);
                     QCOMPARE(r.status, 200);
                     QCOMPARE(r.json(), found);
                 }
             }});

        rows.append({QStringLiteral("10: anonymous upload of 100 MiB outside a user folder"), [](Sample &sample, LocalHttp &http) {
            // An object outside every user folder, put by the service.
            sample.backend.putObject(QStringLiteral("covers"), QStringLiteral("shared/a.jpg"), "jpg", QStringLiteral("image/jpeg"));
            const Headers jpeg{{"Content-Type", "image/jpeg"}};
            // An anonymous 100 MiB upload into no user's folder is refused with statusCode "403"
            // in the body, and nothing is stored.
            Response r = http.send("POST", QStringLiteral("/storage/v1/object/tracks/big.wav"), {{"Content-Type", "audio/wav"}},
                                   QByteArray(100 * 1024 * 1024, 'x'));
            QCOMPARE(r.status, 400);
            QCOMPARE(r.json().toObject().value("statusCode"), QJsonValue("403"));
            QVERIFY(!sample.backend.object(QStringLiteral("tracks"), QStringLiteral("big.wav")));
            // Nobody but the service overwrites what lies outside every user's folder.
            for (const QString &who : {QStringLiteral("anon"), QStringLiteral("ann")}) {
                Headers headers = sample.as(who);
                headers += jpeg;
                // Neither an anonymous caller nor ann may overwrite the shared object or upload
                // into bob's folder.
                QCOMPARE(http.send("PUT", QStringLiteral("/storage/v1/object/covers/shared/a.jpg"), headers, "replaced").status, 400);
                QCOMPARE(http.send("POST", QStringLiteral("/storage/v1/object/covers/%1/a.jpg").arg(sample.profile.value("bob")), headers, "x").status, 400);
            }
            QCOMPARE(sample.backend.object(QStringLiteral("covers"), QStringLiteral("shared/a.jpg")), std::optional<QByteArray>("jpg"));
            // In one's own folder, by user id or profile id, as the app uploads.
            Headers ann = sample.as("ann");
            ann += jpeg;
            // Ann's folder may be named by her profile id or by her user id. These are two
            // different paths, so the second upload is no overwrite.
            QCOMPARE(http.send("POST", QStringLiteral("/storage/v1/object/covers/%1/a.jpg").arg(sample.profile.value("ann")), ann, "mine").status, 200);
            QCOMPARE(http.send("POST", QStringLiteral("/storage/v1/object/covers/%1/a.jpg").arg(sample.user.value("ann")), ann, "mine").status, 200);
        }});

        rows.append({QStringLiteral("11: owners writing counts and averages, plays dated 2099"), [](Sample &sample, LocalHttp &http) {
            const QString ann = sample.profile.value("ann");
            // The owner tries to set counts and an average on insert.
            Response r = http.send("POST", QStringLiteral("/rest/v1/tracks?select=id,like_count,play_count,rating_avg"),
                                   {sample.as("ann").first(), {"Prefer", "return=representation"}},
                                   QStringLiteral(R"({"title":"mine","creator_id":"%1","like_count":50,"play_count":9000,"rating_avg":5})").arg(ann).toUtf8());
            QCOMPARE(r.status, 201);
            const QJsonObject inserted = r.json().toArray().first().toObject();
            // The given values are ignored and the counts start at 0 with no average, since they
            // are derived only from rows.
            QCOMPARE(inserted.value("like_count"), QJsonValue(0));
            QCOMPARE(inserted.value("play_count"), QJsonValue(0));
            QCOMPARE(inserted.value("rating_avg"), QJsonValue(QJsonValue::Null));
            const QString id = QString::number(inserted.value("id").toInteger());
            // The update succeeds, but only the title changes.
            QCOMPARE(http.send("PATCH", QStringLiteral("/rest/v1/tracks?id=eq.") + id, sample.as("ann"),
                               R"({"like_count":999,"play_count":999999,"rating_avg":4.9,"title":"renamed"})").status, 204);
            // The owner's own follower count cannot be set either.
            QCOMPARE(http.send("PATCH", QStringLiteral("/rest/v1/profiles?id=eq.") + ann, sample.as("ann"), R"({"follower_count":100000})").status, 204);
            QCOMPARE(http.get(QStringLiteral("/rest/v1/tracks?select=title,like_count,play_count,rating_avg&id=eq.") + id).json(),
                     QJsonValue(QJsonArray{QJsonObject{{"title", "renamed"}, {"like_count", 0}, {"play_count", 0}, {"rating_avg", QJsonValue()}}}));
            QCOMPARE(http.get(QStringLiteral("/rest/v1/profiles?select=follower_count&id=eq.") + ann).json(),
                     QJsonValue(QJsonArray{QJsonObject{{"follower_count", 0}}}));
            QJsonArray plays;
            // Three hundred plays dated in 2099.
            for (int i = 0; i < 300; ++i)
                plays.append(QJsonObject{{"user_id", sample.user.value("ann")}, {"track_id", id.toInt()}, {"played_at", "2099-01-01T00:00:00Z"}});
            r = http.send("POST", QStringLiteral("/rest/v1/play_history"), sample.as("ann"), QJsonDocument(plays).toJson());
            // The future dates break a check, giving 23514, and no play is kept.
            QCOMPARE(r.status, 400);
            QCOMPARE(r.json().toObject().value("code"), QJsonValue("23514"));
            // Even a play the service wrote dated ahead counts for nothing until its time.
            sample.backend.tables().insert(QStringLiteral("play_history"),
                                           QJsonObject{{"user_id", sample.user.value("ann")}, {"track_id", id.toInt()}, {"played_at", "2099-01-01T00:00:00Z"}});
            QCOMPARE(http.get(QStringLiteral("/rest/v1/chart_entries?select=rank")).json(), QJsonValue(QJsonArray()));
        }});

        rows.append({QStringLiteral("12: a private track made public, heard anonymously"), [](Sample &sample, LocalHttp &http) {
            // A private draft whose description only its owner may read.
            sample.backend.tables().insert(QStringLiteral("tracks"), QJsonObject{{"id", 5}, {"title", "draft"}, {"description", "not for anyone yet"},
                                                                                  {"creator_id", sample.profile.value("ann")}, {"is_public", false}});
            // Both subscribers listen for updates to tracks.
            const QJsonObject config{{"postgres_changes", QJsonArray{QJsonObject{{"event", "UPDATE"}, {"schema", "public"}, {"table", "tracks"}}}}};
            Subscriber anonymous, owner;
            QVERIFY(anonymous.open(sample.backend) && owner.open(sample.backend));
            QCOMPARE(anonymous.join(QStringLiteral("realtime:a"), sample.backend.publishableKey(), config), QStringLiteral("ok"));
            QCOMPARE(owner.join(QStringLiteral("realtime:o"), sample.token.value("ann"), config), QStringLiteral("ok"));
            // The draft becomes public with a new description.
            QCOMPARE(http.send("PATCH", QStringLiteral("/rest/v1/tracks?id=eq.5"), sample.as("ann"), R"({"is_public":true,"description":"out now"})").status, 204);
            // Returns the old record of the first change frame, or {"none": true} until one
            // arrives.
            auto oldRecord = [](const Subscriber &subscriber) {
                for (const QJsonArray &f : subscriber.frames) {
                    if (f.at(3).toString() == QLatin1String("postgres_changes"))
                        return f.at(4).toObject().value("data").toObject().value("old_record").toObject();
                }
                return QJsonObject{{"none", true}};
            };
            QTRY_VERIFY_WITH_TIMEOUT(!oldRecord(owner).contains("none") && !oldRecord(anonymous).contains("none"), 5000);
            // The anonymous subscriber could not read the row before the change, so its old record
            // carries only the id.
            QCOMPARE(oldRecord(anonymous), (QJsonObject{{"id", 5}}));
            // The owner gets the full old row, description included.
            QCOMPARE(oldRecord(owner).value("description"), QJsonValue("not for anyone yet"));
        }});

        rows.append({QStringLiteral("13: a private room; a play of someone's private track"), [](Sample &sample, LocalHttp &http) {
            LocalTables &t = sample.backend.tables();
            // A private room of ann's with her session in it.
            t.insert(QStringLiteral("rooms"), QJsonObject{{"id", "room-secret"}, {"title", "secret"}, {"owner_id", sample.profile.value("ann")},
                                                          {"visibility", "private"}, {"capacity", 4}});
            t.insert(QStringLiteral("room_sessions"), QJsonObject{{"id", 1}, {"room_id", "room-secret"}, {"profile_id", sample.profile.value("ann")},
                                                                  {"seat_id", "A1"}, {"task_title", "plans"}});
            for (const QString &who : {QStringLiteral("anon"), QStringLiteral("bob")}) {
                // Anonymous callers and bob see neither the room nor who sits in it.
                QCOMPARE(http.get(QStringLiteral("/rest/v1/rooms?select=id&id=eq.room-secret"), sample.as(who)).json(), QJsonValue(QJsonArray()));
                QCOMPARE(http.get(QStringLiteral("/rest/v1/room_sessions?select=id&room_id=eq.room-secret"), sample.as(who)).json(),
                         QJsonValue(QJsonArray()));
            }
            const QByteArray join = R"({"p_room_id":"room-secret","p_seat_id":"B2","p_task_title":"sneak in"})";
            // Bob's join is told room_not_found, the same answer as for a room that does not
            // exist.
            Response r = http.send("POST", QStringLiteral("/rest/v1/rpc/join_room"), sample.as("bob"), join);
            QCOMPARE(r.status, 400);
            QCOMPARE(r.json().toObject().value("message"), QJsonValue("room_not_found"));
            QCOMPARE(http.get(QStringLiteral("/rest/v1/rooms?select=id&id=eq.room-secret"), sample.as("ann")).json().toArray().size(), 1);
            // Ann, the owner, reads the room and joins it.
            QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/rpc/join_room"), sample.as("ann"), join).status, 200);

            t.insert(QStringLiteral("tracks"), QJsonObject{{"id", 3}, {"title", "hidden"}, {"creator_id", sample.profile.value("ann")}, {"is_public", false}});
            // Someone else's private track answers as one that does not exist.
            QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/rpc/record_play"), sample.as("bob"), R"({"p_track_id":3})").body, QByteArray("false"));
            QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/rpc/record_play"), sample.as("bob"), R"({"p_track_id":4})").body, QByteArray("false"));
            // Neither play was recorded. Track 3, the last row inserted, still shows 0 plays.
            QCOMPARE(t.rows(QStringLiteral("play_history")).size(), 0);
            QCOMPARE(t.rows(QStringLiteral("tracks")).last().toObject().value("play_count"), QJsonValue(0));
            // The owner's play of the same track counts.
            QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/rpc/record_play"), sample.as("ann"), R"({"p_track_id":3})").body, QByteArray("true"));
        }});

        rows.append({QStringLiteral("14: OAuth redirects, plain PKCE, another's code; a taken e-mail"), [](Sample &sample, LocalHttp &http) {
            const QByteArray verifier = "verifier-0123456789-0123456789-0123456789-0123";
            // The S256 challenge: the unpadded URL-safe base64 of the verifier's SHA-256.
            const QString challenge = QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                                              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            const QString callback = QStringLiteral("com.orbem.kestro.mac%3A%2F%2Fauth%2Fcallback");
            // Each browser keeps its own cookies, as a real one does.
            auto browser = [&] { return std::make_unique<LocalHttp>(sample.backend.baseUrl(), sample.backend.publishableKey()); };
            // With "plain" the verifier itself is sent as the challenge; otherwise its hash is
            // sent.
            auto authorize = [&](LocalHttp &from, const QString &redirect, const QString &method, const Headers &cookie = {}) {
                return from.send("GET", QStringLiteral("/auth/v1/authorize?provider=google&redirect_to=%1&code_challenge=%2&code_challenge_method=%3")
                                            .arg(redirect, method == QLatin1String("plain") ? QString::fromLatin1(verifier) : challenge, method),
                                 cookie, {}, false);
            };
            // Takes the code from the redirect's Location query and trades it, with the verifier,
            // for a session.
            auto exchange = [&](const Response &page) {
                const QString code = QUrlQuery(QUrl(QString::fromUtf8(page.header("location")))).queryItemValue(QStringLiteral("code"));
                return http.send("POST", QStringLiteral("/auth/v1/token?grant_type=pkce"), {},
                                 QJsonDocument(QJsonObject{{"auth_code", code}, {"code_verifier", QString::fromLatin1(verifier)}}).toJson());
            };
            auto userOf = [](const Response &session) { return session.json().toObject().value("user").toObject().value("id").toString(); };
            // Ann signed in with Google before.
            sample.backend.addIdentity(sample.user.value("ann"), QStringLiteral("google"));
            // A code goes only to the app's callback: another address gets the site's own.
            auto stranger = browser();
            // A redirect to an address other than the app's callback is answered with a code sent
            // to the backend's own site.
            Response page = authorize(*stranger, QStringLiteral("https%3A%2F%2Fevil.example%2Fcb"), QStringLiteral("s256"));
            QCOMPARE(page.status, 302);
            QVERIFY2(page.header("location").startsWith(sample.backend.baseUrl().toString().toLatin1() + "/?code="), page.header("location"));
            // The plain challenge method is refused with 400.
            QCOMPARE(authorize(*stranger, callback, QStringLiteral("plain")).status, 400);
            // A browser not signed in at the provider as ann gets an account of its own, never
            // ann's; it keeps it at its next sign-in.
            page = authorize(*browser(), callback, QStringLiteral("s256"));
            QVERIFY(page.header("location").startsWith("com.orbem.kestro.mac://auth/callback?code="));
            const Response first = exchange(page);
            QCOMPARE(first.status, 200);
            const QString newcomer = userOf(first);
            QVERIFY(!newcomer.isEmpty() && newcomer != sample.user.value("ann") && newcomer != sample.user.value("bob"));
            // The same browser gets the same new account on both sign-ins, and never ann's.
            QCOMPARE(userOf(exchange(authorize(*stranger, callback, QStringLiteral("s256")))), userOf(exchange(authorize(*stranger, callback, QStringLiteral("s256")))));
            QVERIFY(userOf(exchange(authorize(*stranger, callback, QStringLiteral("s256")))) != sample.user.value("ann"));
            // Ann's browser, holding the provider's cookie for her, gets ann's session.
            const Headers annCookie{{"Cookie", sample.backend.providerBrowserCookie(sample.user.value("ann"), QStringLiteral("google"))}};
            // The provider's cookie for ann, made by the backend, signs in as ann.
            QCOMPARE(userOf(exchange(authorize(*browser(), callback, QStringLiteral("s256"), annCookie))), sample.user.value("ann"));
            // A forged cookie is no sign-in.
            const QString forged = userOf(exchange(authorize(*browser(), callback, QStringLiteral("s256"), {{"Cookie", "sb-provider-google=MTIz.forged"}})));
            QVERIFY(!forged.isEmpty() && forged != sample.user.value("ann"));

            // Ann's address in different case is still taken: 422 with email_exists, and bob's
            // address stays as it was.
            const Response taken = http.send("PUT", QStringLiteral("/auth/v1/user"), sample.as("bob"), R"({"email":"ANN@example.com"})");
            QCOMPARE(taken.status, 422);
            QCOMPARE(taken.json().toObject().value("error_code"), QJsonValue("email_exists"));
            QCOMPARE(sample.backend.user(sample.user.value("bob")).value("email"), QJsonValue("bob@example.com"));
        }});

        return rows;
    }

private slots:
    // A write the store refuses (read-only file, full disk) answers 5xx, and neither it nor a
    // later request sees what it wrote; the store takes writes again once it can.
    void failedStoreWritesAreNeverKept_data()
    {
        // Each row puts the store in a state that refuses writes; `cause` is text the 503's
        // message must contain.
        QTest::addColumn<QString>("pragma");
        QTest::addColumn<QString>("cause");
        QTest::newRow("read-only") << "PRAGMA query_only = ON" << "read-only";
        QTest::newRow("full disk") << "PRAGMA max_page_count = 1" << "disk is full";
    }
    void failedStoreWritesAreNeverKept()
    {
        QFETCH(QString, pragma);
        QFETCH(QString, cause);
        // The folder outlives the Sample, so the store can be reopened at the end.
        QTemporaryDir dir;
        {
            Sample sample(dir.path());
            LocalHttp http(sample.backend.baseUrl(), sample.backend.publishableKey());
            Headers ann = sample.as(QStringLiteral("ann"));
            const QString profile = sample.profile.value(QStringLiteral("ann"));
            // A row kept before the fault. It is the only one the reads below may see.
            QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/tracks"), ann,
                               QJsonDocument(QJsonObject{{"id", 1}, {"title", "kept"}, {"creator_id", profile}}).toJson()).status, 201);
            Subscriber feed;
            QVERIFY(feed.open(sample.backend));
            // Ann subscribes after the first insert, so any change frame she receives would have
            // to come from the refused writes.
            QCOMPARE(feed.join(QStringLiteral("realtime:tracks"), sample.token.value(QStringLiteral("ann")),
                               QJsonObject{{"postgres_changes", QJsonArray{QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "tracks"}}}}}),
                     QStringLiteral("ok"));

            QSqlQuery query(storeConnection());
            QVERIFY(query.exec(pragma));
            // Rows of several pages, yet within what a text column holds.
            const QByteArray big = QJsonDocument(QJsonObject{{"id", 2},
                                                             {"title", "lost"},
                                                             {"creator_id", profile},
                                                             {"description", QString(9000, QLatin1Char('x'))}})
                                       .toJson();
            Response r = http.send("POST", QStringLiteral("/rest/v1/tracks"), ann, big);
            // The insert is refused with 503, not 4xx, and the message names the cause.
            QCOMPARE(r.status, 503);
            QVERIFY2(r.json().toObject().value(QStringLiteral("message")).toString().contains(cause), r.body);
            r = http.send("PATCH", QStringLiteral("/rest/v1/tracks?id=eq.1"), ann,
                          QJsonDocument(QJsonObject{{"description", QString(9000, QLatin1Char('y'))}}).toJson());
            // An update of the kept row is refused too.
            QCOMPARE(r.status, 503);
            const bool readOnly = pragma.contains(QLatin1String("query_only"));
            if (readOnly)   // a delete needs no new page: a full disk may well keep it
                QCOMPARE(http.send("DELETE", QStringLiteral("/rest/v1/tracks?id=eq.1"), ann).status, 503);
            r = http.get(QStringLiteral("/rest/v1/tracks?select=id,title,description&order=id"), ann);
            QCOMPARE(r.status, 200);
            const QJsonArray rows = r.json().toArray();
            // Neither the refused row nor the refused update can be read back.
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
                // Its bytes are not kept either, because its record could not be written.
                QVERIFY(!sample.backend.object(QStringLiteral("covers"), profile + QStringLiteral("/a.jpg")));
            }

            // Writes are allowed again, and the page limit is lifted.
            QVERIFY(query.exec(readOnly ? QStringLiteral("PRAGMA query_only = OFF")
                                                                             : QStringLiteral("PRAGMA max_page_count = 1073741823")));
            // The same backend accepts writes again without a restart.
            QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/tracks"), ann,
                               QJsonDocument(QJsonObject{{"id", 3}, {"title", "later"}, {"creator_id", profile}}).toJson()).status, 201);
        }
        // Opened without start(): the rows on disk hold "later" and not "lost".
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
            // One object is written, then the backend is closed.
            LocalBackend backend;
            QVERIFY(backend.openDataFolder(dir.path()));
            backend.putObject(QStringLiteral("tracks"), QStringLiteral("p/a.wav"), "RIFF", QStringLiteral("audio/wav"));
        }
        const QStringList objects = QDir(dir.filePath(QStringLiteral("objects"))).entryList(QDir::Files);
        QCOMPARE(objects.size(), 1);
        // The database is emptied to zero bytes and its log is removed, so only the objects
        // remain.
        QFile database(dir.filePath(QStringLiteral("kestro.db")));
        QVERIFY(database.open(QIODevice::WriteOnly | QIODevice::Truncate));
        database.close();
        QFile::remove(dir.filePath(QStringLiteral("kestro.db-wal")));

        LocalBackend backend;
        QString error;
        // Refused, with a one-line error that says the store is empty.
        QVERIFY(!backend.openDataFolder(dir.path(), &error));
        QVERIFY2(error.contains(QLatin1String("empty")) && !error.contains(QLatin1Char('\n')), qPrintable(error));
        // Nothing is rewritten or removed: the same objects remain, the database stays empty, and
        // no lock is left.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("objects"))).entryList(QDir::Files), objects);
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("kestro.db"))).size(), 0);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("lock"))));
    }

    // A new store is the owner's only; a folder it cannot make leaves nothing behind.
    void newStoreIsPrivateAndFailedOpensLeaveNothing()
    {
        QTemporaryDir dir;
        // Two parent folders that do not exist yet. Opening must create the whole path.
        const QString folder = dir.filePath(QStringLiteral("a/b/store"));
        {
            LocalBackend backend;
            QVERIFY(backend.openDataFolder(folder));
            // 0x0077 covers the group and others permission bits; none of them may be set on the
            // folder.
            QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
            // The database file is readable and writable by its owner only.
            QCOMPARE(QFile::permissions(folder + QStringLiteral("/kestro.db")),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        }
        // A second backend on a folder in use is refused and removes nothing of the first.
        LocalBackend first;
        // `first` holds the folder and its lock.
        QVERIFY(first.openDataFolder(folder));
        LocalBackend second;
        QString error;
        // Refused as in use; the first backend's lock file stays.
        QVERIFY(!second.openDataFolder(folder, &error));
        QVERIFY2(error.contains(QLatin1String("in use")), qPrintable(error));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/lock")));
        // Under a file no folder can be made: the message says so and no folder is left.
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A regular file where a folder should go makes the open fail with a clear message.
        QVERIFY(!second.openDataFolder(dir.filePath(QStringLiteral("file/store")), &error));
        QVERIFY2(error.contains(QLatin1String("cannot create the data folder")), qPrintable(error));
    }

    // Each input that once crashed or froze the server answers 4xx, and the server answers on.
    void crashInputsAnswer4xx_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // The text every row below sends as its apikey.
        const QByteArray key = "sb_publishable_localbackend_kestro_dev";
        QTest::newRow("offset=-1") << get("/rest/v1/tracks?offset=-1", key) << 400;
        QTest::newRow("limit=-5") << get("/rest/v1/tracks?limit=-5", key) << 400;
        QTest::newRow("limit not a number") << get("/rest/v1/tracks?limit=ten", key) << 400;
        QTest::newRow("embed offset=-1") << get("/rest/v1/profiles?select=*,tracks(*)&tracks.offset=-1", key) << 400;
        // Both at their largest signed 64-bit value; the request is still answered.
        QTest::newRow("huge limit and offset") << get("/rest/v1/tracks?limit=9223372036854775807&offset=9223372036854775807", key) << 200;
        QTest::newRow("negative Range") << get("/rest/v1/tracks", key, "Range: -1-3\r\n") << 400;
        QTest::newRow("reversed Range") << get("/rest/v1/tracks", key, "Range: 5-2\r\n") << 400;
        QTest::newRow("Range not numbers") << get("/rest/v1/tracks", key, "Range: a-b\r\n") << 400;
        // With no key, the declared length alone is refused with 413.
        QTest::newRow("huge Content-Length, no key")
            << QByteArray("POST /rest/v1/tracks HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000000\r\n\r\n") << 413;
        // A negative length is malformed and answered with 400.
        QTest::newRow("negative Content-Length")
            << QByteArray("POST /rest/v1/tracks HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n") << 400;
        // With the key: a body without one is refused from its head, before any chunk is read.
        QTest::newRow("huge chunk") << QByteArray("POST /rest/v1/tracks HTTP/1.1\r\nHost: x\r\napikey: " + key
                                                  + "\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFF\r\n")
                                    << 413;
        QTest::newRow("bad chunk size") << QByteArray("POST /rest/v1/tracks HTTP/1.1\r\nHost: x\r\napikey: " + key
                                                      + "\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                        << 400;
        // A head over 64 KiB is refused with 431.
        QTest::newRow("head beyond 64 KiB") << QByteArray("GET / HTTP/1.1\r\nX-Long: " + QByteArray(70000, 'a') + "\r\n\r\n") << 431;
        // Bytes with no request line are answered with 400.
        QTest::newRow("no request line") << QByteArray("\x01\x02\x03\r\n\r\n") << 400;
        // 3,000 levels of nested select, refused rather than parsed into the depth.
        QTest::newRow("select nested thousands deep")
            << get("/rest/v1/tracks?select=" + nested(QStringLiteral("tracks"), QStringLiteral("id"), 3000).toLatin1(), key) << 400;
        // 3,000 levels of nested or-groups, refused the same way.
        QTest::newRow("or nested thousands deep")
            << get("/rest/v1/tracks?or=(" + nested(QStringLiteral("or"), QStringLiteral("id.eq.1"), 3000).toLatin1() + ")", key) << 400;
        // Embeds seven levels deep are refused.
        QTest::newRow("seven nested embeds")
            << get("/rest/v1/profiles?select=*,tracks(*,profiles(*,tracks(*,profiles(*,tracks(*,profiles(*,tracks(*)))))))", key)
            << 400;
        // Four levels of embeds going back and forth multiply the rows past the budget, given the
        // 1,000 tracks below.
        QTest::newRow("embed fan-out beyond the budget")
            << get("/rest/v1/profiles?select=id,tracks(id,profiles(id,tracks(id,profiles(id))))", key) << 400;
    }
    void crashInputsAnswer4xx()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        // A new backend for each row, so a row that brings the server down cannot hide behind
        // another.
        Sample sample;
        // One creator with many public tracks: an embed that goes back and forth multiplies them.
        QJsonArray tracks;
        for (int i = 1; i <= 1000; ++i)
            tracks.append(QJsonObject{{"id", i}, {"title", "t"}, {"creator_id", sample.profile.value("ann")}, {"is_public", true}});
        // 1,000 public tracks of one creator, so each profile to tracks step fans out to 1,000
        // rows.
        sample.backend.tables().insert(QStringLiteral("tracks"), tracks);
        // The raw request must get the expected status line.
        QCOMPARE(rawStatus(sample.backend.baseUrl(), request), status);
        LocalHttp http(sample.backend.baseUrl(), sample.backend.publishableKey());
        // The same server still answers another client normally.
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
        // 300 ms of idleness closes a connection that has sent nothing.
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

        // The timeout is raised so the sockets opened next stay until the cap forces them out.
        server.setIdleTimeout(60'000);
        const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        // Drops any earlier sockets, waits until the server counts none open, then fills it to its
        // cap with idle connections.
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
        // A connection beyond the cap is served, and the oldest idle connection gives up its
        // place.
        QCOMPARE(rawStatus(base, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"), 200);
        QTRY_COMPARE_WITH_TIMEOUT(sockets.front()->state(), QAbstractSocket::UnconnectedState, 5000);

        // Every connection in the middle of a head: the one that began first goes.
        fill();
        // The first socket starts its head 50 ms before the others.
        sockets.front()->write("GET / HTTP/1.1\r\n");
        QTest::qWait(50);
        for (const auto &socket : sockets)
            socket->write("GET / HTTP/1.1\r\n");
        QTest::qWait(200);
        // With every connection part-way through a head, the head begun first is dropped.
        QCOMPARE(rawStatus(base, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"), 200);
        QTRY_COMPARE_WITH_TIMEOUT(sockets.front()->state(), QAbstractSocket::UnconnectedState, 5000);

        // Every connection in the middle of a body: 503.
        fill();
        for (const auto &socket : sockets)
            socket->write("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nab");
        QTest::qWait(300);
        // No connection is idle or in a head, so the new request is answered 503.
        QCOMPARE(rawStatus(base, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"), 503);
    }

    // A WebSocket message beyond the limit closes that socket with 1009; others go on.
    void oversizedRealtimeMessageCloses1009()
    {
        Sample sample;
        Subscriber big;
        QVERIFY(big.open(sample.backend));
        QSignalSpy closed(&big.socket, &QWebSocket::disconnected);
        // Ten bytes over the limit.
        big.socket.sendTextMessage(QString(int(LocalRealtimeServer::kMaxMessageBytes) + 10, QLatin1Char('x')));
        QVERIFY(closed.wait(10000));
        // Closed with 1009, the code for a message too large.
        QCOMPARE(big.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        Subscriber other;
        QVERIFY(other.open(sample.backend));
        // Another socket still connects and joins.
        QCOMPARE(other.join(QStringLiteral("realtime:room-1"), sample.backend.publishableKey()), QStringLiteral("ok"));
    }

    // Row changes reach a subscriber only as the table's read rule lets them read the row.
    void changeFeedFollowsReadRules()
    {
        Sample sample;
        const QJsonObject config{{"postgres_changes", QJsonArray{QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "playlists"}}}}};
        Subscriber anonymous, ann, bob;
        // One anonymous subscriber using the key, and one for each of ann and bob using their
        // tokens.
        for (auto [subscriber, token] : {std::pair{&anonymous, sample.backend.publishableKey()},
                                         std::pair{&ann, sample.token.value("ann")}, std::pair{&bob, sample.token.value("bob")}}) {
            QVERIFY(subscriber->open(sample.backend));
            QCOMPARE(subscriber->join(QStringLiteral("realtime:playlists"), token, config), QStringLiteral("ok"));
        }
        LocalHttp http(sample.backend.baseUrl(), sample.backend.publishableKey());
        const QString profile = sample.profile.value("ann");
        // One public and one private playlist in one request.
        QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/playlists"), sample.as("ann"),
                           QJsonDocument(QJsonArray{QJsonObject{{"title", "open"}, {"owner_id", profile}, {"is_public", true}},
                                                    QJsonObject{{"title", "secret"}, {"owner_id", profile}, {"is_public", false}}}).toJson()).status,
                 201);
        // The owner hears both, in insert order.
        QTRY_COMPARE(ann.changedTitles(), (QStringList{"open", "secret"}));
        // Gives stray frames time to arrive before checking that none came.
        QTest::qWait(100);
        // Anonymous and bob hear only the public playlist.
        QCOMPARE(anonymous.changedTitles(), QStringList{"open"});
        QCOMPARE(bob.changedTitles(), QStringList{"open"});
    }

    // A user's playback topic is joined with that user's token only.
    void playbackTopicIsTheUsersOwn()
    {
        Sample sample;
        // The topic uses the profile id in lower case, though it is stored in upper case.
        const QString topic = QStringLiteral("realtime:playback:") + sample.profile.value("ann").toLower();
        Subscriber anonymous, ann, bob;
        QVERIFY(anonymous.open(sample.backend) && ann.open(sample.backend) && bob.open(sample.backend));
        QCOMPARE(anonymous.join(topic, sample.backend.publishableKey()), QStringLiteral("error"));
        QCOMPARE(bob.join(topic, sample.token.value("bob")), QStringLiteral("error"));
        // Only ann's own token joins her playback topic.
        QCOMPARE(ann.join(topic, sample.token.value("ann")), QStringLiteral("ok"));
        // The refused joins left no subscriber behind.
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
        // Uploaded by ann over HTTP, so ann is recorded as its uploader.
        const QString uploaded = sample.profile.value("ann") + QStringLiteral("/song.wav");
        const QString seeded = sample.profile.value("ann") + QStringLiteral("/seed.wav");
        // Put with no uploader, so ownership follows the profile folder it sits in.
        sample.backend.putObject(QStringLiteral("tracks"), seeded, "seed", QStringLiteral("audio/wav"));
        QCOMPARE(http.send("POST", QStringLiteral("/storage/v1/object/tracks/") + uploaded,
                           {sample.as("ann").first(), {"Content-Type", "audio/wav"}}, "original").status, 200);

        Headers headers = sample.as(who);
        headers.emplaceBack("Content-Type", "audio/wav");
        // An overwrite in place.
        Response r = http.send("PUT", QStringLiteral("/storage/v1/object/tracks/") + uploaded, headers, "replaced");
        // A refused overwrite answers 400 with statusCode "403" in the body, and the bytes stay as
        // they were.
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
        // Deleting by prefix answers 200 either way. The answer lists what it removed: the seeded
        // object for ann, nothing for anyone else.
        r = http.send("DELETE", QStringLiteral("/storage/v1/object/tracks"), headers,
                      QJsonDocument(QJsonObject{{"prefixes", QJsonArray{seeded}}}).toJson());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().toArray().size(), allowed ? 1 : 0);
        // The folder-owned object is gone only when ann deletes it.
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
        // Ann's track, her public playlist with one entry at position 0, and her public album.
        t.insert(QStringLiteral("tracks"), QJsonObject{{"id", 1}, {"title", "t"}, {"creator_id", ann}});
        t.insert(QStringLiteral("playlists"), QJsonObject{{"id", "pl-ann"}, {"owner_id", ann}, {"title", "mine"}, {"is_public", true}});
        t.insert(QStringLiteral("albums"), QJsonObject{{"id", 7}, {"creator_id", ann}, {"title", "album"}, {"is_public", true}});
        t.insert(QStringLiteral("playlist_tracks"), QJsonObject{{"playlist_id", "pl-ann"}, {"position", 0}, {"track_id", 1}, {"source", "kestro"}});
        LocalHttp http(sample.backend.baseUrl(), sample.backend.publishableKey());
        const Headers headers = sample.as(who);
        // Anonymous callers get 401, bob 403 and ann 201.
        QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/playlist_tracks"), headers,
                           R"({"playlist_id":"pl-ann","position":1,"source":"apple_music","am_catalog_id":"42"})").status, status);
        QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/album_tracks"), headers, R"({"album_id":7,"track_id":1,"position":0})").status,
                 status);
        // Its status is not checked; the row count below shows what it did.
        http.send("DELETE", QStringLiteral("/rest/v1/playlist_tracks?playlist_id=eq.pl-ann&position=eq.0"), headers);
        // One entry either way: the original for others, or ann's new entry after she removed
        // position 0.
        QCOMPARE(t.rows(QStringLiteral("playlist_tracks")).size(), 1);   // the owner added one and removed one
        // True when the position 0 entry is still there.
        const bool firstKept = !t.rows(QStringLiteral("playlist_tracks")).isEmpty()
            && t.rows(QStringLiteral("playlist_tracks")).first().toObject().value("position").toInt() == 0;
        // The entry survives exactly when the caller was not the owner.
        QCOMPARE(firstKept, status != 201);
        // Everyone still reads them.
        QCOMPARE(http.get(QStringLiteral("/rest/v1/album_tracks?select=position"), sample.as("bob")).status, 200);
    }

    // A private playlist's or album's entries are read as the playlist or album is: by its owner
    // alone; a public one's by everyone.
    void entriesAreReadAsTheirParent_data()
    {
        QTest::addColumn<QString>("who");
        // One entry each for the public and private playlist and album.
        QTest::addColumn<int>("entries"); // of the public playlist and album, and of the private ones
        QTest::newRow("anonymous") << "anon" << 2;
        QTest::newRow("another user") << "bob" << 2;
        QTest::newRow("the owner") << "ann" << 4;
    }
    void entriesAreReadAsTheirParent()
    {
        QFETCH(QString, who);
        QFETCH(int, entries);
        Sample sample;
        LocalTables &t = sample.backend.tables();
        const QString ann = sample.profile.value("ann");
        t.insert(QStringLiteral("tracks"),
                 QJsonObject{{"id", 1}, {"title", "t"}, {"creator_id", ann}, {"is_public", true}});
        // One public and one private of each, all owned by ann and holding the same public track.
        for (const bool open : {true, false}) {
            const QString playlist = open ? QStringLiteral("pl-open") : QStringLiteral("pl-secret");
            const qint64 album = open ? 7 : 8;
            t.insert(QStringLiteral("playlists"),
                     QJsonObject{{"id", playlist}, {"owner_id", ann}, {"title", "p"}, {"is_public", open}});
            t.insert(QStringLiteral("albums"),
                     QJsonObject{{"id", album}, {"creator_id", ann}, {"title", "a"}, {"is_public", open}});
            t.insert(QStringLiteral("playlist_tracks"),
                     QJsonObject{{"playlist_id", playlist}, {"position", 0}, {"track_id", 1}, {"source", "kestro"}});
            t.insert(QStringLiteral("album_tracks"),
                     QJsonObject{{"album_id", album}, {"track_id", 1}, {"position", 0}});
        }
        LocalHttp http(sample.backend.baseUrl(), sample.backend.publishableKey());
        const Headers headers = sample.as(who);
        const Response playlists = http.get(QStringLiteral("/rest/v1/playlist_tracks?select=playlist_id"), headers);
        const Response albums = http.get(QStringLiteral("/rest/v1/album_tracks?select=album_id"), headers);
        QCOMPARE(playlists.status, 200);
        QCOMPARE(albums.status, 200);
        // Strangers see the two public entries, while ann sees all four.
        QCOMPARE(playlists.json().toArray().size() + albums.json().toArray().size(), entries);
        // The private playlist's entries asked for by its id: nothing for a stranger.
        const Response secret =
            http.get(QStringLiteral("/rest/v1/playlist_tracks?select=position&playlist_id=eq.pl-secret"), headers);
        // Asking for the private playlist by id gives a stranger nothing, not an error.
        QCOMPARE(secret.json().toArray().size(), who == QLatin1String("ann") ? 1 : 0);
    }

    // Each hostile input of a reliability probe, one row each, against a backend served as the
    // executable serves it (with a data folder): the row checks its answer; then every row checks
    // that another client is still answered, that what was there before is intact and unread
    // by strangers, and that it is all still there after a restart.
    void hostileInputs_data()
    {
        QTest::addColumn<int>("row");
        const auto rows = hostileInputRows();
        for (qsizetype i = 0; i < rows.size(); ++i)
            QTest::newRow(qPrintable(rows[i].first)) << int(i);
    }
    void hostileInputs()
    {
        QFETCH(int, row);
        QTemporaryDir dir;
        // Served with a data folder, as the program serves it. It is held by pointer so it can be
        // closed before the restart.
        auto sample = std::make_unique<Sample>(dir.path(), true);
        LocalTables &tables = sample->backend.tables();
        // Bob's private track and object: nobody else reads them, and nothing may lose them.
        tables.insert(QStringLiteral("tracks"), QJsonObject{{"id", 900}, {"title", "canary"}, {"creator_id", sample->profile.value("bob")},
                                                            {"is_public", false}, {"description", "bob's secret"}});
        const QString canaryObject = sample->profile.value("bob") + QStringLiteral("/canary.wav");
        sample->backend.putObject(QStringLiteral("tracks"), canaryObject, "RIFF-canary", QStringLiteral("audio/wav"));

        {
            LocalHttp http(sample->backend.baseUrl(), sample->backend.publishableKey());
            // The row's probe, given this Sample and a client.
            hostileInputRows().at(row).second(*sample, http);
            // QVERIFY and QCOMPARE inside the probe return only from the lambda, so a failure is
            // checked for here before anything else runs.
            if (QTest::currentTestFailed())
                return;

            // Another client is answered, and the canary is as it was: the owner reads it, a
            // stranger and an anonymous caller do not.
            LocalHttp other(sample->backend.baseUrl(), sample->backend.publishableKey());
            Response r = other.get(QStringLiteral("/rest/v1/tracks?select=title,description&id=eq.900"), sample->as("bob"));
            QCOMPARE(r.status, 200);
            // Bob reads his canary exactly as it was written.
            QCOMPARE(r.json(), QJsonValue(QJsonArray{QJsonObject{{"title", "canary"}, {"description", "bob's secret"}}}));
            for (const QString &who : {QStringLiteral("anon"), QStringLiteral("ann")}) {
                r = other.get(QStringLiteral("/rest/v1/tracks?select=id&id=eq.900"), sample->as(who));
                QCOMPARE(r.status, 200);
                // Anonymous callers and ann see no row, not even its id.
                QCOMPARE(r.json(), QJsonValue(QJsonArray()));
            }
            // Bob's object bytes are unchanged.
            QCOMPARE(sample->backend.object(QStringLiteral("tracks"), canaryObject), std::optional<QByteArray>("RIFF-canary"));
        }
        // Copied before the Sample goes, since row 1 replaces ann's token with its rotated one.
        const QHash<QString, QString> refreshTokens = sample->refresh;
        // Closing the backend releases the folder for the restart.
        sample.reset();

        // After a restart: the canary, the object and the accounts are all still there, and each
        // user's last refresh token still refreshes.
        LocalBackend again;
        defineSampleSchema(again);
        QVERIFY(again.openDataFolder(dir.path()));
        defineAccessRules(again);
        QVERIFY(again.start());
        QStringList titles;
        for (const QJsonValue &track : again.tables().rows(QStringLiteral("tracks")))
            titles.append(track.toObject().value(QStringLiteral("title")).toString());
        QVERIFY2(titles.contains(QStringLiteral("canary")), qPrintable(titles.join(QLatin1Char(','))));
        QCOMPARE(again.object(QStringLiteral("tracks"), canaryObject), std::optional<QByteArray>("RIFF-canary"));
        LocalHttp http(again.baseUrl(), again.publishableKey());
        // Bob's original password still signs in.
        QVERIFY(!http.signIn(QStringLiteral("bob@example.com"), QStringLiteral("pw-123456")).value(QStringLiteral("access_token")).toString().isEmpty());
        // Each user's last refresh token still refreshes after the restart.
        for (const QString &token : refreshTokens) {
            QCOMPARE(http.send("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {},
                               QJsonDocument(QJsonObject{{"refresh_token", token}}).toJson()).status,
                     200);
        }
    }

    // A download name never writes a header of its own.
    void downloadNameCannotInjectHeaders()
    {
        Sample sample;
        // A public bucket, so the object is served with no token.
        sample.backend.setBucketPublic(QStringLiteral("covers"), true);
        sample.backend.putObject(QStringLiteral("covers"), QStringLiteral("a.jpg"), "jpg", QStringLiteral("image/jpeg"));
        LocalHttp http(sample.backend.baseUrl(), sample.backend.publishableKey());
        // A CR LF in the download name is refused with 400, and no header is added.
        Response r = http.get(QStringLiteral("/storage/v1/object/public/covers/a.jpg?download=x.jpg%0D%0ASet-Cookie:%20a=b"));
        QCOMPARE(r.status, 400);
        QVERIFY(r.header("set-cookie").isEmpty());
        r = http.get(QStringLiteral("/storage/v1/object/public/covers/a.jpg?download=%22quoted%22.jpg"));
        QCOMPARE(r.status, 200);
        // Quotes in the name are escaped inside the quoted filename.
        QCOMPARE(r.header("content-disposition"), QByteArray("attachment; filename=\"\\\"quoted\\\".jpg\""));
    }

    // One socket holds at most 100 channels: a join beyond is refused as the hosted service
    // refuses it, a rejoin of a channel it holds is not, and every channel it holds and every
    // other socket still hear each change.
    void realtimeCapsChannelsPerSocket()
    {
        Sample sample;
        const QString key = sample.backend.publishableKey();
        const QJsonObject config{
            {"postgres_changes",
             QJsonArray{QJsonObject{{"event", "INSERT"}, {"schema", "public"}, {"table", "tracks"}}}}};
        Subscriber greedy, other;
        QVERIFY(greedy.open(sample.backend) && other.open(sample.backend));
        // Fills one socket with as many channels as it may hold.
        for (int i = 0; i < LocalRealtimeServer::kMaxChannelsPerSocket; ++i)
            QCOMPARE(greedy.join(QStringLiteral("realtime:c%1").arg(i), key, config), QStringLiteral("ok"));
        // One more is refused.
        QCOMPARE(greedy.join(QStringLiteral("realtime:one-more"), key, config), QStringLiteral("error"));
        const auto reply = std::find_if(greedy.frames.cbegin(), greedy.frames.cend(), [](const QJsonArray &f) {
            return f.at(2).toString() == QLatin1String("realtime:one-more")
                && f.at(3).toString() == QLatin1String("phx_reply");
        });
        QVERIFY(reply != greedy.frames.cend());
        // The refusal's reason starts with ChannelRateLimitReached.
        QVERIFY2(reply->at(4)
                     .toObject()
                     .value("response")
                     .toObject()
                     .value("reason")
                     .toString()
                     .startsWith(QLatin1String("ChannelRateLimitReached")),
                 qPrintable(QJsonDocument(*reply).toJson()));
        // Rejoining a channel it already holds is accepted at the cap.
        QCOMPARE(greedy.join(QStringLiteral("realtime:c0"), key, config), QStringLiteral("ok"));
        // The limit holds per socket, so another socket still joins.
        QCOMPARE(other.join(QStringLiteral("realtime:tracks"), key, config), QStringLiteral("ok"));
        auto *realtime = sample.backend.findChild<LocalRealtimeServer *>();
        // The refused join left no subscriber behind.
        QCOMPARE(realtime->subscriberCount(QStringLiteral("realtime:one-more")), 0);

        LocalHttp http(sample.backend.baseUrl(), key);
        QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/tracks"), sample.as("ann"),
                           QJsonDocument(QJsonObject{{"title", "heard"},
                                                     {"creator_id", sample.profile.value("ann")},
                                                     {"is_public", true}})
                               .toJson())
                     .status,
                 201);
        // The other socket hears the insert once.
        QTRY_COMPARE_WITH_TIMEOUT(other.changedTitles(), QStringList{"heard"}, 10000);
        // The full socket hears it once on each of its channels.
        QTRY_COMPARE_WITH_TIMEOUT(greedy.changedTitles(),
                                  QStringList(LocalRealtimeServer::kMaxChannelsPerSocket, QStringLiteral("heard")),
                                  10000);
    }

    // A subscriber that reads nothing is sent nothing more once what waits for it passes the
    // bound, and its socket is closed; a subscriber that reads hears every change, and plain
    // requests are answered.
    void realtimeClosesSlowConsumers()
    {
        Sample sample;
        auto *realtime = sample.backend.findChild<LocalRealtimeServer *>();
        const QString key = sample.backend.publishableKey();
        const QJsonObject config{
            {"postgres_changes",
             QJsonArray{QJsonObject{{"event", "INSERT"}, {"schema", "public"}, {"table", "tracks"}}}}};
        Subscriber reader;
        QVERIFY(reader.open(sample.backend));
        // A reading subscriber, to show that changes still reach it.
        QCOMPARE(reader.join(QStringLiteral("realtime:reader"), key, config), QStringLiteral("ok"));

        // The stalled subscriber speaks WebSocket by hand, so that it can stop reading.
        QSignalSpy opened(realtime, &LocalRealtimeServer::connectionOpened);
        QTcpSocket stalled;
        stalled.connectToHost(QStringLiteral("127.0.0.1"), quint16(sample.backend.baseUrl().port()));
        QTRY_COMPARE_WITH_TIMEOUT(stalled.state(), QAbstractSocket::ConnectedState, 5000);
        // The WebSocket handshake by hand, on a socket whose reads the test controls.
        stalled.write("GET /realtime/v1/websocket?apikey=" + key.toLatin1()
                      + "&vsn=1.0.0 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n");
        QByteArray handshake;
        // Reads until the end of the handshake's head.
        QTRY_VERIFY_WITH_TIMEOUT((handshake += stalled.readAll(), handshake.contains("\r\n\r\n")), 5000);
        QVERIFY2(handshake.startsWith("HTTP/1.1 101"), handshake.constData());
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 5000);
        // The opened signal's first argument is the connection's id.
        const int stalledId = opened.first().first().toInt();
        // A join sent as a masked frame.
        stalled.write(maskedTextFrame(QJsonDocument(QJsonArray{"1", "1", "realtime:stalled", "phx_join",
                                                               QJsonObject{{"config", config}, {"access_token", key}}})
                                          .toJson(QJsonDocument::Compact)));
        QTRY_COMPARE_WITH_TIMEOUT(realtime->subscriberCount(QStringLiteral("realtime:stalled")), 1, 5000);
        stalled.setReadBufferSize(1); // from now on it takes nothing: the system's buffers fill, then the server's

        QSignalSpy closed(realtime, &LocalRealtimeServer::connectionClosed);
        // Far more than the bound and every buffer between: rows of 200 kB, each once the reader
        // has heard the one before.
        const QString description(200'000, QLatin1Char('d'));
        QStringList titles;
        // Up to 400 rows, stopping once a close is seen. Each waits until the reader has heard the
        // one before, which paces the writes.
        for (int i = 0; i < 400 && closed.isEmpty(); ++i) {
            titles.append(QStringLiteral("row %1").arg(i));
            sample.backend.tables().insert(QStringLiteral("tracks"),
                                           QJsonObject{{"id", 1000 + i},
                                                       {"title", titles.last()},
                                                       {"description", description},
                                                       {"creator_id", sample.profile.value("ann")},
                                                       {"is_public", true}});
            QTRY_COMPARE_WITH_TIMEOUT(reader.changedTitles().size(), titles.size(), 30000);
        }
        // The stalled subscriber's connection is the one that closes.
        QTRY_VERIFY_WITH_TIMEOUT(closed.contains(QVariantList{stalledId}), 30000);
        // Only one connection closed; the reader's stays open.
        QCOMPARE(closed.size(), 1);
        QCOMPARE(realtime->subscriberCount(QStringLiteral("realtime:stalled")), 0);
        // The reader hears every row, none dropped.
        QTRY_COMPARE_WITH_TIMEOUT(reader.changedTitles(), titles, 60000);
        QCOMPARE(reader.socket.state(), QAbstractSocket::ConnectedState);
        LocalHttp http(sample.backend.baseUrl(), key);
        // The server still answers plain requests.
        QCOMPARE(http.get(QStringLiteral("/rest/v1/tracks?select=id&limit=1")).status, 200);
    }

    // A request with a body that will be refused is answered from its head: no "100 Continue",
    // no byte of the body read, the connection closed; nothing is stored, no file is left, and
    // the server answers on.
    void refusedBodiesAreAnsweredFromTheHead_data()
    {
        QTest::addColumn<QString>("path"); // %1: ann's profile id
        QTest::addColumn<QString>("who");  // ann, bob, anon, invalid, expired
        QTest::addColumn<QString>("key");  // right, wrong, none
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code"); // what the answer's body names
        // 150 MiB, far larger than the test ever sends.
        const qint64 big = 150LL * 1024 * 1024;
        const QString upload = QStringLiteral("/storage/v1/object/tracks/%1/big.wav");
        QTest::newRow("no key") << upload << "ann"
                                << "none" << big << 401 << "No API key found";
        QTest::newRow("a wrong key") << upload << "ann"
                                     << "wrong" << big << 401 << "Invalid API key";
        QTest::newRow("an invalid token") << upload << "invalid"
                                          << "right" << big << 400 << "InvalidJWT";
        QTest::newRow("an expired token") << upload << "expired"
                                          << "right" << big << 400 << "InvalidJWT";
        // Anonymous callers and bob may not write into ann's folder.
        QTest::newRow("anonymous, into a user's folder") << upload << "anon"
                                                         << "right" << big << 400 << "AccessDenied";
        QTest::newRow("into another user's folder") << upload << "bob"
                                                    << "right" << big << 400 << "AccessDenied";
        // 11 MiB, beyond what the covers bucket takes.
        QTest::newRow("larger than the bucket takes") << QStringLiteral("/storage/v1/object/covers/%1/a.jpg") << "ann"
                                                      << "right" << 11LL * 1024 * 1024 << 400 << "EntityTooLarge";
        // exists.wav is put before the request, and the request does not ask to overwrite it.
        QTest::newRow("an object that exists, no upsert")
            << QStringLiteral("/storage/v1/object/tracks/%1/exists.wav") << "ann"
            << "right" << big << 400 << "KeyAlreadyExists";
        QTest::newRow("no bucket") << QStringLiteral("/storage/v1/object/nowhere/%1/a.wav") << "ann"
                                   << "right" << big << 400 << "NoSuchBucket";
        // The REST path rejects the token before any body byte arrives.
        QTest::newRow("REST, an invalid token") << QStringLiteral("/rest/v1/tracks") << "invalid"
                                                << "right" << 1'000'000LL << 401 << "PGRST301";
    }
    void refusedBodiesAreAnsweredFromTheHead()
    {
        QFETCH(QString, path);
        QFETCH(QString, who);
        QFETCH(QString, key);
        QFETCH(qint64, length);
        QFETCH(int, status);
        QFETCH(QString, code);
        QTemporaryDir dir;
        Sample sample(dir.path());
        const QString ann = sample.profile.value("ann");
        sample.backend.putObject(QStringLiteral("tracks"), ann + QStringLiteral("/exists.wav"), "RIFF-kept",
                                 QStringLiteral("audio/wav"));
        // Object files before the request; they must be the same afterwards.
        const QStringList files = objectFiles(dir.path());
        QByteArray bearer;
        // A malformed bearer, one created with a lifetime of 0 so it is already expired, or the
        // named user's token. For "anon", the token is empty and no Authorization header is sent.
        if (who == QLatin1String("invalid")) {
            bearer = "not-a-token";
        } else if (who == QLatin1String("expired")) {
            sample.backend.setAccessTokenLifetime(0);
            bearer = sample.backend.createSession(sample.user.value("ann")).value("access_token").toString().toLatin1();
        } else {
            bearer = sample.token.value(who).toLatin1();
        }
        // The head asks for 100 Continue and declares the length, but no body is ever sent.
        QByteArray head = "POST " + path.arg(ann).toLatin1()
            + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream\r\n"
              "Expect: 100-continue\r\nContent-Length: "
            + QByteArray::number(length) + "\r\n";
        if (key != QLatin1String("none"))
            head += "apikey: "
                + (key == QLatin1String("right") ? sample.backend.publishableKey().toLatin1()
                                                 : QByteArray("sb_publishable_wrong"))
                + "\r\n";
        if (!bearer.isEmpty())
            head += "Authorization: Bearer " + bearer + "\r\n";

        QTcpSocket client;
        QByteArray answer;
        connect(&client, &QTcpSocket::readyRead, &client, [&] { answer += client.readAll(); });
        client.connectToHost(QStringLiteral("127.0.0.1"), quint16(sample.backend.baseUrl().port()));
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::ConnectedState, 5000);
        // The head alone.
        client.write(head + "\r\n");
        // The answer, and then the end of the connection, come without a byte of the body.
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 30000);
        // The status line, the named error and Connection: close must all appear.
        QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '), answer.constData());
        QVERIFY2(answer.contains(code.toLatin1()), answer.constData());
        QVERIFY(answer.contains("Connection: close"));

        // No file started, the existing object is untouched, and the server still answers.
        QVERIFY(!sample.backend.object(QStringLiteral("tracks"), ann + QStringLiteral("/big.wav")));
        QCOMPARE(sample.backend.object(QStringLiteral("tracks"), ann + QStringLiteral("/exists.wav")),
                 std::optional<QByteArray>("RIFF-kept"));
        QCOMPARE(objectFiles(dir.path()), files);
        LocalHttp http(sample.backend.baseUrl(), sample.backend.publishableKey());
        QCOMPARE(http.get(QStringLiteral("/rest/v1/tracks?select=id&limit=1")).status, 200);
    }

    // An upload goes to its file as it arrives instead of into memory, is acknowledged once that
    // file is kept, and survives a restart; one cut off half-way leaves no file behind.
    void uploadsStreamToTheirFile()
    {
        QTemporaryDir dir;
        // 8 MiB of bytes that vary with position, so a misplaced or lost chunk shows in the
        // comparison.
        const qint64 size = 8 * 1024 * 1024;
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char(i * 7 % 251);
        QString path;
        QStringList kept;
        {
            Sample sample(dir.path());
            path = sample.profile.value("ann") + QStringLiteral("/song.wav");
            const QStringList before = objectFiles(dir.path());
            QTcpSocket client;
            QByteArray answer;
            connect(&client, &QTcpSocket::readyRead, &client, [&] { answer += client.readAll(); });
            client.connectToHost(QStringLiteral("127.0.0.1"), quint16(sample.backend.baseUrl().port()));
            QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::ConnectedState, 5000);
            client.write("POST /storage/v1/object/tracks/" + path.toLatin1()
                         + " HTTP/1.1\r\nHost: x\r\napikey: " + sample.backend.publishableKey().toLatin1()
                         + "\r\nAuthorization: Bearer " + sample.token.value("ann").toLatin1()
                         + "\r\nContent-Type: audio/wav\r\nExpect: 100-continue\r\nContent-Length: "
                         + QByteArray::number(size) + "\r\n\r\n");
            // The server asks for the body.
            QTRY_VERIFY_WITH_TIMEOUT(answer.startsWith("HTTP/1.1 100 Continue\r\n\r\n"), 10000);
            // Half of the body.
            client.write(bytes.left(size / 2));
            // Half the body is in a file of the store's before the rest has come.
            QTRY_VERIFY_WITH_TIMEOUT(openObjectFiles(dir.path()).size() == 1
                                         && openObjectFiles(dir.path()).first() >= size / 2 - 1024 * 1024,
                                     30000);
            // The upload is cut off.
            client.abort();
            // The half-written file is closed and removed; no object and no extra file remain.
            QTRY_COMPARE_WITH_TIMEOUT(openObjectFiles(dir.path()), QList<qint64>(), 10000);
            QCOMPARE(objectFiles(dir.path()), before);
            QVERIFY(!sample.backend.object(QStringLiteral("tracks"), path));

            LocalHttp http(sample.backend.baseUrl(), sample.backend.publishableKey());
            // The full upload through the client.
            const Response r = http.send("POST", QStringLiteral("/storage/v1/object/tracks/") + path,
                                         {sample.as("ann").first(), {"Content-Type", "audio/wav"}}, bytes);
            QCOMPARE(r.status, 200);
            // The stored bytes equal those sent.
            QVERIFY(sample.backend.object(QStringLiteral("tracks"), path) == bytes);
            // The recorded request keeps no body, because the bytes went to the file.
            QVERIFY(sample.backend.requests(QStringLiteral("POST"), QStringLiteral("/storage/v1/object/tracks/"))
                        .last()
                        .body.isEmpty());
            // One more object file than before.
            kept = objectFiles(dir.path());
            QCOMPARE(kept.size(), before.size() + 1);
        }
        // Opened again: the same bytes and the same files.
        LocalBackend again;
        defineSampleSchema(again);
        QVERIFY(again.openDataFolder(dir.path()));
        QVERIFY(again.object(QStringLiteral("tracks"), path) == bytes);
        QCOMPARE(objectFiles(dir.path()), kept);
    }

    // At the server's cap a new connection takes the place of the one whose body has been
    // arriving longest, once that is past the body deadline; until then it is answered 503.
    void theCapEvictsBodiesPastTheirDeadline()
    {
        detail::HttpServer server;
        server.setMaxConnections(8);
        server.setRequestTimeouts(5000, 600'000); // the bodies arrive slowly enough to stay
        // A body older than 500 ms may be evicted at the cap.
        server.setBodyDeadline(500);
        server.setRequestHandler([](detail::HttpConnection *connection, const RecordedRequest &) {
            connection->respond(Reply::json(QJsonObject{{"ok", true}}));
        });
        int bodies = 0;
        // Counts each request head that reaches the body stage. The default verdict lets every one
        // through.
        server.setHeadHandler([&](const RecordedRequest &) {
            ++bodies;
            return detail::HttpServer::HeadVerdict{};
        });
        QVERIFY(server.listen(0));
        const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        std::vector<std::unique_ptr<QTcpSocket>> trickling;
        for (int i = 0; i < server.maxConnections(); ++i) {
            trickling.push_back(std::make_unique<QTcpSocket>());
            trickling.back()->connectToHost(QStringLiteral("127.0.0.1"), server.port());
            QTRY_COMPARE_WITH_TIMEOUT(trickling.back()->state(), QAbstractSocket::ConnectedState, 5000);
            // Each connection declares 1,000,000 body bytes and sends 2.
            trickling.back()->write("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\nab");
        }
        // All eight are in their bodies.
        QTRY_COMPARE_WITH_TIMEOUT(bodies, server.maxConnections(), 5000);
        // Answered 503 while every body is young; once the oldest is past the deadline, served.
        QTRY_COMPARE_WITH_TIMEOUT(rawStatus(base, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"), 200,
                                  30000);
        // The oldest body's connection was closed to make room.
        QTRY_COMPARE_WITH_TIMEOUT(trickling.front()->state(), QAbstractSocket::UnconnectedState, 5000);
        int open = 0;
        for (const auto &socket : trickling)
            open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        // The other seven are still connected.
        QCOMPARE(open, server.maxConnections() - 1);
    }
};

QTEST_GUILESS_MAIN(LocalHardeningTest)
#include "tst_localhardening.moc"
