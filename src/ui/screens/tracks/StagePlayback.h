#pragma once

#include "StageChrome.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kestro {

class DanmakuCommentListModel;
class PlayerViewModel;

// The application's player as one player page's stage sees it, shared by the track page and the
// song page: whether the player holds the page's item and plays it, the position in it (0 while it
// holds another item) and the length the stage shows; the busiest 30 seconds of the page's
// comments and a running buzz excerpt, which pauses the item once its time has come; and the
// controls over the stage, which show when playback starts and hide again later.
//
// The page says which player item is its own (`setItem`) and what length it knows before the player
// does (`setKnownDuration`). Properties notify only when their values change. Main thread only.
class StagePlayback : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool isCurrent READ isCurrent NOTIFY isCurrentChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    // The busiest 30 seconds of comments, when there is such a stretch.
    Q_PROPERTY(bool hasBuzzWindow READ hasBuzzWindow NOTIFY buzzWindowChanged)
    Q_PROPERTY(bool chromeVisible READ chromeVisible NOTIFY chromeVisibleChanged)

public:
    static constexpr double shortestBuzzSeconds = 0.5;

    explicit StagePlayback(QObject *parent = nullptr);
    ~StagePlayback() override;

    void setClock(TrackPageClock clock);
    // The player to follow and the test of whether it holds the page's item.
    void setPlayer(PlayerViewModel *player, std::function<bool(const PlayerViewModel &)> holdsItem);
    // The length shown while the player does not hold the item or knows no length for it.
    void setKnownDuration(double seconds);
    // The comments whose busiest stretch the buzz plays; none leaves no buzz window.
    void setComments(const DanmakuCommentListModel *comments);
    // With true, a running buzz ends as soon as the item stops playing here, whatever stopped it.
    void setBuzzEndsWithPause(bool ends) { m_buzzEndsWithPause = ends; }

    bool isCurrent() const { return m_now.isCurrent; }
    bool isPlaying() const { return m_now.isPlaying; }
    double position() const { return m_now.position; }
    double duration() const { return m_now.duration; }
    const std::optional<std::pair<double, double>> &buzzWindow() const { return m_buzzWindow; }
    bool hasBuzzWindow() const { return m_buzzWindow.has_value(); }
    // The wall-clock time (ms since the epoch) at which a running buzz excerpt ends.
    const std::optional<qint64> &buzzEndAt() const { return m_buzzEndAt; }
    // Grows with every clear of the buzz, so a buzz waiting for its item to start knows whether
    // something cancelled it meanwhile.
    quint64 buzzGeneration() const { return m_buzzGeneration; }
    bool chromeVisible() const { return m_chrome.isVisible(); }

    // Reads the player afresh (the page calls it when what `setItem`'s test reads changed).
    void sync();
    void clearBuzz();
    // Times the end of a buzz excerpt from now: its length, at least shortestBuzzSeconds.
    void setBuzzEnd(double startSeconds, double endSeconds);
    // Shows the controls; with `autoHide` they hide again after StageChrome::hideDelay.
    void showChrome(bool autoHide);
    // A tap, a hover or an appearance of the stage: showChrome with whether the item plays.
    Q_INVOKABLE void revealChrome() { showChrome(isPlaying()); }

signals:
    // Once for every change of isCurrent, isPlaying, position or duration, before their own.
    void playbackChanged();
    void isCurrentChanged();
    void isPlayingChanged();
    void positionChanged();
    void durationChanged();
    void buzzWindowChanged();
    void chromeVisibleChanged();

private:
    struct State {
        bool isCurrent = false;
        bool isPlaying = false;
        double position = 0;
        double duration = 0;
        bool operator==(const State &) const = default;
    };

    void syncBuzzWindow();
    // Every change of the player's position: pauses once a buzz's end has come.
    void stopAtBuzzEnd();

    TrackPageClock m_clock;
    StageChrome m_chrome;
    QPointer<PlayerViewModel> m_player;
    std::function<bool(const PlayerViewModel &)> m_holdsItem;
    QList<QMetaObject::Connection> m_playerConnections;
    QMetaObject::Connection m_commentsConnection;
    const DanmakuCommentListModel *m_comments = nullptr;
    double m_knownDuration = 0;
    bool m_buzzEndsWithPause = false;

    State m_now;
    std::optional<std::pair<double, double>> m_buzzWindow;
    std::optional<qint64> m_buzzEndAt;
    quint64 m_buzzGeneration = 0;
};

} // namespace kestro
