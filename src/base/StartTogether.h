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

template <std::size_t I, typename Tasks, typename Results>
QCoro::Task<void> awaitInOrder(Tasks &tasks, Results &results, std::exception_ptr &firstFailure, CancellationSource &group)
{
    if constexpr (I < std::tuple_size_v<Tasks>) {
        try {
            co_await awaitInto(std::get<I>(tasks), std::get<I>(results));
        } catch (...) {
            if (!firstFailure) {
                firstFailure = std::current_exception();
                group.cancel();
            }
        }
        co_await awaitInOrder<I + 1>(tasks, results, firstFailure, group);
    }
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
    co_await detail::awaitInOrder<0>(tasks, results, firstFailure, group);
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    co_return std::apply([](auto &...slot) { return std::make_tuple(std::move(*slot)...); }, results);
}

} // namespace kestro
