/*
 * Simulated time for code that sleeps through a Sleep function. sleep records a deadline of m_now
 * plus the duration and awaits its ClockWake's fired signal. advance emits that signal once m_now
 * reaches the deadline, and a cancellation emits it through a queued call on the clock.
 */
#include "support/ManualClock.h"

#include "base/Errors.h"

#include <QCoreApplication>
#include <QCoroSignal>

namespace kestro::test {

ManualClock::Sleep ManualClock::sleeper()
{
    return [this](std::chrono::milliseconds duration, CancellationToken token) { return sleep(duration, token); };
}

void ManualClock::advance(std::chrono::milliseconds step)
{
    m_now += step;
    // Works on a copy, so sleeps started by woken tasks wait for a later advance, even with a zero
    // duration.
    const auto due = m_sleepers;
    for (const auto &[deadline, wake] : due) {
        if (deadline <= m_now) {
            m_sleepers.removeOne({deadline, wake});
            emit wake->fired();
        }
    }
    QCoreApplication::processEvents();
}

QCoro::Task<void> ManualClock::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    auto wake = std::make_shared<ClockWake>();
    m_sleepers.append({m_now + duration, wake});
    m_requested.append(duration);
    const CancellationRegistration registration = token.onCancel([this, weak = std::weak_ptr<ClockWake>(wake)] {
        QMetaObject::invokeMethod(this, [this, weak] {
            if (const auto w = weak.lock()) {
                m_sleepers.removeIf([&](const auto &s) { return s.second == w; });
                emit w->fired();
            }
        }, Qt::QueuedConnection);
    });
    co_await qCoro(wake.get(), &ClockWake::fired);
    // A sleep woken by advance after its token was cancelled throws as well.
    if (token.isCancelled())
        throw CancelledError();
}

} // namespace kestro::test
