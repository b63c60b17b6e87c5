#pragma once

#include "base/Cancellation.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace kestro {

namespace detail {
// Wakes one wait for the first screen on a later turn of the event loop, once however often it
// is asked before then. Its own signal, not QTimer's timeout: the signal awaiter would bind that
// one's private tag to a null reference.
class FirstScreenWake : public QObject {
    Q_OBJECT
public:
    FirstScreenWake();
    void soon() { m_timer.start(0); }
signals:
    void woken();

private:
    QTimer m_timer;
};
} // namespace detail

// The first screenful of a start: the frame that shows the home feed's first rows. Until it has
// been drawn the start's reads of what that screen does not show (the liked ids, say) wait for
// it, so the feed's reads have the backend and the main thread to themselves; what the first
// screen shows beside the feed (the sidebar) does not wait. Nothing waits unless the start said a
// first screen will come (the root view does; an environment used on its own never holds
// anything back), and once it has come nothing waits again. Main thread only.
class FirstScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDrawn READ isDrawn NOTIFY drawn)

public:
    // How long reads are held back at most, should no screen ever say it was drawn.
    static constexpr std::chrono::milliseconds defaultLongestWait{3000};

    explicit FirstScreen(std::chrono::milliseconds longestWait = defaultLongestWait, QObject *parent = nullptr);
    ~FirstScreen() override;

    // False only between expect() and markDrawn() (or the longest wait).
    bool isDrawn() const { return m_stage != Stage::Expected; }

    // The start will show a first screen: reads that wait for it wait from now on. Only the first
    // call of a process's start counts; after the first screen it does nothing.
    void expect();
    // The first screen has been drawn, or its page ended its load with no rows to draw, or went:
    // what waited goes now.
    Q_INVOKABLE void markDrawn();

    // Returns once nothing holds reads back (at once when nothing does); throws CancelledError
    // when `token` is cancelled first.
    QCoro::Task<void> waitDrawn(CancellationToken token = {});

signals:
    void drawn();

private:
    enum class Stage { NotExpected, Expected, Drawn };
    Stage m_stage = Stage::NotExpected;
    QTimer m_longest;
};

} // namespace kestro
