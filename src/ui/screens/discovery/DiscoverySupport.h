#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/AmChartEntry.h"
#include "models/Track.h"
#include "services/charts/RankedTrack.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kestro {

class AmChartsService;
class PlayerViewModel;

namespace discovery {

// The Apple Music chart a discovery screen fetches in its own load: the "jp" storefront's
// "most-played" songs, at most 25. A failed fetch, or a load cancelled by `token` before or while
// it runs, gives an empty chart. Throws only CancelledError, once the owner of `lifetime` is gone.
QCoro::Task<QList<AmChartEntry>> screenChart(const AmChartsService &charts, const Lifetime &lifetime,
                                             CancellationToken token);

// The own tracks among QML values (a view model's Track list); anything else is left out.
QList<Track> tracksOf(const QVariantList &values);
std::optional<Track> trackOf(const QVariant &value);

// Starts `track` on the player with `queue` in the background; the player resumes it when it is
// the loaded track and paused, and leaves it playing when it plays.
void playTrack(PlayerViewModel &player, const Track &track, const QList<Track> &queue);

// The weekly pick's button: pauses at once while the pick is the current track and playing,
// otherwise plays it with `queue`.
void playWeeklyPick(PlayerViewModel &player, const Track &featured, const QList<Track> &queue);

// The Apple Music item the player holds as a chart row: position 0, no preview, available, no
// rating, no chart name and no fetch time (the album name is not carried over).
AmChartEntry entryOfNowPlaying(const AmNowPlaying &nowPlaying);

// One line of a ranked side list: a name and how many tracks of the chart have it.
struct NameCount {
    QString name;
    int count = 0;

    bool operator==(const NameCount &) const = default;
};

// Groups the chart's tracks by `key` (exact text, so tracks without one share the empty key),
// counts each group, orders by count, highest first, and keeps the first `keep`. Equal counts keep
// the order in which their key first appears in the chart.
QList<NameCount> rankedCounts(const QList<RankedTrack> &chart, const std::function<QString(const Track &)> &key,
                              int keep);

// The first character a person sees in `text` (one grapheme), empty for an empty text.
QString initial(const QString &text);

} // namespace discovery
} // namespace kestro

// What the discovery pages do in C++, for QML: starting own tracks on the player and the player's
// state per row.
class DiscoverySupport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("services/playback/PlayerViewModel.h")

public:
    using QObject::QObject;

    // `track` is a Track and `queue` a list of them (a view model's list as QML has it).
    Q_INVOKABLE void playTrack(kestro::PlayerViewModel *player, const QVariant &track, const QVariantList &queue) const;
    Q_INVOKABLE void playWeeklyPick(kestro::PlayerViewModel *player, const QVariant &featured,
                                    const QVariantList &queue) const;
    // Whether the player's current own track (`player.currentTrack`) is the track with this id,
    // playing or paused.
    Q_INVOKABLE bool isCurrentTrack(const QVariant &currentTrack, double trackId) const;
};
