// Start-up of the app signed in: cold start to the first frame shown, to the shell, and to the
// home feed's first rows drawn, with the peak RSS once the home feed is loaded: median of 10
// launches. Between the shell and the feed it also times the home page's phases: its load
// started, the last read before the feed had rows answered, the feed model filled, the feed's
// first delegates created, and the first frame with rows. It counts the requests the app's backend
// client started before that frame, and lists those of the median launch: when each started and
// answered, its method, its path and filters without ids, and which part of the app asked (told
// by the table and filters).
//
// Then (unless --startup-only) each launch goes on as a person would: it opens every section of
// the sidebar once and returns home (RSS then), opens a track page and plays the track on repeat
// (RSS then), and measures the process's CPU use over 10 s while the track plays on its page,
// over 5 s with the window hidden while it plays, and over 10 s paused with the window shown,
// counting the frames drawn meanwhile (5 s of the paused stretch).
//
// Each launch is a fresh process (this program in its --child mode, which starts the app exactly
// as the executable does) against a local backend with the sample data and the Apple Music
// stand-in that this process serves (as scripts/run starts it), with the demo account's session in the keychain (this process signs in once before the first
// launch; every launch restores that session as the app does). "Cold start" runs from just before
// the process is spawned to the end of the window's first frame swap (exec, dynamic linking,
// static initialisers, the composition root, QML loading and the first render). "Shell up" is the
// moment the root view has left its start-up placeholder for the shell. "Home feed" is the end of
// the first frame swap after the home page's feed has rows of content (own track cards and chart
// songs, not its loading view); the peak RSS (VmHWM) is read then. The keychain is the Secret
// Service, so run it on a private one. Build it in a release tree without the tests (they make the
// libraries shared, and the app then finds no screen modules of its own):
//   cmake -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRO_BUILD_BENCH=ON -DKESTRO_BUILD_TESTS=OFF
//   ninja -C build/release bench_startup
//   scripts/with-keyring build/release/bench/startup/bench_startup [--runs N] [--startup-only | --track-only]
// With --crash-loop it counts crashes and warnings over many launches instead (CrashLoop.cpp).
#include "Launch.h"
#include "ProcessStatus.h"

#include "app/KestroApp.h"
#include "backend/BackendClient.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "services/catalog/CatalogService.h"
#include "services/playback/PlayerViewModel.h"
#include "ui/shell/AppSection.h"
#include "ui/shell/ShellNavigation.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUrlQuery>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <numeric>
#include <vector>

namespace {

constexpr int kDefaultRuns = 10;
constexpr int kChildTimeoutMs = 180000;
// The track the tour opens and plays (the demo account's own, with comments).
constexpr qint64 kTourTrackId = 1;

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

namespace benchstartup {

void emitLine(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

Launch launchChild(const QStringList &arguments, const QProcessEnvironment &environment, const QString &workingDirectory)
{
    Launch launch;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] { launch.output += process.readAllStandardOutput(); });
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] { launch.errors += process.readAllStandardError(); });
    launch.spawnedNs = monotonicNs();
    // BENCH_STARTUP_WRAP runs each launch under a tool (e.g. "heaptrack -o /tmp/startup"); its
    // figures then include the tool's own cost.
    QStringList wrap = QString::fromLocal8Bit(qgetenv("BENCH_STARTUP_WRAP")).split(u' ', Qt::SkipEmptyParts);
    if (wrap.isEmpty()) {
        process.start(QCoreApplication::applicationFilePath(), arguments);
    } else {
        const QString tool = wrap.takeFirst();
        process.start(tool, wrap + QStringList{QCoreApplication::applicationFilePath()} + arguments);
    }
    // The backend answers on this thread's event loop, so wait by spinning it.
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kChildTimeoutMs, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.state() != QProcess::NotRunning) {
        launch.timedOut = true;
        process.kill();
        process.waitForFinished();
    }
    launch.output += process.readAllStandardOutput();
    launch.errors += process.readAllStandardError();
    launch.crashed = !launch.timedOut && process.exitStatus() == QProcess::CrashExit;
    launch.code = process.exitCode();
    return launch;
}

} // namespace benchstartup

using benchstartup::emitLine;
using benchstartup::spinFor;
using benchstartup::spinUntil;

namespace {

// User and system CPU time of the whole process (every thread: the render, audio and network
// threads too), in milliseconds.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void emitAt(const char *what)
{
    emitLine(QByteArray(what) + ' ' + QByteArray::number(monotonicNs()));
}

// With BENCH_STARTUP_SMAPS=<path>, the launch writes its /proc/self/smaps to <path> and the
// allocator's statistics to <path>.malloc at the moment the feed's peak is read: where the
// memory lies (mappings, anonymous or file-backed) and how much of the heap is free in arenas.
void dumpMemoryIfAsked(QQuickWindow *window)
{
    const QByteArray path = qgetenv("BENCH_STARTUP_SMAPS");
    if (path.isEmpty())
        return;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    QFile copy(QString::fromLocal8Bit(path));
    if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly))
        copy.write(smaps.readAll());
    if (FILE *stats = std::fopen((path + ".malloc").constData(), "w")) {
        malloc_info(0, stats);
        std::fclose(stats);
    }
    // The painted items (each holds a pixmap of its size under the software renderer).
    if (FILE *items = std::fopen((path + ".painted").constData(), "w")) {
        QList<QQuickPaintedItem *> all;
        const std::function<void(QQuickItem *)> walk = [&](QQuickItem *at) {
            if (auto *painted = qobject_cast<QQuickPaintedItem *>(at))
                all.append(painted);
            for (QQuickItem *child : at->childItems())
                walk(child);
        };
        walk(window->contentItem());
        for (QQuickPaintedItem *item : all) {
            QString chain;
            for (QQuickItem *up = item; up && chain.size() < 400; up = up->parentItem())
                chain += QString::fromLatin1(up->metaObject()->className()).section(u'_', 0, 0) + u'/' + up->objectName() + u' ';
            std::fprintf(items, "%s %.0fx%.0f visible=%d opacity=%.2f %s\n", item->metaObject()->className(),
                         item->width(), item->height(), item->isVisible(), item->opacity(), chain.toUtf8().constData());
        }
        std::fclose(items);
    }
    // The objects under each item that holds many (where the QML objects lie).
    if (FILE *counts = std::fopen((path + ".objects").constData(), "w")) {
        const std::function<void(QObject *, int)> walk = [&](QObject *at, int depth) {
            const int objects = int(at->findChildren<QObject *>().size());
            if (objects < 150 || depth > 14)
                return;
            std::fprintf(counts, "%*s%s/%s %d\n", depth * 2, "", at->metaObject()->className(),
                         at->objectName().toUtf8().constData(), objects);
            for (QObject *child : at->children())
                walk(child, depth + 1);
        };
        walk(window, 0);
        std::fclose(counts);
    }
}

// Runs `callback` each time `sender`'s property `name` notifies a change.
class NotifyHook : public QObject {
    Q_OBJECT
public:
    NotifyHook(QObject *sender, const char *name, std::function<void()> callback, QObject *parent)
        : QObject(parent)
        , m_callback(std::move(callback))
    {
        const QMetaObject *meta = sender->metaObject();
        const QMetaProperty property = meta->property(meta->indexOfProperty(name));
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("fire()"));
        if (property.hasNotifySignal())
            connect(sender, property.notifySignal(), this, slot);
    }

public slots:
    void fire() { m_callback(); }

private:
    std::function<void()> m_callback;
};

QByteArray methodOf(const QNetworkReply &reply)
{
    switch (reply.operation()) {
    case QNetworkAccessManager::GetOperation:
        return "GET";
    case QNetworkAccessManager::HeadOperation:
        return "HEAD";
    case QNetworkAccessManager::PostOperation:
        return "POST";
    case QNetworkAccessManager::PutOperation:
        return "PUT";
    case QNetworkAccessManager::DeleteOperation:
        return "DELETE";
    default:
        return reply.request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    }
}

// The requests a network manager starts: when each started and ended, its method and URL.
class RequestLog : public QObject {
public:
    struct Entry {
        qint64 startedNs = 0;
        qint64 finishedNs = -1;
        QByteArray method;
        QUrl url;
    };

    explicit RequestLog(QNetworkAccessManager &network)
        : m_network(network)
    {
        network.installEventFilter(this);
        connect(&network, &QNetworkAccessManager::finished, this, [this](QNetworkReply *reply) {
            if (const auto at = m_open.find(reply); at != m_open.end()) {
                m_entries[*at].finishedNs = monotonicNs();
                m_open.erase(at);
            }
        });
    }

    // One line per request started before `beforeNs`: "request <started> <finished or -1>
    // <method> <url>".
    void emitStartedBefore(qint64 beforeNs) const
    {
        for (const Entry &entry : m_entries) {
            if (entry.startedNs < beforeNs && !entry.method.isEmpty())
                emitLine("request " + QByteArray::number(entry.startedNs) + ' ' + QByteArray::number(entry.finishedNs)
                         + ' ' + entry.method + ' ' + entry.url.toEncoded());
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_network && event->type() == QEvent::ChildAdded) {
            // The reply is still being built when it is given its parent: its request is read
            // once it is.
            QPointer<QObject> child = static_cast<QChildEvent *>(event)->child();
            const qsizetype index = m_entries.size();
            m_entries.append(Entry{monotonicNs(), -1, {}, {}});
            QMetaObject::invokeMethod(
                this,
                [this, child, index] {
                    auto *reply = qobject_cast<QNetworkReply *>(child.data());
                    if (!reply)
                        return;
                    Entry &entry = m_entries[index];
                    entry.url = reply->request().url();
                    entry.method = methodOf(*reply);
                    if (reply->isFinished())
                        entry.finishedNs = monotonicNs();
                    else
                        m_open.insert(reply, index);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QNetworkAccessManager &m_network;
    QList<Entry> m_entries;
    QHash<QNetworkReply *, qsizetype> m_open;
};

// What a launch does once the home feed is shown.
enum class ChildMode {
    Startup,      // quits
    Tour,         // every section, the track page playing, CPU figures
    TrackOnly,    // the track page playing, at once
    CrashTour,    // every section and the track page playing, without the CPU figures
    TrackChanges, // track changes on track and song pages (changeTracks)
};

// The app as main() starts it. Prints "frame <ns>" at the first frame, "shell <ns>" once the
// shell is up, the home page's phases ("load", "reads <ns> <replies>", "filled", "delegates") and
// "feed <ns> <kB>" at the end of the first frame that shows the home feed's rows; then the tour's
// figures, and quits. A launch that comes up signed out prints "signed-out" and fails.
int child(int argc, char **argv, ChildMode mode, int changes = 0, quint32 seed = 0)
{
    const bool trackOnly = mode == ChildMode::TrackOnly;
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("orbem"));
    QGuiApplication::setApplicationName(QStringLiteral("kestro.mac"));
    kestro::KestroApp kestroApp;
    if (!kestroApp.launch())
        return 1;
    kestro::AppEnvironment &environment = kestroApp.environment();
    QQuickWindow *window = kestroApp.windows().value(0);

    // The last reply the app's backend client finished (the feed's reads are among them).
    qint64 lastReplyAt = -1;
    int replies = 0;
    QNetworkAccessManager &network = environment.catalogService().client().network();
    QObject::connect(&network, &QNetworkAccessManager::finished, window, [&] {
        lastReplyAt = monotonicNs();
        ++replies;
    });
    // Every request the client starts, with the moment it started (the manager is each reply's
    // parent); named once the feed is drawn.
    RequestLog requests(network);

    // A render thread may draw the frames: the frame that counts is the first one synchronised
    // after the feed had its rows, and it counts when it has been swapped.
    std::atomic<bool> firstFrame{true};
    std::atomic<bool> feedShown{false};
    std::atomic<bool> syncedWithFeed{false};
    std::atomic<int> framesSwapped{0};
    bool feedDone = false;
    std::atomic<qint64> feedAt{0};
    QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [&] {
        if (feedShown)
            syncedWithFeed = true;
    }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        ++framesSwapped;
        if (firstFrame.exchange(false))
            emitAt("frame");
        if (syncedWithFeed.exchange(false)) {
            feedAt = monotonicNs();
            emitLine("feed " + QByteArray::number(feedAt) + ' ' + QByteArray::number(peakRssKb()));
            dumpMemoryIfAsked(window);
            feedShown = false;
            QMetaObject::invokeMethod(qApp, [&] { feedDone = true; }, Qt::QueuedConnection);
        }
    }, Qt::DirectConnection);

    auto *rootView = window->property("rootView").value<QQuickItem *>();
    const kestro::AuthViewModel &auth = environment.authViewModel();
    auto *poll = new QTimer(window);
    bool shellUp = false;
    QPointer<QQuickItem> home;
    QPointer<QObject> homeModel;
    bool loadStarted = false, filled = false, delegates = false;
    // The feed list's first delegate exists (checked on the GUI thread before each frame's sync).
    const auto checkDelegates = [&] {
        if (delegates || !home)
            return;
        auto *list = home->findChild<QQuickItem *>(QStringLiteral("homePage"));
        QQuickItem *first = nullptr;
        if (list)
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0));
        if (first) {
            delegates = true;
            emitAt("delegates");
        }
    };
    QObject::connect(window, &QQuickWindow::afterAnimating, window, checkDelegates);
    const auto checkFilled = [&] {
        if (filled || !homeModel)
            return;
        auto *feed = homeModel->property("feed").value<QAbstractItemModel *>();
        if (feed && feed->rowCount() > 0) {
            filled = true;
            emitLine("reads " + QByteArray::number(lastReplyAt) + ' ' + QByteArray::number(replies));
            emitAt("filled");
        }
    };
    // The feed's rows are shown: the next frame synchronised is the one that counts.
    const auto checkShown = [&] {
        if (feedShown || feedDone || !home || auth.phase() != kestro::AuthViewModel::Phase::SignedIn
            || !home->property("showsFeedRows").toBool())
            return;
        poll->stop();
        checkFilled();
        checkDelegates();
        feedShown = true;
        window->update();
    };
    const auto watchHome = [&] {
        new NotifyHook(home, "showsFeedRows", checkShown, window);
        homeModel = home->property("viewModel").value<QObject *>();
        if (!homeModel)
            return;
        if (homeModel->property("isLoading").toBool()) {
            loadStarted = true;
            emitAt("load");
        }
        new NotifyHook(homeModel, "isLoading", [&] {
            if (!loadStarted && homeModel->property("isLoading").toBool()) {
                loadStarted = true;
                emitAt("load");
            }
        }, window);
        auto *feed = homeModel->property("feed").value<QAbstractItemModel *>();
        if (feed) {
            QObject::connect(feed, &QAbstractItemModel::rowsInserted, window, checkFilled);
            QObject::connect(feed, &QAbstractItemModel::modelReset, window, checkFilled);
        }
        checkFilled();
    };
    QObject::connect(poll, &QTimer::timeout, window, [&, poll] {
        if (!rootView)
            return;
        auto *shell = rootView->property("shell").value<QQuickItem *>();
        if (!shell)
            return;
        if (!std::exchange(shellUp, true))
            emitAt("shell");
        if (auth.phase() == kestro::AuthViewModel::Phase::SignedOut) {
            emitLine("signed-out");
            QCoreApplication::exit(2);
            return;
        }
        if (!home) {
            home = shell->findChild<QQuickItem *>(QStringLiteral("homeView"));
            if (home)
                watchHome();
        }
        checkShown();
    });
    poll->start(5);

    if (!spinUntil([&] { return feedDone; }, kChildTimeoutMs / 2))
        return 3;
    requests.emitStartedBefore(feedAt);
    if (mode == ChildMode::Startup)
        return 0;

    auto *shell = rootView->property("shell").value<QQuickItem *>();
    auto *navigation = shell ? shell->property("navigation").value<kestro::ShellNavigation *>() : nullptr;
    if (!navigation)
        return 4;
    if (mode == ChildMode::TrackChanges)
        return benchstartup::changeTracks(environment, *navigation, changes, seed);
    // A page has settled once nothing was drawn for 400 ms (at least 600 ms after it was opened,
    // at most 8 s).
    const auto settle = [&] {
        QElapsedTimer since;
        since.start();
        int frames = framesSwapped;
        QElapsedTimer quiet;
        quiet.start();
        spinUntil([&] {
            if (framesSwapped != frames) {
                frames = framesSwapped;
                quiet.restart();
            }
            return since.elapsed() >= 600 && quiet.elapsed() >= 400;
        }, 8000);
    };
    for (kestro::AppSection section : kestro::appSection::sidebarCases()) {
        if (trackOnly)
            break;
        if (section == kestro::AppSection::Home)
            continue;
        navigation->selectSection(section);
        settle();
    }
    navigation->selectSection(kestro::AppSection::Home);
    settle();
    emitLine("sections " + QByteArray::number(rssKb()));

    kestro::PlayerViewModel &player = environment.playerViewModel();
    navigation->pushTrack(kTourTrackId);
    settle();
    emitLine("track-open " + QByteArray::number(rssKb()));
    const kestro::Track track = QCoro::waitFor(environment.catalogService().fetchTrack(kTourTrackId));
    player.play(track, {track}, true);
    if (!spinUntil([&] { return player.isPlaying() && player.currentTime() > 0.3; }, 15000)) {
        emitLine("not-playing");
        return 5;
    }
    settle();
    emitLine("track " + QByteArray::number(rssKb()));
    if (trackOnly || mode == ChildMode::CrashTour)
        return 0;

    // CPU over `ms` and the frames drawn in the first `frameMs` of it.
    const auto measure = [&](const char *what, int ms, int frameMs) {
        const int framesBefore = framesSwapped;
        const double cpuBefore = processCpuMs();
        QElapsedTimer timer;
        timer.start();
        spinFor(frameMs);
        const int frames = framesSwapped - framesBefore;
        spinFor(ms - frameMs);
        const double percent = 100.0 * (processCpuMs() - cpuBefore) / double(timer.elapsed());
        emitLine(QByteArray(what) + ' ' + QByteArray::number(percent, 'f', 2) + ' ' + QByteArray::number(frames));
    };
    measure("playing", 10000, 5000);
    emitLine("track-later " + QByteArray::number(rssKb()));
    window->hide();
    spinFor(500);
    measure("hidden", 5000, 5000);
    window->show();
    player.togglePlayPause();
    if (!spinUntil([&] { return !player.isPlaying(); }, 5000))
        return 6;
    settle();
    measure("paused", 10000, 5000);
    emitLine("peak " + QByteArray::number(peakRssKb()));
    return 0;
}

// Signs the sample's demo account in once, so every launch restores its session from the keychain.
bool signInDemoAccount()
{
    kestro::AppEnvironment environment;
    const auto [email, password] = kestro::localbackend::demoAccount(kestro::localbackend::sampleFixture());
    QCoro::waitFor(environment.authViewModel().signIn(email, password));
    return environment.authViewModel().phase() == kestro::AuthViewModel::Phase::SignedIn;
}

// One request a launch started before the feed's first rows, as the parent reads it.
struct StartedRequest {
    double startedMs = 0;
    // -1 when it had not answered by then.
    double finishedMs = -1;
    QByteArray method;
    QUrl url;
};

// The path and query without ids (and without the select list), e.g.
// "/rest/v1/tracks?id=eq.:id&soft_hidden=eq.false&limit=1".
QString withoutIds(const QUrl &url)
{
    static const QRegularExpression id(QStringLiteral(
        "^(?:[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}|[0-9]+|pl-[a-z0-9-]+)$"));
    QStringList path = url.path().split(u'/');
    for (QString &segment : path) {
        if (id.match(segment).hasMatch())
            segment = QStringLiteral(":id");
    }
    QStringList query;
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("select") || key == QLatin1String("apikey"))
            continue;
        QString shown = value;
        // "eq.<id>" and "in.(<id>,<id>)" filters, and lists of ids.
        const qsizetype dot = shown.indexOf(u'.');
        QString operand = dot < 0 ? shown : shown.mid(dot + 1);
        const bool list = operand.startsWith(u'(') && operand.endsWith(u')');
        if (list)
            operand = operand.mid(1, operand.size() - 2);
        const QStringList items = operand.split(u',');
        // A number is an id only in a filter ("limit=48" stays).
        if ((dot >= 0 || key == QLatin1String("ids"))
            && std::all_of(items.cbegin(), items.cend(), [](const QString &item) { return id.match(item).hasMatch(); }))
            shown =
                (dot < 0 ? QString() : shown.left(dot + 1)) + (list ? QStringLiteral("(:ids)") : QStringLiteral(":id"));
        query.append(key + u'=' + shown);
    }
    return path.join(u'/') + (query.isEmpty() ? QString() : u'?' + query.join(u'&'));
}

// Which part of the app asks for this, told by what it asks. Reads that two parts make alike
// name both.
QString askedBy(const QUrl &url)
{
    const QUrlQuery query(url);
    const auto has = [&](const char *key) { return query.hasQueryItem(QString::fromLatin1(key)); };
    const QString path = url.path();
    const QString select = query.queryItemValue(QStringLiteral("select"), QUrl::FullyDecoded);
    if (path.startsWith(QLatin1String("/auth/v1/")))
        return QStringLiteral("session: ") + path.mid(9);
    if (path.startsWith(QLatin1String("/functions/v1/")))
        return QStringLiteral("function ") + path.mid(14);
    if (path.startsWith(QLatin1String("/rest/v1/rpc/")))
        return QStringLiteral("procedure ") + path.mid(13);
    if (!path.startsWith(QLatin1String("/rest/v1/")))
        return QStringLiteral("Apple Music web API / other");
    const QString table = path.mid(9);
    if (table == QLatin1String("profiles"))
        return has("user_id")   ? QStringLiteral("session: the signed-in profile")
            : has("is_creator") ? QStringLiteral("home: featured creators")
                                : QStringLiteral("profiles");
    if (table == QLatin1String("likes"))
        return QStringLiteral("root view: liked track ids");
    if (table == QLatin1String("follows"))
        return has("follower_id") && !has("creator_id") ? QStringLiteral("follow set (sidebar, home)")
                                                        : QStringLiteral("follows");
    if (table == QLatin1String("playlists"))
        return has("owner_id") ? QStringLiteral("sidebar: own playlists")
            : has("is_public") ? QStringLiteral("home: public playlists")
            : has("id")        ? QStringLiteral("sidebar: saved playlists")
                               : QStringLiteral("playlists");
    if (table == QLatin1String("playlist_saves"))
        return QStringLiteral("sidebar: saved playlists");
    if (table == QLatin1String("albums"))
        return has("creator_id") ? QStringLiteral("sidebar: albums") : QStringLiteral("albums");
    if (table == QLatin1String("tracks") && has("id"))
        return QStringLiteral("home: a track by id (weekly chart rows, play history)");
    if (table == QLatin1String("tracks"))
        return query.queryItemValue(QStringLiteral("limit")) == QLatin1String("48")
            ? QStringLiteral("home: newest tracks")
            : QStringLiteral("tracks");
    if (table == QLatin1String("chart_entries"))
        return QStringLiteral("home: weekly chart");
    if (table == QLatin1String("am_chart_cache"))
        return QStringLiteral("home: Apple Music chart");
    if (table == QLatin1String("am_track_cache"))
        return select == QLatin1String("*") ? QStringLiteral("home: play history songs")
                                            : QStringLiteral("home: Apple Music chart songs");
    if (table == QLatin1String("play_history"))
        return QStringLiteral("home: play history");
    if (table == QLatin1String("playback_sessions"))
        return QStringLiteral("playback-connect");
    return table;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = kDefaultRuns;
    bool tour = true;
    // --track-only: each launch opens the track page at once and plays it, then quits (a quick
    // loop over the start of playback on a fresh process).
    bool trackOnly = false;
    // --crash-loop: launches, track changes and tours counted for crashes and warnings (Launch.h).
    bool crashLoop = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--child") == 0)
            return child(argc, argv, ChildMode::Tour);
        if (qstrcmp(argv[i], "--child-startup") == 0)
            return child(argc, argv, ChildMode::Startup);
        if (qstrcmp(argv[i], "--child-track") == 0)
            return child(argc, argv, ChildMode::TrackOnly);
        if (qstrcmp(argv[i], "--child-crash-tour") == 0)
            return child(argc, argv, ChildMode::CrashTour);
        if (qstrcmp(argv[i], "--child-changes") == 0 && i + 2 < argc)
            return child(argc, argv, ChildMode::TrackChanges, atoi(argv[i + 1]), quint32(strtoul(argv[i + 2], nullptr, 10)));
        if (qstrcmp(argv[i], "--track-only") == 0)
            trackOnly = true;
        if (qstrcmp(argv[i], "--startup-only") == 0)
            tour = false;
        if (qstrcmp(argv[i], "--crash-loop") == 0)
            crashLoop = true;
        if (qstrcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, atoi(argv[++i]));
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("orbem"));
    QGuiApplication::setApplicationName(QStringLiteral("kestro.mac"));
    // The backend as scripts/run starts it: the sample rows and the Apple Music stand-in.
    kestro::localbackend::LocalBackend backend;
    if (!backend.start()) {
        std::fprintf(stderr, "bench_startup: the local backend cannot listen\n");
        return 1;
    }
    kestro::localbackend::defineSampleSchema(backend);
    const QUrl appleMusic = kestro::localbackend::serveSample(backend, true);
    qputenv("KESTRO_APPLE_MUSIC_API_URL", appleMusic.toString().toUtf8());
    qputenv("KESTRO_BACKEND_URL", backend.baseUrl().toString().toUtf8());
    qputenv("KESTRO_BACKEND_KEY", backend.publishableKey().toUtf8());
    qputenv("KESTRO_UPDATE_FEED_URL", QByteArray());
    if (!signInDemoAccount()) {
        std::fprintf(stderr, "bench_startup: the demo account cannot sign in (is a Secret Service running?)\n");
        return 1;
    }

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (crashLoop)
        return benchstartup::crashLoop(argc, argv, environment);

    // Figures per run, by name: times in ms from the spawn, memory in MiB, CPU in % of one core.
    std::map<QString, std::vector<double>> figures;
    // Per successful run, the requests it started before the feed's first rows.
    QList<QList<StartedRequest>> runRequests;
    QTextStream out(stdout);
    int failures = 0;
    for (int run = 0; run < runs; ++run) {
        const QString mode = !tour ? QStringLiteral("--child-startup")
            : trackOnly            ? QStringLiteral("--child-track")
                                   : QStringLiteral("--child");
        const benchstartup::Launch launch = benchstartup::launchChild({mode}, environment);
        const QByteArray &output = launch.output;
        const qint64 spawned = launch.spawnedNs;
        if (!launch.ok()) {
            std::fprintf(stderr, "bench_startup: run %d failed (%s %d)%s; it printed:\n%s\nlast of its errors:\n%s\n",
                         run + 1, launch.timedOut ? "timed out," : launch.crashed ? "crashed, signal" : "exit code",
                         launch.code, output.contains("signed-out") ? " (it started signed out)" : "",
                         output.constData(), launch.errors.right(2000).constData());
            if (output.contains("signed-out") || ++failures > runs / 2)
                return 1;
            continue;
        }
        std::map<QString, double> got;
        QList<StartedRequest> requests;
        const auto ms = [&](qint64 at) { return (at - spawned) / 1e6; };
        for (const QByteArray &line : output.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            const QByteArray name = fields.value(0);
            const qint64 value = fields.value(1).toLongLong();
            if (name == "frame" || name == "shell" || name == "load" || name == "filled" || name == "delegates") {
                got[QString::fromLatin1(name)] = ms(value);
            } else if (name == "request") {
                const double finished = fields.value(2).toLongLong();
                requests.append(StartedRequest{ms(value), finished < 0 ? -1 : ms(qint64(finished)), fields.value(3),
                                               QUrl::fromEncoded(fields.value(4))});
            } else if (name == "reads") {
                got[QStringLiteral("reads")] = ms(value);
                got[QStringLiteral("replies")] = fields.value(2).toDouble();
            } else if (name == "feed") {
                got[QStringLiteral("feed")] = ms(value);
                got[QStringLiteral("peakFeed")] = fields.value(2).toDouble() / 1024.0;
            } else if (name == "sections" || name == "track" || name == "track-open" || name == "track-later"
                       || name == "peak") {
                got[QString::fromLatin1(name)] = fields.value(1).toDouble() / 1024.0;
            } else if (name == "playing" || name == "hidden" || name == "paused") {
                got[QString::fromLatin1(name) + QStringLiteral("Cpu")] = fields.value(1).toDouble();
                got[QString::fromLatin1(name) + QStringLiteral("Frames")] = fields.value(2).toDouble();
            }
        }
        if (!got.count(QStringLiteral("frame")) || !got.count(QStringLiteral("shell")) || !got.count(QStringLiteral("feed"))) {
            std::fprintf(stderr, "bench_startup: run %d reported nothing\n", run + 1);
            return 1;
        }
        got[QStringLiteral("requests")] = requests.size();
        for (const auto &[name, value] : got)
            figures[name].push_back(value);
        runRequests.append(requests);
        const auto value = [&](const char *name) { return got.count(QString::fromLatin1(name)) ? got[QString::fromLatin1(name)] : -1.0; };
        out << QStringLiteral("run %1: first frame %2 ms, shell up %3 ms, home feed drawn %4 ms (%5 requests before), "
                              "peak RSS %6 MiB")
                   .arg(run + 1)
                   .arg(value("frame"), 0, 'f', 1)
                   .arg(value("shell"), 0, 'f', 1)
                   .arg(value("feed"), 0, 'f', 1)
                   .arg(value("requests"), 0, 'f', 0)
                   .arg(value("peakFeed"), 0, 'f', 1);
        if (tour)
            out << QStringLiteral("; sections %1 MiB, track %2 MiB; CPU playing %3 %, paused %4 % (%5 frames in 5 s)")
                       .arg(value("sections"), 0, 'f', 1)
                       .arg(value("track"), 0, 'f', 1)
                       .arg(value("playingCpu"), 0, 'f', 1)
                       .arg(value("pausedCpu"), 0, 'f', 1)
                       .arg(value("pausedFrames"), 0, 'f', 0);
        out << '\n';
        out.flush();
    }
    const auto med = [&](const char *name) { return median(figures[QString::fromLatin1(name)]); };
    if (failures > 0)
        out << QStringLiteral("%1 of %2 runs failed (see above); medians of the others\n").arg(failures).arg(runs);
    out << QStringLiteral("median of %1, signed in: cold start to first frame %2 ms, to shell up %3 ms, to the home "
                          "feed's first rows drawn %4 ms; peak RSS with the home feed loaded %5 MiB\n")
               .arg(runs - failures)
               .arg(med("frame"), 0, 'f', 1)
               .arg(med("shell"), 0, 'f', 1)
               .arg(med("feed"), 0, 'f', 1)
               .arg(med("peakFeed"), 0, 'f', 1);
    out << QStringLiteral("  home phases (ms from spawn): load started %1, reads answered %2 (%3 replies so far), "
                          "model filled %4, delegates created %5, first frame with rows %6\n")
               .arg(med("load"), 0, 'f', 1)
               .arg(med("reads"), 0, 'f', 1)
               .arg(med("replies"), 0, 'f', 0)
               .arg(med("filled"), 0, 'f', 1)
               .arg(med("delegates"), 0, 'f', 1)
               .arg(med("feed"), 0, 'f', 1);
    // The requests of the run whose feed came at the median (the later of the two middle ones).
    if (!runRequests.isEmpty()) {
        const std::vector<double> &feeds = figures[QStringLiteral("feed")];
        std::vector<size_t> order(feeds.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return feeds[a] < feeds[b]; });
        const size_t middle = order[order.size() / 2];
        const QList<StartedRequest> &list = runRequests.at(qsizetype(middle));
        const std::vector<double> &counts = figures[QStringLiteral("requests")];
        out << QStringLiteral("  requests started before the feed's first rows: median %1 (fewest %2, most %3); those "
                              "of the median run (feed drawn at %4 ms), ms from spawn:\n")
                   .arg(med("requests"), 0, 'f', 0)
                   .arg(*std::min_element(counts.begin(), counts.end()), 0, 'f', 0)
                   .arg(*std::max_element(counts.begin(), counts.end()), 0, 'f', 0)
                   .arg(feeds[middle], 0, 'f', 1);
        std::map<QString, int> perPart;
        for (const StartedRequest &request : list) {
            const QString part = askedBy(request.url);
            ++perPart[part.section(u':', 0, 0)];
            out << QStringLiteral("    %1-%2  %3 %4  [%5]\n")
                       .arg(request.startedMs, 6, 'f', 1)
                       .arg(request.finishedMs < 0 ? QStringLiteral("   …  ")
                                                   : QString::number(request.finishedMs, 'f', 1))
                       .arg(QString::fromLatin1(request.method), -4)
                       .arg(withoutIds(request.url), part);
        }
        out << QStringLiteral("  by part:");
        for (const auto &[part, count] : perPart)
            out << ' ' << part << ' ' << count << ';';
        out << '\n';
    }
    if (tour) {
        out << QStringLiteral("  RSS after every section and back home %1 MiB; with a track page open %2 MiB, playing "
                              "%3 MiB, after 10 s of it %4 MiB; peak %5 MiB\n")
                   .arg(med("sections"), 0, 'f', 1)
                   .arg(med("track-open"), 0, 'f', 1)
                   .arg(med("track"), 0, 'f', 1)
                   .arg(med("track-later"), 0, 'f', 1)
                   .arg(med("peak"), 0, 'f', 1);
        out << QStringLiteral("  CPU (per cent of one core): playing on the track page %1 (%2 frames in 5 s), window hidden "
                              "while playing %3 (%4 frames in 5 s), paused %5 (%6 frames in 5 s)\n")
                   .arg(med("playingCpu"), 0, 'f', 1)
                   .arg(med("playingFrames"), 0, 'f', 0)
                   .arg(med("hiddenCpu"), 0, 'f', 1)
                   .arg(med("hiddenFrames"), 0, 'f', 0)
                   .arg(med("pausedCpu"), 0, 'f', 1)
                   .arg(med("pausedFrames"), 0, 'f', 0);
    }
    return 0;
}

#include "main.moc"
