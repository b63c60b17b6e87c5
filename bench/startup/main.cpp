// Start-up of the app signed in: cold start to the first frame shown, to the shell, and to the
// home feed's first rows drawn, with the peak RSS once the home feed is loaded: median of 10
// launches.
//
// Each launch is a fresh process (this program in its --child mode, which starts the app exactly
// as the executable does) against a local backend with the sample data that this process serves,
// with the demo account's session in the keychain (this process signs in once before the first
// launch; every launch restores that session as the app does). "Cold start" runs from just before
// the process is spawned to the end of the window's first frame swap (exec, dynamic linking,
// static initialisers, the composition root, QML loading and the first render). "Shell up" is the
// moment the root view has left its start-up placeholder for the shell. "Home feed" is the end of
// the first frame swap after the home page's feed has rows of content (own track cards and chart
// songs, not its loading view); the peak RSS (VmHWM) is read then. The keychain is the Secret
// Service, so run it on a private one. Build it in a release tree:
//   cmake -B build/release -DCMAKE_BUILD_TYPE=Release -DKESTRO_BUILD_BENCH=ON && ninja -C build/release bench_startup
//   scripts/with-keyring build/release/bench/startup/bench_startup
#include "app/AppEnvironment.h"
#include "app/KestroApp.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <atomic>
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

// The app as main() starts it; prints "frame <ns>" at the first frame, "shell <ns>" once the shell
// is up and "feed <ns> <kB>" at the end of the first frame that shows the home feed's rows, then
// quits. A launch that comes up signed out prints "signed-out" and fails.
int child(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("orbem"));
    QGuiApplication::setApplicationName(QStringLiteral("kestro.mac"));
    kestro::KestroApp kestroApp;
    if (!kestroApp.launch())
        return 1;
    QQuickWindow *window = kestroApp.windows().value(0);
    // A render thread may draw the frames: the frame that counts is the first one synchronised
    // after the feed had its rows, and it counts when it has been swapped.
    std::atomic<bool> firstFrame{true};
    std::atomic<bool> feedShown{false};
    std::atomic<bool> syncedWithFeed{false};
    QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [&] {
        if (feedShown)
            syncedWithFeed = true;
    }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (firstFrame.exchange(false)) {
            std::printf("frame %lld\n", static_cast<long long>(monotonicNs()));
            std::fflush(stdout);
        }
        if (syncedWithFeed.exchange(false)) {
            std::printf("feed %lld %lld\n", static_cast<long long>(monotonicNs()), static_cast<long long>(peakRssKb()));
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }, Qt::DirectConnection);
    auto *rootView = window->property("rootView").value<QQuickItem *>();
    const kestro::AuthViewModel &auth = kestroApp.environment().authViewModel();
    auto *poll = new QTimer(window);
    bool shellUp = false;
    QPointer<QQuickItem> home;
    QObject::connect(poll, &QTimer::timeout, window, [&, poll] {
        if (!rootView)
            return;
        auto *shell = rootView->property("shell").value<QQuickItem *>();
        if (!shell)
            return;
        if (!std::exchange(shellUp, true)) {
            std::printf("shell %lld\n", static_cast<long long>(monotonicNs()));
            std::fflush(stdout);
        }
        if (auth.phase() == kestro::AuthViewModel::Phase::SignedOut) {
            std::printf("signed-out\n");
            std::fflush(stdout);
            QCoreApplication::exit(2);
            return;
        }
        if (!home)
            home = shell->findChild<QQuickItem *>(QStringLiteral("homeView"));
        if (auth.phase() != kestro::AuthViewModel::Phase::SignedIn || !home
            || !home->property("showsFeedRows").toBool())
            return;
        poll->stop();
        feedShown = true;
        window->update();
    });
    poll->start(5);
    return app.exec();
}

// Signs the sample's demo account in once, so every launch restores its session from the keychain.
bool signInDemoAccount()
{
    kestro::AppEnvironment environment;
    const auto [email, password] = kestro::localbackend::demoAccount(kestro::localbackend::sampleFixture());
    QCoro::waitFor(environment.authViewModel().signIn(email, password));
    return environment.authViewModel().phase() == kestro::AuthViewModel::Phase::SignedIn;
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

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("orbem"));
    QGuiApplication::setApplicationName(QStringLiteral("kestro.mac"));
    kestro::localbackend::LocalBackend backend;
    kestro::localbackend::loadSampleData(backend);
    if (!backend.start()) {
        std::fprintf(stderr, "bench_startup: the local backend cannot listen\n");
        return 1;
    }
    qputenv("KESTRO_BACKEND_URL", backend.baseUrl().toString().toUtf8());
    qputenv("KESTRO_BACKEND_KEY", backend.publishableKey().toUtf8());
    qputenv("KESTRO_UPDATE_FEED_URL", QByteArray());
    if (!signInDemoAccount()) {
        std::fprintf(stderr, "bench_startup: the demo account cannot sign in (is a Secret Service running?)\n");
        return 1;
    }

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    std::vector<double> firstFrameMs;
    std::vector<double> shellMs;
    std::vector<double> feedMs;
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
            std::fprintf(stderr, "bench_startup: run %d failed%s\n%s\n", run + 1,
                         output.contains("signed-out") ? " (it started signed out)" : "",
                         process.readAllStandardError().constData());
            return 1;
        }
        qint64 frameAt = -1, shellAt = -1, feedAt = -1, peakKb = -1;
        for (const QByteArray &line : output.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.value(0) == "frame") {
                frameAt = fields.value(1).toLongLong();
            } else if (fields.value(0) == "shell") {
                shellAt = fields.value(1).toLongLong();
            } else if (fields.value(0) == "feed") {
                feedAt = fields.value(1).toLongLong();
                peakKb = fields.value(2).toLongLong();
            }
        }
        if (frameAt < 0 || shellAt < 0 || feedAt < 0) {
            std::fprintf(stderr, "bench_startup: run %d reported nothing\n", run + 1);
            return 1;
        }
        firstFrameMs.push_back((frameAt - spawned) / 1e6);
        shellMs.push_back((shellAt - spawned) / 1e6);
        feedMs.push_back((feedAt - spawned) / 1e6);
        peakMiB.push_back(peakKb / 1024.0);
        out << QStringLiteral("run %1: first frame %2 ms, shell up %3 ms, home feed drawn %4 ms, peak RSS %5 MiB\n")
                   .arg(run + 1)
                   .arg(firstFrameMs.back(), 0, 'f', 1)
                   .arg(shellMs.back(), 0, 'f', 1)
                   .arg(feedMs.back(), 0, 'f', 1)
                   .arg(peakMiB.back(), 0, 'f', 1);
        out.flush();
    }
    out << QStringLiteral("median of %1, signed in: cold start to first frame %2 ms, to shell up %3 ms, to the home "
                          "feed's first rows drawn %4 ms; peak RSS with the home feed loaded %5 MiB\n")
               .arg(kRuns)
               .arg(median(firstFrameMs), 0, 'f', 1)
               .arg(median(shellMs), 0, 'f', 1)
               .arg(median(feedMs), 0, 'f', 1)
               .arg(median(peakMiB), 0, 'f', 1);
    return 0;
}
