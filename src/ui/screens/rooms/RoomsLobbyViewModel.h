#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/FocusRoom.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class AppEnvironment;
class RoomsService;
class RowListModel;

// The rooms lobby: the open public rooms as cards, narrowed by one genre. A load replaces the
// list; a failed or cancelled one empties it (a failure also leaves its message). The chosen
// genre survives reloads, even when no room carries it any more. Properties notify only when
// their values change. Main thread only.
class RoomsLobbyViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)
    Q_PROPERTY(int roomCount READ roomCount NOTIFY roomsChanged)
    // Empty while no genre is chosen (all rooms).
    Q_PROPERTY(QString selectedGenre READ selectedGenreText NOTIFY selectedGenreChanged)
    Q_PROPERTY(bool hasSelectedGenre READ hasSelectedGenre NOTIFY selectedGenreChanged)
    // Every tag of the listed rooms once, in code point order.
    Q_PROPERTY(QStringList allGenres READ allGenres NOTIFY roomsChanged)
    // One card per room of the chosen genre: roomId, title, occupancyText ("3/8"), hasLayout,
    // layoutTitle, ownerLabel ("@handle", empty for none), hasPlaylist, playlistTitle, tagsText
    // (empty for none), roomDescription (empty for none).
    Q_PROPERTY(kestro::RowListModel *filteredRooms READ filteredRoomsModel CONSTANT)
    Q_MOC_INCLUDE("app/AppEnvironment.h")
    Q_MOC_INCLUDE("RowListModel.h")

public:
    // The lobby asks for this many rooms.
    static constexpr qint64 limit = 40;

    explicit RoomsLobbyViewModel(QObject *parent = nullptr);
    // Straight on a rooms service (the service must outlive the model).
    explicit RoomsLobbyViewModel(RoomsService &rooms, QObject *parent = nullptr);
    ~RoomsLobbyViewModel() override;

    AppEnvironment *environment() const;
    void setEnvironment(AppEnvironment *environment);

    const QList<FocusRoomLobbyItem> &rooms() const { return m_rooms; }
    const std::optional<QString> &selectedGenre() const { return m_selectedGenre; }
    void setSelectedGenre(const std::optional<QString> &genre);
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QStringList allGenres() const;
    QList<FocusRoomLobbyItem> filteredRooms() const;
    RowListModel *filteredRoomsModel() const { return m_cards.get(); }

    // Reads the lobby. Never throws; nothing without a rooms service.
    QCoro::Task<void> load(CancellationToken token = {});

    // For QML: the screen loads each time it comes on display and cancels when it leaves.
    Q_INVOKABLE void startLoad();
    Q_INVOKABLE void cancelLoad();
    // The chip "すべて": all rooms.
    Q_INVOKABLE void showAllGenres();
    // A genre chip: chooses the genre, or all rooms again when it is the chosen one.
    Q_INVOKABLE void toggleGenre(const QString &genre);

signals:
    void environmentChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void roomsChanged();
    void selectedGenreChanged();

private:
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }
    int roomCount() const { return int(m_rooms.size()); }
    QString selectedGenreText() const { return m_selectedGenre.value_or(QString()); }
    bool hasSelectedGenre() const { return m_selectedGenre.has_value(); }
    RoomsService *service() const;
    void setRooms(const QList<FocusRoomLobbyItem> &rooms);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &message);
    void updateCards();

    QPointer<AppEnvironment> m_environment;
    RoomsService *m_service = nullptr;
    QList<FocusRoomLobbyItem> m_rooms;
    std::optional<QString> m_selectedGenre;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::unique_ptr<RowListModel> m_cards;
    std::unique_ptr<CancellationSource> m_screenLoad;
    // Only the newest load writes; an older one was cancelled for it.
    quint64 m_loadGeneration = 0;
    Lifetime m_lifetime;
};

} // namespace kestro
