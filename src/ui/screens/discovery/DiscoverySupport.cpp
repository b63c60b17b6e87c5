/*
 * Free helpers for the discovery pages: they fetch the screen's chart, turn QML variants into
 * Tracks, start tracks on the player, rank chart tracks by a key and take a text's first grapheme.
 * The DiscoverySupport methods unwrap their QVariant arguments through trackOf and tracksOf. They
 * call the matching free helper only when both the player and the track are present.
 */
#include "DiscoverySupport.h"

#include "base/ErrorHelpers.h"
#include "services/applemusic/AmChartsService.h"
#include "services/playback/PlayerViewModel.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace kestro::discovery {

QCoro::Task<QList<AmChartEntry>> screenChart(const AmChartsService &charts, const Lifetime &lifetime,
                                             CancellationToken token)
{
    if (token.isCancelled())
        co_return {};
    // The guard is taken before the first suspension, while `lifetime` is certainly there.
    auto fetching = lifetime(charts.fetchChart(QStringLiteral("jp"), QStringLiteral("most-played"), 25));
    // Stays empty when the fetch fails with anything other than a cancellation.
    QList<AmChartEntry> chart;
    try {
        chart = co_await std::move(fetching);
    } catch (...) {
        // The fetch is not given the token: only the owner's end cancels it.
        if (isCancellationError(std::current_exception()))
            throw;
    }
    // A cancellation that lands during the fetch drops a chart that did arrive.
    if (token.isCancelled())
        chart.clear();
    co_return chart;
}

std::optional<Track> trackOf(const QVariant &value)
{
    // The stored type must be exactly Track; no conversion is attempted.
    if (value.metaType() == QMetaType::fromType<Track>())
        return value.value<Track>();
    return std::nullopt;
}

QList<Track> tracksOf(const QVariantList &values)
{
    QList<Track> tracks;
    tracks.reserve(values.size());
    for (const QVariant &value : values) {
        if (auto track = trackOf(value))
            tracks.append(std::move(*track));
    }
    return tracks;
}

void playTrack(PlayerViewModel &player, const Track &track, const QList<Track> &queue)
{
    detach(player.play(track, queue));
}

void playWeeklyPick(PlayerViewModel &player, const Track &featured, const QList<Track> &queue)
{
    // A match means the pick is already loaded, so the button toggles rather than restarting it.
    if (player.playingKey() == ownTrackKey(featured.id)) {
        player.togglePlayPause();
        return;
    }
    playTrack(player, featured, queue);
}

AmChartEntry entryOfNowPlaying(const AmNowPlaying &nowPlaying)
{
    AmChartEntry entry;
    entry.position = 0;
    entry.catalogId = nowPlaying.catalogId;
    entry.title = nowPlaying.title;
    entry.artistName = nowPlaying.artistName;
    entry.artworkUrlTemplate = nowPlaying.artworkUrlTemplate;
    entry.bgColor = nowPlaying.artworkBgColor;
    entry.isAvailable = true;
    entry.durationMs = nowPlaying.durationMs;
    return entry;
}

QList<NameCount> rankedCounts(const QList<RankedTrack> &chart, const std::function<QString(const Track &)> &key,
                              int keep)
{
    QList<NameCount> counts;
    // Maps each name to its slot in `counts`, so first-appearance order is kept for the stable
    // sort. Example: keys A, B, A, C, B give A2, B2, C1; with keep 2 the result is A2, B2.
    QHash<QString, qsizetype> index;
    for (const RankedTrack &place : chart) {
        const QString name = key(place.track);
        const auto found = index.constFind(name);
        if (found == index.constEnd()) {
            index.insert(name, counts.size());
            counts.append({name, 1});
        } else {
            ++counts[*found].count;
        }
    }
    std::stable_sort(counts.begin(), counts.end(), [](const NameCount &a, const NameCount &b) { return a.count > b.count; });
    if (counts.size() > keep)
        counts.resize(std::max(0, keep));
    return counts;
}

QString initial(const QString &text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // The end of the first grapheme: a letter plus a combining mark gives 2, keeping both code
    // units.
    const qsizetype end = graphemes.toNextBoundary();
    return text.left(end > 0 ? end : 1);
}

} // namespace kestro::discovery

using namespace kestro;

void DiscoverySupport::playTrack(PlayerViewModel *player, const QVariant &track, const QVariantList &queue) const
{
    const std::optional<Track> value = discovery::trackOf(track);
    // A null player or a non-Track value does nothing.
    if (player && value)
        discovery::playTrack(*player, *value, discovery::tracksOf(queue));
}

void DiscoverySupport::playWeeklyPick(PlayerViewModel *player, const QVariant &featured, const QVariantList &queue) const
{
    const std::optional<Track> value = discovery::trackOf(featured);
    if (player && value)
        discovery::playWeeklyPick(*player, *value, discovery::tracksOf(queue));
}

bool DiscoverySupport::isCurrentTrack(const QVariant &currentTrack, double trackId) const
{
    const std::optional<Track> current = discovery::trackOf(currentTrack);
    // QML passes numbers as double, so the id is compared as one.
    return current && double(current->id) == trackId;
}
