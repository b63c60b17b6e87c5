/*
 * Pure helpers behind the upload form: building album entries from read files and library tracks,
 * editing and suggesting genre tags, filtering the library picker, choosing which lyrics a row
 * carries and turning entries into the albums service's uploads. AlbumTrackEntry's accessors reach
 * the same fields of whichever item it holds, so callers can edit titles and tags without knowing
 * the kind. Slugs and the catalogue come from the genre taxonomy, and nothing here keeps state
 * between calls.
 */
#include "services/upload/UploadForm.h"

#include "models/GenreTaxonomy.h"

#include <QSet>

#include <algorithm>

namespace kestro {

namespace {

// Title for a file upload whose trimmed title is blank; library entries never get it.
const QString kUntitled = QStringLiteral("無題");

// Skips empty values and repeats, so the first call to mention a value fixes its position; `seen`
// must already hold whatever `list` holds.
void appendOnce(QStringList &list, QSet<QString> &seen, const QStringList &values)
{
    for (const QString &value : values) {
        if (!value.isEmpty() && !seen.contains(value)) {
            seen.insert(value);
            list.append(value);
        }
    }
}

} // namespace

UploadFileItem UploadFileItem::fromFile(const QUrl &localURL, const QString &displayName,
                                        const AudioMetadataReader::Meta &meta)
{
    // The source follows the embedded text alone: any non-empty text, even whitespace, counts as
    // "embedded".
    return UploadFileItem{QUuid::createUuid(),
                          localURL,
                          displayName,
                          meta.title,
                          meta.tags,
                          meta.durationSeconds,
                          meta.lyricsText,
                          meta.lyricsText.isEmpty() ? QStringLiteral("none") : QStringLiteral("embedded")};
}

AlbumLibraryItem AlbumLibraryItem::fromTrack(const Track &track)
{
    // A genre that gives no slug leaves the item with no tags, not with an empty tag.
    const std::optional<QString> slug = normalizeGenreSlug(track.genre);
    return AlbumLibraryItem{QUuid::createUuid(), track.id,         track.title, slug ? QStringList{*slug} : QStringList{},
                            track.durationSeconds, track.art};
}

QUuid AlbumTrackEntry::id() const
{
    // Both alternatives name these fields alike, so one generic lambda serves either; the
    // accessors and setters below rely on the same thing.
    return std::visit([](const auto &entry) { return entry.id; }, item);
}

const QString &AlbumTrackEntry::title() const
{
    return std::visit([](const auto &entry) -> const QString & { return entry.title; }, item);
}

const QStringList &AlbumTrackEntry::tags() const
{
    return std::visit([](const auto &entry) -> const QStringList & { return entry.tags; }, item);
}

qint64 AlbumTrackEntry::durationSeconds() const
{
    return std::visit([](const auto &entry) { return entry.durationSeconds; }, item);
}

void AlbumTrackEntry::setTitle(const QString &title)
{
    std::visit([&](auto &entry) { entry.title = title; }, item);
}

void AlbumTrackEntry::setTags(const QStringList &tags)
{
    std::visit([&](auto &entry) { entry.tags = tags; }, item);
}

QStringList toggledTag(const QStringList &tags, const QString &slug)
{
    QStringList next = tags;
    // removeOne reports whether it found the slug: {"rock","pop"} toggling "pop" gives {"rock"},
    // and toggling "jazz" gives {"rock","pop","jazz"}, before splitGenreTags.
    if (!next.removeOne(slug))
        next.append(slug);
    return splitGenreTags(next);
}

std::optional<QStringList> withCustomTag(const QStringList &tags, const QString &text)
{
    const std::optional<QString> slug = normalizeGenreSlug(text);
    // The check uses the normalised slug, so text spelled differently from a chosen tag but
    // normalising to it is refused.
    if (!slug || tags.contains(*slug))
        return std::nullopt;
    return splitGenreTags(tags + QStringList{*slug});
}

QStringList customTags(const QStringList &tags, const QStringList &autoDetectedTags)
{
    QStringList custom;
    for (const QString &tag : tags) {
        if (!autoDetectedTags.contains(tag) && !allGenreSlugs().contains(tag))
            custom.append(tag);
    }
    return custom;
}

AlbumTagSuggestions albumTagSuggestions(const QList<AlbumTrackEntry> &entries)
{
    QList<QStringList> lists;
    QSet<QString> all;
    for (const AlbumTrackEntry &entry : entries) {
        lists.append(entry.tags());
        for (const QString &tag : entry.tags())
            all.insert(tag);
    }
    // QSet iterates in no fixed order, so sorting keeps the detected list stable between calls.
    QStringList detected(all.begin(), all.end());
    std::sort(detected.begin(), detected.end());
    // One list per entry goes to topGenreSlugs, so the ranking counts entries.
    return AlbumTagSuggestions{detected, topGenreSlugs(lists)};
}

QStringList entryGenreOptions(const QStringList &tags, const QStringList &autoDetectedTags,
                              const QList<AlbumTrackEntry> &entries)
{
    QStringList options;
    QSet<QString> seen;
    // The order sets priority: catalogue slugs first, then the other values in the order they are
    // given.
    appendOnce(options, seen, allGenreSlugs());
    appendOnce(options, seen, tags);
    appendOnce(options, seen, autoDetectedTags);
    for (const AlbumTrackEntry &entry : entries)
        appendOnce(options, seen, entry.tags());
    return options;
}

QList<Track> availableLibraryTracks(const QList<Track> &libraryTracks, const QList<AlbumTrackEntry> &entries,
                                    const QString &query)
{
    // Library tracks already linked as entries, by track id; they are left out whatever the query
    // is.
    QSet<qint64> linked;
    for (const AlbumTrackEntry &entry : entries) {
        if (const AlbumLibraryItem *library = entry.library())
            linked.insert(library->trackID);
    }
    // An empty or blank query keeps every unlinked track.
    const QString needle = query.trimmed().toLower();
    QList<Track> available;
    for (const Track &track : libraryTracks) {
        if (linked.contains(track.id))
            continue;
        if (!needle.isEmpty()) {
            const QString genre = track.genre.toLower();
            // Both genre forms are compared, so "Hip Hop" matches the query "hip-hop" through the
            // hyphenated one.
            QString hyphenated = track.genre.trimmed().toLower();
            hyphenated.replace(QLatin1Char(' '), QLatin1Char('-')).replace(QLatin1Char('_'), QLatin1Char('-'));
            if (!track.title.toLower().contains(needle) && !genre.contains(needle) && !hyphenated.contains(needle))
                continue;
        }
        available.append(track);
    }
    return available;
}

ResolvedLyrics resolvedLyrics(bool lyricsDirty, const std::optional<QString> &embeddedLyricsText,
                              const QString &lyricsText)
{
    // Turns a parse with no lines into none.
    const auto linesOf = [](const QString &text) -> std::optional<QList<LyricLineDTO>> {
        QList<LyricLineDTO> lines = lyricsLines(text);
        if (lines.isEmpty())
            return std::nullopt;
        return lines;
    };
    // If embedded text passes this test but yields no lines, the result is no lines with the
    // source still "embedded".
    if (!lyricsDirty && embeddedLyricsText && !embeddedLyricsText->trimmed().isEmpty())
        return ResolvedLyrics{linesOf(*embeddedLyricsText), QStringLiteral("embedded")};
    if (!lyricsText.trimmed().isEmpty())
        return ResolvedLyrics{linesOf(lyricsText), QStringLiteral("manual")};
    return ResolvedLyrics{std::nullopt, QStringLiteral("none")};
}

QString typedLyricsSource(const QString &text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("none") : QStringLiteral("manual");
}

bool isCreationOrigin(const std::optional<QString> &origin)
{
    // Compared case-sensitively, so "AI" or " human" are not origins.
    return origin
        && (*origin == QLatin1String("ai") || *origin == QLatin1String("hybrid") || *origin == QLatin1String("human"));
}

QString genreColumn(const QStringList &tags)
{
    const std::optional<QString> name = primaryGenreDisplayName(tags);
    return name && !name->isEmpty() ? *name : QStringLiteral("Untagged");
}

QList<AlbumsService::AlbumTrackUpload> albumTrackUploads(const QList<AlbumTrackEntry> &entries,
                                                         const QStringList &albumTags)
{
    using Upload = AlbumsService::AlbumTrackUpload;
    QList<Upload> uploads;
    for (const AlbumTrackEntry &entry : entries) {
        // An entry with no tags of its own takes the album's tags.
        const QStringList tags = entry.tags().isEmpty() ? albumTags : entry.tags();
        if (const UploadFileItem *file = entry.file()) {
            const QString title = file->title.trimmed();
            // A duration of 0 goes out as 1.
            uploads.append(Upload::file(file->localURL, title.isEmpty() ? kUntitled : title,
                                        qMax<qint64>(file->durationSeconds, 1), tags, file->lyricsText,
                                        file->lyricsSource));
        } else if (const AlbumLibraryItem *library = entry.library()) {
            // Library entries send their title as stored, untrimmed, with no duration or lyrics.
            uploads.append(Upload::library(library->trackID, library->title, tags));
        }
    }
    return uploads;
}

} // namespace kestro
