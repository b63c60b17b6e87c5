/*
 * Maps each destination kind to the name QML routes on, decides which of the two payload fields
 * counts for that kind, and builds a key text and a hash from the kind plus that field.
 * hasIntegerPayload is the single switch that payload, key and qHash all consult, so the three
 * agree on whether m_integer or m_text matters.
 */
#include "ui/shell/AppDestination.h"

#include <QMetaEnum>

namespace kestro {

QString AppDestination::kindName() const
{
    switch (m_kind) {
    case Kind::Track: return QStringLiteral("track");
    case Kind::AppleMusic: return QStringLiteral("appleMusic");
    case Kind::Playlist: return QStringLiteral("playlist");
    case Kind::Album: return QStringLiteral("album");
    case Kind::AlbumArticle: return QStringLiteral("albumArticle");
    case Kind::PlaylistArticle: return QStringLiteral("playlistArticle");
    case Kind::Reviewer: return QStringLiteral("reviewer");
    case Kind::Room: return QStringLiteral("room");
    case Kind::StudioEdit: return QStringLiteral("studioEdit");
    }
    // Reached only for a value outside the enumerators, such as an integer cast to Kind, which
    // gets an empty name.
    return {};
}

bool AppDestination::hasIntegerPayload() const
{
    switch (m_kind) {
    case Kind::Track:
    case Kind::Album:
    case Kind::AlbumArticle:
    case Kind::PlaylistArticle:
    case Kind::StudioEdit:
        return true;
    case Kind::AppleMusic:
    case Kind::Playlist:
    case Kind::Reviewer:
    case Kind::Room:
        return false;
    }
    return false;
}

QVariant AppDestination::payload() const
{
    return hasIntegerPayload() ? QVariant(m_integer) : QVariant(m_text);
}

QString AppDestination::key() const
{
    const QString value = hasIntegerPayload() ? QString::number(m_integer) : m_text;
    // For example, album(7) gives "album:7" and a reviewer with handle "x" gives "reviewer:x".
    return kindName() + QLatin1Char(':') + value;
}

size_t qHash(const AppDestination &destination, size_t seed)
{
    // Mixing the ordinal in first means track(7) and album(7) feed different inputs, and only the
    // payload field the kind uses is hashed.
    seed = qHashMulti(seed, static_cast<int>(destination.kind()));
    return destination.hasIntegerPayload() ? ::qHash(destination.integerPayload(), seed)
                                           : ::qHash(destination.textPayload(), seed);
}

} // namespace kestro
