#pragma once

#include "ScreenViewModel.h"
#include "models/FocusRoom.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class RowListModel;

// The rooms lobby: the open public rooms as cards, narrowed by one genre, read as the page's one
// load (ScreenViewModel). A load replaces the list; a failed or cancelled one empties it (a
// failure also leaves its message). The chosen genre survives reloads, even when no room carries
// it any more. Properties notify only when their values change. Main thread only.
class RoomsLobbyViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    // Empty while no genre is chosen (all rooms).
    Q_PROPERTY(QString selectedGenre READ selectedGenreText NOTIFY selectedGenreChanged)
    Q_PROPERTY(bool hasSelectedGenre READ hasSelectedGenre NOTIFY selectedGenreChanged)
    // Every tag of the listed rooms once, in code point order.
    Q_PROPERTY(QStringList allGenres READ allGenres NOTIFY roomsChanged)
    // One card per room of the chosen genre: roomId, title, occupancyText ("3/8"), hasLayout,
    // layoutTitle, ownerLabel ("@handle", empty for none), hasPlaylist, playlistTitle, tagsText
    // (empty for none), roomDescription (empty for none).
    Q_PROPERTY(kestro::RowListModel *filteredRooms READ filteredRoomsModel CONSTANT)
    Q_MOC_INCLUDE("RowListModel.h")

public:
    // The lobby asks for this many rooms.
    static constexpr qint64 limit = 40;

    explicit RoomsLobbyViewModel(QObject *parent = nullptr);
    ~RoomsLobbyViewModel() override;

    const QList<FocusRoomLobbyItem> &rooms() const { return m_rooms; }
    const std::optional<QString> &selectedGenre() const { return m_selectedGenre; }
    void setSelectedGenre(const std::optional<QString> &genre);
    QStringList allGenres() const;
    QList<FocusRoomLobbyItem> filteredRooms() const;
    RowListModel *filteredRoomsModel() const { return m_cards.get(); }

    // The chip "すべて": all rooms.
    Q_INVOKABLE void showAllGenres();
    // A genre chip: chooses the genre, or all rooms again when it is the chosen one.
    Q_INVOKABLE void toggleGenre(const QString &genre);

signals:
    void roomsChanged();
    void selectedGenreChanged();

protected:
    // Reads the lobby.
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override { return m_rooms.isEmpty(); }

private:
    QString selectedGenreText() const { return m_selectedGenre.value_or(QString()); }
    bool hasSelectedGenre() const { return m_selectedGenre.has_value(); }
    void setRooms(const QList<FocusRoomLobbyItem> &rooms);
    void updateCards();

    QList<FocusRoomLobbyItem> m_rooms;
    std::optional<QString> m_selectedGenre;
    std::unique_ptr<RowListModel> m_cards;
};

} // namespace kestro
