#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace kestro {

// A player page's sense of time: the wall clock that ends a buzz excerpt and the sleep that hides
// the stage's controls. Tests replace both to move time by hand.
struct TrackPageClock {
    std::function<qint64()> nowMs;
    std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)> sleep;

    static TrackPageClock system();
};

// The controls over a player's stage: shown, and hidden again `hideDelay` after a show that asks
// for it, unless another show comes first (each show cancels the pending hide). Main thread only.
class StageChrome : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds hideDelay{2500};

    explicit StageChrome(QObject *parent = nullptr);
    ~StageChrome() override;

    void setClock(TrackPageClock clock);
    bool isVisible() const { return m_visible; }
    void show(bool autoHide);

signals:
    void visibleChanged();

private:
    QCoro::Task<void> hideLater(CancellationToken token);
    void setVisible(bool visible);

    TrackPageClock m_clock;
    bool m_visible = true;
    std::unique_ptr<CancellationSource> m_hide;
    Lifetime m_lifetime;
};

} // namespace kestro
