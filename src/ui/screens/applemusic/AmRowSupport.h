#pragma once

#include "models/AppleMusicSong.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestro {

class PlayerViewModel;

namespace applemusic {

// "m:ss" of a song's length by whole minutes and seconds, without an hour field (3,600,000 ms is
// "60:00"); "—" for no length or one under a millisecond.
QString durationText(std::optional<qint64> durationMs);

// How many of five stars an average lights: rounded half away from zero, then held to 0…5.
int filledStars(double ratingAvg);

// The average as the rows print it ("%.1f").
QString ratingText(double ratingAvg);

// The artist line: the name, or "—" when there is none.
QString artistLine(const QString &artistName);

// The compact row's hover help: "フル再生" while the player holds this song in full mode (playing
// or paused), else "プレビュー / フル再生".
QString playHelpText(const std::optional<AmNowPlaying> &nowPlaying, const QString &catalogId);

// A row's own play action: pauses the song when it is the one playing (the player's playingKey),
// otherwise starts it afresh on its own (an empty queue, restarted even when it is the current
// song). Nothing without an Apple Music engine, which is the player's own rule.
void playOrPause(PlayerViewModel &player, const AppleMusicSong &song);

} // namespace applemusic
} // namespace kestro

// What the Apple Music rows compute and do in C++, for QML. The player's state is passed in by
// the caller's binding (player.amNowPlaying), so the row redraws as it changes; whether a row
// plays is the player's playingKey against the row's songKey.
class AmRowSupport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("services/playback/PlayerViewModel.h")

public:
    using QObject::QObject;

    Q_INVOKABLE QString durationText(const QVariant &durationMs) const;
    Q_INVOKABLE int filledStars(double ratingAvg) const { return kestro::applemusic::filledStars(ratingAvg); }
    Q_INVOKABLE QString ratingText(double ratingAvg) const { return kestro::applemusic::ratingText(ratingAvg); }
    Q_INVOKABLE QString artistLine(const QString &artistName) const { return kestro::applemusic::artistLine(artistName); }
    Q_INVOKABLE QString playHelpText(const QVariant &amNowPlaying, const QString &catalogId) const;

    Q_INVOKABLE void playOrPause(kestro::PlayerViewModel *player, const kestro::AppleMusicSong &song) const;
    // Starts the song afresh whether or not it is the one playing (the search results' play button).
    Q_INVOKABLE void playFromStart(kestro::PlayerViewModel *player, const kestro::AppleMusicSong &song) const;
};
