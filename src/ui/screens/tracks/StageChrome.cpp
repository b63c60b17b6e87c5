/*
 * Shows the stage's controls and, on request, hides them after hideDelay through a cancellable
 * coroutine sleep on a replaceable clock. Each show cancels any pending hide, and the sleep is
 * awaited through m_lifetime.
 */
#include "StageChrome.h"

#include "base/Notifying.h"

#include <QDateTime>

#include <utility>

namespace kestro {

TrackPageClock TrackPageClock::system()
{
    return {[] { return QDateTime::currentMSecsSinceEpoch(); },
            [](std::chrono::milliseconds duration, CancellationToken token) { return sleepFor(duration, std::move(token)); }};
}

StageChrome::StageChrome(QObject *parent)
    : QObject(parent)
    , m_clock(TrackPageClock::system())
{
}

StageChrome::~StageChrome() = default;

void StageChrome::setClock(TrackPageClock clock)
{
    m_clock = std::move(clock);
}

void StageChrome::setVisible(bool visible)
{
    assignNotifying(m_visible, visible, this, &StageChrome::visibleChanged);
}

void StageChrome::show(bool autoHide)
{
    setVisible(true);
    // A show 1 s after an auto-hiding one cancels the first hide, so the full 2500 ms runs again
    // from the second show.
    if (auto pending = std::exchange(m_hide, nullptr))
        pending->cancel();
    if (!autoHide)
        return;
    m_hide = std::make_unique<CancellationSource>(m_lifetime.token());
    detach(hideLater(m_hide->token()));
}

QCoro::Task<void> StageChrome::hideLater(CancellationToken token)
{
    try {
        co_await m_lifetime(m_clock.sleep(hideDelay, token));
    } catch (...) {
        co_return;
    }
    // A sleep that finished can still find its token cancelled by a later show, and then it must
    // not hide.
    if (token.isCancelled())
        co_return;
    setVisible(false);
}

} // namespace kestro
