/*
 * Converts playback-connect records between types and JSON: device presence entries, the session
 * row read from and upserted to the backend, and the session state the app works with. Alongside
 * are helpers that name the per-profile channel and change filter, sort devices for display, and
 * derive this machine's device id and display name. The device id is created once, kept in user
 * defaults and reused; the name prefers the pretty host name from machine info, then the system
 * host name.
 */
#include "services/playback/PlaybackConnectRecords.h"

#include "base/Errors.h"
#include "base/Json.h"
#include "base/UserDefaults.h"

#include <QCollator>
#include <QFile>
#include <QHashFunctions>
#include <QLocale>
#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestro {

namespace {

// Column names shared by row parsing and both writers, so reads and writes use the same keys.
const QString kProfileId = QStringLiteral("profile_id");
const QString kActiveDeviceId = QStringLiteral("active_device_id");
const QString kActiveDeviceName = QStringLiteral("active_device_name");
const QString kActivePlatform = QStringLiteral("active_platform");
const QString kTrackId = QStringLiteral("track_id");
const QString kPositionMs = QStringLiteral("position_ms");
const QString kIsPlaying = QStringLiteral("is_playing");
const QString kUpdatedAt = QStringLiteral("updated_at");

// Undoes the shell quoting machine-info values may carry: "…" with backslash escapes, or '…'.
QString unquoteShellValue(QString value)
{
    value = value.trimmed();
    // Single quotes take no escapes, so the inner text is kept exactly.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        return value.mid(1, value.size() - 2);
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
        const QString inner = value.mid(1, value.size() - 2);
        QString out;
        out.reserve(inner.size());
        // Example: "a\"b" becomes a"b; a backslash as the last inner character has nothing after
        // it and is kept.
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner[i] == QLatin1Char('\\') && i + 1 < inner.size())
                ++i;
            out.append(inner[i]);
        }
        return out;
    }
    return value;
}

} // namespace

QString platformRawValue(PlaybackPlatform platform)
{
    // Mac falls out of the switch to the final return, so every path, even a value outside the
    // listed cases, yields a code.
    switch (platform) {
    case PlaybackPlatform::Web:
        return QStringLiteral("web");
    case PlaybackPlatform::Ios:
        return QStringLiteral("ios");
    case PlaybackPlatform::Mac:
        break;
    }
    return QStringLiteral("mac");
}

std::optional<PlaybackPlatform> platformFromRawValue(const QString &raw)
{
    // Exact, case-sensitive matches only; any other text gives none.
    if (raw == QLatin1String("web"))
        return PlaybackPlatform::Web;
    if (raw == QLatin1String("ios"))
        return PlaybackPlatform::Ios;
    if (raw == QLatin1String("mac"))
        return PlaybackPlatform::Mac;
    return std::nullopt;
}

QJsonObject PlaybackDevicePresence::toJson() const
{
    return QJsonObject{{QStringLiteral("deviceId"), deviceId},
                       {QStringLiteral("deviceName"), deviceName},
                       {QStringLiteral("platform"), platformRawValue(platform)}};
}

PlaybackDevicePresence PlaybackDevicePresence::fromJson(const QJsonObject &object)
{
    PlaybackDevicePresence device;
    device.deviceId = json::required<QString>(object, QStringLiteral("deviceId"));
    device.deviceName = json::required<QString>(object, QStringLiteral("deviceName"));
    const auto platform = platformFromRawValue(json::required<QString>(object, QStringLiteral("platform")));
    // An unknown code fails the whole entry instead of defaulting, unlike
    // PlaybackSessionState::fromRow, which shows unknown codes as web.
    if (!platform)
        json::failKey(QStringLiteral("platform"), "is not a known platform code");
    device.platform = *platform;
    return device;
}

size_t qHash(const PlaybackDevicePresence &device, size_t seed) noexcept
{
    // All three fields go into the hash, the platform as its underlying integer.
    return qHashMulti(seed, device.deviceId, device.deviceName, static_cast<int>(device.platform));
}

void sortDevicesByName(QList<PlaybackDevicePresence> &devices)
{
    // The "C" locale has no collation of its own (Qt then compares code points, digits included),
    // so it borrows a real one to keep names in the order people expect.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    // Numeric mode puts "Mac 2" before "Mac 10"; case-insensitivity makes "mac" and "Mac" compare
    // equal, so the id decides between them.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(devices.begin(), devices.end(), [&collator](const auto &a, const auto &b) {
        const int order = collator.compare(a.deviceName, b.deviceName);
        // Ties by id, so the same set always comes out the same and views see no false change.
        return order != 0 ? order < 0 : a.deviceId < b.deviceId;
    });
}

PlaybackSessionRow PlaybackSessionRow::fromJson(const QJsonObject &object)
{
    PlaybackSessionRow row;
    const QString profile = json::required<QString>(object, kProfileId);
    row.profileId = QUuid::fromString(profile);
    // QUuid::fromString gives a null UUID for text it cannot parse, so a null result marks the
    // profile id as unreadable.
    if (row.profileId.isNull())
        json::failKey(kProfileId, "is not a UUID");
    row.activeDeviceId = json::required<QString>(object, kActiveDeviceId);
    row.activeDeviceName = json::required<QString>(object, kActiveDeviceName);
    row.activePlatform = json::required<QString>(object, kActivePlatform);
    // The track is the only column read as optional; the rest go through json::required.
    row.trackId = json::optional<qint64>(object, kTrackId);
    row.positionMs = json::required<qint64>(object, kPositionMs);
    row.isPlaying = json::required<bool>(object, kIsPlaying);
    row.updatedAt = json::required<QString>(object, kUpdatedAt);
    return row;
}

QJsonObject PlaybackSessionRow::toJson() const
{
    // The profile id goes out as uppercase text, the same form playbackChangeFilter filters on.
    QJsonObject object{{kProfileId, uppercaseUuidText(profileId)},
                       {kActiveDeviceId, activeDeviceId},
                       {kActiveDeviceName, activeDeviceName},
                       {kActivePlatform, activePlatform},
                       {kPositionMs, positionMs},
                       {kIsPlaying, isPlaying},
                       {kUpdatedAt, updatedAt}};
    // With no track the key is left out entirely rather than written as null.
    if (trackId)
        object.insert(kTrackId, *trackId);
    return object;
}

QJsonObject UpsertRow::toJson() const
{
    // Unlike PlaybackSessionRow::toJson, the platform is written from the enum, so only the three
    // known codes go out, and a negative position is sent as 0 (for example -250 becomes 0).
    QJsonObject object{{kProfileId, uppercaseUuidText(profileId)},
                       {kActiveDeviceId, activeDeviceId},
                       {kActiveDeviceName, activeDeviceName},
                       {kActivePlatform, platformRawValue(activePlatform)},
                       {kPositionMs, std::max<qint64>(positionMs, 0)},
                       {kIsPlaying, isPlaying},
                       {kUpdatedAt, updatedAt}};
    if (trackId)
        object.insert(kTrackId, *trackId);
    return object;
}

PlaybackSessionState PlaybackSessionState::fromRow(const PlaybackSessionRow &row)
{
    PlaybackSessionState state;
    state.activeDeviceId = row.activeDeviceId;
    state.activeDeviceName = row.activeDeviceName;
    // Only the two native codes are told apart; whatever else a peer writes is shown as web.
    if (row.activePlatform == QLatin1String("mac"))
        state.activePlatform = PlaybackPlatform::Mac;
    else if (row.activePlatform == QLatin1String("ios"))
        state.activePlatform = PlaybackPlatform::Ios;
    else
        state.activePlatform = PlaybackPlatform::Web;
    state.trackId = row.trackId;
    state.positionMs = row.positionMs;
    state.isPlaying = row.isPlaying;
    state.updatedAt = row.updatedAt;
    return state;
}

QString uppercaseUuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString playbackChannelName(const QUuid &profileId)
{
    // Lowercase text here, while the filter and stored rows use uppercase; both come from the same
    // QUuid.
    return QStringLiteral("playback:") + profileId.toString(QUuid::WithoutBraces).toLower();
}

QString playbackChangeFilter(const QUuid &profileId)
{
    return QStringLiteral("profile_id=eq.") + uppercaseUuidText(profileId);
}

QString loadOrCreateDeviceId(UserDefaults &defaults)
{
    const QString key = QString::fromUtf8(UserDefaults::playbackDeviceIdKey);
    const QString stored = defaults.value(key).toString();
    // An empty stored value counts as none and a new id is made.
    if (!stored.isEmpty())
        return stored;
    const QString created = uppercaseUuidText(QUuid::createUuid());
    defaults.setValue(key, created);
    // Synced at once so the new id is stored before it is used; later calls find it and the device
    // keeps one id across launches.
    defaults.sync();
    return created;
}

QString makeDeviceName(const std::optional<QString> &computerName)
{
    if (computerName) {
        const QString trimmed = computerName->trimmed();
        if (!trimmed.isEmpty())
            return QStringLiteral("iKestro \u00B7 ") + trimmed;
    }
    // Used when no name is given or the given one is blank.
    return QStringLiteral("iKestro Mac");
}

std::optional<QString> prettyHostNameFromMachineInfo(const QByteArray &contents)
{
    std::optional<QString> found;
    for (const QByteArray &rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines with no "=" or with "=" first, and any key other than PRETTY_HOSTNAME.
        if (equals <= 0 || line.left(equals).trimmed() != QLatin1String("PRETTY_HOSTNAME"))
            continue;
        found = unquoteShellValue(line.mid(equals + 1));   // the last assignment wins, as in a shell
    }
    return found;
}

std::optional<QString> localComputerName()
{
    QFile file(QStringLiteral("/etc/machine-info"));
    if (file.open(QIODevice::ReadOnly)) {
        // Reads at most 64 KiB; a missing or blank pretty name falls through to the host name.
        const auto pretty = prettyHostNameFromMachineInfo(file.read(64 * 1024));
        if (pretty && !pretty->trimmed().isEmpty())
            return pretty;
    }
    const QString host = QSysInfo::machineHostName();
    // A blank host name too leaves the caller with none, which makeDeviceName turns into its fixed
    // fallback.
    if (!host.trimmed().isEmpty())
        return host;
    return std::nullopt;
}

} // namespace kestro
