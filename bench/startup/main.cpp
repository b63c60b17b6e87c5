// Cold start to the first frame shown, and peak RSS once the shell is up: median of 10 launches.
//
// Each launch is a fresh process (this program in its --child mode, which starts the app exactly
// as the executable does) against a local backend with the sample data that this process serves.
// "Cold start" runs from just before the process is spawned to the end of the window's first
// frame swap (exec, dynamic linking, static initialisers, the composition root, QML loading and
// the first render). "Shell up" is the moment the root view has left its start-up placeholder for
// the shell; the peak RSS (VmHWM) is read then. Build it in a release tree:
//   cmake -B build/release -DCMAKE_BUILD_TYPE=Release -DKESTRO_BUILD_BENCH=ON && ninja -C build/release bench_startup
#include "app/KestroApp.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kRuns = 10;
constexpr int kChildTimeoutMs = 60000;

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The app as main() starts it; prints "frame <ns>" at the first frame and "shell <ns> <kB>" once
// the shell is up, then quits.
int child(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("orbem"));
    QGuiApplication::setApplicationName(QStringLiteral("kestro.mac"));
    kestro::KestroApp kestroApp;
    if (!kestroApp.launch())
        return 1;
    QQuickWindow *window = kestroApp.windows().value(0);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
        static bool first = true;
        if (!std::exchange(first, false))
            return;
        std::printf("frame %lld\n", static_cast<long long>(monotonicNs()));
        std::fflush(stdout);
    });
    auto *rootView = window->property("rootView").value<QQuickItem *>();
    auto *poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [rootView, poll] {
        if (!rootView || !rootView->property("shell").value<QQuickItem *>())
            return;
        poll->stop();
        // One more frame so the shell has been drawn before the peak is read.
        QTimer::singleShot(50, [] {
            std::printf("shell %lld %lld\n", static_cast<long long>(monotonicNs()),
                        static_cast<long long>(peakRssKb()));
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    });
    poll->start(5);
    return app.exec();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--child") == 0)
            return child(argc, argv);
    }

    QCoreApplication app(argc, argv);
    kestro::localbackend::LocalBackend backend;
    kestro::localbackend::loadSampleData(backend);
    if (!backend.start()) {
        std::fprintf(stderr, "bench_startup: the local backend cannot listen\n");
        return 1;
    }
    QTemporaryDir configHome;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTRO_BACKEND_URL"), backend.baseUrl().toString());
    environment.insert(QStringLiteral("KESTRO_BACKEND_KEY"), backend.publishableKey());
    environment.insert(QStringLiteral("KESTRO_UPDATE_FEED_URL"), QString());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome.path());
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")) && !environment.contains(QStringLiteral("DISPLAY"))
        && !environment.contains(QStringLiteral("WAYLAND_DISPLAY")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    std::vector<double> firstFrameMs;
    std::vector<double> shellMs;
    std::vector<double> peakMiB;
    QTextStream out(stdout);
    for (int run = 0; run < kRuns; ++run) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QByteArray output;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] { output += process.readAllStandardOutput(); });
        const qint64 spawned = monotonicNs();
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        // The backend answers on this thread's event loop, so wait by spinning it.
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kChildTimeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        output += process.readAllStandardOutput();
        if (process.state() != QProcess::NotRunning || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished();
            std::fprintf(stderr, "bench_startup: run %d failed\n%s\n", run + 1, process.readAllStandardError().constData());
            return 1;
        }
        qint64 frameAt = -1, shellAt = -1, peakKb = -1;
        for (const QByteArray &line : output.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.value(0) == "frame")
                frameAt = fields.value(1).toLongLong();
            else if (fields.value(0) == "shell") {
                shellAt = fields.value(1).toLongLong();
                peakKb = fields.value(2).toLongLong();
            }
        }
        if (frameAt < 0 || shellAt < 0) {
            std::fprintf(stderr, "bench_startup: run %d reported nothing\n", run + 1);
            return 1;
        }
        firstFrameMs.push_back((frameAt - spawned) / 1e6);
        shellMs.push_back((shellAt - spawned) / 1e6);
        peakMiB.push_back(peakKb / 1024.0);
        out << QStringLiteral("run %1: first frame %2 ms, shell up %3 ms, peak RSS %4 MiB\n")
                   .arg(run + 1)
                   .arg(firstFrameMs.back(), 0, 'f', 1)
                   .arg(shellMs.back(), 0, 'f', 1)
                   .arg(peakMiB.back(), 0, 'f', 1);
        out.flush();
    }
    out << QStringLiteral("median of %1: cold start to first frame %2 ms, to shell up %3 ms, peak RSS with the shell up %4 MiB\n")
               .arg(kRuns)
               .arg(median(firstFrameMs), 0, 'f', 1)
               .arg(median(shellMs), 0, 'f', 1)
               .arg(median(peakMiB), 0, 'f', 1);
    return 0;
}
