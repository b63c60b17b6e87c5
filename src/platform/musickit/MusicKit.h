#pragma once

#include "base/Errors.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace kestro::musickit {

// Whether the user lets this application use their Apple Music account.
enum class AuthorizationStatus { NotDetermined, Denied, Restricted, Authorized, Unknown };

// "notDetermined", "denied", "restricted", "authorized", "unknown".
QString toText(AuthorizationStatus status);

// What the user's subscription allows on this device.
struct Subscription {
    bool canPlayCatalogContent = false;
    bool canBecomeSubscriber = false;
};

// One catalog song as the music layer knows it.
struct Song {
    QString id;
    QString title;
    QString artistName;
    std::optional<double> durationSeconds;

    bool operator==(const Song &) const = default;
};

// An error of the music layer or the system beneath it: a description plus the domain and code
// that diagnostics print, and optionally the error it wraps.
class PlatformError : public KestroError {
public:
    static constexpr const char *posixDomain = "POSIX";
    static constexpr const char *musicKitDomain = "MusicKit";

    PlatformError(QString description, QString domain, qint64 code,
                  std::shared_ptr<const PlatformError> underlying = {});

    const QString &domain() const noexcept { return m_domain; }
    qint64 code() const noexcept { return m_code; }
    const std::shared_ptr<const PlatformError> &underlyingError() const noexcept { return m_underlyingError; }

private:
    QString m_domain;
    qint64 m_code;
    std::shared_ptr<const PlatformError> m_underlyingError;
};

enum class PlaybackStatus { Stopped, Playing, Paused, Interrupted };

// The application's own music player: a queue of one song, played by the music layer.
class ApplicationMusicPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Replaces the queue; no entry is started.
    virtual void setQueue(QList<Song> songs) = 0;
    virtual QCoro::Task<void> prepareToPlay() = 0;
    // Throws when the music layer refuses to play.
    virtual QCoro::Task<void> play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // Seconds into the current entry.
    virtual double playbackTime() const = 0;
    virtual void setPlaybackTime(double seconds) = 0;
    virtual PlaybackStatus playbackStatus() const = 0;
};

// What the application uses of the system's music layer: authorization, subscription, catalog
// and data requests, the country code and the application player.
class MusicKit {
public:
    virtual ~MusicKit() = default;

    virtual AuthorizationStatus authorizationStatus() const = 0;
    // Asks the user; answers the resulting status.
    virtual QCoro::Task<AuthorizationStatus> requestAuthorization() = 0;
    // Takes the person's consent back where the application itself keeps it (no system setting
    // does here): the status then reads as not determined until the next request. Where the
    // system keeps it, only its settings can take it back and this does nothing.
    virtual void withdrawAuthorization() {}
    // Throws when the subscription cannot be read.
    virtual QCoro::Task<Subscription> currentSubscription() = 0;

    // The catalog songs whose id equals `id`, at most `limit`. Throws on failure.
    virtual QCoro::Task<QList<Song>> catalogSongs(QString id, int limit) = 0;
    // A request against the Apple Music web API, authenticated by the music layer; the reply body.
    // Throws on transport failure.
    virtual QCoro::Task<QByteArray> dataRequest(QUrl url, int timeoutMs) = 0;
    // The device's country code ("JP", "US"); throws when it cannot be read.
    virtual QString currentCountryCode() const = 0;

    // Whether this platform can ever play catalog content through the application player. Where
    // it cannot, even a connected user's songs play as previews, and asking the layer to find and
    // play one would only cost requests and end in a refusal.
    virtual bool playsCatalogContent() const = 0;

    virtual ApplicationMusicPlayer &player() = 0;
};

// Reads a catalog reply ({"data": [{"id": …, "attributes": {…}}]}) into songs. Throws DecodeError
// when it does not have that shape.
QList<Song> decodeCatalogSongs(const QByteArray &body);

} // namespace kestro::musickit
