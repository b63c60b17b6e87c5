/*
 * Implements the Apple Music row helpers twice. The free functions in kestro::applemusic hold the
 * rules as plain typed code. AmRowSupport's QML methods convert QVariant and pointer arguments
 * into those typed inputs and do nothing for a null player.
 */
#include "AmRowSupport.h"

#include "services/playback/PlayerViewModel.h"

#include <algorithm>
#include <cmath>

namespace kestro::applemusic {

namespace {

std::optional<AmNowPlaying> nowPlayingOf(const QVariant &value)
{
    // The exact meta type must match, so an empty variant or one holding another type gives
    // nullopt instead of a default-constructed AmNowPlaying.
    if (value.metaType() == QMetaType::fromType<AmNowPlaying>())
        return value.value<AmNowPlaying>();
    return std::nullopt;
}

} // namespace

QString durationText(std::optional<qint64> durationMs)
{
    if (!durationMs || *durationMs < 1)
        return QStringLiteral("—");
    // Example: 185,000 ms gives 185,000 / 60,000 = 3 minutes and (185,000 / 1000) % 60 = 5
    // seconds, printed "3:05".
    const qint64 minutes = *durationMs / 60000;
    const qint64 seconds = (*durationMs / 1000) % 60;
    return QString::asprintf("%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(seconds));
}

int filledStars(double ratingAvg)
{
    if (!std::isfinite(ratingAvg))
        return 0;
    // A NaN or infinite average gives 0. Otherwise, for example, 3.5 rounds to 4, 7.2 rounds to 7
    // and is clamped to 5, and -1 is clamped to 0.
    return static_cast<int>(std::clamp(std::round(ratingAvg), 0.0, 5.0));
}

QString ratingText(double ratingAvg)
{
    return QString::asprintf("%.1f", ratingAvg);
}

QString artistLine(const QString &artistName)
{
    return artistName.isEmpty() ? QStringLiteral("—") : artistName;
}

QString playHelpText(const std::optional<AmNowPlaying> &nowPlaying, const QString &catalogId)
{
    if (nowPlaying && nowPlaying->catalogId == catalogId && nowPlaying->mode == AmEngineMode::Full)
        return QStringLiteral("フル再生");
    return QStringLiteral("プレビュー / フル再生");
}

void playOrPause(PlayerViewModel &player, const AppleMusicSong &song)
{
    // Any other song, or nothing playing, starts this one with an empty queue.
    if (player.playingKey() == player.songKey(song.id))
        player.togglePlayPause();
    else
        player.playAppleMusic(song, {}, true);
}

} // namespace kestro::applemusic

using namespace kestro;

QString AmRowSupport::durationText(const QVariant &durationMs) const
{
    bool ok = false;
    const qint64 ms = durationMs.toLongLong(&ok);
    // A null, invalid or non-numeric variant (toLongLong sets ok to false, as for "abc") becomes
    // nullopt and so prints "—".
    return applemusic::durationText(durationMs.isValid() && !durationMs.isNull() && ok ? std::optional<qint64>(ms)
                                                                                      : std::nullopt);
}

QString AmRowSupport::playHelpText(const QVariant &amNowPlaying, const QString &catalogId) const
{
    return applemusic::playHelpText(applemusic::nowPlayingOf(amNowPlaying), catalogId);
}

void AmRowSupport::playOrPause(PlayerViewModel *player, const AppleMusicSong &song) const
{
    if (player)
        applemusic::playOrPause(*player, song);
}

void AmRowSupport::playFromStart(PlayerViewModel *player, const AppleMusicSong &song) const
{
    if (player)
        player->playAppleMusic(song, {}, true);
}
