#pragma once

// What the start-up bench and its crash loop share: the event-loop waits a launch uses, one
// launch of the app as a child process, and the child's loop of track changes.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

class QQuickWindow;

namespace kestro {
class AppEnvironment;
class ShellNavigation;
} // namespace kestro

namespace benchstartup {

// Spins the event loop until `done` holds (checked every 10 ms) or `timeoutMs` passed.
bool spinUntil(const std::function<bool()> &done, int timeoutMs);
void spinFor(int ms);
// One line to the parent, flushed at once (the child may die right after it).
void emitLine(const QByteArray &line);

// One launch: this program started again in a child mode, with the parent's event loop (which
// serves the backend) spinning until it ends.
struct Launch {
    QByteArray output;
    QByteArray errors;
    bool timedOut = false;
    bool crashed = false;
    // The signal when it crashed, else the exit code.
    int code = 0;
    qint64 spawnedNs = 0;
    bool ok() const { return !timedOut && !crashed && code == 0; }
};
Launch launchChild(const QStringList &arguments, const QProcessEnvironment &environment,
                   const QString &workingDirectory = {});

// Child side of the crash loop: `changes` track changes on the pages of own tracks and of
// previews, each started from its page and sought while it loads; returns the exit code.
int changeTracks(kestro::AppEnvironment &environment, kestro::ShellNavigation &navigation, int changes, quint32 seed);

// Parent side: the launch, track-change and tour phases, printed per phase.
int crashLoop(int argc, char **argv, const QProcessEnvironment &environment);

} // namespace benchstartup
