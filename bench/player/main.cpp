// The player over loopback.
//
// First the media layers side by side, each on the same items in the local backend's storage:
// start to audio (setSource + play on a new player until its position first moves, median of 20
// starts), seek latency (a seek on a playing item until its position moves on from the target,
// median of 20 seeks), both read every millisecond, and the process's CPU while one item just
// plays. The layers are the app's
// own (GStreamer driven directly) and, where Qt Multimedia is built, the Qt Multimedia player
// the app used before.
//
// Then the application's player on the app's layer: from play(track, queue) until the position
// first moves (median of 20 starts, each a new media player), and the CPU while a track plays on.
//
//   bench_player [--seconds N]   (N: length of each idle-playing window, default 10)

#include "localbackend/LocalBackend.h"
#include "platform/media/MediaPlayer.h"
#include "services/playback/PlayerViewModel.h"
#include "wav/Wav.h"

#ifdef KESTRO_BENCH_QT_MULTIMEDIA
#include "QtMediaPlayer.h"
#endif

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace kestro;

namespace {

constexpr int kStarts = 20;
constexpr int kSeeks = 20;
constexpr int kWaitMs = 10000;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

Spread spreadOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.first(), values.last()};
}

QString describe(const Spread &spread)
{
    return QStringLiteral("median %1 ms, min %2 ms, max %3 ms")
        .arg(spread.median, 0, 'f', 1)
        .arg(spread.min, 0, 'f', 1)
        .arg(spread.max, 0, 'f', 1);
}

// Reads `done` every millisecond while the event loop runs, until it holds or kWaitMs passes: the
// time a caller sees, free of the player's own progress interval.
bool pollUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > kWaitMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Layer {
    QString name;
    MediaPlayerFactory players;
};

struct LayerFigures {
    Spread start;
    Spread seek;
    double cpuPercent = 0;
};

// Starts, seeks and idle play on one layer; nullopt when an item never moved or a seek never
// finished.
std::optional<LayerFigures> measureLayer(const Layer &layer, const QList<QUrl> &starts, const QUrl &longItem,
                                         int idleSeconds)
{
    LayerFigures figures;
    QList<double> startMs;
    for (const QUrl &url : starts) {
        auto player = layer.players();
        player->setVolume(0);
        QElapsedTimer clock;
        clock.start();
        player->setSource(url);
        player->play();
        if (!pollUntil([&] { return player->position() > 0.0; })) {
            std::fprintf(stderr, "%s: a start never moved\n", qPrintable(layer.name));
            return std::nullopt;
        }
        startMs.append(double(clock.nsecsElapsed()) / 1e6);
    }
    figures.start = spreadOf(startMs);

    auto player = layer.players();
    player->setVolume(0);
    player->setSource(longItem);
    player->play();
    if (!pollUntil([&] { return player->position() > 0.2; })) {
        std::fprintf(stderr, "%s: the long item never moved\n", qPrintable(layer.name));
        return std::nullopt;
    }
    QList<double> seekMs;
    for (int i = 0; i < kSeeks; ++i) {
        // Back and forth over the item, never near its end: done once audio moves on from the target.
        const double target = 1.0 + double((i * 7) % 11);
        QElapsedTimer clock;
        clock.start();
        player->seek(target);
        if (!pollUntil([&] {
                const double at = player->position();
                return at > target + 0.01 && at < target + 1.0;
            })) {
            std::fprintf(stderr, "%s: seek %d never played on from its target\n", qPrintable(layer.name), i);
            return std::nullopt;
        }
        seekMs.append(double(clock.nsecsElapsed()) / 1e6);
    }
    figures.seek = spreadOf(seekMs);

    player->seek(0.0);
    idleFor(200);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    idleFor(idleSeconds * 1000);
    figures.cpuPercent = 100.0 * (cpuSeconds() - cpuBefore) / (double(wall.nsecsElapsed()) / 1e9);
    return figures;
}

Track benchTrack(qint64 id, const QString &path, qint64 seconds)
{
    Track track;
    track.id = id;
    track.title = QStringLiteral("bench %1").arg(id);
    track.audioPath = path;
    track.durationSeconds = seconds;
    return track;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int idleSeconds = 10;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--seconds")); at >= 0 && at + 1 < args.size())
        idleSeconds = std::max(1, args.at(at + 1).toInt());

    localbackend::LocalBackend backend;
    if (!backend.start()) {
        std::fprintf(stderr, "cannot start the local backend\n");
        return 1;
    }
    qputenv("KESTRO_BACKEND_URL", backend.baseUrl().toString().toUtf8());
    backend.setBucketPublic(QStringLiteral("tracks"), true);
    QList<QUrl> starts;
    for (int i = 0; i < kStarts; ++i) {
        const QString path = QStringLiteral("bench/%1.wav").arg(i);
        backend.putObject(
            QStringLiteral("tracks"), path,
            audio::makeWav({.seconds = 2.0, .frequency = 300.0 + 10 * i, .sampleRate = 44100, .channels = 2}),
            QStringLiteral("audio/wav"));
        starts.append(QUrl(backend.baseUrl().toString() + QStringLiteral("/storage/v1/object/public/tracks/") + path));
    }
    const double longSeconds = std::max(15.0, double(idleSeconds + 5));
    backend.putObject(QStringLiteral("tracks"), QStringLiteral("bench/long.wav"),
                      audio::makeWav({.seconds = longSeconds, .sampleRate = 44100, .channels = 2}),
                      QStringLiteral("audio/wav"));
    const QUrl longItem(backend.baseUrl().toString()
                        + QStringLiteral("/storage/v1/object/public/tracks/bench/long.wav"));

    QTextStream out(stdout);
    QList<Layer> layers{{QStringLiteral("GStreamer (the app's)"), defaultMediaPlayerFactory()}};
#ifdef KESTRO_BENCH_QT_MULTIMEDIA
    layers.append({QStringLiteral("Qt Multimedia (before)"),
                   [] { return std::unique_ptr<MediaPlayer>(std::make_unique<QtMediaPlayer>()); }});
#else
    out << "Qt Multimedia is not built here: the app's layer alone\n";
#endif
    for (const Layer &layer : layers) {
        const std::optional<LayerFigures> figures = measureLayer(layer, starts, longItem, idleSeconds);
        if (!figures)
            return 1;
        out << layer.name << ":\n"
            << "  start to audio (" << kStarts << " new players): " << describe(figures->start) << "\n"
            << "  seek latency (" << kSeeks << " seeks while playing): " << describe(figures->seek) << "\n"
            << "  playing for " << idleSeconds << " s: process CPU " << QString::number(figures->cpuPercent, 'f', 1)
            << " % of one core\n";
        out.flush();
    }

    PlayerViewModel player;
    player.setVolume(0);

    // Time to first movement through the application's player.
    QList<double> startMs;
    for (int i = 0; i < kStarts; ++i) {
        const Track track = benchTrack(i + 1, QStringLiteral("bench/%1.wav").arg(i), 2);
        QElapsedTimer clock;
        clock.start();
        detach(player.play(track, {track}));
        if (!pollUntil([&] { return player.currentTime() > 0.0; })) {
            std::fprintf(stderr, "start %d: the position never moved\n", i);
            return 1;
        }
        startMs.append(double(clock.nsecsElapsed()) / 1e6);
        player.togglePlayPause(); // paused, so the next start measures a fresh media player only
    }

    // Idle playing: one long track, nothing else happening.
    const Track longTrack = benchTrack(1000, QStringLiteral("bench/long.wav"), qint64(longSeconds));
    detach(player.play(longTrack, {longTrack}));
    pollUntil([&] { return player.currentTime() > 0.5; });
    int notifications = 0;
    QObject::connect(&player, &PlayerViewModel::currentTimeChanged, [&] { ++notifications; });
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    idleFor(idleSeconds * 1000);
    const double cpu = cpuSeconds() - cpuBefore;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;

    out << "application player: play → first position > 0 over loopback (" << kStarts
        << " starts): " << describe(spreadOf(startMs)) << "\n";
    out << "application player: idle playing for " << QString::number(elapsed, 'f', 1) << " s: process CPU "
        << QString::number(100.0 * cpu / elapsed, 'f', 1) << " % of one core, " << notifications
        << " position notifications (" << QString::number(notifications / elapsed, 'f', 1) << " per second)\n";
    return 0;
}
