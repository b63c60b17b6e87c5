// The local backend against one user's or one client's hostile requests, as a re-probe sends
// them: the time of each answer, its status and the process's peak memory. Each probe runs in a
// process of its own (this program started again), so one that takes the server down is reported
// as such and its memory peak is its own.
//
//   bench_backend_hostile [big-read] [types] [not-in] [or-terms] [match-groups] [no-jit]   (none: all)
//
// big-read:     a signed-in user posts one 15 MB comment and 2,000 short ones on a public track;
//               then the app's read of the track's comments (no limit). Where the 15 MB comment
//               is refused, it is written as the service (a row from before the bound) and read.
// types:        a track with "id": true and a private one with "genre": 5, posted by a user; then
//               anonymous reads tracks?id=eq.5 and genre=eq.Jazz.
// not-in:       anonymous not.in.(9,000 ids) over 16,000 tracks.
// or-terms:     anonymous or=(6,000 terms) over 290,000 tracks.
// match-groups: a match of 7,000 empty capture groups, "()()…", over the sample's 41 tracks.
// no-jit:       "(*NO_JIT)^(?:a|()()…)*b" (3,000 groups) against one title of 20,000 "a"s.
//
// A probe's figures are the backend's, in this process; the client is Qt's, on its own thread.

#include "ProcessStatus.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>
#include <QUuid>

#include <cstdio>

using namespace kestro::localbackend;

namespace {


struct Answer {
    int status = 0;
    qint64 bytes = 0;
    double ms = 0;
    QByteArray code; // the error body's "code"
};

// The backend serves on this thread; Qt's HTTP client works on a thread of its own.
class Client {
public:
    Client(const LocalBackend &backend)
        : m_base(backend.baseUrl().toString())
        , m_key(backend.publishableKey().toLatin1())
    {
    }

    Answer send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &token = {},
                const QByteArray &body = {}, const QByteArray &prefer = {})
    {
        QNetworkRequest request(QUrl::fromEncoded((m_base + pathAndQuery).toLatin1()));
        request.setRawHeader("apikey", m_key);
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        if (!body.isEmpty())
            request.setRawHeader("Content-Type", "application/json");
        if (!prefer.isEmpty())
            request.setRawHeader("Prefer", prefer);
        request.setTransferTimeout(30 * 60 * 1000);
        QElapsedTimer timer;
        timer.start();
        QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Answer answer;
        answer.ms = timer.nsecsElapsed() / 1e6;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray bytes = reply->readAll();
        answer.bytes = bytes.size();
        if (answer.status >= 400)
            answer.code = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("code")).toString().toUtf8();
        reply->deleteLater();
        return answer;
    }

private:
    QString m_base;
    QByteArray m_key;
    QNetworkAccessManager m_network;
};

void report(const char *what, const Answer &answer)
{
    std::printf("  %-58s %3d %-6s %10.1f ms %12lld bytes\n", what, answer.status, answer.code.constData(), answer.ms,
                static_cast<long long>(answer.bytes));
    std::fflush(stdout);
}

// A backend served as kestro-localbackend serves it (schema, rules, procedures, derived values),
// with one user, ann.
struct Served {
    LocalBackend backend;
    QString profile;
    QByteArray token;

    explicit Served(bool sampleRows = false)
    {
        backend.setRecordingRequests(false);
        defineSampleSchema(backend);
        backend.start();
        serveSample(backend, sampleRows);
        const QString user = backend.createUser(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456"));
        profile = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        backend.tables().insert(QStringLiteral("profiles"),
                                QJsonObject{{"id", profile}, {"user_id", user}, {"handle", "ann"}});
        token = backend.createSession(user).value(QStringLiteral("access_token")).toString().toLatin1();
    }

    void tracks(int count, int firstId = 1)
    {
        backend.batchWrites([&] {
            for (int i = 0; i < count; ++i)
                backend.tables().insert(QStringLiteral("tracks"),
                                        QJsonObject{{"id", firstId + i},
                                                    {"title", QStringLiteral("track %1").arg(i)},
                                                    {"genre", "Jazz"},
                                                    {"creator_id", profile}});
        });
    }
};

void bigRead()
{
    Served served;
    served.tracks(1);
    Client client(served.backend);
    const QString comment =
        QStringLiteral(R"({"track_id":1,"author_id":"%1","body":"%2","at_seconds":%3,"sort_order":%4})");
    const QByteArray big =
        comment.arg(served.profile, QString(15 * 1024 * 1024, QLatin1Char('x'))).arg(0).arg(0).toUtf8();
    const Answer posted = client.send("POST", QStringLiteral("/rest/v1/danmaku_comments"), served.token, big);
    report("POST one 15 MB comment", posted);
    QByteArray shorts = "[";
    for (int i = 1; i <= 2000; ++i)
        shorts +=
            (i > 1 ? "," : "") + comment.arg(served.profile, QStringLiteral("nice %1").arg(i)).arg(i).arg(i).toUtf8();
    shorts += ']';
    report("POST 2,000 short comments",
           client.send("POST", QStringLiteral("/rest/v1/danmaku_comments"), served.token, shorts));
    if (posted.status >= 300) {
        // As a row kept from before the bound.
        served.backend.tables().insert(QStringLiteral("danmaku_comments"), QJsonDocument::fromJson(big).object());
        std::printf("  (the 15 MB comment written as the service instead)\n");
    }
    const QString read = QStringLiteral("/rest/v1/danmaku_comments?select=id,track_id,body,at_seconds,"
                                        "author:profiles!danmaku_comments_author_id_fkey(display_name)"
                                        "&track_id=eq.1&order=at_seconds.asc.nullslast,id.asc.nullslast");
    report("GET the track's comments (the app's read)", client.send("GET", read));
    report("GET another track's read after it",
           client.send("GET", QStringLiteral("/rest/v1/tracks?select=id&limit=1")));
}

void types()
{
    Served served;
    Client client(served.backend);
    const auto track = [&](const char *extra) {
        return QStringLiteral(R"({"title":"t","creator_id":"%1",%2})")
            .arg(served.profile, QLatin1String(extra))
            .toUtf8();
    };
    report(R"(POST a track with "id": true)",
           client.send("POST", QStringLiteral("/rest/v1/tracks"), served.token, track(R"("id":true)")));
    report(
        R"(POST a private track with "genre": 5)",
        client.send("POST", QStringLiteral("/rest/v1/tracks"), served.token, track(R"("genre":5,"is_public":false)")));
    report("GET tracks?id=eq.5 (anonymous)", client.send("GET", QStringLiteral("/rest/v1/tracks?select=id&id=eq.5")));
    report("GET tracks?genre=eq.Jazz (anonymous)",
           client.send("GET", QStringLiteral("/rest/v1/tracks?select=id&genre=eq.Jazz")));
}

void notIn()
{
    Served served;
    served.tracks(16000);
    Client client(served.backend);
    QStringList ids;
    for (int i = 1; i <= 9000; ++i)
        ids.append(QString::number(i * 2));
    report(
        "GET id=not.in.(9,000 ids) over 16,000 tracks",
        client.send("GET", QStringLiteral("/rest/v1/tracks?select=id&id=not.in.(%1)").arg(ids.join(QLatin1Char(',')))));
}

void orTerms()
{
    Served served;
    QElapsedTimer seeding;
    seeding.start();
    served.tracks(290000);
    std::printf("  (290,000 tracks seeded in %lld ms)\n", static_cast<long long>(seeding.elapsed()));
    Client client(served.backend);
    QStringList terms;
    for (int i = 0; i < 6000; ++i)
        terms.append(QStringLiteral("id.eq.0"));
    report("GET or=(6,000 terms) over 290,000 tracks",
           client.send("GET", QStringLiteral("/rest/v1/tracks?select=id&or=(%1)").arg(terms.join(QLatin1Char(',')))));
}

void matchGroups()
{
    Served served(true);
    Client client(served.backend);
    QString pattern;
    for (int i = 0; i < 7000; ++i)
        pattern += QStringLiteral("()");
    report("GET title=match.(7,000 groups) over the sample's tracks",
           client.send("GET", QStringLiteral("/rest/v1/tracks?select=id&title=match.") + pattern));
}

void noJit()
{
    Served served;
    served.backend.tables().insert(
        QStringLiteral("tracks"),
        QJsonObject{{"id", 1}, {"title", QString(20000, QLatin1Char('a'))}, {"creator_id", served.profile}});
    Client client(served.backend);
    QString groups;
    for (int i = 0; i < 3000; ++i)
        groups += QStringLiteral("()");
    const QString pattern = QStringLiteral("(*NO_JIT)^(?:a|") + groups + QStringLiteral(")*b");
    report("GET title=match.(*NO_JIT)... over a 20,000-character title",
           client.send("GET",
                       QStringLiteral("/rest/v1/tracks?select=id&title=match.")
                           + QString::fromLatin1(QUrl::toPercentEncoding(pattern))));
}

const QList<QPair<const char *, void (*)()>> kProbes = {
    {"big-read", bigRead},         {"types", types}, {"not-in", notIn}, {"or-terms", orTerms},
    {"match-groups", matchGroups}, {"no-jit", noJit}};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args.first() == QLatin1String("--child")) {
        for (const auto &[name, probe] : kProbes) {
            if (args.last() == QLatin1String(name)) {
                probe();
                std::printf("  peak RSS %lld kB\n", static_cast<long long>(peakRssKb()));
                return 0;
            }
        }
        return 2;
    }
    int failed = 0;
    for (const auto &[name, probe] : kProbes) {
        if (!args.isEmpty() && !args.contains(QLatin1String(name)))
            continue;
        std::printf("%s\n", name);
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QLatin1String(name)});
        child.waitForFinished(-1);
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::printf("  the server process ended abnormally after %.1f s (%s)\n", timer.elapsed() / 1000.0,
                        child.exitStatus() == QProcess::CrashExit ? "crashed" : "exit code");
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
