#pragma once

#include "base/Lifetime.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kestro::backend {

namespace detail {
class FlightNotifier : public QObject {
    Q_OBJECT
signals:
    void finished();
};
} // namespace detail

// One operation that concurrent callers share: the first caller starts it, later callers
// arriving while it runs await the same outcome instead of starting their own. Used for the
// session refresh, where a second refresh would spend a rotated refresh token twice.
template <typename T>
class SharedFlight {
public:
    SharedFlight()
        : m_slot(std::make_shared<std::shared_ptr<State>>())
    {
    }

    bool isRunning() const { return static_cast<bool>(*m_slot); }

    // Awaits the running operation, or starts `start()` when none runs. The operation itself is
    // not cancelled by any one caller; it ends on its own (requests carry a timeout).
    QCoro::Task<T> join(std::function<QCoro::Task<T>()> start)
    {
        auto state = *m_slot;
        if (!state) {
            state = std::make_shared<State>();
            *m_slot = state;
            kestro::detach(run(start(), state, m_slot));
        }
        if (!state->done)
            co_await qCoro(state->notifier.get(), &detail::FlightNotifier::finished);
        if (state->error)
            std::rethrow_exception(state->error);
        // A copy for each caller: QCoro moves from a non-const lvalue given to co_return.
        T result = *state->value;
        co_return result;
    }

private:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::unique_ptr<detail::FlightNotifier> notifier = std::make_unique<detail::FlightNotifier>();
    };

    static QCoro::Task<void> run(QCoro::Task<T> task, std::shared_ptr<State> state,
                                 std::shared_ptr<std::shared_ptr<State>> slot)
    {
        try {
            state->value.emplace(co_await std::move(task));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        if (*slot == state)
            slot->reset();
        emit state->notifier->finished();
    }

    std::shared_ptr<std::shared_ptr<State>> m_slot;
};

} // namespace kestro::backend
