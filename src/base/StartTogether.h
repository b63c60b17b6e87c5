#pragma once

#include "base/Cancellation.h"

#include <QCoroTask>

#include <exception>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestro {

namespace detail {

template <typename F>
using TaskOf = std::invoke_result_t<F &, CancellationToken>;

template <typename Task>
struct TaskValue;
template <typename T>
struct TaskValue<QCoro::Task<T>> {
    using type = T;
};
template <>
struct TaskValue<QCoro::Task<void>> {
    using type = std::monostate;
};

template <typename F>
using ValueOf = typename TaskValue<TaskOf<F>>::type;

template <typename Task, typename Slot>
QCoro::Task<void> awaitInto(Task &task, Slot &out)
{
    if constexpr (std::is_same_v<Task, QCoro::Task<void>>) {
        co_await std::move(task);
        out.emplace();
    } else {
        out.emplace(co_await std::move(task));
    }
}

// Hands result I to whoever wants it as soon as its await returns; startTogether wants none.
struct KeepResults {
    template <std::size_t I, typename Value>
    void operator()(std::integral_constant<std::size_t, I>, Value &) const
    {
    }
};

template <std::size_t I, typename Tasks, typename Results, typename OnResult>
QCoro::Task<void> awaitInOrder(Tasks &tasks, Results &results, std::exception_ptr &firstFailure, CancellationSource &group,
                               OnResult &onResult)
{
    if constexpr (I < std::tuple_size_v<Tasks>) {
        try {
            co_await awaitInto(std::get<I>(tasks), std::get<I>(results));
            if (!firstFailure)
                onResult(std::integral_constant<std::size_t, I>{}, *std::get<I>(results));
        } catch (...) {
            if (!firstFailure) {
                firstFailure = std::current_exception();
                group.cancel();
            }
        }
        co_await awaitInOrder<I + 1>(tasks, results, firstFailure, group, onResult);
    }
}

template <typename Factory, typename Apply>
struct Step {
    Factory start;
    Apply apply;
};

template <typename Apply, typename Value>
void applyResult(Apply &apply, Value &value)
{
    if constexpr (std::is_same_v<Value, std::monostate>)
        apply();
    else
        apply(std::move(value));
}

} // namespace detail

// Starts every operation at once, then awaits them in order. On the first failure met in that
// order the others are cancelled, awaited to their end (so none outlives the call) and the
// failure is rethrown; later failures, including the cancellations it caused, are dropped.
//
// Each factory takes the group's token and returns a task; the factories stay alive until
// every task has ended, so coroutine lambdas may capture what they need.
//
//     auto [tracks, albums] = co_await startTogether(token,
//         [&](CancellationToken t) { return catalog.tracks(t); },
//         [&](CancellationToken t) { return albums.list(t); });
template <typename... Factories>
QCoro::Task<std::tuple<detail::ValueOf<Factories>...>> startTogether(CancellationToken parent, Factories... factories)
{
    CancellationSource group(parent);
    std::tuple<detail::TaskOf<Factories>...> tasks{factories(group.token())...};
    std::tuple<std::optional<detail::ValueOf<Factories>>...> results;
    std::exception_ptr firstFailure;
    detail::KeepResults keep;
    co_await detail::awaitInOrder<0>(tasks, results, firstFailure, group, keep);
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    co_return std::apply([](auto &...slot) { return std::make_tuple(std::move(*slot)...); }, results);
}

// One operation for startTogetherApplying: how to start it (a factory as for startTogether) and
// what to do with its result (`apply(value)`, or `apply()` for a task without one).
template <typename Factory, typename Apply>
detail::Step<Factory, Apply> step(Factory start, Apply apply)
{
    return {std::move(start), std::move(apply)};
}

// startTogether for loads that store each result as soon as its own await returns: every step
// starts at once, then each is awaited in order and its result applied at once. The first
// failure met in that order stops the applying there (results awaited before it stay applied),
// cancels and awaits the rest, and is rethrown.
//
//     co_await startTogetherApplying(token,
//         step([&](CancellationToken t) { return catalog.tracks(t); }, [&](QList<Track> v) { m_tracks = v; }),
//         step([&](CancellationToken t) { return albums.list(t); }, [&](QList<Album> v) { m_albums = v; }));
template <typename... Factories, typename... Applies>
QCoro::Task<void> startTogetherApplying(CancellationToken parent, detail::Step<Factories, Applies>... steps)
{
    CancellationSource group(parent);
    std::tuple<detail::TaskOf<Factories>...> tasks{steps.start(group.token())...};
    std::tuple<std::optional<detail::ValueOf<Factories>>...> results;
    std::exception_ptr firstFailure;
    std::tuple<Applies &...> applies{steps.apply...};
    auto applyInOrder = [&applies](auto index, auto &value) {
        detail::applyResult(std::get<decltype(index)::value>(applies), value);
    };
    co_await detail::awaitInOrder<0>(tasks, results, firstFailure, group, applyInOrder);
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

} // namespace kestro
