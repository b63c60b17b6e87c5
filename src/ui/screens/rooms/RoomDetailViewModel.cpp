#include "RoomDetailViewModel.h"

#include "RoomsText.h"
#include "RowListModel.h"

#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "services/accounts/AuthViewModel.h"
#include "services/library/PlaylistsService.h"
#include "services/playback/PlayerViewModel.h"
#include "services/rooms/RoomsService.h"

#include <algorithm>

namespace kestro {

namespace {

// What the player holds, as the room shows it: the Apple Music item or the own track while it
// plays, otherwise nothing (a clear).
RoomNowPlaying nowPlayingOf(const PlayerViewModel &player)
{
    RoomNowPlaying update;
    if (!player.isPlaying())
        return update;
    if (const auto &song = player.amNowPlaying()) {
        update.source = QStringLiteral("apple_music");
        update.amCatalogID = song->catalogId;
        update.title = song->title;
        update.artistName = song->artistName;
        update.artworkURLTemplate = song->artworkUrlTemplate;
    } else if (const auto &track = player.currentTrack()) {
        update.source = QStringLiteral("kestro");
        update.trackID = track->id;
        update.title = track->title;
        update.artistName = track->creatorName;
        // A storage path or a colour is nothing other members could load.
        if (track->art.startsWith(QLatin1String("http")))
            update.artworkURLTemplate = track->art;
    }
    return update;
}

// The seat and its music are the person's, not the page's: a join answered once its page has gone
// still starts the room's music, while the account that asked is the one signed in. Nothing else
// of the page runs; its next load finds the seat.
void playOffThePage(const AuthViewModel *auth, const std::optional<QUuid> &asker, PlayerViewModel *player,
                    const QList<Track> &music)
{
    if (auth && auth->profileID() == asker && player && !music.isEmpty())
        player->play(music.first(), music, true);
}

} // namespace

RoomDetailViewModel::RoomDetailViewModel(QObject *parent)
    : ScreenViewModel(parent)
    , m_seatRows(std::make_unique<RowListModel>(QByteArrayList{"seatId", "isOccupied", "isSelected", "isEnabled"}))
    , m_memberRows(std::make_unique<RowListModel>(
          QByteArrayList{"sessionId", "name", "statusLabel", "seatLine", "nowPlayingLine", "isAppleMusic"}))
{
    // The seat and the chosen seat are the signed-in user's.
    setReloadsOnProfileChange(true);
}

RoomDetailViewModel::~RoomDetailViewModel()
{
    disconnectPlayer();
    // A page torn down while shown goes away like any other.
    cancelLoad();
    stopLoops();
    if (RoomPresence *seats = presence())
        seats->standUp(std::exchange(m_seat, 0));
}

void RoomDetailViewModel::environmentReady()
{
    m_rooms = &environment()->roomsService();
}

void RoomDetailViewModel::setRoomID(const QString &roomID)
{
    if (roomID == m_roomID)
        return;
    m_roomID = roomID;
    emit roomIdChanged();
}

RoomPresence *RoomDetailViewModel::presence() const
{
    AppEnvironment *env = environment();
    return env ? &env->roomsService().presence() : nullptr;
}

void RoomDetailViewModel::share(const RoomNowPlaying &update)
{
    if (RoomPresence *seats = presence())
        seats->share(m_seat, update);
}

// --- state ---

QSet<QString> RoomDetailViewModel::occupiedSeatIDs() const
{
    QSet<QString> seats;
    for (const RoomSession &session : m_sessions)
        seats.insert(session.seatID);
    return seats;
}

QStringList RoomDetailViewModel::freeSeatIDs() const
{
    if (!m_room)
        return {};
    const QSet<QString> occupied = occupiedSeatIDs();
    QStringList free;
    for (const QString &seat : m_room->seatIDs) {
        if (!occupied.contains(seat))
            free.append(seat);
    }
    return free;
}

QString RoomDetailViewModel::title() const
{
    return m_room ? m_room->title : QString();
}

bool RoomDetailViewModel::hasLayoutTitle() const
{
    return m_room && m_room->layoutTitle.has_value();
}

QString RoomDetailViewModel::layoutTitle() const
{
    return m_room ? m_room->layoutTitle.value_or(QString()) : QString();
}

QString RoomDetailViewModel::ownerLabel() const
{
    if (!m_room || !m_room->ownerHandle || m_room->ownerHandle->isEmpty())
        return {};
    return QLatin1Char('@') + *m_room->ownerHandle;
}

QString RoomDetailViewModel::occupancyText() const
{
    return m_occupancyText;
}

QString RoomDetailViewModel::roomDescription() const
{
    return m_room ? m_room->description.value_or(QString()) : QString();
}

QString RoomDetailViewModel::bgmText() const
{
    return m_bgmText;
}

void RoomDetailViewModel::setSelectedSeatID(const std::optional<QString> &seat)
{
    if (assignNotifying(m_selectedSeatID, seat, this, &RoomDetailViewModel::selectedSeatIdChanged))
        updateSeats();
}

void RoomDetailViewModel::setTaskTitle(const QString &title)
{
    assignNotifying(m_taskTitle, title, this, &RoomDetailViewModel::taskTitleChanged);
}

void RoomDetailViewModel::setRoom(const std::optional<FocusRoomDetail> &room)
{
    if (!assignNotifying(m_room, room, this, &RoomDetailViewModel::roomChanged))
        return;
    updateSeats();
    updateDerivedTexts();
    contentChanged();
}

void RoomDetailViewModel::setSessions(const QList<RoomSession> &sessions)
{
    if (!assignNotifying(m_sessions, sessions, this, &RoomDetailViewModel::sessionsChanged))
        return;
    updateSeats();
    updateMembers();
    updateDerivedTexts();
}

void RoomDetailViewModel::setBgmTracks(const QList<Track> &tracks)
{
    if (assignNotifying(m_bgmTracks, tracks, this, &RoomDetailViewModel::bgmTracksChanged))
        updateDerivedTexts();
}

void RoomDetailViewModel::setJoined(bool joined)
{
    if (!assignNotifying(m_isJoined, joined, this, &RoomDetailViewModel::isJoinedChanged))
        return;
    if (RoomPresence *seats = presence()) {
        seats->standUp(std::exchange(m_seat, 0));
        if (joined && !m_roomID.isEmpty())
            m_seat = seats->sitDown(m_roomID);
    }
    updateSeats();
}

bool RoomDetailViewModel::holdsSeat() const
{
    RoomPresence *seats = presence();
    return !seats || seats->holds(m_seat);
}

void RoomDetailViewModel::setJoining(bool joining)
{
    assignNotifying(m_isJoining, joining, this, &RoomDetailViewModel::isJoiningChanged);
}

void RoomDetailViewModel::setActionError(const std::optional<QString> &message)
{
    assignNotifying(m_actionError, message, this, &RoomDetailViewModel::actionErrorChanged);
}

void RoomDetailViewModel::updateSeats()
{
    QList<RowListModel::Row> rows;
    if (m_room) {
        const QSet<QString> occupied = occupiedSeatIDs();
        for (const QString &seat : m_room->seatIDs) {
            const bool isOccupied = occupied.contains(seat);
            const bool isSelected = m_selectedSeatID == seat;
            // The user's own seat stays tappable while seated.
            const bool isEnabled = !isOccupied || (m_isJoined && isSelected);
            rows.append({{"seatId", seat}, {"isOccupied", isOccupied}, {"isSelected", isSelected}, {"isEnabled", isEnabled}});
        }
    }
    m_seatRows->setRowsKeyed(rows, "seatId");
}

void RoomDetailViewModel::updateMembers()
{
    QList<RowListModel::Row> rows;
    rows.reserve(m_sessions.size());
    for (const RoomSession &session : std::as_const(m_sessions)) {
        // A present but empty display name is shown empty.
        const QString name = session.displayName ? *session.displayName
                             : session.handle    ? *session.handle
                                                 : QStringLiteral("ゲスト");
        rows.append({{"sessionId", session.id},
                     {"name", name},
                     {"statusLabel", session.statusLabel()},
                     {"seatLine", QStringLiteral("座席 ") + session.seatID + QStringLiteral(" · ") + session.taskTitle},
                     {"nowPlayingLine", session.nowPlayingLine().value_or(QString())},
                     {"isAppleMusic", session.nowPlayingSource == QStringLiteral("apple_music")}});
    }
    // Keyed by session, so that the list keeps its place through each poll.
    m_memberRows->setRowsKeyed(rows, "sessionId");
}

void RoomDetailViewModel::updateDerivedTexts()
{
    const QString occupancy = m_room ? rooms::occupancyText(m_sessions.size(), m_room->capacity) : QString();
    assignNotifying(m_occupancyText, occupancy, this, &RoomDetailViewModel::occupancyTextChanged);
    QString bgm;
    if (m_room && m_room->playlistTitle) {
        bgm = QStringLiteral("BGM: ") + *m_room->playlistTitle + QStringLiteral("（") + QString::number(m_bgmTracks.size())
              + QStringLiteral(" 曲）");
    }
    assignNotifying(m_bgmText, bgm, this, &RoomDetailViewModel::bgmTextChanged);
}

// --- operations ---

bool RoomDetailViewModel::prepareLoad()
{
    // The load a join waited for is replaced by this one: the wait ends with it.
    m_musicAwaitsLoad = 0;
    setErrorMessage(std::nullopt);
    return true;
}

void RoomDetailViewModel::profileChanged()
{
    // Being seated was the session's: the previous user's session stays open on the backend, as
    // when the page goes away, and only the page lets go of it. Their line was cleared before
    // their session ended (or went with it).
    stopHeartbeatLoop();
    setJoined(false);
    setJoining(false);
    setActionError(std::nullopt);
    // The room, its members and music were read for the profile before (a private room is its
    // owner's alone): the reload reads them for this one, or shows why it cannot.
    stopLoops();
    setSessions({});
    setBgmTracks({});
    m_bgmRead = false;
    m_musicAwaitsLoad = 0;
    setRoom(std::nullopt);
    // The seat chosen and the task typed wait for their user through a sign-out; the reload keeps
    // an earlier choice. Another account starts afresh.
    if (isAnotherAccount()) {
        setSelectedSeatID(std::nullopt);
        setTaskTitle(QStringLiteral("作業中"));
    }
}

QCoro::Task<void> RoomDetailViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    RoomsService *rooms = m_rooms;
    const QString roomID = m_roomID;
    const std::optional<QUuid> myProfileID = signedInProfile();
    QPointer<RoomDetailViewModel> self(this);
    m_runningLoad = ticket;
    try {
        const FocusRoomDetail room = co_await current(ticket, rooms->room(roomID, token));
        setRoom(room);
        setSessions(co_await current(ticket, rooms->sessions(roomID, token)));
        setBgmTracks(co_await current(ticket, rooms->playlists().ownTracks(room.playlistID, token)));
    } catch (...) {
        // Failed, called off or replaced before the music was read: a join waiting for this load
        // plays nothing (a later load never starts the music).
        if (self && m_musicAwaitsLoad == ticket)
            m_musicAwaitsLoad = 0;
        throw;
    }
    m_bgmRead = true;

    if (myProfileID) {
        const auto mine = std::find_if(m_sessions.cbegin(), m_sessions.cend(),
                                       [&](const RoomSession &s) { return s.profileID == *myProfileID; });
        setJoined(mine != m_sessions.cend());
        if (mine != m_sessions.cend()) {
            const RoomSession session = *mine;
            setSelectedSeatID(session.seatID);
            setTaskTitle(session.taskTitle);
        }
    }
    if (!m_selectedSeatID) {
        if (const QStringList free = freeSeatIDs(); !free.isEmpty())
            setSelectedSeatID(free.first());
    }
    startPollLoop();
    if (m_isJoined)
        startHeartbeatLoop();
    // The join that waited for this read plays the music it asked for, if still seated.
    if (m_musicAwaitsLoad == ticket) {
        m_musicAwaitsLoad = 0;
        if (m_isJoined && !m_bgmTracks.isEmpty() && m_player)
            m_player->play(m_bgmTracks.first(), m_bgmTracks, true);
    }
}

QCoro::Task<void> RoomDetailViewModel::join()
{
    const std::optional<QUuid> myProfileID = signedInProfile();
    const AccountClaims::Claim claim = accountClaim();
    if (!m_selectedSeatID) {
        setActionError(QStringLiteral("座席を選んでください"));
        co_return;
    }
    if (!myProfileID) {
        setActionError(QStringLiteral("ログインが必要です"));
        co_return;
    }
    RoomsService *rooms = m_rooms;
    AppEnvironment *env = environment();
    if (!rooms || !env)
        co_return;
    QPointer<RoomDetailViewModel> self(this);
    QPointer<PlayerViewModel> musicPlayer(m_player);
    QPointer<AuthViewModel> auth(&env->authViewModel());
    // What plays if the page is gone by the time the seat is taken: the music as read now (none
    // while the page reads it again after a change of profile).
    const QList<Track> music = m_bgmRead ? m_bgmTracks : QList<Track>();
    const QString roomID = m_roomID;
    const quint64 hidesBefore = m_hides;
    setJoining(true);
    setActionError(std::nullopt);
    std::exception_ptr failure;
    try {
        auto joining = rooms->presence().takeSeat(roomID, *m_selectedSeatID, m_taskTitle);
        co_await std::move(joining);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (!failure)
            playOffThePage(auth, myProfileID, musicPlayer, music);
        co_return;
    }
    // The seat is taken for the account that asked: while it is signed in here (also back after
    // a sign-out) the page seats it, beats and plays the music it asked for. Signed out, or
    // another account in, the page already let go of it and nobody is seated; the account's own
    // return finds the seat through its reload.
    if (!claim.isSignedIn())
        co_return;
    if (failure) {
        if (!isCancellationError(failure))
            setActionError(userFacingMessage(failure));
        setJoining(false);
        co_return;
    }
    // The backend holds the seat now: the user is seated whatever the re-read does (a failed one
    // is caught up by the next poll).
    try {
        auto reading = m_lifetime(rooms->sessions(roomID));
        const QList<RoomSession> fresh = co_await std::move(reading);
        if (claim.isSignedIn())
            setSessions(fresh);
    } catch (...) {
    }
    if (!self) {
        playOffThePage(auth, myProfileID, musicPlayer, music);
        co_return;
    }
    if (!claim.isSignedIn())
        co_return;
    setJoined(true);
    // The heartbeat is the page's: one that went away meanwhile starts it again when it shows and
    // its load finds the seat.
    if (m_hides == hidesBefore || isOnDisplay())
        startHeartbeatLoop();
    // Back after a sign-out, the page reads the room's music again: the join's music waits for the
    // load under way to read it. Without one (the page is away, or its read failed), or once that
    // load ends without the music, nothing plays.
    if (!m_bgmRead) {
        if (isLoading() && isCurrent(m_runningLoad))
            m_musicAwaitsLoad = m_runningLoad;
    } else if (!m_bgmTracks.isEmpty() && musicPlayer)
        musicPlayer->play(m_bgmTracks.first(), m_bgmTracks, true);
    setJoining(false);
}

QCoro::Task<void> RoomDetailViewModel::leave()
{
    RoomsService *rooms = m_rooms;
    if (!rooms)
        co_return;
    // Signed out, there is nobody whose seat could be given up.
    if (!signedInProfile()) {
        setActionError(QStringLiteral("ログインが必要です"));
        co_return;
    }
    const AccountClaims::Claim claim = accountClaim();
    QPointer<RoomDetailViewModel> self(this);
    const QString roomID = m_roomID;
    std::exception_ptr failure;
    try {
        auto leaving = m_lifetime(rooms->leave(roomID));
        co_await std::move(leaving);
    } catch (...) {
        failure = std::current_exception();
    }
    // The seat given up is the asking account's: while it is signed in here (also back after a
    // sign-out, when the reload may have seated it again) the page follows; otherwise the page
    // already let go of it.
    if (!self || !claim.isSignedIn())
        co_return;
    if (failure) {
        if (!isCancellationError(failure))
            setActionError(userFacingMessage(failure));
        co_return;
    }
    setJoined(false);
    stopHeartbeatLoop();
    // The seat is given up; a failed re-read is caught up by the next poll.
    try {
        auto reading = m_lifetime(rooms->sessions(roomID));
        const QList<RoomSession> fresh = co_await std::move(reading);
        if (claim.isSignedIn())
            setSessions(fresh);
    } catch (...) {
    }
    if (!self || !claim.isSignedIn())
        co_return;
    setActionError(std::nullopt);
}

void RoomDetailViewModel::stopLoops()
{
    stopHeartbeatLoop();
    if (auto poll = std::exchange(m_pollLoop, nullptr))
        poll->cancel();
}

// --- loops ---

namespace {

RoomDetailViewModel::Sleep sleeperOr(const RoomDetailViewModel::Sleep &sleep)
{
    if (sleep)
        return sleep;
    return [](std::chrono::milliseconds duration, CancellationToken token) { return sleepFor(duration, std::move(token)); };
}

} // namespace

void RoomDetailViewModel::startPollLoop()
{
    if (auto old = std::exchange(m_pollLoop, nullptr))
        old->cancel();
    m_pollLoop = std::make_unique<CancellationSource>(m_lifetime.token());
    detach(pollLoop(this, m_rooms, m_roomID, sleeperOr(m_sleep), m_pollInterval, m_pollLoop->token()));
}

void RoomDetailViewModel::startHeartbeatLoop()
{
    stopHeartbeatLoop();
    m_heartbeatLoop = std::make_unique<CancellationSource>(m_lifetime.token());
    detach(heartbeatLoop(this, m_rooms, m_roomID, sleeperOr(m_sleep), m_heartbeatInterval, m_heartbeatLoop->token()));
}

void RoomDetailViewModel::stopHeartbeatLoop()
{
    if (auto heartbeat = std::exchange(m_heartbeatLoop, nullptr))
        heartbeat->cancel();
}

QCoro::Task<void> RoomDetailViewModel::pollLoop(QPointer<RoomDetailViewModel> self, RoomsService *rooms, QString roomID,
                                                Sleep sleep, std::chrono::milliseconds interval, CancellationToken token)
{
    while (!token.isCancelled()) {
        try {
            co_await sleep(interval, token);
        } catch (...) {
            // A sleep cut short is no failure; the checks below end the loop.
        }
        if (!self || token.isCancelled())
            co_return;
        QList<RoomSession> fresh;
        bool read = false;
        try {
            auto reading = rooms->sessions(roomID, token);
            fresh = co_await std::move(reading);
            read = true;
        } catch (...) {
            // The held list stays until a read succeeds.
        }
        if (!self || token.isCancelled())
            co_return;
        if (read)
            self->setSessions(fresh);
    }
}

QCoro::Task<void> RoomDetailViewModel::heartbeatLoop(QPointer<RoomDetailViewModel> self, RoomsService *rooms,
                                                     QString roomID, Sleep sleep, std::chrono::milliseconds interval,
                                                     CancellationToken token)
{
    while (!token.isCancelled()) {
        try {
            co_await sleep(interval, token);
        } catch (...) {
        }
        // A seat given up before a sign-out beats no more: the session may end at any moment.
        if (!self || token.isCancelled() || !self->isJoined() || !self->holdsSeat())
            co_return;
        try {
            auto beating = rooms->heartbeat(roomID, std::nullopt, token);
            co_await std::move(beating);
        } catch (...) {
            // The next beat simply comes at its time.
        }
    }
}

// --- the page ---

void RoomDetailViewModel::hidden()
{
    // The member stays seated without a line while away from the page.
    if (m_isJoined)
        share(RoomNowPlaying{});
    stopLoops();
    ++m_hides;
    // The load a join waited for was called off with the page.
    m_musicAwaitsLoad = 0;
}

void RoomDetailViewModel::selectSeat(const QString &seat)
{
    const bool ownSeat = m_isJoined && m_selectedSeatID == seat;
    if (occupiedSeatIDs().contains(seat) && !ownSeat)
        return;
    setSelectedSeatID(seat);
}

void RoomDetailViewModel::joinRoom()
{
    detach(join());
}

void RoomDetailViewModel::leaveRoom()
{
    detach(leave());
}

// --- now playing ---

void RoomDetailViewModel::disconnectPlayer()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_playerConnections))
        disconnect(connection);
    m_playerConnections.clear();
}

PlayerViewModel *RoomDetailViewModel::player() const
{
    return m_player;
}

void RoomDetailViewModel::setPlayer(PlayerViewModel *player)
{
    if (player == m_player)
        return;
    disconnectPlayer();
    m_player = player;
    emit playerChanged();
    if (!player)
        return;
    // A new track with the same title and state is a change too.
    m_playerConnections = {
        connect(player, &PlayerViewModel::nowPlayingChanged, this, &RoomDetailViewModel::scheduleNowPlayingSync),
        connect(player, &PlayerViewModel::isPlayingChanged, this, &RoomDetailViewModel::scheduleNowPlayingSync),
        connect(player, &PlayerViewModel::currentTrackChanged, this, &RoomDetailViewModel::scheduleNowPlayingSync),
        connect(player, &PlayerViewModel::amNowPlayingChanged, this, &RoomDetailViewModel::scheduleNowPlayingSync),
    };
}

void RoomDetailViewModel::scheduleNowPlayingSync()
{
    // One player update changes several values at once: read the player once it has settled.
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_syncScheduled = false;
            syncNowPlaying();
        },
        Qt::QueuedConnection);
}

void RoomDetailViewModel::syncNowPlaying()
{
    if (!isOnDisplay() || !m_isJoined || !m_player)
        return;
    share(nowPlayingOf(*m_player));
}

} // namespace kestro
