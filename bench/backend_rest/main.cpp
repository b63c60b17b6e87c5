// 1,000 sequential REST reads of 50 tracks each (with the creator embed) against the local
// backend on loopback, every reply decoded into rows. Prints requests per second and peak RSS.
// The server runs in the same process, so its work is part of the time measured.

#include "backend/BackendClient.h"
#include "base/Json.h"
#include "base/Lifetime.h"
#include "localbackend/LocalBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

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

QCoro::Task<void> run(BackendClient *client, int requests, int *status)
{
    try {
        QElapsedTimer timer;
        timer.start();
        qint64 rows = 0;
        for (int i = 0; i < requests; ++i) {
            const QList<Row> page = co_await client->from("tracks")
                .select("id, title, genre, play_count, created_at, creator:profiles!tracks_creator_id_fkey(display_name, handle)")
                .eq("is_public", true).order("created_at", Desc, Nulls::Last).limit(50).executeAs<Row>(mapRow);
            rows += page.size();
        }
        const double seconds = timer.elapsed() / 1000.0;
        std::printf("requests: %d, rows decoded: %lld, time: %.2f s\n", requests, static_cast<long long>(rows), seconds);
        std::printf("requests/s: %.1f\n", requests / seconds);
        std::printf("peak RSS: %lld kB\n", static_cast<long long>(peakRssKb()));
        *status = rows == qint64(requests) * 50 ? 0 : 1;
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
    localbackend::LocalBackend server;
    if (!server.start())
        return 1;
    auto &tables = server.tables();
    tables.define("profiles");
    tables.define("tracks");
    tables.foreignKey("tracks_creator_id_fkey", "tracks", "creator_id", "profiles");
    for (int p = 0; p < 10; ++p)
        tables.insert("profiles", QJsonObject{{"id", QStringLiteral("p%1").arg(p)},
                                              {"display_name", QStringLiteral("Creator %1").arg(p)},
                                              {"handle", QStringLiteral("creator%1").arg(p)}});
    for (int t = 1; t <= 200; ++t)
        tables.insert("tracks", QJsonObject{{"id", t}, {"title", QStringLiteral("Track %1").arg(t)}, {"genre", "pop"},
                                            {"play_count", t * 7 % 101}, {"is_public", t % 4 != 0},
                                            {"created_at", QStringLiteral("2026-01-01T00:%1:00Z").arg(t % 60, 2, 10, QLatin1Char('0'))},
                                            {"creator_id", QStringLiteral("p%1").arg(t % 10)}});

    BackendClient client(server.baseUrl(), server.publishableKey());
    int status = 1;
    QTimer::singleShot(0, [&] { kestro::detach(run(&client, 1000, &status)); });
    app.exec();
    return status;
}
