#pragma once

#include "base/Cancellation.h"
#include "base/Errors.h"

#include <QCoroTask>

#include <memory>
#include <utility>

namespace kestro {

// The one guard between an owner (a view model, a service) and the coroutines it starts.
//
// Hold it as a member. Pass `token()` to the operations you start, and await through
// `operator()` so that an await resumes with CancelledError instead of a result once the owner
// is gone:
//
//     auto rows = co_await m_lifetime(m_service->load(m_lifetime.token()));
//     m_rows = rows;   // safe: we only get here while the owner is alive
//
// Destroying the Lifetime cancels every token it handed out. A catch block that drops
// cancellations first (isCancellationError) never touches a dead owner either.
class Lifetime {
public:
    Lifetime()
        : m_state(std::make_shared<State>())
    {
    }
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;
    ~Lifetime()
    {
        m_state->alive = false;
        m_state->source.cancel();
    }

    CancellationToken token() const { return m_state->source.token(); }

    // Cancels what was started so far; later tokens are fresh.
    void cancelAll()
    {
        auto old = std::exchange(m_state->source, CancellationSource());
        old.cancel();
    }

    bool isAlive() const noexcept { return m_state->alive; }

    // For one operation that its caller may cancel too: a token cancelled when `caller` is or when
    // the owner goes. Keep the scope while the operation runs.
    class Scope {
    public:
        Scope(const CancellationToken &owner, const CancellationToken &caller)
            : m_source(std::make_unique<CancellationSource>(caller))
        {
            m_ownerLink = owner.onCancel([source = m_source.get()] { source->cancel(); });
        }
        CancellationToken token() const { return m_source->token(); }

    private:
        std::unique_ptr<CancellationSource> m_source;
        // Declared after the source, so it is unhooked before the source goes.
        CancellationRegistration m_ownerLink;
    };
    Scope scope(const CancellationToken &caller) const { return Scope(token(), caller); }

    template <typename T>
    QCoro::Task<T> operator()(QCoro::Task<T> &&task) const
    {
        return guarded(m_state, std::move(task));
    }

private:
    struct State {
        bool alive = true;
        CancellationSource source;
    };

    template <typename T>
    static QCoro::Task<T> guarded(std::shared_ptr<State> state, QCoro::Task<T> task)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                if (!state->alive)
                    throw CancelledError();
            } else {
                T result = co_await std::move(task);
                if (!state->alive)
                    throw CancelledError();
                co_return result;
            }
        } catch (...) {
            if (!state->alive)
                throw CancelledError(std::current_exception());
            throw;
        }
    }

    std::shared_ptr<State> m_state;
};

// Starts a task from plain code and lets it run to its end; its failures stay inside it.
inline void detach(QCoro::Task<void> &&task)
{
    [[maybe_unused]] auto running = std::move(task);
}

} // namespace kestro
