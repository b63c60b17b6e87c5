#pragma once

// The records playback-connect exchanges with the user's other devices (desktop, web and phone
// clients): the presence payload, the "playback_sessions" row as read and as written, and the
// texts that name the channel and its change filter. Every text here is shared with the other
// clients and must stay byte-for-byte what they expect.

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestro {

class UserDefaults;

// Which client a device runs. Peers accept exactly these three codes; this application always
// announces itself as Mac, whatever system it runs on, so that the others list it at all.
enum class PlaybackPlatform { Web, Ios, Mac };

QString platformRawValue(PlaybackPlatform platform);
// The case for "web", "ios" or "mac" (exact letter case); nothing for any other text.
std::optional<PlaybackPlatform> platformFromRawValue(const QString &raw);

// One online device as announced through presence on the profile's channel.
struct PlaybackDevicePresence {
    Q_GADGET
    Q_PROPERTY(QString deviceId MEMBER deviceId CONSTANT)
    Q_PROPERTY(QString deviceName MEMBER deviceName CONSTANT)
    Q_PROPERTY(QString platform READ platformText CONSTANT)

public:
    QString deviceId;
    QString deviceName;
    PlaybackPlatform platform = PlaybackPlatform::Mac;

    // Exactly {"deviceId","deviceName","platform"}.
    QJsonObject toJson() const;
    // All three keys must be texts and the platform one of the three codes; other keys (the
    // server's presence refs) are ignored. Throws DecodeError otherwise.
    static PlaybackDevicePresence fromJson(const QJsonObject &object);

    QString platformText() const { return platformRawValue(platform); }
    bool operator==(const PlaybackDevicePresence &) const = default;
};

size_t qHash(const PlaybackDevicePresence &device, size_t seed = 0) noexcept;

// Sorts by name the way a file browser does: case-insensitive, digits by numeric value, locale
// aware ("Mac 2" before "Mac 10"). Equal names keep no particular order.
void sortDevicesByName(QList<PlaybackDevicePresence> &devices);

// The profile's row of "playback_sessions" as the backend returns it (also the record of insert
// and update change events).
struct PlaybackSessionRow {
    QUuid profileId;
    QString activeDeviceId;
    QString activeDeviceName;
    QString activePlatform;          // kept as sent; any text decodes
    std::optional<qint64> trackId;   // the service's own track, if any
    qint64 positionMs = 0;
    bool isPlaying = false;
    QString updatedAt;               // kept as the exact text received; only compared

    // Every key but "track_id" is required with a value of its type; other columns are ignored.
    // Throws DecodeError.
    static PlaybackSessionRow fromJson(const QJsonObject &object);
    // The same keys; "track_id" left out when there is none.
    QJsonObject toJson() const;
    bool operator==(const PlaybackSessionRow &) const = default;
};

// The body this device upserts into "playback_sessions" (conflict column "profile_id").
struct UpsertRow {
    QUuid profileId;
    QString activeDeviceId;
    QString activeDeviceName;
    PlaybackPlatform activePlatform = PlaybackPlatform::Mac;
    std::optional<qint64> trackId;
    qint64 positionMs = 0;
    bool isPlaying = false;
    QString updatedAt;

    // Seven or eight keys: "track_id" is left out when there is none (never null), so an upsert
    // without a track keeps the row's stored one. The profile id is written in upper case and a
    // negative position as 0.
    QJsonObject toJson() const;
};

// What the service and the views know of the profile's row.
struct PlaybackSessionState {
    Q_GADGET
    Q_PROPERTY(QString activeDeviceId MEMBER activeDeviceId CONSTANT)
    Q_PROPERTY(QString activeDeviceName MEMBER activeDeviceName CONSTANT)
    Q_PROPERTY(QString activePlatform READ activePlatformText CONSTANT)
    Q_PROPERTY(bool hasTrack READ hasTrack CONSTANT)
    Q_PROPERTY(qint64 trackId READ trackIdOrZero CONSTANT)
    Q_PROPERTY(qint64 positionMs MEMBER positionMs CONSTANT)
    Q_PROPERTY(bool isPlaying MEMBER isPlaying CONSTANT)
    Q_PROPERTY(QString updatedAt MEMBER updatedAt CONSTANT)

public:
    QString activeDeviceId;
    QString activeDeviceName;
    PlaybackPlatform activePlatform = PlaybackPlatform::Web;
    std::optional<qint64> trackId;
    qint64 positionMs = 0;
    bool isPlaying = false;
    QString updatedAt;

    // Never fails: "mac" and "ios" map to their cases, every other platform text to Web.
    static PlaybackSessionState fromRow(const PlaybackSessionRow &row);

    QString activePlatformText() const { return platformRawValue(activePlatform); }
    bool hasTrack() const { return trackId.has_value(); }
    qint64 trackIdOrZero() const { return trackId.value_or(0); }
    bool operator==(const PlaybackSessionState &) const = default;
};

// The UUID as the other clients write it: 36 characters, upper-case hexadecimal.
QString uppercaseUuidText(const QUuid &uuid);
// "playback:" + the profile id in lower case.
QString playbackChannelName(const QUuid &profileId);
// "profile_id=eq." + the profile id in upper case (not lower-cased like the channel name).
QString playbackChangeFilter(const QUuid &profileId);

// This device's identifier: the text stored under "kestro.playback.deviceId" when it is not
// empty (whatever its form), else a new upper-case UUID that is stored there first.
QString loadOrCreateDeviceId(UserDefaults &defaults);
// "iKestro · <name>" for the computer name trimmed of white space, "iKestro Mac" without one.
QString makeDeviceName(const std::optional<QString> &computerName);
// The name the user gave this computer: the pretty host name the system keeps in
// /etc/machine-info, else the network host name; nothing when neither is set.
std::optional<QString> localComputerName();
// PRETTY_HOSTNAME out of the text of a machine-info file (shell-style assignments, quoted or not).
std::optional<QString> prettyHostNameFromMachineInfo(const QByteArray &contents);

} // namespace kestro

Q_DECLARE_METATYPE(kestro::PlaybackDevicePresence)
Q_DECLARE_METATYPE(kestro::PlaybackSessionState)
