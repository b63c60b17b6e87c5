#pragma once

#include "base/Cancellation.h"
#include "base/ErrorHelpers.h"
#include "base/Lifetime.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <utility>

namespace kestro {

// The one load a screen runs while it is on display. start() cancels the load before it and
// starts anew; cancel() stops it when the screen leaves; supersede() also makes a running load's
// answer stale (the screen now shows something else). Only the newest load may end the loading
// state or write what it read or how it failed.
//
//     void startLoad() { m_load.start([this](CancellationToken t) { return load(t); }); }
//     QCoro::Task<void> load(CancellationToken token)
//     {
//         co_await m_load.run(this, m_lifetime, token,
//             [this](CancellationToken t, ScreenLoad::Ticket ticket) -> QCoro::Task<void> {
//                 auto rows = co_await m_lifetime(m_service->rows(t));
//                 setRows(rows);
//                 setErrorMessage(std::nullopt);
//             },
//             [this](bool loading) { setLoading(loading); },
//             [this](const QString &message) { setErrorMessage(message); });
//     }
//
// The lambdas capture only pointers, references and plain values (ids, enums): g++ 12 destroys a
// lambda written in place as an argument inside a co_await expression twice, so a captured
// QString or std::function would give back a reference it never took.
class ScreenLoad {
public:
    using Ticket = quint64;

    // `load` takes the load's token and returns its task.
    template <typename Load>
    void start(Load &&load)
    {
        cancel();
        m_source = std::make_unique<CancellationSource>();
        detach(std::forward<Load>(load)(m_source->token()));
    }

    void cancel()
    {
        if (auto source = std::exchange(m_source, nullptr))
            source->cancel();
    }

    void supersede()
    {
        cancel();
        ++m_generation;
    }

    // Whether the load holding `ticket` is still the newest: a body checks it after each await
    // before it writes.
    bool isCurrent(Ticket ticket) const { return ticket == m_generation; }

    // Runs one load of `owner`'s screen: loading from now until the newest load ends; `body`
    // (taking a token cancelled by `token` or by the owner's end, and its ticket) reads and
    // writes; a failure other than a cancellation is handed to `failed` as the user's message.
    // Never throws, and touches nothing once the owner is gone.
    template <typename Body, typename SetLoading, typename Failed>
    QCoro::Task<void> run(QObject *owner, const Lifetime &lifetime, CancellationToken token, Body body,
                          SetLoading setLoading, Failed failed)
    {
        QPointer<QObject> alive(owner);
        const Ticket ticket = ++m_generation;
        setLoading(true);
        const Lifetime::Scope scope = lifetime.scope(token);
        std::exception_ptr failure;
        try {
            co_await body(scope.token(), ticket);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive || !isCurrent(ticket))
            co_return;
        if (failure && !isCancellationError(failure))
            failed(userFacingMessage(failure));
        setLoading(false);
    }

private:
    std::unique_ptr<CancellationSource> m_source;
    Ticket m_generation = 0;
};

} // namespace kestro
