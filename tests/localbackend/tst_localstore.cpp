// The local backend's data folder: what it keeps survives a restart and a SIGKILL at any moment,
// and a folder it cannot use is refused with one clear line and left exactly as it was.

#include "localbackend/AppleMusicStandIn.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/LocalHttp.h"
#include "localbackend/SampleData.h"
#include "localbackend/SignedToken.h"
#include "localbackend/StoreConnection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace kestro::localbackend;
using kestro::test::Headers;
using kestro::test::LocalHttp;
using kestro::test::Response;
using kestro::test::storeConnection;

namespace {

// Every file under `folder` with a digest of its bytes, to see that nothing was touched.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    // Keys are paths relative to `folder` and QMap keeps them sorted, so two snapshots of one
    // folder compare equal exactly when the same files hold the same bytes.
    QMap<QString, QByteArray> files;
    // Dot-named files and files in subfolders are walked too, so any new file, hidden or nested,
    // changes the snapshot.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // A SHA-256 digest stands in for the content: the map stays small, and changing even one
        // byte changes the value.
        files.insert(QDir(folder).relativeFilePath(path), QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
    }
    return files;
}

// A backend on `folder` with the offline app's services, the Apple Music stand-in among them, as
// the executable starts it; the sample rows stay out.
bool serveFolder(LocalBackend &backend, const QString &folder)
{
    // The schema is defined before the folder is opened, the same order the restart test follows
    // by hand.
    defineSampleSchema(backend);
    // Thanks to short-circuiting, start is not tried once the folder is refused; either failure
    // gives false, and the caller's QVERIFY reports it.
    if (!backend.openDataFolder(folder) || !backend.start())
        return false;
    serveSample(backend, false);
    return true;
}

QByteArray base64Url(const QByteArray &bytes)
{
    // Unpadded base64url, the encoding of the issued token's parts; for example, 4 bytes give 6
    // characters instead of 8 ending in "==". The developer-token test uses it to rebuild a part.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The `kestro-localbackend` executable on a data folder, its printed variables read back.
class BackendProcess {
public:
    // Launches the executable with --sample-data plus any `extra` arguments. It collects stdout
    // until the "Demo account:" text appears, then keeps each NAME=value line; it succeeds only if
    // the URL variable was printed.
    bool start(const QString &folder, const QStringList &extra = {})
    {
        m_process.setProgram(QStringLiteral(KESTRO_LOCALBACKEND_EXE));
        m_process.setArguments(QStringList{QStringLiteral("--data-dir"), folder, QStringLiteral("--sample-data")} + extra);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray out;
        // Output arrives in chunks, so it is gathered until the marker shows up or 30 s pass with
        // no new output, for example after an early exit.
        while (!out.contains("Demo account:") && m_process.waitForReadyRead(30000))
            out += m_process.readAllStandardOutput();
        for (const QByteArray &line : out.split('\n')) {
            // Only the first '=' splits a line, so a line "A=b=c" stores value "b=c" under "A".
            // Lines without '=', or starting with it, are skipped.
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                m_values.insert(line.left(eq), QString::fromUtf8(line.mid(eq + 1)));
        }
        // Success rests on the URL alone; key() may still be empty.
        return !m_values.value("KESTRO_BACKEND_URL").isEmpty();
    }
    QUrl url() const { return QUrl(m_values.value("KESTRO_BACKEND_URL")); }
    QString key() const { return m_values.value("KESTRO_BACKEND_KEY"); }
    // SIGKILL cannot be caught, so the backend runs none of its shutdown code. waitForFinished
    // then waits up to 10 s for the process to be gone.
    void kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10000);
    }
    // Should a failed check leave a test early, the backend still dies here, so it cannot keep the
    // data folder in use for a later start.
    ~BackendProcess()
    {
        if (m_process.state() != QProcess::NotRunning)
            kill();
    }

private:
    QProcess m_process;
    // Startup variables, keyed by the text before the first '=' of each printed line.
    QHash<QByteArray, QString> m_values;
};

} // namespace

// QTEST_MAIN runs each private slot as a test. A slot ending in _data supplies the rows for the
// slot of the same name, which runs once per row.
class LocalStoreTest : public QObject {
    Q_OBJECT

private slots:
    // Rows, accounts, sessions and objects come back from the folder after a clean restart, and
    // tokens issued before it still work.
    void keepsEverythingAcrossRestarts()
    {
        // Both backends of this test use this one path; the folder is deleted when the test
        // returns.
        QTemporaryDir dir;
        QString userId;
        QJsonObject session;
        {
            // This backend lives only inside the braces, so it is gone before the second one opens
            // the same folder. While a backend holds a folder, another open is refused as "in
            // use".
            LocalBackend backend;
            defineSampleSchema(backend);
            QVERIFY(backend.openDataFolder(dir.path()));
            // An empty folder counts as new; reopened after the restart it must not.
            QVERIFY(backend.dataFolderIsNew());
            QVERIFY(backend.start());
            // Access rules are applied after start and applied again on the restarted backend.
            defineAccessRules(backend);
            userId = backend.createUser(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456"));
            // The profile is written straight into the tables, not over HTTP. Its fixed id serves
            // as creator_id of the tracks and as the first segment of the object path.
            backend.tables().insert(
                QStringLiteral("profiles"),
                QJsonObject{{"id", "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"}, {"user_id", userId}, {"handle", "ann"}});
            LocalHttp http(backend.baseUrl(), backend.publishableKey());
            session = http.signIn(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456"));
            const Headers ann{{"Authorization", LocalHttp::bearer(session)}, {"Prefer", "return=representation"}};
            // One POST inserts two rows; they get ids 1 and 2, which the PATCH and DELETE below
            // address.
            QCOMPARE(
                http.send(
                        "POST", QStringLiteral("/rest/v1/tracks"), ann,
                        R"([{"title":"a","creator_id":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"},{"title":"b","creator_id":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"}])")
                    .status,
                201);
            QCOMPARE(http.send("PATCH", QStringLiteral("/rest/v1/tracks?id=eq.1"), ann, R"({"title":"a2"})").status, 200);
            QCOMPARE(http.send("DELETE", QStringLiteral("/rest/v1/tracks?id=eq.2"), ann).status, 200);
            QCOMPARE(http.send("POST",
                               QStringLiteral("/storage/v1/object/tracks/aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/a.wav"),
                               {{"Authorization", LocalHttp::bearer(session)}, {"Content-Type", "audio/wav"}},
                               "RIFF-bytes")
                         .status,
                     200);
        }
        // A fresh backend on the same folder; `session` still holds the tokens issued by the first
        // one.
        LocalBackend backend;
        defineSampleSchema(backend);
        QVERIFY(backend.openDataFolder(dir.path()));
        QVERIFY(!backend.dataFolderIsNew());
        QVERIFY(backend.start());
        defineAccessRules(backend);
        LocalHttp http(backend.baseUrl(), backend.publishableKey());
        const Headers ann{{"Authorization", LocalHttp::bearer(session)}, {"Prefer", "return=representation"}};
        // Exactly one row, id 1 with the patched title: the PATCH and the DELETE were both kept.
        QCOMPARE(http.get(QStringLiteral("/rest/v1/tracks?select=id,title"), ann).json(),
                 QJsonDocument::fromJson(R"([{"id":1,"title":"a2"}])").array());
        // The id sequence goes on after the deleted row's id; a deleted id is never reused.
        QCOMPARE(http.send("POST", QStringLiteral("/rest/v1/tracks?select=id"), ann,
                           R"({"title":"c","creator_id":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"})")
                     .json(),
                 QJsonDocument::fromJson(R"([{"id":3}])").array());
        // The public object route takes no Authorization header.
        QCOMPARE(http.get(QStringLiteral("/storage/v1/object/public/tracks/aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/a.wav"))
                     .body,
                 QByteArray("RIFF-bytes"));
        // The access token from before the restart is still accepted.
        QCOMPARE(http.get(QStringLiteral("/auth/v1/user"), ann).status, 200);
        // The refresh token from before the restart can still be exchanged.
        const Response refreshed = http.send("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {},
                                             QJsonDocument(QJsonObject{{"refresh_token", session.value("refresh_token")}}).toJson());
        QCOMPARE(refreshed.status, 200);
        // Signing in again returns the same user id, so the account was reloaded rather than
        // created a second time.
        QCOMPARE(http.signIn(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456")).value("user").toObject().value("id").toString(), userId);
        // The password is kept as a salted digest only.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        // The backend's database file inside the folder, opened here on a separate connection
        // named "peek".
        db.setDatabaseName(dir.filePath(QStringLiteral("kestro.db")));
        QVERIFY(db.open());
        QSqlQuery query(QStringLiteral("SELECT data FROM records WHERE kind = 'user'"), db);
        QVERIFY(query.next());
        QVERIFY(!query.value(0).toByteArray().contains("pw-123456"));
        QVERIFY(query.value(0).toByteArray().contains("pbkdf2-sha256"));
        // Query, connection and handle are released in this order because removeDatabase warns
        // while a QSqlDatabase object still refers to the connection.
        query.finish();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    }

    // A burst of writes through REST and storage, the process killed with SIGKILL after a few
    // acknowledged writes (and with one more in flight), then restarted on the same folder:
    // every acknowledged row and object is there.
    void sigkillLosesNoAcknowledgedWrite()
    {
        QTemporaryDir dir;
        QList<QString> titles;
        QList<QString> objects;
        int round = 0;
        // Three rounds on one folder, killed after 1, 7 and 23 writes: 31 titles in all. One
        // object goes with every third write (i = 0, 3, 6, …), giving 1 + 3 + 8 = 12 objects.
        for (const int killAfter : {1, 7, 23}) {
            ++round;
            BackendProcess process;
            // Every round starts with --sample-data on a folder that already holds data; the final
            // check shows the sample was not added again.
            QVERIFY(process.start(dir.path()));
            LocalHttp http(process.url(), process.key());
            const QJsonObject session = http.signIn(QStringLiteral("demo@kestro.app"), QStringLiteral("kestro-demo"));
            const QString userId = session.value("user").toObject().value("id").toString();
            // The profile list is read without an Authorization header, and the demo user must
            // have exactly one profile.
            const QJsonArray profiles = http.get(QStringLiteral("/rest/v1/profiles?select=id&user_id=eq.") + userId).json().toArray();
            QCOMPARE(profiles.size(), 1);
            const QString profile = profiles.first().toObject().value("id").toString();
            const Headers demo{{"Authorization", LocalHttp::bearer(session)}};
            for (int i = 0; i < killAfter; ++i) {
                // Titles such as "burst 2-5" are unique across rounds and all match the
                // like.burst* filter used after the last restart.
                const QString title = QStringLiteral("burst %1-%2").arg(round).arg(i);
                const Response r = http.send("POST", QStringLiteral("/rest/v1/tracks"), demo,
                                             QJsonDocument(QJsonObject{{"title", title}, {"creator_id", profile}}).toJson());
                QCOMPARE(r.status, 201);
                titles.append(title);
                if (i % 3 == 0) {
                    // The object path starts with the profile id, as in the restart test's upload.
                    const QString path = QStringLiteral("%1/burst-%2-%3.bin").arg(profile).arg(round).arg(i);
                    const Response o = http.send("POST", QStringLiteral("/storage/v1/object/tracks/") + path,
                                                 Headers{demo.first(), {"Content-Type", "application/octet-stream"}}, path.toUtf8());
                    QCOMPARE(o.status, 200);
                    objects.append(path);
                }
            }
            // One more write in flight when the process dies: it may or may not land.
            QTcpSocket socket;
            // A bare socket, so the request can be sent without waiting for its reply.
            socket.connectToHost(process.url().host(), quint16(process.url().port()));
            QVERIFY(socket.waitForConnected(5000));
            const QByteArray body = QJsonDocument(QJsonObject{{"title", "in flight"}, {"creator_id", profile}}).toJson(QJsonDocument::Compact);
            // A hand-written HTTP/1.1 request. Content-Length is the size of the compact body, and
            // the Host value is arbitrary.
            socket.write("POST /rest/v1/tracks HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\napikey: " + process.key().toLatin1()
                         + "\r\nAuthorization: " + LocalHttp::bearer(session) + "\r\nContent-Length: " + QByteArray::number(body.size())
                         + "\r\n\r\n" + body);
            // flush hands the bytes to the OS right before the kill; whether the server reads or
            // commits them is left to chance.
            socket.flush();
            process.kill();
        }
        BackendProcess process;
        QVERIFY(process.start(dir.path()));
        LocalHttp http(process.url(), process.key());
        const QJsonObject session = http.signIn(QStringLiteral("demo@kestro.app"), QStringLiteral("kestro-demo"));
        // The in-flight row's title does not start with "burst", so whether it landed never
        // changes these counts.
        const QJsonArray rows = http.get(QStringLiteral("/rest/v1/tracks?select=title&title=like.burst*"),
                                         {{"Authorization", LocalHttp::bearer(session)}}).json().toArray();
        QStringList stored;
        for (const QJsonValue &row : rows)
            stored.append(row.toObject().value("title").toString());
        for (const QString &title : std::as_const(titles))
            QVERIFY2(stored.contains(title), qPrintable(title));
        // The count check comes after the per-title checks and also catches a row stored twice.
        QCOMPARE(stored.size(), titles.size());
        for (const QString &path : std::as_const(objects))
            QCOMPARE(http.get(QStringLiteral("/storage/v1/object/public/tracks/") + path).body, path.toUtf8());
        // The sample data went into the empty folder once, not again on each start.
        QCOMPARE(http.get(QStringLiteral("/rest/v1/profiles?select=id&handle=eq.kestro_demo")).json().toArray().size(), 1);
    }

    // The Apple Music stand-in checks a developer token by its signature and expiry, as the web
    // API does: one issued before a restart on the same folder still opens the catalogue until it
    // expires (the app keeps its token that long); expired, altered and foreign ones are refused.
    void developerTokensHoldAcrossRestarts_data()
    {
        // Each row names the token variant to build and the HTTP status the catalogue search must
        // return.
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::newRow("issued before the restart") << "issued" << 200;
        QTest::newRow("issued once a refused write had failed") << "issued after a failed write" << 200;
        QTest::newRow("expired") << "expired" << 401;
        QTest::newRow("signature altered") << "altered signature" << 401;
        QTest::newRow("expiry moved later under the old signature") << "extended" << 401;
        QTest::newRow("signed with another folder's key") << "other folder" << 401;
        QTest::newRow("signed without an expiry") << "no expiry" << 401;
        QTest::newRow("unsigned") << "unsigned" << 401;
        QTest::newRow("a part more") << "extra part" << 401;
    }
    void developerTokensHoldAcrossRestarts()
    {
        QFETCH(QString, token);
        QFETCH(int, status);
        // Asks the folder's backend for a token over HTTP, with only the publishable key and the
        // audience "server".
        const auto issue = [](LocalBackend &backend) {
            LocalHttp http(backend.baseUrl(), backend.publishableKey());
            return http.send("POST", QStringLiteral("/functions/v1/issue-dev-token"), {}, R"({"audience":"server"})");
        };
        QTemporaryDir dir;
        QByteArray issued;
        {
            LocalBackend backend;
            // Destroyed at the end of the braces, before the folder is reopened below.
            QVERIFY(serveFolder(backend, dir.path()));
            if (token == QLatin1String("issued after a failed write")) {
                // A key that could not be kept signs nothing, and is not used once writes work again.
                QSqlQuery query(storeConnection());
                QVERIFY(query.exec(QStringLiteral("PRAGMA query_only = ON")));
                QCOMPARE(issue(backend).status, 503);
                // Writes are allowed again before the token that the rest of the test checks is
                // issued.
                QVERIFY(query.exec(QStringLiteral("PRAGMA query_only = OFF")));
            }
            const Response r = issue(backend);
            QCOMPARE(r.status, 200);
            // The shape the app reads: the token, its expiry in Unix seconds and the audience.
            const QJsonObject reply = r.json().toObject();
            issued = reply.value(QStringLiteral("token")).toString().toLatin1();
            QCOMPARE(reply.value(QStringLiteral("audience")).toString(), QStringLiteral("server"));
            // The expiry must lie more than an hour ahead.
            QVERIFY(reply.value(QStringLiteral("expiresAt")).toInteger() > QDateTime::currentSecsSinceEpoch() + 3600);
        }
        QByteArray foreign;
        if (token == QLatin1String("other folder")) {
            // A second folder, and so a second key; it and its backend are removed when this block
            // ends.
            QTemporaryDir otherDir;
            LocalBackend other;
            QVERIFY(serveFolder(other, otherDir.path()));
            foreign = issue(other).json().toObject().value(QStringLiteral("token")).toString().toLatin1();
        }

        LocalBackend backend;
        QVERIFY(serveFolder(backend, dir.path()));
        // header.payload.signature, split on the two dots.
        const QList<QByteArray> parts = issued.split('.');
        QCOMPARE(parts.size(), 3);
        QJsonObject payload =
            QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
        const qint64 expiry = payload.value(QStringLiteral("exp")).toInteger();
        // The issued token has not yet expired, so its own row must still pass.
        QVERIFY(expiry > QDateTime::currentSecsSinceEpoch());
        // This key is read from the reopened folder. Tokens re-signed with it carry a valid
        // signature and fail only because of their content.
        const QByteArray key = backend.signingKey(kDeveloperTokenKeyPurpose);
        QByteArray bearer = issued;
        if (token == QLatin1String("expired")) {
            // Expiry one second in the past, signed correctly.
            payload.insert(QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() - 1);
            bearer = detail::signedToken(payload, key).toLatin1();
        } else if (token == QLatin1String("altered signature")) {
            // Skipping both dots lands on the first signature character: with parts of 20 and 50
            // characters, index 72. Choosing 'B' or 'A' by the original character guarantees a
            // change.
            bearer[parts[0].size() + parts[1].size() + 2] = parts[2].startsWith('A') ? 'B' : 'A';
        } else if (token == QLatin1String("extended")) {
            // 30 days later (2,592,000 s). The payload is re-encoded while the old signature
            // stays, so they no longer match.
            payload.insert(QStringLiteral("exp"), expiry + 30 * 24 * 3600);
            bearer = parts[0] + '.' + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + '.' + parts[2];
        } else if (token == QLatin1String("other folder")) {
            bearer = foreign;
        } else if (token == QLatin1String("no expiry")) {
            // Correctly signed, but there is no exp claim at all.
            payload.remove(QStringLiteral("exp"));
            bearer = detail::signedToken(payload, key).toLatin1();
        } else if (token == QLatin1String("unsigned")) {
            // The header declares alg "none", and the signature part after the last dot is empty.
            bearer = base64Url(R"({"alg":"none","typ":"JWT"})") + '.' + parts[1] + '.';
        } else if (token == QLatin1String("extra part")) {
            // The issued token followed by a fourth part.
            bearer = issued + '.' + parts[2];
        }
        // Every branch leaves a token; for "issued" rows it is the original, unchanged.
        QVERIFY(!bearer.isEmpty());

        LocalHttp http(backend.baseUrl(), backend.publishableKey());
        const Response r = http.get(QStringLiteral("/applemusic/v1/catalog/jp/search?term=night&types=songs&limit=5"),
                                    {{"Authorization", "Bearer " + bearer}});
        QCOMPARE(r.status, status);
        if (status == 200) {
            const QJsonObject songs = r.json().toObject().value("results").toObject().value("songs").toObject();
            QVERIFY(!songs.value("data").toArray().isEmpty());
        } else {
            // A refusal carries an errors array whose first entry has code "40100".
            const QJsonObject error = r.json().toObject().value("errors").toArray().first().toObject();
            QCOMPARE(error.value("code").toString(), QStringLiteral("40100"));
        }
    }

    void refusesFoldersItCannotUse_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // Each row sets up one unusable folder and gives a part of the refusal text it must
        // produce.
        QTest::newRow("corrupt database") << "corrupt" << "is not a readable local backend database";
        QTest::newRow("another program's database") << "foreign" << "is an SQLite database of another program";
        QTest::newRow("another schema version") << "version" << "schema version 99";
        QTest::newRow("files but no database") << "files" << "holds files but no local backend database";
    }

    void refusesFoldersItCannotUse()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // The file name the backend uses for its database in the folder.
        const QString database = dir.filePath(QStringLiteral("kestro.db"));
        if (kind == QLatin1String("corrupt")) {
            QFile file(database);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 8192 identical bytes, which is not an SQLite database.
            file.write(QByteArray(8192, '\x5a'));
        } else if (kind == QLatin1String("foreign") || kind == QLatin1String("version")) {
            if (kind == QLatin1String("version")) {
                // For the version case, a real backend first creates its own database, including
                // the meta row that is edited below; it closes when the braces end.
                LocalBackend backend;
                QVERIFY(backend.openDataFolder(dir.path()));
            }
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
                db.setDatabaseName(database);
                QVERIFY(db.open());
                QSqlQuery query(db);
                // "foreign" gets a valid SQLite file with an unrelated table; "version" gets the
                // backend's own database with a schema version it does not know.
                QVERIFY(kind == QLatin1String("foreign") ? query.exec(QStringLiteral("CREATE TABLE notes(id INTEGER, body TEXT)"))
                                                         : query.exec(QStringLiteral("UPDATE meta SET value = '99' WHERE key = 'schema_version'")));
                // The handle is dropped at the end of the inner braces, before removeDatabase, so
                // the connection is not still in use.
                query.finish();
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("make"));
        } else {
            // A plain file and no database at all.
            QFile file(dir.filePath(QStringLiteral("notes.txt")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a database");
        }
        // Taken after setup. The library refusal and the executable refusal must each leave it
        // unchanged.
        const auto before = snapshot(dir.path());

        LocalBackend backend;
        QString error;
        QVERIFY(!backend.openDataFolder(dir.path(), &error));
        QVERIFY2(error.contains(message), qPrintable(error));
        // The refusal must fit on one line.
        QVERIFY(!error.contains(QLatin1Char('\n')));
        QCOMPARE(snapshot(dir.path()), before);

        // The executable says the same on one line and exits non-zero.
        QProcess process;
        // Even with --sample-data, an unusable folder must not be seeded with sample data.
        process.start(QStringLiteral(KESTRO_LOCALBACKEND_EXE), {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--sample-data")});
        QVERIFY(process.waitForFinished(30000));
        // A normal exit with a non-zero code, not a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY(process.exitCode() != 0);
        // Trimmed so the final newline is not counted as a second line.
        const QByteArray stderrText = process.readAllStandardError().trimmed();
        QVERIFY2(stderrText.startsWith("kestro-localbackend: ") && stderrText.contains(message.toUtf8()) && !stderrText.contains('\n'),
                 stderrText.constData());
        QCOMPARE(snapshot(dir.path()), before);
    }

    // The first backend keeps the folder open for the whole test, so the second open, in the same
    // process, must be refused with text containing "in use".
    void oneProcessPerFolder()
    {
        QTemporaryDir dir;
        LocalBackend first;
        QVERIFY(first.openDataFolder(dir.path()));
        LocalBackend second;
        QString error;
        QVERIFY(!second.openDataFolder(dir.path(), &error));
        QVERIFY2(error.contains(QLatin1String("in use")), qPrintable(error));
    }
};

// QTEST_MAIN provides main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(LocalStoreTest)
#include "tst_localstore.moc"
