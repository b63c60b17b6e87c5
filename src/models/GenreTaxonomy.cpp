/*
 * Turns free genre texts into canonical slugs and back into display names. splitGenreTags cuts
 * each text at separators and hands each piece to normalizeGenreSlug. That function tries the
 * alias table, then the dashed alias key, then the canonical display names, and finally falls back
 * to slugifyGenre. topGenreSlugs ranks the slugs found this way across several lists. All lookup
 * tables are function-local statics derived from kCanonical, built on first use and shared
 * afterwards.
 */
#include "models/GenreTaxonomy.h"

#include <QChar>

#include <algorithm>
#include <iterator>

namespace kestro {

namespace {

// The white space of the pattern "\s": tab, line feed, form feed, carriage return and every
// Unicode separator (U+3000 and U+00A0 included). Vertical tab and NEL are not part of it.
bool isPatternSpace(char32_t c)
{
    if (c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r')
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// The white space and line breaks trimmed from genre texts (a wider set than the pattern's).
bool isTrimSpace(char32_t c)
{
    // The 0x09–0x0D range adds vertical tab to the pattern set, and 0x85 adds NEL.
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || isPatternSpace(c);
}

// The characters a slug keeps: a-z, 0-9, "-", hiragana ぁ-ん, katakana ァ-ン (the long-vowel
// mark U+30FC lies outside) and the ideographs 一-龥.
bool isSlugCharacter(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-'
        || (c >= 0x3041 && c <= 0x3093) || (c >= 0x30A1 && c <= 0x30F3) || (c >= 0x4E00 && c <= 0x9FA5);
}

// Works on UCS-4, so a surrogate pair is one element; the UTF-16 size reserved is an upper bound
// on the count.
QList<char32_t> codePointsOf(const QString &text)
{
    QList<char32_t> out;
    out.reserve(text.size());
    for (const uint c : text.toUcs4())
        out.append(static_cast<char32_t>(c));
    return out;
}

// Trims whole code points at both ends; a text made only of trim space gives an empty string.
QString trimmed(const QString &text)
{
    const auto codePoints = codePointsOf(text);
    qsizetype start = 0;
    qsizetype end = codePoints.size();
    while (start < end && isTrimSpace(codePoints[start]))
        ++start;
    while (end > start && isTrimSpace(codePoints[end - 1]))
        --end;
    return QString::fromUcs4(codePoints.constData() + start, end - start);
}

// Replaces every run of pattern white space by `replacement`.
QString collapseSpaces(const QString &text, char32_t replacement)
{
    const auto codePoints = codePointsOf(text);
    QList<char32_t> out;
    out.reserve(codePoints.size());
    // inRun makes a whole run emit one replacement: "a \t b" with ' ' becomes "a b".
    bool inRun = false;
    for (char32_t c : codePoints) {
        if (isPatternSpace(c)) {
            if (!inRun)
                out.append(replacement);
            inRun = true;
        } else {
            out.append(c);
            inRun = false;
        }
    }
    return QString::fromUcs4(out.constData(), out.size());
}

// The array order is the display order used by canonicalGenres and allGenreSlugs.
constexpr CanonicalGenre kCanonical[] = {
    {"Synthwave", "synthwave"}, {"Lo-fi", "lo-fi"}, {"Ambient", "ambient"}, {"City Pop", "city-pop"},
    {"Electronic", "electronic"}, {"Acoustic", "acoustic"}, {"Hip Hop", "hip-hop"},
    {"Orchestral", "orchestral"}, {"Jazz", "jazz"}, {"Experimental", "experimental"}, {"Rock", "rock"},
    {"Pop", "pop"}, {"R&B", "r-b"}, {"Soul", "soul"}, {"Folk", "folk"}, {"Metal", "metal"},
    {"Classical", "classical"}, {"Blues", "blues"}, {"Country", "country"}, {"Funk", "funk"},
    {"Reggae", "reggae"}, {"Latin", "latin"}, {"Indie", "indie"}, {"Punk", "punk"},
    {"Soundtrack", "soundtrack"}, {"Dance", "dance"}, {"World", "world"}, {"House", "house"},
    {"Techno", "techno"}, {"Trance", "trance"}, {"Drum & Bass", "drum-and-bass"}, {"Dubstep", "dubstep"},
    {"Disco", "disco"}, {"Trap", "trap"},
};

} // namespace

const QList<CanonicalGenre> &canonicalGenres()
{
    // Built on the first call and returned by reference afterwards.
    static const QList<CanonicalGenre> list(std::begin(kCanonical), std::end(kCanonical));
    return list;
}

const QHash<QString, QString> &genreSlugByDisplayName()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> built;
        for (const auto &genre : kCanonical)
            built.insert(QString::fromUtf8(genre.displayName), QString::fromUtf8(genre.slug));
        return built;
    }();
    return map;
}

const QHash<QString, QString> &genreDisplayNameBySlug()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> built;
        for (const auto &genre : kCanonical)
            built.insert(QString::fromUtf8(genre.slug), QString::fromUtf8(genre.displayName));
        return built;
    }();
    return map;
}

const QHash<QString, QString> &genreAliases()
{
    // Keys are lower-case with single spaces, the same form normalizeGenreSlug builds before its
    // lookups.
    static const QHash<QString, QString> map = {
        {QStringLiteral("hip-hop"), QStringLiteral("hip-hop")},
        {QStringLiteral("hiphop"), QStringLiteral("hip-hop")},
        {QStringLiteral("hip hop"), QStringLiteral("hip-hop")},
        {QStringLiteral("lofi"), QStringLiteral("lo-fi")},
        {QStringLiteral("lo-fi"), QStringLiteral("lo-fi")},
        {QStringLiteral("lo fi"), QStringLiteral("lo-fi")},
        {QStringLiteral("citypop"), QStringLiteral("city-pop")},
        {QStringLiteral("city-pop"), QStringLiteral("city-pop")},
        {QStringLiteral("city pop"), QStringLiteral("city-pop")},
        {QStringLiteral("synthwave"), QStringLiteral("synthwave")},
        {QStringLiteral("synth-wave"), QStringLiteral("synthwave")},
        {QStringLiteral("synth wave"), QStringLiteral("synthwave")},
        {QStringLiteral("edm"), QStringLiteral("electronic")},
        {QStringLiteral("electronica"), QStringLiteral("electronic")},
        {QStringLiteral("electronic"), QStringLiteral("electronic")},
        {QStringLiteral("r&b"), QStringLiteral("r-b")},
        {QStringLiteral("rnb"), QStringLiteral("r-b")},
        {QStringLiteral("r-b"), QStringLiteral("r-b")},
        {QStringLiteral("dnb"), QStringLiteral("drum-and-bass")},
        {QStringLiteral("drum & bass"), QStringLiteral("drum-and-bass")},
        {QStringLiteral("drum and bass"), QStringLiteral("drum-and-bass")},
        {QStringLiteral("ジャズ"), QStringLiteral("jazz")},
        {QStringLiteral("ローファイ"), QStringLiteral("lo-fi")},
        {QStringLiteral("シンセウェーブ"), QStringLiteral("synthwave")},
        {QStringLiteral("シティポップ"), QStringLiteral("city-pop")},
        {QStringLiteral("ヒップホップ"), QStringLiteral("hip-hop")},
        {QStringLiteral("アンビエント"), QStringLiteral("ambient")},
    };
    return map;
}

std::optional<QString> normalizeGenreSlug(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString value = trimmed(*text);
    if (value.isEmpty())
        return std::nullopt;
    // Only '#' at the very start is removed; "# #Jazz" stops at the space and the second trim
    // leaves "#Jazz".
    while (value.startsWith(QLatin1Char('#')))
        value.remove(0, 1);
    value = trimmed(value);
    if (value.isEmpty())
        return std::nullopt;

    // Example: "  Lo\t Fi" trims to "Lo\t Fi", lower-cases and collapses to "lo fi", which the
    // alias table maps to "lo-fi".
    const QString key = collapseSpaces(value.toLower(), U' ');
    const auto &aliases = genreAliases();
    if (const auto it = aliases.constFind(key); it != aliases.constEnd())
        return *it;
    // The dashed form catches spaced spellings only listed with dashes: "R B" gives key "r b",
    // then "r-b".
    QString dashed = key;
    dashed.replace(QLatin1Char(' '), QLatin1Char('-'));
    if (const auto it = aliases.constFind(dashed); it != aliases.constEnd())
        return *it;
    // Matches canonical names without an alias entry, e.g. "SOUL" gives key "soul", which equals
    // the lower-cased "Soul".
    for (const auto &genre : kCanonical) {
        if (QString::fromUtf8(genre.displayName).toLower() == key)
            return QString::fromUtf8(genre.slug);
    }
    // Passes the trimmed, '#'-stripped text; slugifyGenre lower-cases it itself.
    return slugifyGenre(value);
}

std::optional<QString> slugifyGenre(const QString &text)
{
    // Example: "Rock & Roll" becomes "rock-&-roll" here. Characters outside the slug set are then
    // dropped, so "Café" becomes "caf".
    const QString dashed = collapseSpaces(text.toLower(), U'-');

    // Deleting before merging the "-" runs is what turns "rock-&-roll" into "rock-roll".
    QList<char32_t> kept;
    for (char32_t c : codePointsOf(dashed)) {
        if (!isSlugCharacter(c))
            continue;
        if (c == U'-' && !kept.isEmpty() && kept.last() == U'-')
            continue;
        kept.append(c);
    }
    qsizetype start = 0;
    qsizetype end = kept.size();
    // Leading and trailing dashes left by dropped characters are trimmed: "&jazz&" gives "jazz".
    while (start < end && kept[start] == U'-')
        ++start;
    while (end > start && kept[end - 1] == U'-')
        --end;
    // Every kept character is one BMP code point and one user-perceived character, so the cut
    // counts code points. It comes after the trimming, so a cut slug may end in "-".
    end = std::min(end, start + 64);
    // None when no slug character survives, e.g. "!!!".
    if (end == start)
        return std::nullopt;
    return QString::fromUcs4(kept.constData() + start, end - start);
}

QStringList splitGenreTags(const QStringList &texts)
{
    QStringList slugs;
    for (const QString &text : texts) {
        QString piece;
        // Each piece is normalized, and a slug already in the result is skipped, even if it came
        // from an earlier text. ["Jazz/jazz", "Lo-Fi"] gives ["jazz", "lo-fi"].
        const auto flush = [&] {
            // Adjacent separators give empty pieces, which are ignored; a piece of spaces only
            // yields no slug in normalizeGenreSlug.
            if (piece.isEmpty())
                return;
            if (auto slug = normalizeGenreSlug(piece); slug && !slugs.contains(*slug))
                slugs.append(*slug);
            piece.clear();
        };
        // Iterates UTF-16 units; the four separators are ASCII, so surrogate pairs are never
        // split.
        for (const QChar c : text) {
            if (c == QLatin1Char('/') || c == QLatin1Char(';') || c == QLatin1Char(',') || c == QLatin1Char('|'))
                flush();
            else
                piece.append(c);
        }
        flush();
    }
    return slugs;
}

QStringList topGenreSlugs(const QList<QStringList> &lists)
{
    QHash<QString, int> counts;
    for (const QStringList &list : lists) {
        // splitGenreTags removes duplicates within one list, so each slug counts once per list.
        // [["jazz", "Jazz"], ["jazz, rock"]] gives jazz 2, rock 1.
        for (const QString &slug : splitGenreTags(list))
            ++counts[slug];
    }
    QList<std::pair<QString, int>> ranked;
    ranked.reserve(counts.size());
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        ranked.append({it.key(), it.value()});
    // Slugs are BMP text below the surrogates, so UTF-16 order is code-point order.
    std::sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first < b.first;
    });
    QStringList top;
    // At most three slugs; fewer when fewer distinct slugs were found.
    for (qsizetype i = 0; i < ranked.size() && i < 3; ++i)
        top.append(ranked[i].first);
    return top;
}

QString genreDisplayName(const QString &slug)
{
    const auto &names = genreDisplayNameBySlug();
    if (const auto it = names.constFind(slug); it != names.constEnd())
        return *it;
    // Unknown slugs are title-cased word by word: "rock-roll" gives "Rock Roll". SkipEmptyParts
    // keeps at(0) valid for "a--b".
    QStringList words;
    for (const QString &piece : slug.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
        // A leading surrogate pair is upper-cased as one character, so a character outside the BMP
        // is not split.
        const qsizetype firstLength = piece.at(0).isHighSurrogate() && piece.size() > 1 ? 2 : 1;
        words.append(piece.left(firstLength).toUpper() + piece.mid(firstLength));
    }
    return words.join(QLatin1Char(' '));
}

std::optional<QString> primaryGenreDisplayName(const QStringList &slugs)
{
    // The first slug with a canonical name wins; otherwise the name is derived from the first
    // slug: ["caf", "jazz"] gives "Jazz".
    if (slugs.isEmpty())
        return std::nullopt;
    const auto &names = genreDisplayNameBySlug();
    for (const QString &slug : slugs) {
        if (const auto it = names.constFind(slug); it != names.constEnd())
            return *it;
    }
    return genreDisplayName(slugs.first());
}

const QStringList &allGenreSlugs()
{
    static const QStringList slugs = [] {
        QStringList built;
        const auto &bySlug = genreSlugByDisplayName();
        // Every display name is a key of the map, so the list holds all canonical slugs in
        // kCanonical order.
        for (const auto &genre : kCanonical)
            built.append(bySlug.value(QString::fromUtf8(genre.displayName)));
        return built;
    }();
    return slugs;
}

} // namespace kestro
