#pragma once

#include "base/Cancellation.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>

#include <chrono>
#include <functional>
#include <memory>

namespace kestro::test {

// What a sleeping task of the manual clock waits for.
class ClockWake : public QObject
{
    Q_OBJECT

signals:
    void fired();
};

// A clock the test moves by hand, for code that takes its sleep as a function: a sleep ends when
// the test has advanced past its deadline, or at once (failing) when its token is cancelled.
class ManualClock : public QObject
{
    Q_OBJECT

public:
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)>;

    Sleep sleeper();
    // Moves the clock; every sleep whose deadline has come ends, and the events it starts run.
    void advance(std::chrono::milliseconds step);
    // Sleeps that have not ended.
    int pending() const { return int(m_sleepers.size()); }
    // The duration each sleep asked for, in the order they started.
    const QList<std::chrono::milliseconds> &requested() const { return m_requested; }

private:
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancellationToken token);

    std::chrono::milliseconds m_now{0};
    QList<QPair<std::chrono::milliseconds, std::shared_ptr<ClockWake>>> m_sleepers;
    QList<std::chrono::milliseconds> m_requested;
};

} // namespace kestro::test
