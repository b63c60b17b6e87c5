/*
 * Provides the qHash functions of the library models, the text form of a library playlist's source
 * and a creator's subtitle. Each hash feeds the members through Hasher, where an optional hashes
 * its presence before its value.
 */
#include "models/Album.h"
#include "models/CreatorProfile.h"
#include "models/Playlist.h"

#include "models/Hashing.h"

namespace kestro {

size_t qHash(const Album &a, size_t seed) noexcept
{
    return hashing::Hasher(seed)
        .add(a.id).add(a.title).add(a.description).add(a.art)
        .add(a.creatorID).add(a.creatorName).add(a.trackCount).add(a.isPublic)
        .result();
}

size_t qHash(const Playlist &p, size_t seed) noexcept
{
    return hashing::Hasher(seed)
        .add(p.id).add(p.title).add(p.description).add(p.art)
        .add(p.ownerID).add(p.ownerName).add(p.trackCount).add(p.isPublic)
        .result();
}

QString toText(LibraryPlaylistSource source)
{
    return source == LibraryPlaylistSource::Owned ? QStringLiteral("owned") : QStringLiteral("saved");
}

std::optional<LibraryPlaylistSource> libraryPlaylistSourceFromText(const QString &text)
{
    if (text == QLatin1String("owned"))
        return LibraryPlaylistSource::Owned;
    if (text == QLatin1String("saved"))
        return LibraryPlaylistSource::Saved;
    return std::nullopt;
}

size_t qHash(const LibraryPlaylist &entry, size_t seed) noexcept
{
    // The source is hashed as its text, so the owned and saved entries of one playlist hash
    // differently, just as they compare unequal.
    return hashing::Hasher(seed).add(entry.playlist).add(toText(entry.source)).result();
}

QString CreatorProfile::subtitle() const
{
    // The handle gets an '@' prefix; an empty handle leaves the text empty.
    QString text = handle.isEmpty() ? QString() : QLatin1Char('@') + handle;
    // With at least one follower, the separator, fixed label and count are appended. The spaces
    // and tabs at both ends are then trimmed, so an empty handle with 5 followers starts directly
    // with "·".
    if (followerCount >= 1) {
        text += QStringLiteral(" · フォロワー ") + QString::number(followerCount);
        qsizetype start = 0;
        qsizetype end = text.size();
        const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (start < end && isBlank(text.at(start)))
            ++start;
        while (end > start && isBlank(text.at(end - 1)))
            --end;
        return text.mid(start, end - start);
    }
    // With no follower and no handle, a fixed placeholder text is returned.
    return text.isEmpty() ? QStringLiteral("クリエイター") : text;
}

size_t qHash(const CreatorProfile &c, size_t seed) noexcept
{
    return hashing::Hasher(seed)
        .add(c.id).add(c.displayName).add(c.handle).add(c.bio)
        .add(c.followerCount).add(c.isCreator).add(c.avatarGradient)
        .result();
}

} // namespace kestro
