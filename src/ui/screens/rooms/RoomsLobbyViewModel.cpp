#include "RoomsLobbyViewModel.h"

#include "RoomsText.h"
#include "RowListModel.h"

#include "app/AppEnvironment.h"
#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "services/rooms/RoomsService.h"

#include <algorithm>

namespace kestro {

namespace {

QByteArrayList cardRoles()
{
    return {"roomId", "title", "occupancyText", "hasLayout", "layoutTitle", "ownerLabel",
            "hasPlaylist", "playlistTitle", "tagsText", "roomDescription"};
}

} // namespace

RoomsLobbyViewModel::RoomsLobbyViewModel(QObject *parent)
    : QObject(parent)
    , m_cards(std::make_unique<RowListModel>(cardRoles()))
{
}

RoomsLobbyViewModel::RoomsLobbyViewModel(RoomsService &rooms, QObject *parent)
    : RoomsLobbyViewModel(parent)
{
    m_service = &rooms;
}

RoomsLobbyViewModel::~RoomsLobbyViewModel() = default;

AppEnvironment *RoomsLobbyViewModel::environment() const
{
    return m_environment;
}

void RoomsLobbyViewModel::setEnvironment(AppEnvironment *environment)
{
    if (environment == m_environment)
        return;
    m_environment = environment;
    m_service = environment ? &environment->roomsService() : nullptr;
    emit environmentChanged();
}

RoomsService *RoomsLobbyViewModel::service() const
{
    return m_service;
}

void RoomsLobbyViewModel::setSelectedGenre(const std::optional<QString> &genre)
{
    if (assignNotifying(m_selectedGenre, genre, this, &RoomsLobbyViewModel::selectedGenreChanged))
        updateCards();
}

QStringList RoomsLobbyViewModel::allGenres() const
{
    QStringList genres;
    for (const FocusRoomLobbyItem &room : m_rooms) {
        for (const QString &tag : room.genreTags) {
            if (!std::any_of(genres.cbegin(), genres.cend(), [&](const QString &g) { return rooms::sameText(g, tag); }))
                genres.append(tag);
        }
    }
    std::sort(genres.begin(), genres.end(), rooms::codePointLess);
    return genres;
}

QList<FocusRoomLobbyItem> RoomsLobbyViewModel::filteredRooms() const
{
    if (!m_selectedGenre)
        return m_rooms;
    QList<FocusRoomLobbyItem> matching;
    for (const FocusRoomLobbyItem &room : m_rooms) {
        if (std::any_of(room.genreTags.cbegin(), room.genreTags.cend(),
                        [&](const QString &tag) { return rooms::sameText(tag, *m_selectedGenre); }))
            matching.append(room);
    }
    return matching;
}

void RoomsLobbyViewModel::setRooms(const QList<FocusRoomLobbyItem> &rooms)
{
    if (rooms == m_rooms)
        return;
    m_rooms = rooms;
    updateCards();
    emit roomsChanged();
}

void RoomsLobbyViewModel::updateCards()
{
    QList<QVariantList> rows;
    for (const FocusRoomLobbyItem &room : filteredRooms()) {
        const QString owner = room.ownerHandle && !room.ownerHandle->isEmpty() ? QLatin1Char('@') + *room.ownerHandle : QString();
        rows.append({room.id, room.title, rooms::occupancyText(room.occupancy, room.capacity),
                     room.layoutTitle.has_value(), room.layoutTitle.value_or(QString()), owner,
                     room.playlistTitle.has_value(), room.playlistTitle.value_or(QString()),
                     room.genreTags.join(QStringLiteral(" · ")), room.description.value_or(QString())});
    }
    m_cards->setRows(rows);
}

void RoomsLobbyViewModel::setLoading(bool loading)
{
    assignNotifying(m_isLoading, loading, this, &RoomsLobbyViewModel::isLoadingChanged);
}

void RoomsLobbyViewModel::setErrorMessage(const std::optional<QString> &message)
{
    assignNotifying(m_errorMessage, message, this, &RoomsLobbyViewModel::errorMessageChanged);
}

QCoro::Task<void> RoomsLobbyViewModel::load(CancellationToken token)
{
    RoomsService *service = this->service();
    if (!service)
        co_return;
    QPointer<RoomsLobbyViewModel> self(this);
    const quint64 generation = ++m_loadGeneration;
    setLoading(true);
    setErrorMessage(std::nullopt);
    const Lifetime::Scope scope = m_lifetime.scope(token);
    std::exception_ptr failure;
    QList<FocusRoomLobbyItem> rooms;
    try {
        auto reading = m_lifetime(service->lobby(limit, scope.token()));
        rooms = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != m_loadGeneration)
        co_return;
    // A failed or cancelled load leaves no list behind; only a real failure says why.
    if (failure && !isCancellationError(failure))
        setErrorMessage(userFacingMessage(failure));
    setRooms(rooms);
    setLoading(false);
}

void RoomsLobbyViewModel::startLoad()
{
    cancelLoad();
    m_screenLoad = std::make_unique<CancellationSource>();
    detach(load(m_screenLoad->token()));
}

void RoomsLobbyViewModel::cancelLoad()
{
    if (auto source = std::exchange(m_screenLoad, nullptr))
        source->cancel();
}

void RoomsLobbyViewModel::showAllGenres()
{
    setSelectedGenre(std::nullopt);
}

void RoomsLobbyViewModel::toggleGenre(const QString &genre)
{
    if (m_selectedGenre && rooms::sameText(*m_selectedGenre, genre))
        setSelectedGenre(std::nullopt);
    else
        setSelectedGenre(genre);
}

} // namespace kestro
