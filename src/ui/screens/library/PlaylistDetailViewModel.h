#pragma once

#include "ScreenViewModel.h"
#include "base/Lifetime.h"
#include "models/PlayerQueueEntry.h"
#include "models/Playlist.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class RowListModel;

// The playlist page: the playlist's entries (own tracks and Apple Music songs in playlist order)
// and then the playlist's header record, read as the page's one load (ScreenViewModel); whether
// the signed-in user owns it, and the removal of entries by the owner. A failed load keeps the
// entries loaded before and sets errorMessage, which makes the page's state the failure (Error)
// over them; a cancelled one changes nothing but the loading state. The header record is
// optional: when it cannot be read the page still lists the entries, and nobody is the owner.
// What was read is the signed-in profile's view of the playlist (a private one only its owner
// sees): another profile (or none) empties the page at once and reads it again as that profile.
// Properties notify only when their values change. Main thread only.
class PlaylistDetailViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString playlistId READ playlistID WRITE setPlaylistID NOTIFY playlistIdChanged)
    // One row per entry: entryId ("k:<id>" or "am:<catalog id>"), number (1, 2, …), isKestro,
    // track (a Track, for own tracks) and song (an AppleMusicSong, for Apple Music songs).
    Q_PROPERTY(kestro::RowListModel *items READ itemsModel CONSTANT)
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
    Q_MOC_INCLUDE("RowListModel.h")

public:
    explicit PlaylistDetailViewModel(QObject *parent = nullptr);
    ~PlaylistDetailViewModel() override;

    const QString &playlistID() const { return m_playlistID; }
    // Another playlist starts the page over: what was loaded goes, a running load is cancelled,
    // and a page on display loads the new one.
    void setPlaylistID(const QString &playlistID);
    RowListModel *itemsModel() const { return m_rows.get(); }
    const QList<PlayerQueueEntry> &items() const { return m_items; }
    const std::optional<Playlist> &playlist() const { return m_playlist; }
    QString title() const;
    QString countLine() const;
    QString playlistDescription() const;
    QString headerArt() const;
    bool isOwner() const { return m_isOwner; }
    const std::optional<QString> &removeError() const { return m_removeError; }

    // Removes the entry at `row` (every entry of that track or song) and reads the entries again
    // (not the record). A failure sets removeError ("削除に失敗しました" for a cancellation) and
    // keeps the list. Once the profile changed meanwhile the removal still ends, but touches the
    // page no more. Never throws.
    QCoro::Task<void> remove(int row);

    // Starts remove(row) on its own; the page offers it to the owner only.
    Q_INVOKABLE void startRemove(int row);
    // Plays the entry at `row` with the whole playlist as the player's mixed queue.
    Q_INVOKABLE void playFrom(int row);

signals:
    void playlistIdChanged();
    void headerChanged();
    void isOwnerChanged();
    void removeErrorChanged();

protected:
    // The entries (Apple Music songs through the shared cache), then the header record (none when
    // it is missing or cannot be read). Success replaces the entries.
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override { return m_items.isEmpty(); }
    void environmentReady() override;
    void profileChanged() override;

private:
    QString removeErrorText() const { return m_removeError.value_or(QString()); }
    void setItems(const QList<PlayerQueueEntry> &items);
    void setPlaylist(const std::optional<Playlist> &playlist);
    void setRemoveError(const std::optional<QString> &message);
    void updateOwner();

    QString m_playlistID;
    std::unique_ptr<RowListModel> m_rows;
    QList<PlayerQueueEntry> m_items;
    std::optional<Playlist> m_playlist;
    bool m_isOwner = false;
    std::optional<QString> m_removeError;
    // The next load reads the entries only (the one after a removal).
    bool m_entriesOnly = false;
    QMetaObject::Connection m_profileConnection;
    // What a removal runs under: it outlives the page's loads but not the model.
    Lifetime m_writes;
};

} // namespace kestro
