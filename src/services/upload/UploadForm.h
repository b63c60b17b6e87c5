#pragma once

// The upload form's values and its rules that need no network: album entries, tag choices and
// suggestions, the library picker's filter, lyrics resolution and how album entries become the
// albums service's uploads. The form's view model holds the state and calls these.

#include "models/Track.h"
#include "services/albums/AlbumsService.h"
#include "services/albums/Publishing.h"
#include "services/upload/AudioMetadataReader.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <variant>

namespace kestro {

// A new audio file of an album.
struct UploadFileItem {
    QUuid id;
    QUrl localURL;          // the private copy
    QString displayName;    // the name the user picked
    QString title;
    QStringList tags;
    qint64 durationSeconds = 0;
    QString lyricsText;
    QString lyricsSource;   // "embedded" with lyrics, else "none"

    // An entry for a file just read: a new id, the file's title, tags, duration and lyrics.
    static UploadFileItem fromFile(const QUrl &localURL, const QString &displayName,
                                   const AudioMetadataReader::Meta &meta);
    bool operator==(const UploadFileItem &) const = default;
};

// One of the creator's published tracks linked into an album.
struct AlbumLibraryItem {
    QUuid id;
    qint64 trackID = 0;
    QString title;
    QStringList tags;       // the slug of the track's genre, or none
    qint64 durationSeconds = 0;
    QString art;

    static AlbumLibraryItem fromTrack(const Track &track);
    bool operator==(const AlbumLibraryItem &) const = default;
};

// One entry of an album in the making: a new file or a library track. Its identity is its
// item's id.
struct AlbumTrackEntry {
    std::variant<UploadFileItem, AlbumLibraryItem> item;

    bool isFile() const { return std::holds_alternative<UploadFileItem>(item); }
    const UploadFileItem *file() const { return std::get_if<UploadFileItem>(&item); }
    const AlbumLibraryItem *library() const { return std::get_if<AlbumLibraryItem>(&item); }
    QUuid id() const;
    const QString &title() const;
    const QStringList &tags() const;
    qint64 durationSeconds() const;
    void setTitle(const QString &title);
    void setTags(const QStringList &tags);

    bool operator==(const AlbumTrackEntry &) const = default;
};

// `tags` with `slug` removed (its first occurrence) or appended, then normalised and without
// repeats.
QStringList toggledTag(const QStringList &tags, const QString &slug);
// `tags` with the slug of `text` appended; none when `text` gives no slug or one already chosen.
std::optional<QStringList> withCustomTag(const QStringList &tags, const QString &text);
// The chosen tags that neither the genre catalogue nor the detected tags offer as a chip, in
// `tags` order: the form shows them as chips of their own so they can be taken off again.
QStringList customTags(const QStringList &tags, const QStringList &autoDetectedTags);

// What an album's entries suggest: every tag of every entry, sorted, and the (at most three)
// tags carried by the most entries.
struct AlbumTagSuggestions {
    QStringList detected;
    QStringList ranked;
};
AlbumTagSuggestions albumTagSuggestions(const QList<AlbumTrackEntry> &entries);

// The genres an entry can take: every canonical genre, then the chosen, the detected and the
// entries' tags, each once.
QStringList entryGenreOptions(const QStringList &tags, const QStringList &autoDetectedTags,
                              const QList<AlbumTrackEntry> &entries);

// The library tracks not yet in the album whose title or genre contains the query (trimmed,
// lower-cased; a genre also matches with its spaces and underscores written as "-").
QList<Track> availableLibraryTracks(const QList<Track> &libraryTracks, const QList<AlbumTrackEntry> &entries,
                                    const QString &query);

// The lyrics a track row carries: unedited embedded lyrics, else typed ones, else none. No lines
// come back as none, never as an empty list.
struct ResolvedLyrics {
    std::optional<QList<LyricLineDTO>> lines;
    QString source;   // "embedded", "manual" or "none"

    bool operator==(const ResolvedLyrics &) const = default;
};
ResolvedLyrics resolvedLyrics(bool lyricsDirty, const std::optional<QString> &embeddedLyricsText,
                              const QString &lyricsText);

// The source of lyrics a user typed: "none" when blank, else "manual".
QString typedLyricsSource(const QString &text);

// Whether a declared creation origin is one of "ai", "hybrid", "human" (exactly).
bool isCreationOrigin(const std::optional<QString> &origin);

// The genre column of a published row: the display name of the first tag, or "Untagged".
QString genreColumn(const QStringList &tags);

// The albums service's upload entries for an album's entries, in order: file titles trimmed (or
// "無題"), durations at least 1, and the album's tags for an entry that has none.
QList<AlbumsService::AlbumTrackUpload> albumTrackUploads(const QList<AlbumTrackEntry> &entries,
                                                         const QStringList &albumTags);

} // namespace kestro
