#include "services/reviews/SerialTurns.h"

#include <QCoroSignal>

namespace kestro {

SerialTurns::Turn::Turn(std::shared_ptr<Lines> lines, QString key, std::shared_ptr<detail::TurnLink> link)
    : m_lines(std::move(lines))
    , m_key(std::move(key))
    , m_link(std::move(link))
{
}

SerialTurns::Turn &SerialTurns::Turn::operator=(Turn &&other) noexcept
{
    if (this != &other) {
        reset();
        m_lines = std::move(other.m_lines);
        m_key = std::move(other.m_key);
        m_link = std::move(other.m_link);
    }
    return *this;
}

SerialTurns::Turn::~Turn()
{
    reset();
}

void SerialTurns::Turn::reset()
{
    if (!m_link)
        return;
    const auto link = std::exchange(m_link, nullptr);
    const auto lines = std::exchange(m_lines, nullptr);
    // The last in line leaves nothing behind; a later arrival starts a new line.
    const auto tail = lines->constFind(m_key);
    if (tail != lines->constEnd() && *tail == link)
        lines->erase(tail);
    link->done = true;
    emit link->finished();
}

SerialTurns::SerialTurns()
    : m_lines(std::make_shared<Turn::Lines>())
{
}

QCoro::Task<SerialTurns::Turn> SerialTurns::take(QString key, CancellationToken token) const
{
    // Runs up to the first await when called, so places are handed out in call order.
    auto lines = m_lines;
    const std::shared_ptr<detail::TurnLink> previous = lines->value(key);
    Turn turn(lines, key, std::make_shared<detail::TurnLink>());
    lines->insert(key, turn.m_link);
    if (previous && !previous->done)
        co_await qCoro(previous.get(), &detail::TurnLink::finished);
    // Throwing releases the place through `turn`, so those behind it still move up.
    token.throwIfCancelled();
    co_return turn;
}

} // namespace kestro
