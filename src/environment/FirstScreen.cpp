#include "environment/FirstScreen.h"

#include <QCoroSignal>

namespace kestro {

detail::FirstScreenWake::FirstScreenWake()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &FirstScreenWake::woken);
}

FirstScreen::FirstScreen(std::chrono::milliseconds longestWait, QObject *parent)
    : QObject(parent)
{
    m_longest.setSingleShot(true);
    m_longest.setInterval(longestWait);
    connect(&m_longest, &QTimer::timeout, this, &FirstScreen::markDrawn);
}

FirstScreen::~FirstScreen() = default;

void FirstScreen::expect()
{
    if (m_stage != Stage::NotExpected)
        return;
    m_stage = Stage::Expected;
    m_longest.start();
}

void FirstScreen::markDrawn()
{
    if (m_stage == Stage::Drawn)
        return;
    const bool held = m_stage == Stage::Expected;
    m_stage = Stage::Drawn;
    m_longest.stop();
    if (held)
        emit drawn();
}

QCoro::Task<void> FirstScreen::waitDrawn(CancellationToken token)
{
    token.throwIfCancelled();
    if (isDrawn())
        co_return;
    // Woken on a later turn of the event loop by whichever comes first: the drawing, the
    // cancellation, or this object going (the reads it held back then go too).
    detail::FirstScreenWake wake;
    const auto wakeUp = [&wake] { wake.soon(); };
    auto registration = token.onCancel(wakeUp);
    connect(this, &FirstScreen::drawn, &wake, wakeUp);
    connect(this, &QObject::destroyed, &wake, wakeUp);
    co_await qCoro(&wake, &detail::FirstScreenWake::woken);
    token.throwIfCancelled();
}

} // namespace kestro
