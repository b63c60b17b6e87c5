/*
 * Implements cooperative cancellation. A source and its tokens share one CancelState. onCancel
 * adds id-tagged callbacks, which registrations remove again when destroyed. Cancelling marks the
 * state once and runs the callbacks taken out of it. sleepFor and awaitReply hold a registration
 * for the length of their await.
 */
#include "base/Cancellation.h"

#include "base/Errors.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace kestro {

namespace {

// Setting the flag first makes this run once only. It also makes an onCancel call from inside a
// callback run at once instead of being queued.
void cancelState(const std::shared_ptr<detail::CancelState> &state)
{
    if (!state || state->cancelled)
        return;
    state->cancelled = true;
    // Callbacks may remove their own registrations; run them from a list we own.
    auto callbacks = std::move(state->callbacks);
    state->callbacks.clear();
    for (auto &entry : callbacks)
        entry.second();
}

} // namespace

CancellationRegistration::CancellationRegistration(std::weak_ptr<detail::CancelState> state, std::uint64_t id)
    : m_state(std::move(state))
    , m_id(id)
{
}

CancellationRegistration::CancellationRegistration(CancellationRegistration &&other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0))
{
}

CancellationRegistration &CancellationRegistration::operator=(CancellationRegistration &&other) noexcept
{
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration()
{
    reset();
}

// The entry is removed by id; if the state is already gone there is nothing to remove.
void CancellationRegistration::reset()
{
    if (auto state = m_state.lock()) {
        auto &callbacks = state->callbacks;
        callbacks.erase(std::remove_if(callbacks.begin(), callbacks.end(),
                                       [this](const auto &entry) { return entry.first == m_id; }),
                        callbacks.end());
    }
    m_state.reset();
    m_id = 0;
}

CancellationToken::CancellationToken(std::shared_ptr<detail::CancelState> state)
    : m_state(std::move(state))
{
}

bool CancellationToken::isCancelled() const noexcept
{
    return m_state && m_state->cancelled;
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const
{
    // A token with no state never cancels, so the callback is dropped.
    if (!m_state)
        return {};
    // An already cancelled token runs the callback synchronously and hands back an empty
    // registration.
    if (m_state->cancelled) {
        callback();
        return {};
    }
    // Ids start at 1, so 0 in a registration means none.
    const auto id = m_state->nextId++;
    m_state->callbacks.emplace_back(id, std::move(callback));
    return CancellationRegistration(m_state, id);
}

CancellationSource::CancellationSource()
    : m_state(std::make_shared<detail::CancelState>())
{
}

CancellationSource::CancellationSource(const CancellationToken &parent)
    : CancellationSource()
{
    // A weak capture keeps the parent from keeping this child's state alive. The child's
    // m_parentLink removes the callback when the child is destroyed.
    std::weak_ptr<detail::CancelState> weak = m_state;
    m_parentLink = parent.onCancel([weak] {
        cancelState(weak.lock());
    });
}

CancellationToken CancellationSource::token() const
{
    return CancellationToken(m_state);
}

bool CancellationSource::isCancelled() const noexcept
{
    return m_state && m_state->cancelled;
}

void CancellationSource::cancel()
{
    cancelState(m_state);
}

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancellationToken token)
{
    token.throwIfCancelled();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // Restarting at zero wakes the sleeper on the next turn of the event loop, never inside cancel().
    auto registration = token.onCancel([&timer] { timer.start(0); });
    timer.start(std::max(duration, std::chrono::milliseconds(0)));
    co_await timer;
    token.throwIfCancelled();
}

QCoro::Task<void> awaitReply(QNetworkReply *reply, CancellationToken token)
{
    // A QPointer makes a reply deleted meanwhile become null instead of being touched.
    QPointer<QNetworkReply> guarded(reply);
    auto registration = token.onCancel([guarded] {
        if (guarded)
            QMetaObject::invokeMethod(guarded.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    });
    if (guarded && !guarded->isFinished())
        co_await guarded.data();
    // The check runs after the reply finishes, so a reply aborted by cancellation surfaces as
    // CancelledError.
    token.throwIfCancelled();
}

} // namespace kestro
