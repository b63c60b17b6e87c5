#pragma once

#include "base/Cancellation.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

namespace kestro {

namespace detail {
// One place in a key's line; `finished` tells the next holder its turn has come.
class TurnLink : public QObject {
    Q_OBJECT
public:
    bool done = false;
signals:
    void finished();
};
} // namespace detail

// Lets operations that share a key run one after another, in the order they asked, while
// operations of other keys run freely. It only orders coroutines on the one event loop; nothing
// waits on a thread.
//
//     auto turn = co_await m_turns.take(key, token);
//     co_await write(...);          // no other holder of `key` runs until `turn` goes away
class SerialTurns {
public:
    // Releases its place when destroyed (or reset), letting the next operation of its key start.
    class Turn {
    public:
        Turn() = default;
        Turn(Turn &&other) noexcept = default;
        Turn &operator=(Turn &&other) noexcept;
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        ~Turn();
        void reset();

    private:
        friend class SerialTurns;
        using Lines = QHash<QString, std::shared_ptr<detail::TurnLink>>;
        Turn(std::shared_ptr<Lines> lines, QString key, std::shared_ptr<detail::TurnLink> link);

        std::shared_ptr<Lines> m_lines;
        QString m_key;
        std::shared_ptr<detail::TurnLink> m_link;
    };

    SerialTurns();

    // Takes the next place in `key`'s line at once, then waits until every earlier holder of the
    // key has let go. A token cancelled meanwhile gives the place up and throws CancelledError
    // once the turn comes, so the line keeps its order.
    QCoro::Task<Turn> take(QString key, CancellationToken token = {}) const;

    // Keys with a holder or someone waiting (for tests).
    qsizetype busyKeys() const { return m_lines->size(); }

private:
    std::shared_ptr<Turn::Lines> m_lines;
};

} // namespace kestro
