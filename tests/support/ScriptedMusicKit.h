#pragma once

#include "base/Lifetime.h"
#include "platform/musickit/MusicKit.h"

#include <QHash>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace kestro::test {

// An application player the test drives: it logs calls ("queue <ids>", "prepare", "play",
// "pause", "stop", "time <s>") and fails play() or prepareToPlay() when told to. The test moves
// the position and the status itself.
class ScriptedMusicPlayer final : public musickit::ApplicationMusicPlayer {
    Q_OBJECT
public:
    using ApplicationMusicPlayer::ApplicationMusicPlayer;

    void setQueue(QList<musickit::Song> songs) override;
    QCoro::Task<void> prepareToPlay() override;
    QCoro::Task<void> play() override;
    void pause() override;
    void stop() override;
    double playbackTime() const override { return time; }
    void setPlaybackTime(double seconds) override;
    musickit::PlaybackStatus playbackStatus() const override { return status; }

    QStringList log;
    QList<musickit::Song> queue;
    double time = 0;
    musickit::PlaybackStatus status = musickit::PlaybackStatus::Stopped;
    std::exception_ptr playFailure;
    std::exception_ptr prepareFailure;
    // play() and prepareToPlay() wait this long before answering (0: the next loop turn).
    int delayMs = 0;

private:
    Lifetime m_lifetime;
};

// A music layer the test scripts: status, the answer to a request, the subscription (or its
// failure), the structured catalog request, data requests and the country code.
class ScriptedMusicKit final : public musickit::MusicKit {
public:
    musickit::AuthorizationStatus status = musickit::AuthorizationStatus::NotDetermined;
    // What requestAuthorization() answers; it also becomes `status`.
    musickit::AuthorizationStatus requestAnswer = musickit::AuthorizationStatus::Authorized;
    musickit::Subscription subscription{true, false};
    std::exception_ptr subscriptionFailure;
    // id → songs the structured request finds; an id absent here finds none.
    QHash<QString, QList<musickit::Song>> catalog;
    std::exception_ptr catalogFailure;
    // Answers data requests; unset: a failure "no data route".
    std::function<QByteArray(const QUrl &)> data;
    // Empty: the country code cannot be read.
    QString countryCode = QStringLiteral("JP");
    // False: a platform that can never play catalog content.
    bool catalogPlayback = true;

    QStringList log;   // "status", "request", "subscription", "catalog <id>", "data <url>"
    ScriptedMusicPlayer scriptedPlayer;

    musickit::AuthorizationStatus authorizationStatus() const override;
    QCoro::Task<musickit::AuthorizationStatus> requestAuthorization() override;
    QCoro::Task<musickit::Subscription> currentSubscription() override;
    QCoro::Task<QList<musickit::Song>> catalogSongs(QString id, int limit) override;
    QCoro::Task<QByteArray> dataRequest(QUrl url, int timeoutMs) override;
    QString currentCountryCode() const override;
    bool playsCatalogContent() const override { return catalogPlayback; }
    musickit::ApplicationMusicPlayer &player() override { return scriptedPlayer; }

private:
    Lifetime m_lifetime;
};

} // namespace kestro::test
