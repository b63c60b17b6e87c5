#pragma once

#include "ScreenViewModel.h"
#include "base/Lifetime.h"
#include "models/FocusRoom.h"
#include "models/Track.h"
#include "services/rooms/RoomPresence.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestro {

class PlayerViewModel;
class RoomsService;
class RowListModel;

// One focus room's page: the room, its open sessions (the members present) and its background
// music, read as the page's one load (ScreenViewModel); the seat the user picks and the task the
// user works on; joining (which starts the room's music on `player`), a heartbeat every 30 s
// while seated, a poll of the sessions every 5 s while the page is shown, and leaving. While the
// user is seated and the page is shown, what the player plays is published to the room (one send
// at a time, the newest state last); going away clears it and stops both loops but never leaves
// the room. Being seated is the signed-in session's: a change of profile (another account, or
// nobody) unseats the page, stops the heartbeat and reads the room again (a private room may be
// the previous account's alone); the seat chosen and the task typed wait for
// the same account through a sign-out and go only when another account signs in. A join or leave
// shows its answer only while the account that asked is signed in (also back again); signed out,
// the page sends nothing. Properties notify only when their values change. Main thread only.
class RoomDetailViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString roomId READ roomID WRITE setRoomID NOTIFY roomIdChanged)
    // The player the room's music plays on and whose state is shared with the room: the page
    // gives the application's.
    Q_PROPERTY(kestro::PlayerViewModel *player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(bool hasRoom READ hasRoom NOTIFY roomChanged)
    Q_PROPERTY(QString title READ title NOTIFY roomChanged)
    Q_PROPERTY(bool hasLayoutTitle READ hasLayoutTitle NOTIFY roomChanged)
    Q_PROPERTY(QString layoutTitle READ layoutTitle NOTIFY roomChanged)
    // "@handle", or empty when the room has no owner handle (or an empty one).
    Q_PROPERTY(QString ownerLabel READ ownerLabel NOTIFY roomChanged)
    // Open sessions "/" capacity, such as "3/12".
    Q_PROPERTY(QString occupancyText READ occupancyText NOTIFY occupancyTextChanged)
    // Empty when the room has none.
    Q_PROPERTY(QString roomDescription READ roomDescription NOTIFY roomChanged)
    // "BGM: <playlist>（<own tracks> 曲）", or empty when the playlist has no title.
    Q_PROPERTY(QString bgmText READ bgmText NOTIFY bgmTextChanged)
    // One cell per seat of the layout: seatId, isOccupied, isSelected, isEnabled.
    Q_PROPERTY(kestro::RowListModel *seats READ seatsModel CONSTANT)
    // One row per open session: sessionId, name, statusLabel, seatLine, nowPlayingLine (empty for
    // none), isAppleMusic.
    Q_PROPERTY(kestro::RowListModel *members READ membersModel CONSTANT)
    Q_PROPERTY(bool hasSelectedSeat READ hasSelectedSeat NOTIFY selectedSeatIdChanged)
    Q_PROPERTY(QString selectedSeatId READ selectedSeatIDText NOTIFY selectedSeatIdChanged)
    Q_PROPERTY(QString taskTitle READ taskTitle WRITE setTaskTitle NOTIFY taskTitleChanged)
    Q_PROPERTY(bool isJoined READ isJoined NOTIFY isJoinedChanged)
    Q_PROPERTY(bool isJoining READ isJoining NOTIFY isJoiningChanged)
    // Empty when there is none.
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY actionErrorChanged)
    Q_PROPERTY(bool hasActionError READ hasActionError NOTIFY actionErrorChanged)
    Q_MOC_INCLUDE("RowListModel.h")
    Q_MOC_INCLUDE("services/playback/PlayerViewModel.h")

public:
    // How the loops wait; tests put a clock of their own here.
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)>;
    static constexpr std::chrono::milliseconds defaultPollInterval{5000};
    static constexpr std::chrono::milliseconds defaultHeartbeatInterval{30000};

    // The rooms service and the signed-in profile come from the environment it is given.
    explicit RoomDetailViewModel(QObject *parent = nullptr);
    ~RoomDetailViewModel() override;

    const QString &roomID() const { return m_roomID; }
    // Set once, before the first load.
    void setRoomID(const QString &roomID);
    PlayerViewModel *player() const;
    // Set once, before the first load; without one nothing plays and nothing is shared.
    void setPlayer(PlayerViewModel *player);

    void setSleep(Sleep sleep) { m_sleep = std::move(sleep); }
    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }
    void setHeartbeatInterval(std::chrono::milliseconds interval) { m_heartbeatInterval = interval; }

    const std::optional<FocusRoomDetail> &room() const { return m_room; }
    const QList<RoomSession> &sessions() const { return m_sessions; }
    const QList<Track> &bgmTracks() const { return m_bgmTracks; }
    const std::optional<QString> &selectedSeatID() const { return m_selectedSeatID; }
    void setSelectedSeatID(const std::optional<QString> &seat);
    const QString &taskTitle() const { return m_taskTitle; }
    void setTaskTitle(const QString &title);
    bool isJoined() const { return m_isJoined; }
    bool isJoining() const { return m_isJoining; }
    const std::optional<QString> &actionError() const { return m_actionError; }
    bool hasPollLoop() const { return m_pollLoop != nullptr; }
    bool hasHeartbeatLoop() const { return m_heartbeatLoop != nullptr; }
    // The seats of the open sessions, the user's own included.
    QSet<QString> occupiedSeatIDs() const;
    // The layout's seats, in layout order, that no open session holds.
    QStringList freeSeatIDs() const;
    RowListModel *seatsModel() const { return m_seatRows.get(); }
    RowListModel *membersModel() const { return m_memberRows.get(); }

    // Seats the signed-in user on the chosen seat with the task, then starts the heartbeat and
    // plays the room's music on the player from its first track, repeating (once the page has read
    // it again, when a change of profile dropped it); an answer that comes while its account is
    // not signed in applies nothing. The seat and its music are the person's: the join runs to its
    // end on the application's lifetime, and once the page is gone its answer still plays the music
    // as read when it began (none when it was not read yet) on the player given then, while the
    // account that asked is signed in; nothing else of the page runs. Never throws.
    QCoro::Task<void> join();
    // Gives the signed-in user's seat up and stops the heartbeat; the music and the poll go on.
    // Never throws.
    QCoro::Task<void> leave();
    // Cancels both loops; sends nothing.
    void stopLoops();

    // A tap on a seat: a seat someone holds cannot be chosen, except the user's own while seated.
    Q_INVOKABLE void selectSeat(const QString &seat);
    Q_INVOKABLE void joinRoom();
    Q_INVOKABLE void leaveRoom();

signals:
    void roomIdChanged();
    void playerChanged();
    void roomChanged();
    void sessionsChanged();
    void bgmTracksChanged();
    void occupancyTextChanged();
    void bgmTextChanged();
    void selectedSeatIdChanged();
    void taskTitleChanged();
    void isJoinedChanged();
    void isJoiningChanged();
    void actionErrorChanged();

protected:
    // Reads the room, its sessions and its music, one after the other; finds the signed-in
    // user's seat among the sessions, offers the first free seat otherwise, and (re)starts the
    // poll and, when seated, the heartbeat.
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override { return !m_room.has_value(); }
    void environmentReady() override;
    // Clears the last failure.
    bool prepareLoad() override;
    // The seat, a join under way, its message and the room as read were the previous profile's;
    // the choice of seat and the task typed go too when another account signs in.
    void profileChanged() override;
    // Off the page, the user stays in the room: their now-playing line is cleared (while seated)
    // and both loops stop; back on it, the player's changes are published again (while seated).
    void hidden() override;

private:
    bool hasRoom() const { return m_room.has_value(); }
    QString title() const;
    bool hasLayoutTitle() const;
    QString layoutTitle() const;
    QString ownerLabel() const;
    QString occupancyText() const;
    QString roomDescription() const;
    QString bgmText() const;
    bool hasSelectedSeat() const { return m_selectedSeatID.has_value(); }
    QString selectedSeatIDText() const { return m_selectedSeatID.value_or(QString()); }
    QString actionErrorText() const { return m_actionError.value_or(QString()); }
    bool hasActionError() const { return m_actionError.has_value(); }

    void setRoom(const std::optional<FocusRoomDetail> &room);
    void setSessions(const QList<RoomSession> &sessions);
    void setBgmTracks(const QList<Track> &tracks);
    void setJoined(bool joined);
    void setJoining(bool joining);
    void setActionError(const std::optional<QString> &message);
    void updateSeats();
    void updateMembers();
    void updateDerivedTexts();

    void startPollLoop();
    void startHeartbeatLoop();
    void stopHeartbeatLoop();
    static QCoro::Task<void> pollLoop(QPointer<RoomDetailViewModel> self, RoomsService *rooms, QString roomID,
                                      Sleep sleep, std::chrono::milliseconds interval, CancellationToken token);
    static QCoro::Task<void> heartbeatLoop(QPointer<RoomDetailViewModel> self, RoomsService *rooms, QString roomID,
                                           Sleep sleep, std::chrono::milliseconds interval, CancellationToken token);

    void disconnectPlayer();
    void scheduleNowPlayingSync();
    void syncNowPlaying();
    // The member's presence in the rooms, while the environment is there.
    RoomPresence *presence() const;
    bool holdsSeat() const;
    void share(const RoomNowPlaying &update);

    RoomsService *m_rooms = nullptr;
    QPointer<PlayerViewModel> m_player;
    QString m_roomID;

    std::optional<FocusRoomDetail> m_room;
    QList<RoomSession> m_sessions;
    QList<Track> m_bgmTracks;
    std::optional<QString> m_selectedSeatID;
    QString m_taskTitle = QStringLiteral("作業中");
    bool m_isJoined = false;
    bool m_isJoining = false;
    std::optional<QString> m_actionError;
    QString m_occupancyText;
    QString m_bgmText;

    std::unique_ptr<RowListModel> m_seatRows;
    std::unique_ptr<RowListModel> m_memberRows;

    Sleep m_sleep;
    std::chrono::milliseconds m_pollInterval = defaultPollInterval;
    std::chrono::milliseconds m_heartbeatInterval = defaultHeartbeatInterval;
    std::unique_ptr<CancellationSource> m_pollLoop;
    std::unique_ptr<CancellationSource> m_heartbeatLoop;

    // Whether the room's music was read since the last change of profile, which drops it.
    bool m_bgmRead = false;
    // The load under way (its ticket), and the one whose read of the music a join waits for, to
    // start it (0: none). A join answered before the music was read again waits for that load alone.
    Ticket m_runningLoad = 0;
    Ticket m_musicAwaitsLoad = 0;
    // How often the page went away: a join answered after that starts no loop of the page's.
    quint64 m_hides = 0;
    bool m_syncScheduled = false;
    // Held while the user is seated: what the page shares goes out under it.
    RoomPresence::Seat m_seat = 0;
    QList<QMetaObject::Connection> m_playerConnections;
    // What the loops, leaves and a join's part on the page run under: they outlive a load but not
    // the model.
    Lifetime m_lifetime;
};

} // namespace kestro
