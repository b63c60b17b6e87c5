// The player over loopback: how long from play(track, queue) until the position first moves
// (median of 20 starts, each a new media player for a track in the local backend's storage), and
// how much CPU the process spends while a track just plays on.
//
//   bench_player [--seconds N]   (N: length of the idle-playing window, default 10)

#include "localbackend/LocalBackend.h"
#include "services/playback/PlayerViewModel.h"
#include "wav/Wav.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace kestro;

namespace {

constexpr int kStarts = 20;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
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

// Runs the event loop until the player's position passes `seconds` or `timeoutMs` passes; the loop
// sleeps between events, so it adds no CPU of its own.
bool waitForPosition(PlayerViewModel &player, double seconds, int timeoutMs)
{
    if (player.currentTime() > seconds)
        return true;
    QEventLoop loop;
    const auto connection = QObject::connect(&player, &PlayerViewModel::currentTimeChanged, &loop, [&] {
        if (player.currentTime() > seconds)
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return player.currentTime() > seconds;
}

void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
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
    for (int i = 0; i < kStarts; ++i)
        backend.putObject(QStringLiteral("tracks"), QStringLiteral("bench/%1.wav").arg(i),
                          audio::makeWav({.seconds = 2.0, .frequency = 300.0 + 10 * i, .sampleRate = 44100, .channels = 2}),
                          QStringLiteral("audio/wav"));
    backend.putObject(QStringLiteral("tracks"), QStringLiteral("bench/long.wav"),
                      audio::makeWav({.seconds = double(idleSeconds + 5), .sampleRate = 44100, .channels = 2}),
                      QStringLiteral("audio/wav"));

    PlayerViewModel player;
    player.setVolume(0);

    // Time to first movement.
    QList<double> startMs;
    for (int i = 0; i < kStarts; ++i) {
        const Track track = benchTrack(i + 1, QStringLiteral("bench/%1.wav").arg(i), 2);
        QElapsedTimer clock;
        clock.start();
        detach(player.play(track, {track}));
        if (!waitForPosition(player, 0.0, 10000)) {
            std::fprintf(stderr, "start %d: the position never moved\n", i);
            return 1;
        }
        startMs.append(double(clock.nsecsElapsed()) / 1e6);
        player.togglePlayPause();   // paused, so the next start measures a fresh media player only
    }
    std::sort(startMs.begin(), startMs.end());
    const double median = (startMs[kStarts / 2 - 1] + startMs[kStarts / 2]) / 2;

    // Idle playing: one long track, nothing else happening.
    const Track longTrack = benchTrack(1000, QStringLiteral("bench/long.wav"), idleSeconds + 5);
    detach(player.play(longTrack, {longTrack}));
    waitForPosition(player, 0.5, 10000);
    int notifications = 0;
    QObject::connect(&player, &PlayerViewModel::currentTimeChanged, [&] { ++notifications; });
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    idleFor(idleSeconds * 1000);
    const double cpu = cpuSeconds() - cpuBefore;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;

    QTextStream out(stdout);
    out << "play → first position > 0 over loopback (" << kStarts << " starts): median "
        << QString::number(median, 'f', 1) << " ms, min " << QString::number(startMs.first(), 'f', 1) << " ms, max "
        << QString::number(startMs.last(), 'f', 1) << " ms\n";
    out << "idle playing for " << QString::number(elapsed, 'f', 1) << " s: process CPU "
        << QString::number(100.0 * cpu / elapsed, 'f', 1) << " % of one core, " << notifications
        << " position notifications (" << QString::number(notifications / elapsed, 'f', 1) << " per second)\n";
    return 0;
}
