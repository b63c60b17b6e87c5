#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/Album.h"
#include "models/CreatorProfile.h"
#include "models/Playlist.h"
#include "models/Track.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestro {

class AlbumsService;
class AppEnvironment;
class CatalogService;
class FollowAction;
class FollowsService;
class PlaylistsService;
class RowListModel;

// The global search behind the shell's search field and its overlay: the query, one search over
// own tracks, public playlists, public albums and creators at once, up to four suggested queries
// derived from what it found, and a keyboard highlight over the flat list the overlay draws
// (suggestions, tracks, albums, playlists, creators, in that order). The shell decides when to
// search; writing the query starts nothing. The creators' follow buttons go through `follow`.
// Main thread only.
class SearchViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell makes the window's one search view model.")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY suggestionsChanged)
    // The four lists as rows: trackId, trackTitle, creatorName, trackArt; albumId, albumTitle,
    // creatorName, albumArt; playlistId, playlistTitle, ownerName, hasArt, playlistArt; creatorId,
    // creatorName.
    Q_PROPERTY(kestro::RowListModel *tracks READ trackRows CONSTANT)
    Q_PROPERTY(kestro::RowListModel *albumsResults READ albumRows CONSTANT)
    Q_PROPERTY(kestro::RowListModel *playlistsResults READ playlistRows CONSTANT)
    Q_PROPERTY(kestro::RowListModel *creators READ creatorRows CONSTANT)
    Q_PROPERTY(kestro::FollowAction *follow READ follow CONSTANT)
    Q_MOC_INCLUDE("RowListModel.h")
    Q_MOC_INCLUDE("FollowAction.h")
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(int highlightedIndex READ highlightedIndex WRITE setHighlightedIndex NOTIFY highlightedIndexChanged)
    Q_PROPERTY(bool hasResults READ hasResults NOTIFY resultsChanged)
    Q_PROPERTY(int selectableCount READ selectableCount NOTIFY resultsChanged)

public:
    static constexpr qint64 trackLimit = 8;
    static constexpr qint64 playlistLimit = 5;
    static constexpr qint64 albumLimit = 5;
    static constexpr qint64 creatorLimit = 4;
    static constexpr int suggestionLimit = 4;

    // What a flat index designates: a kind and the position inside that kind's list.
    struct Item {
        enum class Kind { None, Suggestion, Track, Album, Playlist, Creator };
        Kind kind = Kind::None;
        int offset = -1;
        bool operator==(const Item &) const = default;
    };

    // Searches through the environment's catalog, playlists, albums and follows services.
    explicit SearchViewModel(AppEnvironment &environment, QObject *parent = nullptr);
    ~SearchViewModel() override;

    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    const QStringList &suggestions() const { return m_suggestions; }
    const QList<Track> &tracks() const { return m_tracks; }
    const QList<Album> &albumsResults() const { return m_albumsResults; }
    const QList<Playlist> &playlistsResults() const { return m_playlistsResults; }
    const QList<CreatorProfile> &creators() const { return m_creators; }
    RowListModel *trackRows() const { return m_trackRows; }
    RowListModel *albumRows() const { return m_albumRows; }
    RowListModel *playlistRows() const { return m_playlistRows; }
    RowListModel *creatorRows() const { return m_creatorRows; }
    FollowAction *follow() const { return m_follow; }
    bool isSearching() const { return m_isSearching; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    int highlightedIndex() const { return m_highlightedIndex; }
    void setHighlightedIndex(int index);
    // A search stores these; they are open so a caller can show given results (previews, tests).
    void setSuggestions(const QStringList &suggestions);
    void setTracks(const QList<Track> &tracks);
    void setAlbumsResults(const QList<Album> &albums);
    void setPlaylistsResults(const QList<Playlist> &playlists);
    void setCreators(const QList<CreatorProfile> &creators);

    bool hasResults() const { return selectableCount() > 0; }
    // The length of the flat list: the five lists' lengths added.
    int selectableCount() const;
    // The entry at a flat index; Kind::None for a negative index or one past the end.
    Item itemAt(int index) const;

    // Searches the trimmed query (a blank one only clears the results) and never throws; a
    // failure shows as errorMessage. Each list is stored as its request's answer is awaited.
    //
    // A search started later wins: an earlier one still running stores nothing more once a newer
    // one has begun. A failed search empties the lists it had not stored yet, so what shows never
    // mixes two queries; a cancelled one leaves them as they were and sets no message.
    QCoro::Task<void> search(CancellationToken token = {});
    // Moves the highlight one step over the flat list, wrapping at both ends.
    Q_INVOKABLE void moveHighlight(int step);
    // Empties the five lists, the highlight and the message; the query and isSearching stay.
    Q_INVOKABLE void clearResults();

    // At most four queries to suggest for `query` from the tracks' titles and creators, the
    // albums' titles and, to fill up, the query with fixed endings.
    static QStringList makeSuggestions(const QString &query, const QList<Track> &tracks, const QList<Album> &albums);

signals:
    void queryChanged();
    void suggestionsChanged();
    void tracksChanged();
    void albumsResultsChanged();
    void playlistsResultsChanged();
    void creatorsChanged();
    void isSearchingChanged();
    void errorMessageChanged();
    void highlightedIndexChanged();
    // Any of the five lists changed, so hasResults and selectableCount may have.
    void resultsChanged();

private:
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasErrorMessage() const { return m_errorMessage.has_value(); }

    void setSearching(bool searching);
    void setErrorMessage(const std::optional<QString> &message);

    CatalogService *m_catalog;
    PlaylistsService *m_playlists;
    AlbumsService *m_albums;
    FollowsService *m_follows;
    RowListModel *m_trackRows;
    RowListModel *m_albumRows;
    RowListModel *m_playlistRows;
    RowListModel *m_creatorRows;
    FollowAction *m_follow;

    QString m_query;
    QList<Track> m_tracks;
    QList<Playlist> m_playlistsResults;
    QList<Album> m_albumsResults;
    QList<CreatorProfile> m_creators;
    QStringList m_suggestions;
    bool m_isSearching = false;
    std::optional<QString> m_errorMessage;
    int m_highlightedIndex = -1;

    // Counts the searches begun; a search may store only while it is the newest.
    quint64 m_generation = 0;
    // The search whose end clears isSearching (0: none), so a search overtaken by a blank one still
    // ends the spinner it started.
    quint64 m_searchingGeneration = 0;
    Lifetime m_lifetime;
};

} // namespace kestro
