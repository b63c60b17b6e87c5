#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/PlayerQueueEntry.h"
#include "models/Playlist.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class AppEnvironment;
class RowListModel;

// The playlist page: the playlist's entries (own tracks and Apple Music songs in playlist order),
// the playlist's header record read after them, whether the signed-in user owns it, and the
// removal of entries by the owner. A failed load keeps the entries loaded before and sets
// errorMessage; a cancelled one changes nothing but the loading state. The header record is
// optional: when it cannot be read the page still lists the entries, and nobody is the owner.
// Properties notify only when their values change. Main thread only.
class PlaylistDetailViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_PROPERTY(QString playlistId READ playlistID WRITE setPlaylistID NOTIFY playlistIdChanged)
    // One row per entry: entryId ("k:<id>" or "am:<catalog id>"), number (1, 2, …), isKestro,
    // track (a Track, for own tracks) and song (an AppleMusicSong, for Apple Music songs).
    Q_PROPERTY(kestro::RowListModel *items READ itemsModel CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    // The header: the record's title (or "プレイリスト" without one), "<owner> · <entries> 曲", the
    // record's description (empty without one) and the artwork (the record's, else the first
    // entry's, else empty).
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    Q_PROPERTY(QString countLine READ countLine NOTIFY headerChanged)
    Q_PROPERTY(QString playlistDescription READ playlistDescription NOTIFY headerChanged)
    Q_PROPERTY(QString headerArt READ headerArt NOTIFY headerChanged)
    // The signed-in profile owns the playlist shown: only then may entries be removed.
    Q_PROPERTY(bool isOwner READ isOwner NOTIFY isOwnerChanged)
    // The message of the last failed removal; empty when there is none.
    Q_PROPERTY(QString removeError READ removeErrorText NOTIFY removeErrorChanged)
    Q_MOC_INCLUDE("app/AppEnvironment.h")
    Q_MOC_INCLUDE("RowListModel.h")

public:
    explicit PlaylistDetailViewModel(QObject *parent = nullptr);
    ~PlaylistDetailViewModel() override;

    AppEnvironment *environment() const;
    void setEnvironment(AppEnvironment *environment);
    const QString &playlistID() const { return m_playlistID; }
    // Another playlist starts the page over: what was loaded goes, a running load is cancelled.
    void setPlaylistID(const QString &playlistID);
    RowListModel *itemsModel() const { return m_rows.get(); }
    const QList<PlayerQueueEntry> &items() const { return m_items; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<Playlist> &playlist() const { return m_playlist; }
    QString title() const;
    QString countLine() const;
    QString playlistDescription() const;
    QString headerArt() const;
    bool isOwner() const { return m_isOwner; }
    const std::optional<QString> &removeError() const { return m_removeError; }

    // Reads the entries (Apple Music songs through the shared cache). Success replaces them and
    // clears errorMessage; a failure other than a cancellation keeps them and sets it. Never
    // throws; nothing without an environment.
    QCoro::Task<void> load(CancellationToken token = {});
    // What the page does each time it shows: the entries, then the header record (none when it is
    // missing or cannot be read).
    QCoro::Task<void> appear(CancellationToken token = {});
    // Removes the entry at `row` (every entry of that track or song) and reads the entries again.
    // A failure sets removeError ("削除に失敗しました" for a cancellation) and keeps the list.
    // Never throws.
    QCoro::Task<void> remove(int row);

    // For QML: the page loads each time it comes on display and cancels when it leaves.
    Q_INVOKABLE void startAppear();
    Q_INVOKABLE void cancelAppear();
    // Starts remove(row) on its own; the page offers it to the owner only.
    Q_INVOKABLE void startRemove(int row);
    // Plays the entry at `row` with the whole playlist as the player's mixed queue.
    Q_INVOKABLE void playFrom(int row);

signals:
    void environmentChanged();
    void playlistIdChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void headerChanged();
    void isOwnerChanged();
    void removeErrorChanged();

private:
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QString removeErrorText() const { return m_removeError.value_or(QString()); }
    void setItems(const QList<PlayerQueueEntry> &items);
    void setErrorMessage(const std::optional<QString> &message);
    void setPlaylist(const std::optional<Playlist> &playlist);
    void setRemoveError(const std::optional<QString> &message);
    void updateOwner();
    void loadStarted();
    void loadEnded();

    QPointer<AppEnvironment> m_environment;
    QString m_playlistID;
    std::unique_ptr<RowListModel> m_rows;
    QList<PlayerQueueEntry> m_items;
    bool m_isLoading = false;
    // Loads still running (the page's and those after removals): loading lasts until the last ends.
    int m_runningLoads = 0;
    std::optional<QString> m_errorMessage;
    std::optional<Playlist> m_playlist;
    bool m_isOwner = false;
    std::optional<QString> m_removeError;
    QMetaObject::Connection m_profileConnection;
    std::unique_ptr<CancellationSource> m_pageLoad;
    // Moves on with each change of playlist: work started for an older one writes nothing.
    quint64 m_generation = 0;
    Lifetime m_lifetime;
};

} // namespace kestro
