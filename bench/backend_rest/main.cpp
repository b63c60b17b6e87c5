// The local backend's REST path, measured over loopback with the app's own client (every reply
// decoded into rows). The server runs in the same process, so its work is part of the time.
//
//   bench_backend_rest [--quick]
//
// reads:    1,000 sequential reads of 50 public tracks with the creator embed, newest first
// scaling:  that read and a search (or=title.ilike,genre.ilike) against 1,000, 10,000 and 100,000
//           tracks of 1,000 creators: p50 and p99 per request (--quick stops at 10,000)
// writes:   single-row inserts per second into a data folder (each committed before its reply)
// start-up: a fresh data folder filled with the sample data, and a restart on it

#include "backend/BackendClient.h"
#include "base/Json.h"
#include "base/Lifetime.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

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
    const QDateTime origin(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::UTC);
    for (int t = 1; t <= tracks; ++t)
        tables.insert("tracks", QJsonObject{{"id", t}, {"title", QStringLiteral("Track %1 %2").arg(t).arg(t % 97 == 0 ? "midnight" : "day")},
                                            {"genre", genres[t % genres.size()]}, {"play_count", t * 7 % 1001},
                                            {"is_public", t % 4 != 0},
                                            {"created_at", origin.addSecs(qint64(t) * 37 % 9000000).toString(Qt::ISODateWithMs)},
                                            {"creator_id", QStringLiteral("p%1").arg(t % creators)}});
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

QCoro::Task<bool> reads()
{
    localbackend::LocalBackend server;
    if (!server.start())
        co_return false;
    seed(server, 200, 10);
    BackendClient client(server.baseUrl(), server.publishableKey());
    QElapsedTimer timer;
    timer.start();
    qint64 rows = 0;
    co_await timed(newestPublic(client), 1000, &rows);
    const double seconds = timer.elapsed() / 1000.0;
    std::printf("reads: 1000 requests, %lld rows decoded, %.2f s, %.1f requests/s\n", static_cast<long long>(rows), seconds, 1000 / seconds);
    co_return rows == 1000 * 50;
}

QCoro::Task<bool> scaling(bool quick)
{
    for (const int size : {1000, 10000, 100000}) {
        if (quick && size > 10000)
            break;
        localbackend::LocalBackend server;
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
    co_await client.auth().signInWithPassword("writer@example.com", "writer-password");
    const int count = 500;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        co_await client.from("tracks").insert(QJsonObject{{"title", QStringLiteral("write %1").arg(i)}, {"creator_id", "p-writer"}}).execute();
    const double seconds = timer.elapsed() / 1000.0;
    std::printf("writes: %d single-row inserts, each committed (WAL, synchronous=FULL) before its reply: %.1f inserts/s\n", count,
                count / seconds);
    co_return server.tables().rows("tracks").size() == count;
}

bool startup()
{
    QTemporaryDir dir;
    QElapsedTimer timer;
    for (const char *kind : {"fresh folder with the sample written", "restart on that folder"}) {
        timer.start();
        localbackend::LocalBackend server;
        localbackend::defineSampleSchema(server);
        QString error;
        if (!server.openDataFolder(dir.path(), &error) || !server.start()) {
            std::fprintf(stderr, "start-up: %s\n", qPrintable(error));
            return false;
        }
        localbackend::serveSample(server, server.dataFolderIsNew());
        std::printf("start-up: %s: %lld ms\n", kind, static_cast<long long>(timer.elapsed()));
    }
    return true;
}

QCoro::Task<void> runAll(bool quick, int *status)
{
    try {
        bool ok = co_await reads();
        ok = (co_await scaling(quick)) && ok;
        ok = (co_await writes()) && ok;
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
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    int status = 1;
    QTimer::singleShot(0, [&] { kestro::detach(runAll(quick, &status)); });
    app.exec();
    return status;
}
