#pragma once

#include "base/Errors.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kestro::test {

namespace detail {
struct RunState {
    bool done = false;
    std::exception_ptr failure;
};
template <typename T>
struct RunResult : RunState {
    std::optional<T> value;
};

// Runs the event loop until `state.done`, or throws when `timeoutMs` passes first.
void spinUntilDone(const RunState &state, int timeoutMs);

// The state is shared so a task that outlives a timed-out test still writes somewhere valid.
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<RunResult<T>> state)
{
    try {
        state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->done = true;
}

inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::shared_ptr<RunState> state)
{
    try {
        co_await std::move(task);
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->done = true;
}
} // namespace detail

// Awaits a task from a test function, running the event loop; rethrows its failure.
// A task that does not end within `timeoutMs` fails the test instead of hanging it.
template <typename T>
T run(QCoro::Task<T> task, int timeoutMs = 20000)
{
    auto state = std::make_shared<detail::RunResult<T>>();
    auto running = detail::capture(std::move(task), state);
    detail::spinUntilDone(*state, timeoutMs);
    if (state->failure)
        std::rethrow_exception(state->failure);
    return std::move(*state->value);
}

inline void run(QCoro::Task<void> task, int timeoutMs = 20000)
{
    auto state = std::make_shared<detail::RunState>();
    auto running = detail::captureVoid(std::move(task), state);
    detail::spinUntilDone(*state, timeoutMs);
    if (state->failure)
        std::rethrow_exception(state->failure);
}

// The exception a task ends with, or null when it succeeds.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task, int timeoutMs = 20000)
{
    try {
        run(std::move(task), timeoutMs);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Whether a task's failure is exactly this case of a service's error enumeration, with its
// user message.
template <typename Error>
bool isCase(std::exception_ptr failure, const Error &expected)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const Error &error) {
        return error.sameCase(expected) && error.description() == expected.description();
    } catch (...) {
    }
    return false;
}

// Where tests write renders and other artefacts: under the build directory when CTest runs them,
// else under the temporary directory.
QString artefactDir(const QString &area);

} // namespace kestro::test
