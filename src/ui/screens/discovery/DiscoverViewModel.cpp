/*
 * Holds the discover screen's mood or tag selection on top of the shelves that DiscoveryPageModel
 * loads. From that selection it derives the tag list, the filtered tracks and a mixed feed of own
 * tracks and chart entries. Each selection setter runs inside changingFilter, which emits
 * filteredTracksChanged only when the filtered list really differs; that signal and the two
 * selection signals rebuild the mixed feed. A load reads the shelves and, when signed in, the
 * follow set; afterLoad then fetches the chart through the service taken in environmentReady.
 * Follow taps go through the FollowAction, whose failures set the actionError line and whose
 * successes clear it.
 */
#include "DiscoverViewModel.h"

#include "DiscoverySupport.h"
#include "DiscoveryValues.h"
#include "FollowAction.h"
#include "MixedFeedListModel.h"

#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "models/MixedFeedItem.h"

#include <algorithm>

namespace kestro {

namespace {

// In Limits order: 80 tracks, 24 playlists and 30 creators per load.
constexpr DiscoveryPageModel::Limits kShelves{80, 24, 30};
constexpr qint64 kMixEvery = 3;
constexpr double kMixRatio = 0.3;

// Texts compare as users read them: canonically equivalent spellings are the same text.
QString canonical(const QString &text)
{
    // NFC makes a precomposed letter and the same letter written with a combining mark compare
    // equal.
    return text.normalized(QString::NormalizationForm_C);
}

// A genre as tags and moods compare it: trimmed, lower-cased, spaces and underscores as hyphens
// (a tab or newline inside stays).
QString normalizedGenre(const QString &genre)
{
    // Example: "  City Pop " becomes "city-pop" and "Lo_Fi" becomes "lo-fi", the spellings the
    // mood keywords use.
    QString text = genre.trimmed().toLower();
    text.replace(QLatin1Char(' '), QLatin1Char('-'));
    text.replace(QLatin1Char('_'), QLatin1Char('-'));
    return canonical(text);
}

// Ascending by Unicode scalar value (UTF-16 order puts some characters out of that order).
bool scalarLess(const QString &a, const QString &b)
{
    // Comparing code points rather than UTF-16 units keeps a character above U+FFFF after
    // characters in U+E000 to U+FFFF; by UTF-16 units its surrogates (0xD800 upward) would sort it
    // before them.
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

} // namespace

QString rawValue(DiscoverMood mood)
{
    switch (mood) {
    case DiscoverMood::Focus:
        return QStringLiteral("集中");
    case DiscoverMood::Drive:
        return QStringLiteral("ドライブ");
    case DiscoverMood::Sleep:
        return QStringLiteral("スリープ");
    case DiscoverMood::Energy:
        return QStringLiteral("エナジー");
    }
    // Reached only with a value outside the four enumerators, which has no label.
    return {};
}

QList<DiscoverMood> allDiscoverMoods()
{
    return {DiscoverMood::Focus, DiscoverMood::Drive, DiscoverMood::Sleep, DiscoverMood::Energy};
}

std::optional<DiscoverMood> discoverMoodFromRawValue(const QString &text)
{
    for (DiscoverMood mood : allDiscoverMoods()) {
        // Exact match against the labels, so any other text, including one spaced differently,
        // yields no mood.
        if (rawValue(mood) == text)
            return mood;
    }
    return std::nullopt;
}

QStringList keywords(DiscoverMood mood)
{
    switch (mood) {
    case DiscoverMood::Focus:
        // Keywords are matched as substrings of the normalised genre, so "lo-fi-hip-hop" is kept
        // by both Focus and Energy.
        return {QStringLiteral("lo-fi"), QStringLiteral("lofi"), QStringLiteral("acoustic")};
    case DiscoverMood::Drive:
        return {QStringLiteral("synthwave"), QStringLiteral("city-pop"), QStringLiteral("citypop")};
    case DiscoverMood::Sleep:
        return {QStringLiteral("ambient")};
    case DiscoverMood::Energy:
        return {QStringLiteral("electronic"), QStringLiteral("hip-hop"), QStringLiteral("hiphop")};
    }
    return {};
}

DiscoverViewModel::DiscoverViewModel(QObject *parent)
    : DiscoveryPageModel(kShelves, parent)
    , m_mixed(new MixedFeedListModel(this))
    , m_follow(new FollowAction(this))
{
    // Whom the user follows is the signed-in user's.
    setReloadsOnProfileChange(true);
    // The seed follows the selection and the own tracks follow the filter.
    connect(this, &DiscoverViewModel::filteredTracksChanged, this, &DiscoverViewModel::rebuildMixed);
    connect(this, &DiscoverViewModel::selectedMoodChanged, this, &DiscoverViewModel::rebuildMixed);
    connect(this, &DiscoverViewModel::selectedTagChanged, this, &DiscoverViewModel::rebuildMixed);
    // The page's error line says why a follow button's toggle failed, until one succeeds.
    // The creators' grid holds the user too; a tap on their own card does nothing.
    m_follow->setIgnoresOwnProfile(true);
    connect(m_follow, &FollowAction::failed, this, [this](const QString &message) { setActionError(message); });
    connect(m_follow, &FollowAction::toggled, this, [this] { setActionError(std::nullopt); });
}

DiscoverViewModel::~DiscoverViewModel() = default;

void DiscoverViewModel::environmentReady()
{
    // Kept as a pointer so that afterLoad can tell whether an environment has arrived.
    m_amCharts = &environment()->amChartsService();
    m_follow->setEnvironment(environment());
}

// A follow's failure, or the sign-in it asked for, was the previous profile's.
void DiscoverViewModel::profileChanged()
{
    setActionError(std::nullopt);
}

QStringList DiscoverViewModel::tagsOf(const QList<Track> &tracks)
{
    QStringList tags;
    for (const Track &track : tracks) {
        // Normalised before the duplicate check, so "City Pop" and "city_pop" give the single tag
        // "city-pop"; a blank genre gives no tag.
        const QString tag = normalizedGenre(track.genre);
        if (!tag.isEmpty() && !tags.contains(tag))
            tags.append(tag);
    }
    // Sorted after collecting, so the order does not depend on track order: ["rock", "ambient"]
    // becomes ["ambient", "rock"].
    std::sort(tags.begin(), tags.end(), scalarLess);
    return tags;
}

QStringList DiscoverViewModel::tags() const
{
    return tagsOf(allTracks());
}

QList<Track> DiscoverViewModel::filtered(const QList<Track> &tracks) const
{
    // A mood takes precedence: while one is selected, the tag is not consulted at all.
    if (m_selectedMood) {
        const QStringList words = keywords(*m_selectedMood);
        QList<Track> kept;
        for (const Track &track : tracks) {
            const QString genre = normalizedGenre(track.genre);
            // Substring match: the genre "dark ambient" normalises to "dark-ambient" and is kept
            // for Sleep.
            if (std::any_of(words.cbegin(), words.cend(), [&genre](const QString &word) { return genre.contains(word); }))
                kept.append(track);
        }
        return kept;
    }
    if (m_selectedTag) {
        // The selected tag is canonicalised but not normalised. Genre "City Pop" matches tag
        // "city-pop" through normalizedGenre, and tag "city pop" through the lower-cased
        // comparison.
        const QString tag = canonical(*m_selectedTag);
        QList<Track> kept;
        for (const Track &track : tracks) {
            if (normalizedGenre(track.genre) == tag || canonical(track.genre.toLower()) == tag)
                kept.append(track);
        }
        return kept;
    }
    return tracks;
}

QVariantList DiscoverViewModel::filteredTracksList() const { return discovery::variantList(filteredTracks()); }

QStringList DiscoverViewModel::moodTitles()
{
    QStringList titles;
    for (DiscoverMood mood : allDiscoverMoods())
        titles.append(rawValue(mood));
    return titles;
}

QString DiscoverViewModel::selectedMoodText() const
{
    return m_selectedMood ? rawValue(*m_selectedMood) : QString();
}

int DiscoverViewModel::selectedMoodIndex() const
{
    // The index follows tile order, so Sleep gives 2.
    return m_selectedMood ? int(allDiscoverMoods().indexOf(*m_selectedMood)) : -1;
}

void DiscoverViewModel::setSelectedMoodText(const QString &text)
{
    // Empty text clears the mood; an unknown label leaves the selection as it was.
    if (text.isEmpty())
        setSelectedMood(std::nullopt);
    else if (const auto mood = discoverMoodFromRawValue(text))
        setSelectedMood(mood);
}

void DiscoverViewModel::setSelectedTagText(const QString &text)
{
    setSelectedTag(text.isEmpty() ? std::nullopt : std::make_optional(text));
}

template <typename Change>
void DiscoverViewModel::changingFilter(Change change)
{
    // The list before the change is kept, so a change that keeps the same tracks (say, switching
    // between two moods that both match nothing) emits no filteredTracksChanged.
    const QList<Track> before = filteredTracks();
    change();
    if (filteredTracks() != before)
        emit filteredTracksChanged();
}

void DiscoverViewModel::setSelectedMood(const std::optional<DiscoverMood> &mood)
{
    changingFilter([&] { assignNotifying(m_selectedMood, mood, this, &DiscoverViewModel::selectedMoodChanged); });
}

void DiscoverViewModel::setSelectedTag(const std::optional<QString> &tag)
{
    changingFilter([&] { assignNotifying(m_selectedTag, tag, this, &DiscoverViewModel::selectedTagChanged); });
}

void DiscoverViewModel::setActionError(const std::optional<QString> &text)
{
    assignNotifying(m_actionError, text, this, &DiscoverViewModel::actionErrorChanged);
}

void DiscoverViewModel::allTracksReplaced(const QList<Track> &before)
{
    // Applies the current selection to the old tracks and to the new ones, so each signal fires
    // only when the visible list, or the tag set, really changed.
    if (filtered(before) != filteredTracks())
        emit filteredTracksChanged();
    if (tagsOf(before) != tags())
        emit tagsChanged();
}

void DiscoverViewModel::selectTag(const QString &tag)
{
    // Empty text means no tag, so QML can clear the selection with "".
    selectTag(tag.isEmpty() ? std::nullopt : std::make_optional(tag));
}

void DiscoverViewModel::selectTag(const std::optional<QString> &tag)
{
    changingFilter([&] {
        assignNotifying(m_selectedTag, tag, this, &DiscoverViewModel::selectedTagChanged);
        // Clearing the tag keeps the mood; only picking a tag clears it. Both assignments run in
        // one changingFilter, so at most one filteredTracksChanged fires.
        if (tag && m_selectedMood)
            assignNotifying(m_selectedMood, std::optional<DiscoverMood>(), this, &DiscoverViewModel::selectedMoodChanged);
    });
}

QString DiscoverViewModel::seed() const
{
    if (m_selectedMood)
        return rawValue(*m_selectedMood);
    if (m_selectedTag)
        return *m_selectedTag;
    return QStringLiteral("discover");
}

void DiscoverViewModel::rebuildMixed()
{
    QList<Track> own = filteredTracks();
    // The first shownOwnTracks of the filtered list, so 80 loaded tracks become 40; the chart
    // slice is computed from seed(), so a change of selection alone can change which chart songs
    // appear.
    if (own.size() > shownOwnTracks)
        own.resize(shownOwnTracks);
    const QList<AmChartEntry> picks = MixedFeedItem::rotated(amChart(), seed(), chartPicks);
    m_mixed->setItems(MixedFeedItem::mix(own, picks, kMixEvery, kMixRatio));
}

QCoro::Task<void> DiscoverViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    // Shelves come first. The follow set is read only when loadUser holds a user, that is, when
    // someone was signed in as prepareLoad ran.
    co_await loadShelves(token, ticket);
    if (const std::optional<QUuid> user = loadUser())
        co_await readFollowSet(*user, token, ticket);
}

QCoro::Task<void> DiscoverViewModel::afterLoad(CancellationToken token, Ticket ticket)
{
    // Not part of the load: a failed shelf read still gets the chart, and an empty catalogue shows
    // its page (and its empty track list) while the chart is on its way.
    if (!m_amCharts)
        co_return;
    const QList<AmChartEntry> chart = co_await current(ticket, discovery::screenChart(*m_amCharts, lifetime(), token));
    // The feed is rebuilt here only when the chart changed, because storing a chart emits none of
    // the signals wired to rebuildMixed.
    if (setAmChart(chart))
        rebuildMixed();
}

void DiscoverViewModel::tapMood(const QString &mood)
{
    const std::optional<DiscoverMood> tapped = discoverMoodFromRawValue(mood);
    if (!tapped)
        return;
    // Equality of optionals: tapping the selected mood again clears it and leaves the tag
    // untouched.
    if (m_selectedMood == tapped) {
        setSelectedMood(std::nullopt);
        return;
    }
    // Mood before tag: filtered ignores the tag once a mood is set, so clearing the tag afterwards
    // does not change the filtered list again.
    setSelectedMood(tapped);
    setSelectedTag(std::nullopt);
}

void DiscoverViewModel::tapAll()
{
    setSelectedMood(std::nullopt);
    setSelectedTag(std::nullopt);
}

void DiscoverViewModel::tapTag(const QString &tag)
{
    // Raw text comparison, not normalised: the same tag spelled differently selects it instead of
    // clearing it.
    if (m_selectedTag == tag)
        selectTag(std::optional<QString>());
    else
        selectTag(std::make_optional(tag));
}

} // namespace kestro
