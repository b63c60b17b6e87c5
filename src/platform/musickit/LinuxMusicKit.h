#pragma once

#include "platform/musickit/MusicKit.h"

#include <functional>

class QNetworkAccessManager;

namespace kestro {
class UserDefaults;
}

namespace kestro::musickit {

// The player on Linux: it keeps its queue and position, but the system has no way to play
// catalog content in full, so play() always fails. The layer says so up front
// (playsCatalogContent()), so the engine does not get this far.
class LinuxApplicationMusicPlayer final : public ApplicationMusicPlayer {
    Q_OBJECT
public:
    using ApplicationMusicPlayer::ApplicationMusicPlayer;

    static QString unavailableText();

    void setQueue(QList<Song> songs) override { m_queue = std::move(songs); }
    QCoro::Task<void> prepareToPlay() override;
    QCoro::Task<void> play() override;
    void pause() override;
    void stop() override;
    double playbackTime() const override { return m_time; }
    void setPlaybackTime(double seconds) override { m_time = seconds; }
    PlaybackStatus playbackStatus() const override { return m_status; }

    const QList<Song> &queue() const { return m_queue; }

private:
    QList<Song> m_queue;
    double m_time = 0;
    PlaybackStatus m_status = PlaybackStatus::Stopped;
};

// The music layer on Linux. Authorization is the user's consent inside the application, kept in
// the user defaults: not determined until the user first connects, granted by a request, taken
// back in the application's own consent panel (this platform's stand-in for the system's privacy
// setting). The
// subscription cannot play catalog content here, so an authorized user gets previews, which the
// engine plays without asking the layer for the song (playsCatalogContent() is false). Catalog
// and data requests go to the Apple Music web API (Config::appleMusicApiUrl) with the server
// developer token that `serverToken` supplies; the country code is the system locale's.
class LinuxMusicKit final : public MusicKit {
public:
    using TokenProvider = std::function<QCoro::Task<QString>()>;

    // The user-defaults key of the consent.
    static constexpr const char *consentKey = "kestro.appleMusic.consent";

    LinuxMusicKit(UserDefaults &defaults, QNetworkAccessManager &network, TokenProvider serverToken);

    AuthorizationStatus authorizationStatus() const override;
    QCoro::Task<AuthorizationStatus> requestAuthorization() override;
    void withdrawAuthorization() override;
    QCoro::Task<Subscription> currentSubscription() override;
    QCoro::Task<QList<Song>> catalogSongs(QString id, int limit) override;
    QCoro::Task<QByteArray> dataRequest(QUrl url, int timeoutMs) override;
    QString currentCountryCode() const override;
    bool playsCatalogContent() const override { return false; }
    ApplicationMusicPlayer &player() override { return m_player; }

private:
    UserDefaults *m_defaults;
    QNetworkAccessManager *m_network;
    TokenProvider m_serverToken;
    LinuxApplicationMusicPlayer m_player;
};

} // namespace kestro::musickit
