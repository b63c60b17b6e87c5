#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestro {

// Genres are free texts on tracks. These pure functions turn them into canonical slugs
// (lower-case letters, digits, kana and ideographs joined by "-") and back into display names.

struct CanonicalGenre {
    const char *displayName;
    const char *slug;
};

// The 34 canonical genres, in display order.
const QList<CanonicalGenre> &canonicalGenres();
const QHash<QString, QString> &genreSlugByDisplayName();
const QHash<QString, QString> &genreDisplayNameBySlug();
// The 27 aliases, keyed by lower-case alias text (katakana spellings included).
const QHash<QString, QString> &genreAliases();

// Trims, drops leading "#", and maps aliases and canonical names to their slug; anything else
// is slugified. None for an absent or empty text.
std::optional<QString> normalizeGenreSlug(const std::optional<QString> &text);
// Lower-cases, joins words with "-", drops every other character, cuts at 64 characters.
std::optional<QString> slugifyGenre(const QString &text);
// Splits each text at "/", ";", "," and "|" and returns the distinct slugs in first-seen order.
QStringList splitGenreTags(const QStringList &texts);
// The (at most 3) slugs found in the most lists; ties in slug order.
QStringList topGenreSlugs(const QList<QStringList> &lists);
QString genreDisplayName(const QString &slug);
std::optional<QString> primaryGenreDisplayName(const QStringList &slugs);
const QStringList &allGenreSlugs();

} // namespace kestro
