#pragma once

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QNetworkReply;

namespace kestro {

namespace detail {
struct CancelState {
    bool cancelled = false;
    std::uint64_t nextId = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
};
} // namespace detail

// Removes its callback when destroyed, so a finished operation is not woken later.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(std::weak_ptr<detail::CancelState> state, std::uint64_t id);
    CancellationRegistration(CancellationRegistration &&other) noexcept;
    CancellationRegistration &operator=(CancellationRegistration &&other) noexcept;
    CancellationRegistration(const CancellationRegistration &) = delete;
    CancellationRegistration &operator=(const CancellationRegistration &) = delete;
    ~CancellationRegistration();

    void reset();

private:
    std::weak_ptr<detail::CancelState> m_state;
    std::uint64_t m_id = 0;
};

// What an operation receives to learn that its owner no longer wants the result.
// A default-constructed token is never cancelled.
class CancellationToken {
public:
    CancellationToken() = default;
    explicit CancellationToken(std::shared_ptr<detail::CancelState> state);

    bool isCancelled() const noexcept;
    // Throws CancelledError when cancelled.
    void throwIfCancelled() const;
    // Runs `callback` once when the token is cancelled (at once if it already is).
    // Callbacks run inside cancel(); they should only schedule work, not resume coroutines.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

private:
    std::shared_ptr<detail::CancelState> m_state;
};

// Held by an owner; cancel() reaches every token it handed out.
class CancellationSource {
public:
    CancellationSource();
    // A source that is also cancelled when `parent` is.
    explicit CancellationSource(const CancellationToken &parent);
    CancellationSource(const CancellationSource &) = delete;
    CancellationSource &operator=(const CancellationSource &) = delete;
    CancellationSource(CancellationSource &&) noexcept = default;
    CancellationSource &operator=(CancellationSource &&) noexcept = default;
    ~CancellationSource() = default;

    CancellationToken token() const;
    bool isCancelled() const noexcept;
    void cancel();

private:
    std::shared_ptr<detail::CancelState> m_state;
    CancellationRegistration m_parentLink;
};

// Sleeps on the monotonic clock; wakes early and throws CancelledError when `token` is cancelled.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancellationToken token = {});

// Waits until `reply` finishes. When `token` is cancelled the reply is aborted and the await
// throws CancelledError; transport errors are left on the reply for the caller to read.
QCoro::Task<void> awaitReply(QNetworkReply *reply, CancellationToken token = {});

} // namespace kestro
