// The crash loop: launches of the app, each a fresh process as the start-up bench makes them, in
// three phases, counting the launches that crashed (with their signal), hung or failed, and the
// QML warnings they printed (by distinct message):
//   launches  200 launches to the home feed drawn, then out;
//   changes   300 track changes on the pages of own tracks and of 30-second previews, 30 to a
//             launch: each page opened, played from its page and sought while it loads, now and
//             then sought again once it plays, left for the next; the launch quits while the last
//             one streams;
//   tours     50 tours through every section of the sidebar and a track page playing.
//   scripts/with-keyring build/release/bench/startup/bench_startup --crash-loop
//       [--launches N] [--changes N] [--tours N] [--cores DIR]
// With --cores each launch runs in DIR with core dumps allowed; a crashed launch's core is kept
// there as core.<phase>.<run> for gdb (the kernel's core_pattern must be a plain file name).
#include "Launch.h"

#include "environment/AppEnvironment.h"
#include "services/playback/PlayerViewModel.h"
#include "ui/shell/ShellNavigation.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QMetaEnum>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextStream>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <vector>

namespace benchstartup {

namespace {

constexpr int kChangesPerLaunch = 30;
// Own tracks 1…41 and the catalogue's songs 1700000001…32 of the sample data.
constexpr int kOwnTracks = 41;
constexpr int kSongs = 32;
constexpr int kPageTimeoutMs = 10000;

// The page model of the newest page whose `key` property holds `value`.
QObject *findPageModel(const char *className, const char *key, const QVariant &value)
{
    QObject *found = nullptr;
    const auto consider = [&](const QList<QObject *> &objects) {
        for (QObject *object : objects) {
            if (qstrcmp(object->metaObject()->className(), className) == 0 && object->property(key) == value)
                found = object;
        }
    };
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        consider(window->findChildren<QObject *>());
        if (auto *quick = qobject_cast<QQuickWindow *>(window))
            consider(quick->contentItem()->findChildren<QObject *>());
    }
    return found;
}

bool pageHasContent(QObject *model)
{
    const QMetaProperty state = model->metaObject()->property(model->metaObject()->indexOfProperty("state"));
    return QByteArray(state.enumerator().valueToKey(model->property("state").toInt())) == "Content";
}

} // namespace

int changeTracks(kestro::AppEnvironment &environment, kestro::ShellNavigation &navigation, int changes, quint32 seed)
{
    QRandomGenerator random(seed);
    kestro::PlayerViewModel &player = environment.playerViewModel();
    for (int change = 0; change < changes; ++change) {
        // One change in three is a preview (the song page of an Apple Music song, not connected).
        const bool preview = change % 3 == 2;
        QObject *model = nullptr;
        const char *playIntent = preview ? "pressHeaderPlay" : "pressPlay";
        if (preview) {
            const QString catalogId = QString::number(1700000001 + random.bounded(kSongs));
            navigation.pushAppleMusic(catalogId);
            spinUntil(
                [&] {
                    return (model = findPageModel("kestro::AppleMusicTrackDetailViewModel", "catalogId", catalogId));
                },
                kPageTimeoutMs);
        } else {
            const double trackId = 1 + random.bounded(kOwnTracks);
            navigation.pushTrack(qint64(trackId));
            spinUntil([&] { return (model = findPageModel("kestro::TrackDetailViewModel", "trackId", trackId)); },
                      kPageTimeoutMs);
        }
        const QPointer<QObject> page(model);
        if (!page || !spinUntil([&] { return !page || pageHasContent(page); }, kPageTimeoutMs) || !page) {
            emitLine("no-page " + QByteArray::number(change));
            return 7;
        }
        QMetaObject::invokeMethod(page, playIntent);
        // Sought while it loads: the player has the item but has not started it yet.
        QMetaObject::invokeMethod(page, "seekFromHeatmap", Q_ARG(double, 0.5 + random.bounded(5.0)));
        spinFor(int(random.bounded(600)));
        if (random.bounded(2) == 0 && page) {
            // And once it plays.
            spinUntil([&] { return player.isPlaying() && player.currentTime() > 0.1; }, 3000);
            if (page)
                QMetaObject::invokeMethod(page, "seekFromHeatmap", Q_ARG(double, random.bounded(6.0)));
            spinFor(int(random.bounded(300)));
        }
        // Leave the page for the next one; now and then by going back to the root.
        if (change % 5 == 4)
            navigation.popToRoot();
        else
            navigation.goBack();
        emitLine("change " + QByteArray::number(change + 1));
    }
    // The last item still streams when the launch quits.
    return 0;
}

namespace {

// What the launches of one phase came to.
struct PhaseFigures {
    QString name;
    int runs = 0;
    std::map<int, int> crashes; // by signal
    int hangs = 0;
    std::map<int, int> failures; // by exit code
    std::map<QString, int> qmlWarnings;
    std::map<QString, int> otherWarnings;
    QStringList notes;
};

// Children print "[type] category: message" (QT_MESSAGE_PATTERN below).
void countWarnings(const QByteArray &errors, PhaseFigures &figures)
{
    static const QRegularExpression line(QStringLiteral("^\\[(warning|critical|fatal)\\] (?:([\\w.-]+): )?(.*)$"));
    static const QRegularExpression address(QStringLiteral("0x[0-9a-fA-F]+"));
    static const QRegularExpression qmlType(QStringLiteral("_QML(TYPE)?_\\d+"));
    for (const QString &text : QString::fromUtf8(errors).split(u'\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        const QString category = match.captured(2);
        QString message = match.captured(3);
        message.replace(address, QStringLiteral("0x…")).replace(qmlType, QStringLiteral("_QML_…"));
        const bool qml = category == QLatin1String("qml") || category == QLatin1String("js")
            || category.startsWith(QLatin1String("qt.qml")) || message.contains(QLatin1String(".qml"))
            || message.contains(QLatin1String("QQml")) || message.contains(QLatin1String("QML"))
            || message.contains(QLatin1String("in the process of being created"));
        const QString key = category.isEmpty() || category == QLatin1String("default") || category == QLatin1String("qml")
            ? message
            : category + QStringLiteral(": ") + message;
        ++(qml ? figures.qmlWarnings : figures.otherWarnings)[key];
    }
}

void printPhase(QTextStream &out, const PhaseFigures &figures)
{
    int crashes = 0;
    for (const auto &[signal, count] : figures.crashes)
        crashes += count;
    int failures = 0;
    for (const auto &[code, count] : figures.failures)
        failures += count;
    int qml = 0;
    for (const auto &[message, count] : figures.qmlWarnings)
        qml += count;
    out << QStringLiteral("%1: %2 runs, %3 crashed, %4 hung, %5 failed otherwise; %6 QML warnings (%7 distinct)\n")
               .arg(figures.name)
               .arg(figures.runs)
               .arg(crashes)
               .arg(figures.hangs)
               .arg(failures)
               .arg(qml)
               .arg(figures.qmlWarnings.size());
    for (const auto &[signal, count] : figures.crashes)
        out << QStringLiteral("  crashed with signal %1 (%2): %3\n").arg(signal).arg(QString::fromLocal8Bit(strsignal(signal))).arg(count);
    for (const auto &[code, count] : figures.failures)
        out << QStringLiteral("  exit code %1: %2\n").arg(code).arg(count);
    for (const auto &[message, count] : figures.qmlWarnings)
        out << QStringLiteral("  QML warning ×%1: %2\n").arg(count).arg(message);
    for (const auto &[message, count] : figures.otherWarnings)
        out << QStringLiteral("  other warning ×%1: %2\n").arg(count).arg(message);
    for (const QString &note : figures.notes)
        out << QStringLiteral("  %1\n").arg(note);
    out.flush();
}

int argument(int argc, char **argv, const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return std::max(0, atoi(argv[i + 1]));
    }
    return fallback;
}

} // namespace

int crashLoop(int argc, char **argv, const QProcessEnvironment &environment)
{
    const int launches = argument(argc, argv, "--launches", 200);
    const int changes = argument(argc, argv, "--changes", 300);
    const int tours = argument(argc, argv, "--tours", 50);
    QString cores;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--cores") == 0)
            cores = QDir(QString::fromLocal8Bit(argv[i + 1])).absolutePath();
    }
    if (!cores.isEmpty()) {
        QDir().mkpath(cores);
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &unlimited);
    }

    QProcessEnvironment children = environment;
    // One line a message, with its type and category, so warnings can be told and counted.
    children.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("[%{type}] %{if-category}%{category}: %{endif}%{message}"));

    struct Phase {
        QString name;
        int runs;
        std::function<QStringList(int run)> arguments;
    };
    const int changeLaunches = (changes + kChangesPerLaunch - 1) / kChangesPerLaunch;
    const std::vector<Phase> phases{
        {QStringLiteral("launches to the home feed and out"), launches, [](int) { return QStringList{QStringLiteral("--child-startup")}; }},
        {QStringLiteral("track changes (%1 launches of up to %2)").arg(changeLaunches).arg(kChangesPerLaunch), changeLaunches,
         [&](int run) {
             const int these = std::min(kChangesPerLaunch, changes - run * kChangesPerLaunch);
             return QStringList{QStringLiteral("--child-changes"), QString::number(these), QString::number(run + 1)};
         }},
        {QStringLiteral("tours through every section"), tours, [](int) { return QStringList{QStringLiteral("--child-crash-tour")}; }},
    };

    QTextStream out(stdout);
    std::vector<PhaseFigures> results;
    for (const Phase &phase : phases) {
        PhaseFigures figures;
        figures.name = phase.name;
        int changesDone = 0;
        for (int run = 0; run < phase.runs; ++run) {
            if (!cores.isEmpty())
                QFile::remove(cores + QStringLiteral("/core"));
            const Launch launch = launchChild(phase.arguments(run), children, cores);
            ++figures.runs;
            countWarnings(launch.errors, figures);
            changesDone += int(launch.output.count("change "));
            if (launch.ok())
                continue;
            QString what;
            if (launch.timedOut) {
                ++figures.hangs;
                what = QStringLiteral("hung");
            } else if (launch.crashed) {
                ++figures.crashes[launch.code];
                what = QStringLiteral("crashed with signal %1").arg(launch.code);
            } else {
                ++figures.failures[launch.code];
                what = QStringLiteral("exited with %1").arg(launch.code);
            }
            const QString lastLine = QString::fromUtf8(launch.output.trimmed().split('\n').last());
            QString note = QStringLiteral("run %1 %2 after \"%3\"").arg(run + 1).arg(what, lastLine);
            if (!cores.isEmpty() && QFile::exists(cores + QStringLiteral("/core"))) {
                const QString kept = cores + QStringLiteral("/core.%1.%2").arg(results.size() + 1).arg(run + 1);
                QFile::rename(cores + QStringLiteral("/core"), kept);
                note += QStringLiteral("; core in ") + kept;
            }
            figures.notes.append(note);
            std::fprintf(stderr, "%s: %s; last of its errors:\n%s\n", qPrintable(phase.name), qPrintable(note),
                         launch.errors.right(1500).constData());
        }
        if (changesDone > 0)
            figures.notes.append(QStringLiteral("%1 track changes made").arg(changesDone));
        printPhase(out, figures);
        results.push_back(std::move(figures));
    }
    out << QStringLiteral("\ncrash loop, all phases:\n");
    for (const PhaseFigures &figures : results)
        printPhase(out, figures);
    for (const PhaseFigures &figures : results) {
        if (!figures.crashes.empty() || figures.hangs > 0)
            return 1;
    }
    return 0;
}

} // namespace benchstartup
