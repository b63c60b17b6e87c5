/*
 * In-memory likes for view tests. `refresh` records each call in `refreshes`, waits
 * `refreshDelayMs` under the token, and empties the liked set only when it finishes with no user.
 * `toggle` records each call in `toggles`, flips the heart and marks the track busy until its
 * timer ends, emitting `likedIDsChanged` and `busyIDsChanged`.
 */
#pragma once

#include "base/Cancellation.h"
#include "base/Errors.h"
#include "services/library/LikesProvider.h"

#include <QCoroTimer>
#include <QTimer>

#include <chrono>

namespace kestro::test {

// Likes held in memory for view tests: records each refresh (the user and whether it was
// superseded) and makes each toggle take `toggleDelayMs`, flipping the heart at once the way the
// application's likes do.
class FakeLikes : public LikesProvider
{
    Q_OBJECT

public:
    struct Refresh {
        std::optional<QUuid> user;
        bool cancelled = false;
        bool finished = false;
    };

    QSet<qint64> likedIDs() const override { return m_liked; }
    QSet<qint64> busyIDs() const override { return m_busy; }

    void setLiked(QSet<qint64> ids)
    {
        m_liked = std::move(ids);
        emit likedIDsChanged();
    }

    QCoro::Task<void> refresh(std::optional<QUuid> userID, CancellationToken token) override
    {
        // An index, not a reference, is kept: refreshes appended while this one waits can
        // reallocate the list.
        const int index = int(refreshes.size());
        refreshes.append(Refresh{userID});
        try {
            co_await sleepFor(std::chrono::milliseconds(refreshDelayMs), token);
        } catch (const CancelledError &) {
            refreshes[index].cancelled = true;
            co_return;
        }
        refreshes[index].finished = true;
        if (!userID)
            setLiked({});
    }

    QCoro::Task<std::optional<bool>> toggle(qint64 trackID, std::optional<QUuid> userID) override
    {
        toggles.append({trackID, userID});
        // With no user, or a toggle of that track still pending, nothing changes and the result is
        // nullopt, though the call is still recorded.
        if (!userID || m_busy.contains(trackID))
            co_return std::nullopt;
        const bool was = m_liked.contains(trackID);
        if (was)
            m_liked.remove(trackID);
        else
            m_liked.insert(trackID);
        m_busy.insert(trackID);
        emit likedIDsChanged();
        emit busyIDsChanged();
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(toggleDelayMs);
        co_await timer;
        m_busy.remove(trackID);
        emit busyIDsChanged();
        // The new state: a track that was not liked returns true.
        co_return !was;
    }

    int refreshDelayMs = 0;
    int toggleDelayMs = 150;
    QList<Refresh> refreshes;
    QList<QPair<qint64, std::optional<QUuid>>> toggles;

private:
    QSet<qint64> m_liked;
    QSet<qint64> m_busy;
};

} // namespace kestro::test
