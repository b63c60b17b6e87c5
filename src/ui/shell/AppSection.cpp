/*
 * Keeps each section's title and icon symbol in one table in declaration order. Lookups index that
 * table by the enumerator's ordinal, and the raw-value round trip compares against the same
 * titles.
 */
#include "ui/shell/AppSection.h"

namespace kestro::appSection {

namespace {
struct SectionInfo {
    AppSection section;
    const char *title;
    const char *icon;
};

// Row i must hold the section whose ordinal is i, because info indexes by the cast value.
// Reordering the enum without reordering this table breaks every lookup, and Q_ASSERT checks only
// the range, in debug builds.
constexpr SectionInfo kSections[] = {
    {AppSection::Home, "ホーム", "house"},
    {AppSection::Discover, "発見", "safari"},
    {AppSection::Rooms, "フォーカス", "circle.grid.cross"},
    {AppSection::Albums, "アルバム", "opticaldisc"},
    {AppSection::Articles, "記事", "book"},
    {AppSection::Chart, "チャート", "chart.bar"},
    {AppSection::Reviewers, "レビュアー", "star"},
    {AppSection::Library, "ライブラリ", "heart"},
    {AppSection::Follows, "フォロー", "person.2"},
    {AppSection::Upload, "アップロード", "plus"},
    {AppSection::Studio, "Studio", "slider.horizontal.3"},
};

const SectionInfo &info(AppSection section)
{
    const auto index = static_cast<qsizetype>(section);
    Q_ASSERT(index >= 0 && index < qsizetype(std::size(kSections)));
    return kSections[index];
}
} // namespace

QList<AppSection> allCases()
{
    QList<AppSection> cases;
    for (const auto &entry : kSections)
        cases.append(entry.section);
    return cases;
}

QList<AppSection> sidebarCases()
{
    QList<AppSection> cases = allCases();
    // Leaves nine of the eleven sections, still in table order.
    cases.removeAll(AppSection::Upload);
    cases.removeAll(AppSection::Studio);
    return cases;
}

QString title(AppSection section)
{
    return QString::fromUtf8(info(section).title);
}

QString rawValue(AppSection section)
{
    // The raw value is the title itself, so fromRawValue(rawValue(s)) gives back s.
    return title(section);
}

QString icon(AppSection section)
{
    return QString::fromLatin1(info(section).icon);
}

std::optional<AppSection> fromRawValue(const QString &rawValue)
{
    for (const auto &entry : kSections) {
        // Linear scan over the titles. A text that matches no title gives nullopt.
        if (rawValue == QString::fromUtf8(entry.title))
            return entry.section;
    }
    return std::nullopt;
}

} // namespace kestro::appSection
