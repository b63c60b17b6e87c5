/*
 * Searches tracks, public playlists, albums and creators together for the trimmed query, and
 * stores each list along with the row model QML reads. It then derives text suggestions and moves
 * a keyboard highlight over one flat index made of the suggestions followed by each result group.
 * A generation counter lets only the newest search write results or touch the spinner. Each setter
 * signals only when its list actually changed. After a failure, lists this search already stored
 * stay, the others are emptied, and a user-facing error is set.
 */
#include "ui/shell/SearchViewModel.h"

#include "FollowAction.h"
#include "RowListModel.h"

#include "base/ErrorHelpers.h"
#include "base/Graphemes.h"
#include "base/Notifying.h"
#include "base/StartTogether.h"
#include "environment/AppEnvironment.h"
#include "services/albums/AlbumsService.h"
#include "services/catalog/CatalogService.h"
#include "services/library/FollowsService.h"
#include "services/library/PlaylistsService.h"

#include <QPointer>
#include <QSet>

namespace kestro {

namespace {

// Endings that turn any query into a suggestion when the results give too few.
const char *const kSuggestionSuffixes[] = {" reason", " beginning", " night", " wave"};

// Case-folded the way the suggestions compare texts; canonically equal spellings fold alike.
QString folded(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_C);
}

RowListModel::Row trackRow(const Track &track)
{
    return {{"trackId", track.id},
            {"trackTitle", track.title},
            {"creatorName", track.creatorName},
            {"trackArt", track.art}};
}

RowListModel::Row albumRow(const Album &album)
{
    return {{"albumId", album.id},
            {"albumTitle", album.title},
            {"creatorName", album.creatorName},
            {"albumArt", album.art}};
}

RowListModel::Row playlistRow(const Playlist &playlist)
{
    // playlistArt falls back to an empty text, so hasArt tells QML whether there is any art at
    // all.
    return {{"playlistId", playlist.id},
            {"playlistTitle", playlist.title},
            {"ownerName", playlist.ownerName},
            {"hasArt", playlist.art.has_value()},
            {"playlistArt", playlist.art.value_or(QString())}};
}

RowListModel::Row creatorRow(const CreatorProfile &creator)
{
    return {{"creatorId", creator.id.toString(QUuid::WithoutBraces)}, {"creatorName", creator.displayName}};
}

// Stores `items` in `field` and their rows in `model`; false when they were there already.
template <typename T>
bool storeRows(QList<T> &field, const QList<T> &items, RowListModel &model, RowListModel::Row (*toRow)(const T &))
{
    // A repeated search that returns the same list leaves the model untouched and emits nothing.
    if (items == field)
        return false;
    field = items;
    QList<RowListModel::Row> rows;
    rows.reserve(items.size());
    for (const T &item : items)
        rows.append(toRow(item));
    model.setRows(rows);
    return true;
}

} // namespace

// The service pointers come from the environment. The role names of each row model must match the
// keys its row builder above produces.
SearchViewModel::SearchViewModel(AppEnvironment &environment, QObject *parent)
    : QObject(parent)
    , m_catalog(&environment.catalogService())
    , m_playlists(&environment.playlistsService())
    , m_albums(&environment.albumsService())
    , m_follows(&environment.followsService())
    , m_trackRows(new RowListModel({"trackId", "trackTitle", "creatorName", "trackArt"}, this))
    , m_albumRows(new RowListModel({"albumId", "albumTitle", "creatorName", "albumArt"}, this))
    , m_playlistRows(new RowListModel({"playlistId", "playlistTitle", "ownerName", "hasArt", "playlistArt"}, this))
    , m_creatorRows(new RowListModel({"creatorId", "creatorName"}, this))
    , m_follow(new FollowAction(this))
{
    m_follow->setEnvironment(&environment);
}

SearchViewModel::~SearchViewModel() = default;

void SearchViewModel::setQuery(const QString &query)
{
    assignNotifying(m_query, query, this, &SearchViewModel::queryChanged);
}

void SearchViewModel::setHighlightedIndex(int index)
{
    assignNotifying(m_highlightedIndex, index, this, &SearchViewModel::highlightedIndexChanged);
}

int SearchViewModel::selectableCount() const
{
    // The count is ordered suggestions, tracks, albums, playlists, creators, the same order itemAt
    // walks.
    return int(m_suggestions.size() + m_tracks.size() + m_albumsResults.size() + m_playlistsResults.size()
               + m_creators.size());
}

SearchViewModel::Item SearchViewModel::itemAt(int index) const
{
    if (index < 0)
        return {};
    // Walks the groups, subtracting each one's length. With 2 suggestions and 3 tracks, index 4
    // leaves rest 2 after the suggestions, which gives Track 2. An index past the total gives a
    // default Item.
    const std::pair<Item::Kind, qsizetype> groups[] = {
        {Item::Kind::Suggestion, m_suggestions.size()},
        {Item::Kind::Track, m_tracks.size()},
        {Item::Kind::Album, m_albumsResults.size()},
        {Item::Kind::Playlist, m_playlistsResults.size()},
        {Item::Kind::Creator, m_creators.size()},
    };
    qsizetype rest = index;
    for (const auto &[kind, length] : groups) {
        if (rest < length)
            return {kind, int(rest)};
        rest -= length;
    }
    return {};
}

QCoro::Task<void> SearchViewModel::search(CancellationToken token)
{
    // Each call takes a new generation, so an older search still awaiting sees current() false and
    // stores nothing.
    const quint64 generation = ++m_generation;
    const QString q = m_query.trimmed();
    // The flag for an older search that is still running is left as it is, and that search clears
    // it when it ends.
    if (q.isEmpty()) {
        clearResults();
        co_return;
    }
    // Records which search owns the spinner, so an older one finishing cannot switch it off while
    // this one runs.
    m_searchingGeneration = generation;
    setSearching(true);

    // Lets the code check, after the awaits, whether the object was destroyed meanwhile.
    QPointer<SearchViewModel> self(this);
    const auto current = [this, generation] { return generation == m_generation; };
    // Which lists this search has stored, so a failure can empty the others.
    bool storedTracks = false, storedPlaylists = false, storedAlbums = false, storedCreators = false;
    std::exception_ptr failure;
    // Ties the four steps both to the caller's token and to this object's lifetime.
    const Lifetime::Scope scope = m_lifetime.scope(token);
    // The steps capture only `this` and references: with g++ 12 a step that owns a text has it
    // freed twice when the coroutine's parameters are destroyed.
    try {
        // Each applier stores its list as soon as that list arrives, and only if this is still the
        // newest search.
        co_await startTogetherApplying(
            scope.token(),
            step([this, &q](CancellationToken t) { return m_lifetime(m_catalog->search(q, trackLimit, t)); },
                 [&, this](QList<Track> tracks) {
                     if (current()) {
                         setTracks(tracks);
                         storedTracks = true;
                     }
                 }),
            step([this, &q](CancellationToken t) { return m_lifetime(m_playlists->searchPublicPlaylists(q, playlistLimit, t)); },
                 [&, this](QList<Playlist> playlists) {
                     if (current()) {
                         setPlaylistsResults(playlists);
                         storedPlaylists = true;
                     }
                 }),
            step([this, &q](CancellationToken t) { return m_lifetime(m_albums->searchAlbums(q, albumLimit, t)); },
                 [&, this](QList<Album> albums) {
                     if (current()) {
                         setAlbumsResults(albums);
                         storedAlbums = true;
                     }
                 }),
            step([this, &q](CancellationToken t) { return m_lifetime(m_follows->searchCreators(q, creatorLimit, t)); },
                 [&, this](QList<CreatorProfile> creators) {
                     if (current()) {
                         setCreators(creators);
                         storedCreators = true;
                     }
                 }));
    } catch (...) {
        // The failure is kept rather than rethrown, so the stored flags can decide below which
        // lists to empty.
        failure = std::current_exception();
    }
    // Stops before touching any member if the object or its lifetime ended during the awaits.
    if (!self || !m_lifetime.isAlive())
        co_return;

    if (current()) {
        if (!failure) {
            // Suggestions are built only after success, from the tracks and albums just stored.
            setSuggestions(makeSuggestions(q, m_tracks, m_albumsResults));
            const int count = selectableCount();
            // Clamps the highlight. Past the end it moves to the first item, or to -1 when nothing
            // is left. Unset with results present, it takes the first item. For example, index 7
            // with a count of 5 becomes 0.
            if (m_highlightedIndex >= count)
                setHighlightedIndex(count == 0 ? -1 : 0);
            else if (m_highlightedIndex < 0 && count >= 1)
                setHighlightedIndex(0);
            setErrorMessage(std::nullopt);
        } else if (!isCancellationError(failure)) {
            if (!storedTracks)
                setTracks({});
            if (!storedPlaylists)
                setPlaylistsResults({});
            if (!storedAlbums)
                setAlbumsResults({});
            if (!storedCreators)
                setCreators({});
            setSuggestions({});
            setErrorMessage(userFacingMessage(failure));
        }
    }
    // Only the search that set the spinner clears it.
    if (m_searchingGeneration == generation) {
        m_searchingGeneration = 0;
        setSearching(false);
    }
}

void SearchViewModel::moveHighlight(int step)
{
    const int count = selectableCount();
    if (count == 0)
        setHighlightedIndex(-1);
    else if (m_highlightedIndex < 0)
        setHighlightedIndex(step > 0 ? 0 : count - 1);
    else
        setHighlightedIndex((m_highlightedIndex + step % count + count) % count);
}

void SearchViewModel::clearResults()
{
    setTracks({});
    setPlaylistsResults({});
    setAlbumsResults({});
    setCreators({});
    setSuggestions({});
    // -1 means no item is highlighted.
    setHighlightedIndex(-1);
    setErrorMessage(std::nullopt);
}

QStringList SearchViewModel::makeSuggestions(const QString &query, const QList<Track> &tracks,
                                             const QList<Album> &albums)
{
    const QString trimmedQuery = query.trimmed();
    const QString qn = folded(trimmedQuery);
    if (qn.isEmpty())
        return {};
    // Lengths are counted in graphemes, so a combining sequence counts as one character.
    const int queryLength = graphemeCount(qn);

    QStringList result;
    QSet<QString> seen;
    const auto consider = [&](const QString &candidate) {
        const QString t = candidate.trimmed();
        const QString key = folded(t);
        // A candidate must be longer than the query, contain the folded query, and not fold to the
        // same key as one already taken. The first spelling seen wins.
        if (graphemeCount(t) > queryLength && key.contains(qn) && !seen.contains(key)) {
            result.append(t);
            seen.insert(key);
        }
    };
    for (const Track &track : tracks) {
        consider(track.title);
        if (!track.creatorName.isEmpty())
            consider(qn + QLatin1Char(' ') + track.creatorName);
    }
    for (const Album &album : albums)
        consider(album.title);
    // The fixed endings are tried only when the results gave fewer than the limit. They keep the
    // query's own spelling rather than its folded form.
    if (result.size() < suggestionLimit) {
        for (const char *suffix : kSuggestionSuffixes)
            consider(trimmedQuery + QString::fromUtf8(suffix));
    }
    // Caps the list at suggestionLimit, since the endings can push it past the limit.
    return result.mid(0, suggestionLimit);
}

void SearchViewModel::setSuggestions(const QStringList &suggestions)
{
    // resultsChanged follows only an actual change to the suggestions.
    if (assignNotifying(m_suggestions, suggestions, this, &SearchViewModel::suggestionsChanged))
        emit resultsChanged();
}

void SearchViewModel::setTracks(const QList<Track> &tracks)
{
    if (storeRows(m_tracks, tracks, *m_trackRows, trackRow)) {
        emit tracksChanged();
        emit resultsChanged();
    }
}

void SearchViewModel::setAlbumsResults(const QList<Album> &albums)
{
    if (storeRows(m_albumsResults, albums, *m_albumRows, albumRow)) {
        emit albumsResultsChanged();
        emit resultsChanged();
    }
}

void SearchViewModel::setPlaylistsResults(const QList<Playlist> &playlists)
{
    if (storeRows(m_playlistsResults, playlists, *m_playlistRows, playlistRow)) {
        emit playlistsResultsChanged();
        emit resultsChanged();
    }
}

void SearchViewModel::setCreators(const QList<CreatorProfile> &creators)
{
    if (storeRows(m_creators, creators, *m_creatorRows, creatorRow)) {
        emit creatorsChanged();
        emit resultsChanged();
    }
}

void SearchViewModel::setSearching(bool searching)
{
    assignNotifying(m_isSearching, searching, this, &SearchViewModel::isSearchingChanged);
}

void SearchViewModel::setErrorMessage(const std::optional<QString> &message)
{
    assignNotifying(m_errorMessage, message, this, &SearchViewModel::errorMessageChanged);
}

} // namespace kestro
