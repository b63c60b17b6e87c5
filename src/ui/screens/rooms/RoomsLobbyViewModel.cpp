/*
 * Keeps the lobby's full room list and the chosen genre, and rebuilds the card rows of a
 * RowListModel whenever either changes. setRooms and setSelectedGenre both end in updateCards.
 * loadBody feeds setRooms from the rooms service under the base class's ticket. Genre matching and
 * ordering go through rooms::sameText and rooms::codePointLess.
 */
#include "RoomsLobbyViewModel.h"

#include "RoomsText.h"
#include "RowListModel.h"

#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "services/rooms/RoomsService.h"

#include <QPointer>

#include <algorithm>

namespace kestro {

namespace {

// These role names must match the keys of every row built in updateCards.
QByteArrayList cardRoles()
{
    return {"roomId", "title", "occupancyText", "hasLayout", "layoutTitle", "ownerLabel",
            "hasPlaylist", "playlistTitle", "tagsText", "roomDescription"};
}

} // namespace

RoomsLobbyViewModel::RoomsLobbyViewModel(QObject *parent)
    : ScreenViewModel(parent)
    , m_cards(std::make_unique<RowListModel>(cardRoles()))
{
}

RoomsLobbyViewModel::~RoomsLobbyViewModel() = default;

void RoomsLobbyViewModel::setSelectedGenre(const std::optional<QString> &genre)
{
    // The cards are rebuilt only when assignNotifying reports a change.
    if (assignNotifying(m_selectedGenre, genre, this, &RoomsLobbyViewModel::selectedGenreChanged))
        updateCards();
}

QStringList RoomsLobbyViewModel::allGenres() const
{
    QStringList genres;
    for (const FocusRoomLobbyItem &room : m_rooms) {
        for (const QString &tag : room.genreTags) {
            // Deduplicating by sameText keeps the first spelling seen. A composed and a decomposed
            // "é" tag therefore give one chip. The scan is quadratic in the number of tags.
            if (!std::any_of(genres.cbegin(), genres.cend(), [&](const QString &g) { return rooms::sameText(g, tag); }))
                genres.append(tag);
        }
    }
    std::sort(genres.begin(), genres.end(), rooms::codePointLess);
    return genres;
}

QList<FocusRoomLobbyItem> RoomsLobbyViewModel::filteredRooms() const
{
    // With no genre chosen every room is listed, including rooms without tags.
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
    // An equal list rebuilds nothing and emits no signals.
    if (rooms == m_rooms)
        return;
    m_rooms = rooms;
    updateCards();
    emit roomsChanged();
    contentChanged();
}

void RoomsLobbyViewModel::updateCards()
{
    QList<RowListModel::Row> rows;
    for (const FocusRoomLobbyItem &room : filteredRooms()) {
        // The label is empty when the handle is absent or empty; otherwise it is "@" plus the
        // handle, e.g. "kai" gives "@kai".
        const QString owner = room.ownerHandle && !room.ownerHandle->isEmpty() ? QLatin1Char('@') + *room.ownerHandle : QString();
        rows.append({{"roomId", room.id},
                     {"title", room.title},
                     {"occupancyText", rooms::occupancyText(room.occupancy, room.capacity)},
                     {"hasLayout", room.layoutTitle.has_value()},
                     {"layoutTitle", room.layoutTitle.value_or(QString())},
                     {"ownerLabel", owner},
                     {"hasPlaylist", room.playlistTitle.has_value()},
                     {"playlistTitle", room.playlistTitle.value_or(QString())},
                     {"tagsText", room.genreTags.join(QStringLiteral(" · "))},
                     {"roomDescription", room.description.value_or(QString())}});
    }
    m_cards->setRows(rows);
}

QCoro::Task<void> RoomsLobbyViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    RoomsService &service = environment()->roomsService();
    // self detects the view model being destroyed while the lobby request is awaited.
    QPointer<RoomsLobbyViewModel> self(this);
    try {
        setRooms(co_await current(ticket, service.lobby(limit, token)));
    } catch (...) {
        // A failed or called-off load leaves no list behind (the base says why for a failure);
        // one a newer load replaced leaves the list to it.
        if (self && isCurrent(ticket))
            setRooms({});
        // The failure is rethrown so the base class still sees it after the list is cleared.
        throw;
    }
}

void RoomsLobbyViewModel::showAllGenres()
{
    setSelectedGenre(std::nullopt);
}

void RoomsLobbyViewModel::toggleGenre(const QString &genre)
{
    // Comparing with sameText means that clicking the chosen genre in another normal form still
    // clears it.
    if (m_selectedGenre && rooms::sameText(*m_selectedGenre, genre))
        setSelectedGenre(std::nullopt);
    else
        setSelectedGenre(genre);
}

} // namespace kestro
