// The local backend's REST path, measured over loopback with the app's own client (every reply
// decoded into rows). The server runs in the same process, so its work is part of the time.
//
//   bench_backend_rest [--quick] [reads] [scaling] [writes] [start-up]   (no section named: all)
//
// reads:    1,000 sequential reads of 50 public tracks with the creator embed, newest first, with
//           the app's client, then 2,000 with a plain keep-alive HTTP/1.1 socket (the backend's own
//           rate: Qt's client reads each reply head one byte per system call)
// scaling:  that read and a search (or=title.ilike,genre.ilike) against 1,000, 10,000 and 100,000
//           tracks of 1,000 creators: p50 and p99 per request (--quick stops at 10,000)
// writes:   single-row inserts per second into a data folder (each committed before its reply)
// start-up: a fresh data folder filled with the sample data, and a restart on it

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "base/Json.h"
#include "base/Lifetime.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace kestro;
using namespace kestro::backend;

namespace {

struct Row {
    qint64 id;
    QString title;
    qint64 playCount;
    QString creatorName;
};

Row mapRow(const QJsonObject &row)
{
    const auto creator = json::optional<QJsonObject>(row, "creator").value_or(QJsonObject());
    return {json::required<qint64>(row, "id"), json::required<QString>(row, "title"),
            json::optional<qint64>(row, "play_count").value_or(0), creator.value("display_name").toString()};
}

qint64 peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const auto &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

Query newestPublic(BackendClient &client)
{
    return client.from("tracks")
        .select("id, title, genre, play_count, created_at, creator:profiles!tracks_creator_id_fkey(display_name, handle)")
        .eq("is_public", true)
        .order("created_at", Desc, Nulls::Last)
        .limit(50);
}

Query search(BackendClient &client, const QString &term)
{
    return client.from("tracks")
        .select("id, title, genre, play_count, created_at, creator:profiles!tracks_creator_id_fkey(display_name, handle)")
        .or_({Condition::ilike("title", "*" + term + "*"), Condition::ilike("genre", "*" + term + "*")})
        .eq("is_public", true)
        .order("play_count", Desc)
        .limit(50);
}

void seed(localbackend::LocalBackend &server, int tracks, int creators)
{
    auto &tables = server.tables();
    tables.define("profiles");
    tables.define("tracks");
    tables.foreignKey("tracks_creator_id_fkey", "tracks", "creator_id", "profiles");
    static const QStringList genres = {"pop", "jazz", "ambient", "lo-fi", "rock", "city pop", "electronic", "folk"};
    for (int p = 0; p < creators; ++p)
        tables.insert("profiles", QJsonObject{{"id", QStringLiteral("p%1").arg(p)},
                                              {"display_name", QStringLiteral("Creator %1").arg(p)},
                                              {"handle", QStringLiteral("creator%1").arg(p)}});
    const QDateTime origin(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    for (int t = 1; t <= tracks; ++t)
        tables.insert("tracks", QJsonObject{{"id", t}, {"title", QStringLiteral("Track %1 %2").arg(t).arg(t % 97 == 0 ? "midnight" : "day")},
                                            {"genre", genres[t % genres.size()]}, {"play_count", t * 7 % 1001},
                                            {"is_public", t % 4 != 0},
                                            {"created_at", origin.addSecs(qint64(t) * 37 % 9000000).toString(Qt::ISODateWithMs)},
                                            {"creator_id", QStringLiteral("p%1").arg(t % creators)}});
}

// CPU seconds this process has used (user + system): on a busy machine the wall time of a loopback
// round trip includes waiting for a core, the CPU time does not.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[qMin(values.size() - 1, qsizetype(p * (values.size() - 1) + 0.5))];
}

// Times `requests` runs of `query`, each reply decoded; returns the per-request milliseconds.
QCoro::Task<QList<double>> timed(Query query, int requests, qint64 *rows)
{
    QList<double> ms;
    for (int i = 0; i < requests; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QList<Row> page = co_await query.executeAs<Row>(mapRow);
        ms.append(timer.nsecsElapsed() / 1e6);
        *rows += page.size();
    }
    co_return ms;
}

// Sequential GETs on one keep-alive connection, each reply's JSON parsed; returns requests/s.
double rawReads(const QUrl &base, const QString &key, const QByteArray &pathAndQuery, int requests)
{
    QTcpSocket socket;
    socket.connectToHost(base.host(), quint16(base.port()));
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray request = "GET " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + key.toLatin1()
        + "\r\nAccept: application/json\r\n\r\n";
    QByteArray buffer;
    qsizetype headEnd = -1;
    qint64 length = -1;
    int done = 0;
    QElapsedTimer timer;
    timer.start();
    auto complete = [&] {
        if (headEnd < 0) {
            headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return false;
            const qsizetype at = buffer.indexOf("Content-Length: ");
            length = buffer.mid(at + 16, buffer.indexOf("\r\n", at) - at - 16).toLongLong();
        }
        return buffer.size() >= headEnd + 4 + length;
    };
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        buffer += socket.readAll();
        if (!complete())
            return;
        const QJsonDocument rows = QJsonDocument::fromJson(buffer.mid(headEnd + 4, length));
        if (rows.array().size() != 50) {
            loop.exit(1);
            return;
        }
        buffer.remove(0, headEnd + 4 + length);
        headEnd = -1;
        if (++done == requests) {
            loop.quit();
            return;
        }
        socket.write(request);
    });
    socket.write(request);
    const int failed = loop.exec();
    return failed ? 0 : requests / (timer.nsecsElapsed() / 1e9);
}

QCoro::Task<bool> reads()
{
    localbackend::LocalBackend server;
    server.setRecordingRequests(false);   // as kestro-localbackend runs
    if (!server.start())
        co_return false;
    seed(server, 200, 10);
    BackendClient client(server.baseUrl(), server.publishableKey());
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = cpuSeconds();
    qint64 rows = 0;
    co_await timed(newestPublic(client), 1000, &rows);
    const double seconds = timer.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpuBefore;
    std::printf("reads: 1000 requests, %lld rows decoded, %.2f s, %.1f requests/s; CPU %.3f ms per request (client and server)\n",
                static_cast<long long>(rows), seconds, 1000 / seconds, cpu);
    const double rawCpuBefore = cpuSeconds();
    const double raw = rawReads(server.baseUrl(), server.publishableKey(),
                                "/rest/v1/tracks?select=id,title,genre,play_count,created_at,creator:profiles!tracks_creator_id_fkey(display_name,handle)"
                                "&is_public=eq.true&order=created_at.desc.nullslast&limit=50",
                                2000);
    std::printf("reads: plain keep-alive client, 2000 requests: %.1f requests/s; CPU %.3f ms per request\n", raw,
                (cpuSeconds() - rawCpuBefore) / 2.0);
    co_return rows == 1000 * 50;
}

QCoro::Task<bool> scaling(bool quick)
{
    for (const int size : {1000, 10000, 100000}) {
        if (quick && size > 10000)
            break;
        localbackend::LocalBackend server;
        server.setRecordingRequests(false);
        if (!server.start())
            co_return false;
        QElapsedTimer seeding;
        seeding.start();
        seed(server, size, 1000);
        const qint64 seedMs = seeding.elapsed();
        BackendClient client(server.baseUrl(), server.publishableKey());
        qint64 rows = 0;
        co_await timed(newestPublic(client), 20, &rows);   // warm the indexes
        rows = 0;
        const QList<double> read = co_await timed(newestPublic(client), 300, &rows);
        qint64 found = 0;
        const QList<double> searched = co_await timed(search(client, "midnight"), 100, &found);
        std::printf("scaling: %6d tracks (seeded in %lld ms): read p50 %.3f ms p99 %.3f ms; search p50 %.3f ms p99 %.3f ms (%lld rows/page)\n",
                    size, static_cast<long long>(seedMs), percentile(read, 0.5), percentile(read, 0.99), percentile(searched, 0.5),
                    percentile(searched, 0.99), static_cast<long long>(found / 100));
        if (rows != 300 * 50)
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> writes()
{
    QTemporaryDir dir;
    localbackend::LocalBackend server;
    server.setRecordingRequests(false);
    localbackend::defineSampleSchema(server);
    QString error;
    if (!server.openDataFolder(dir.path(), &error)) {
        std::fprintf(stderr, "writes: %s\n", qPrintable(error));
        co_return false;
    }
    if (!server.start())
        co_return false;
    localbackend::defineAccessRules(server);
    const QString userId = server.createUser("writer@example.com", "writer-password");
    server.tables().insert("profiles", QJsonObject{{"id", "p-writer"}, {"user_id", userId}, {"handle", "writer"}});
    BackendClient client(server.baseUrl(), server.publishableKey());
    co_await client.auth().signInWithPassword(QStringLiteral("writer@example.com"), QStringLiteral("writer-password"));
    const int count = 500;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const QJsonObject row{{QStringLiteral("title"), QStringLiteral("write %1").arg(i)}, {QStringLiteral("creator_id"), QStringLiteral("p-writer")}};
        co_await client.from(QStringLiteral("tracks")).insert(row).execute();
    }
    const double seconds = timer.elapsed() / 1000.0;
    std::printf("writes: %d single-row inserts, each committed (WAL, synchronous=FULL) before its reply: %.1f inserts/s\n", count,
                count / seconds);
    co_return server.tables().rows("tracks").size() == count;
}

bool startup()
{
    QTemporaryDir dir;
    QElapsedTimer timer;
    for (const QString &kind : {QStringLiteral("fresh folder with the sample written"), QStringLiteral("restart on that folder")}) {
        timer.start();
        localbackend::LocalBackend server;
        localbackend::defineSampleSchema(server);
        QString error;
        if (!server.openDataFolder(dir.path(), &error) || !server.start()) {
            std::fprintf(stderr, "start-up: %s\n", qPrintable(error));
            return false;
        }
        localbackend::serveSample(server, server.dataFolderIsNew());
        std::printf("start-up: %s: %lld ms\n", qPrintable(kind), static_cast<long long>(timer.elapsed()));
    }
    return true;
}

QCoro::Task<void> runAll(QStringList sections, bool quick, int *status)
{
    auto wanted = [&](const char *name) { return sections.isEmpty() || sections.contains(QLatin1String(name)); };
    try {
        bool ok = true;
        if (wanted("reads"))
            ok = (co_await reads()) && ok;
        if (wanted("scaling"))
            ok = (co_await scaling(quick)) && ok;
        if (wanted("writes"))
            ok = (co_await writes()) && ok;
        if (wanted("start-up"))
            ok = startup() && ok;
        std::printf("peak RSS: %lld kB\n", static_cast<long long>(peakRssKb()));
        *status = ok ? 0 : 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        *status = 1;
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList sections = app.arguments().mid(1);
    const bool quick = sections.removeAll(QStringLiteral("--quick")) > 0;
    int status = 1;
    QTimer::singleShot(0, [&] { kestro::detach(runAll(sections, quick, &status)); });
    app.exec();
    return status;
}
