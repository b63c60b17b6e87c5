// The local backend's REST path, measured over loopback with the app's own client (every reply
// decoded into rows). The server runs in the same process, so its work is part of the time.
//
//   bench_backend_rest [--quick] [reads] [scaling] [writes] [start-up]   (no section named: all)
//
// reads:    sequential reads of 50 public tracks with the creator embed, newest first: 1,000 with
//           the app's client, then 3,000 with a plain keep-alive HTTP/1.1 client on a thread of its
//           own (the backend's own rate and CPU per request; Qt's client reads each reply head one
//           byte per system call and hands every reply between two threads)
// scaling:  that read and a search (or=title.ilike,genre.ilike) against 1,000, 10,000 and 100,000
//           tracks of 1,000 creators: p50 and p99 per request with both clients (--quick stops at
//           10,000)
// writes:   single-row inserts per second into a data folder (each committed before its reply):
//           tracks as before, then with the backend's derived values kept (DerivedValues.h):
//           reviews (a track's average), likes (its count), follows (a follower count) and plays
//           through record_play (the weekly chart), each against the plain inserts' rate
// start-up: a fresh data folder filled with the sample data, and a restart on it

#include "ProcessStatus.h"
#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "base/Json.h"
#include "base/Lifetime.h"
#include "localbackend/DerivedValues.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/Procedures.h"
#include "localbackend/SampleData.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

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

// What a plain HTTP/1.1 client measured: sequential GETs on one keep-alive connection, each
// reply's JSON parsed.
struct PlainRun {
    QList<double> ms;          // per request
    double perSecond = 0;
    double serverCpuMs = 0;    // this thread's CPU per request: the backend's own work
    qint64 rows = 0;
    bool ok = false;
};

// The calling thread's CPU seconds.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs the client on a thread of its own with blocking sockets, as a separate process would,
// while this thread serves it, so the figures are the backend's and not a client's.
PlainRun plainReads(const QUrl &base, const QString &key, const QUrl &url, int requests)
{
    const QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + key.toLatin1()
        + "\r\nAccept: application/json\r\n\r\n";
    PlainRun run;
    QEventLoop loop;
    const double cpuBefore = threadCpuSeconds();
    std::thread client([&] {
        auto finish = qScopeGuard([&] { QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection); });
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return;
        auto closeSocket = qScopeGuard([fd] { ::close(fd); });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(base.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            return;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        QByteArray buffer;
        char chunk[65536];
        QElapsedTimer all;
        all.start();
        for (int i = 0; i < requests; ++i) {
            QElapsedTimer timer;
            timer.start();
            if (::send(fd, request.constData(), size_t(request.size()), 0) != request.size())
                return;
            qsizetype headEnd = -1;
            qint64 length = -1;
            while (headEnd < 0 || buffer.size() < headEnd + 4 + length) {
                const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
                if (got <= 0)
                    return;
                buffer.append(chunk, got);
                if (headEnd < 0 && (headEnd = buffer.indexOf("\r\n\r\n")) >= 0) {
                    const qsizetype at = buffer.indexOf("Content-Length: ");
                    if (at < 0 || at > headEnd)
                        return;
                    length = buffer.mid(at + 16, buffer.indexOf("\r\n", at) - at - 16).toLongLong();
                }
            }
            const QJsonDocument rows = QJsonDocument::fromJson(buffer.mid(headEnd + 4, length));
            if (!rows.isArray())
                return;
            run.rows += rows.array().size();
            buffer.remove(0, headEnd + 4 + length);
            run.ms.append(timer.nsecsElapsed() / 1e6);
        }
        run.perSecond = requests / (all.nsecsElapsed() / 1e9);
        run.ok = true;
    });
    loop.exec();
    client.join();
    run.serverCpuMs = (threadCpuSeconds() - cpuBefore) * 1000 / requests;
    return run;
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
    std::printf("reads: app client, 1000 requests, %lld rows decoded: %.1f requests/s; CPU %.3f ms per request (client and backend)\n",
                static_cast<long long>(rows), 1000 / seconds, cpu);
    const PlainRun plain = plainReads(server.baseUrl(), server.publishableKey(), newestPublic(client).url(), 3000);
    std::printf("reads: plain keep-alive client, 3000 requests: %.1f requests/s, p50 %.3f ms p99 %.3f ms; backend CPU %.3f ms per request\n",
                plain.perSecond, percentile(plain.ms, 0.5), percentile(plain.ms, 0.99), plain.serverCpuMs);
    std::printf("reads: goal at least 1,500 sequential requests/s: app client %s, plain client %s\n",
                1000 / seconds >= 1500 ? "met" : "missed", plain.perSecond >= 1500 ? "met" : "missed");
    co_return rows == 1000 * 50 && plain.ok && plain.rows == 3000 * 50;
}

QCoro::Task<bool> scaling(bool quick)
{
    // The read's p50 per size with the app's client and the plain one, for the growth line.
    QList<QPair<double, double>> readP50;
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
        co_await timed(search(client, "midnight"), 5, &rows);
        rows = 0;
        const QList<double> read = co_await timed(newestPublic(client), 300, &rows);
        qint64 found = 0;
        const QList<double> searched = co_await timed(search(client, "midnight"), 100, &found);
        const PlainRun plainRead = plainReads(server.baseUrl(), server.publishableKey(), newestPublic(client).url(), 300);
        const PlainRun plainSearch = plainReads(server.baseUrl(), server.publishableKey(), search(client, "midnight").url(), 100);
        std::printf("scaling: %6d tracks (seeded in %lld ms)\n"
                    "  read:   app client p50 %.3f ms p99 %.3f ms; plain client p50 %.3f ms p99 %.3f ms\n"
                    "  search: app client p50 %.3f ms p99 %.3f ms; plain client p50 %.3f ms p99 %.3f ms (%lld rows/page)\n",
                    size, static_cast<long long>(seedMs), percentile(read, 0.5), percentile(read, 0.99),
                    percentile(plainRead.ms, 0.5), percentile(plainRead.ms, 0.99), percentile(searched, 0.5),
                    percentile(searched, 0.99), percentile(plainSearch.ms, 0.5), percentile(plainSearch.ms, 0.99),
                    static_cast<long long>(found / 100));
        if (rows != 300 * 50 || !plainRead.ok || !plainSearch.ok)
            co_return false;
        readP50.append({percentile(read, 0.5), percentile(plainRead.ms, 0.5)});
    }
    if (readP50.size() > 1) {
        const auto &[appSmall, plainSmall] = readP50.first();
        const auto &[appLarge, plainLarge] = readP50.last();
        std::printf("scaling: read p50 at %s tracks over 1,000: app client %.2fx, plain client %.2fx (goal: at most 2x)\n",
                    readP50.size() == 3 ? "100,000" : "10,000", appLarge / appSmall, plainLarge / plainSmall);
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
    // Profile ids are UUIDs, as the schema's column type says.
    const QString writer = QStringLiteral("00000000-0000-4000-8000-00000000f000");
    const auto creator = [](int i) {
        return QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    };
    server.tables().insert("profiles", QJsonObject{{"id", writer}, {"user_id", userId}, {"handle", "writer"}});
    BackendClient client(server.baseUrl(), server.publishableKey());
    co_await client.auth().signInWithPassword(QStringLiteral("writer@example.com"), QStringLiteral("writer-password"));
    const int count = 500;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const QJsonObject row{{QStringLiteral("title"), QStringLiteral("write %1").arg(i)},
                              {QStringLiteral("creator_id"), writer}};
        co_await client.from(QStringLiteral("tracks")).insert(row).execute();
    }
    const double seconds = timer.elapsed() / 1000.0;
    const double plainRate = count / seconds;
    std::printf("writes: %d single-row inserts, each committed (WAL, synchronous=FULL) before its reply: %.1f inserts/s\n", count,
                plainRate);
    if (server.tables().rows("tracks").size() != count)
        co_return false;

    // The same inserts where each one moves a derived value, kept in the write's transaction.
    localbackend::keepDerivedValues(server);
    localbackend::installProcedures(server);
    server.batchWrites([&] {
        for (int i = 0; i < count; ++i)
            server.tables().insert("profiles",
                                   QJsonObject{{"id", creator(i)}, {"handle", QStringLiteral("creator%1").arg(i)}});
    });
    const QStringList kinds{QStringLiteral("reviews (track average)"), QStringLiteral("likes (track like count)"),
                            QStringLiteral("follows (follower count)")};
    const auto write = [&client, &writer, &creator](int kind, int i) {
        if (kind == 0)
            return client.from(QStringLiteral("reviews"))
                .insert(QJsonObject{{"track_id", i + 1}, {"author_id", writer}, {"rating", 1 + i % 5}, {"body", "ok"}});
        if (kind == 1)
            return client.from(QStringLiteral("likes"))
                .insert(QJsonObject{{"track_id", i + 1}, {"profile_id", writer}});
        return client.from(QStringLiteral("follows"))
            .insert(QJsonObject{{"creator_id", creator(i)}, {"follower_id", writer}});
    };
    bool ok = true;
    const auto report = [&](const QString &what, double rate) {
        std::printf("writes: %d %s: %.1f writes/s, %.0f%% of plain inserts (goal: at least 50%%)\n", count, qPrintable(what), rate,
                    100 * rate / plainRate);
        ok = ok && rate > 0;
    };
    for (int kind = 0; kind < kinds.size(); ++kind) {
        timer.start();
        for (int i = 0; i < count; ++i)
            co_await write(kind, i).execute();
        report(kinds[kind], count / (timer.elapsed() / 1000.0));
    }
    timer.start();
    for (int i = 0; i < count; ++i) {
        const QJsonObject play{{QStringLiteral("p_track_id"), 1 + i % 60}};
        co_await client.rpc(QStringLiteral("record_play"), play).value();
    }
    report(QStringLiteral("plays through record_play (weekly chart)"), count / (timer.elapsed() / 1000.0));
    const QJsonArray chart = server.tables().rows("chart_entries");
    co_return ok && !chart.isEmpty() && server.tables().rows("tracks").at(0).toObject().value("like_count").toInt() == 1;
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
