#pragma once

// Answers of a secret store that come only when a test says: the moment a busy store finally
// answers, after its owner may have gone.

#include "backend/auth/SessionStorage.h"

#include <QCoroSignal>
#include <QObject>

namespace kestro::test {

// Opens when the test says.
class StoreGate : public QObject {
    Q_OBJECT
public:
    // Answers waiting for the gate (counted by the fixtures that count them).
    int waiting = 0;
signals:
    void opened();
};

// A session store whose reads answer, as an empty store, only once the gate opens; it holds
// nothing of itself meanwhile.
class SlowSessionStore : public backend::MemorySessionStorage {
public:
    explicit SlowSessionStore(StoreGate &gate)
        : m_gate(gate)
    {
    }

    QCoro::Task<std::optional<QString>> read(QString) override { return nothingOnceOpened(m_gate); }

private:
    static QCoro::Task<std::optional<QString>> nothingOnceOpened(StoreGate &gate)
    {
        ++gate.waiting;
        co_await qCoro(&gate, &StoreGate::opened);
        --gate.waiting;
        co_return std::nullopt;
    }

    StoreGate &m_gate;
};

} // namespace kestro::test
