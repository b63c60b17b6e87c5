#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestro {

// A playlist; its id is text.
struct Playlist {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString description READ descriptionText CONSTANT)
    Q_PROPERTY(QString art READ artText CONSTANT)
    Q_PROPERTY(bool hasArt READ hasArt CONSTANT)
    Q_PROPERTY(QString ownerId READ ownerIdText CONSTANT)
    Q_PROPERTY(QString ownerName MEMBER ownerName CONSTANT)
    Q_PROPERTY(qint64 trackCount MEMBER trackCount CONSTANT)
    Q_PROPERTY(bool isPublic MEMBER isPublic CONSTANT)

public:
    QString id;
    QString title;
    std::optional<QString> description;
    // Absent when the playlist has no cover; an empty text is a different value.
    std::optional<QString> art;
    std::optional<QUuid> ownerID;
    QString ownerName;
    qint64 trackCount = 0;
    bool isPublic = true;

    bool operator==(const Playlist &) const = default;

private:
    QString descriptionText() const { return description.value_or(QString()); }
    QString artText() const { return art.value_or(QString()); }
    bool hasArt() const { return art.has_value(); }
    QString ownerIdText() const { return ownerID ? ownerID->toString(QUuid::WithoutBraces) : QString(); }
};

size_t qHash(const Playlist &playlist, size_t seed = 0) noexcept;

// Why a playlist is in the user's library.
enum class LibraryPlaylistSource { Owned, Saved };

QString toText(LibraryPlaylistSource source);                                  // "owned" / "saved"
std::optional<LibraryPlaylistSource> libraryPlaylistSourceFromText(const QString &text);  // exact match

// A playlist as it sits in the user's library. Its identity is the playlist's id, so the same
// playlist owned and saved shares one identity but the two values are not equal.
struct LibraryPlaylist {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(kestro::Playlist playlist MEMBER playlist CONSTANT)
    Q_PROPERTY(QString source READ sourceText CONSTANT)

public:
    Playlist playlist;
    LibraryPlaylistSource source = LibraryPlaylistSource::Owned;

    QString id() const { return playlist.id; }

    bool operator==(const LibraryPlaylist &) const = default;

private:
    QString sourceText() const { return toText(source); }
};

size_t qHash(const LibraryPlaylist &entry, size_t seed = 0) noexcept;

} // namespace kestro

Q_DECLARE_METATYPE(kestro::Playlist)
Q_DECLARE_METATYPE(kestro::LibraryPlaylist)
