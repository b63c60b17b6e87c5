#pragma once

// An Apple Music song page's view model on the application's composition root over the local
// backend with its sample data: the page's own player on an engine the test drives, the page's
// clock moved by hand, and a music layer the test may script in place of the Linux one.

#include "AppleMusicTrackDetailViewModel.h"
#include "base/UserDefaults.h"
#include "environment/AppEnvironment.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "services/playback/PlayerPorts.h"
#include "services/playback/PlayerViewModel.h"
#include "support/ScriptedMusicKit.h"
#include "ui/tracks/TrackPageFixture.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace kestro::test {

// 夜の向こうへ: 150 s, a cached row with a rating, two reviews and comments with a busiest stretch.
inline const QString kSong = QStringLiteral("1700000001");
inline const QString kOtherSong = QStringLiteral("1700000002");

// An Apple Music engine that plays without sound and logs what it is asked: "play <id>",
// "seek <s> on <id>", "pause", "resume", "stop". While `held` a start waits.
class GatedEngine final : public PlayerAppleMusicEngine
{
public:
    QCoro::Task<Outcome> play(AppleMusicSong song, bool restart) override;
    QCoro::Task<void> stop() override;
    void pause() override;
    void resume() override;
    void seek(double seconds) override;
    void setVolume(float) override {}
    double currentTime() const override { return time; }
    double duration() const override { return length; }
    bool isPlaying() const override { return playing; }
    AppleMusicCapability capability() const override { return allows; }
    void setOnEnded(std::function<void()>) override {}

    bool held = false;
    bool playing = false;
    double time = 0;
    double length = 150;
    QString current;
    AmEngineMode mode = AmEngineMode::Preview;
    AppleMusicCapability allows = AppleMusicCapability::Preview;
    QStringList log;
};

// One page of `catalogId` on a fresh composition root, signed out until signIn(), with the
// environment's Linux music layer until scriptAppleMusic().
struct SongPage {
    explicit SongPage(const QString &catalogId = kSong);
    ~SongPage();

    bool signIn();
    // The page's load, to its end.
    void load();
    // From now on the page reads a music layer in `status`, whose subscription can or cannot
    // play catalog content; the snapshot is read at once.
    void scriptAppleMusic(musickit::AuthorizationStatus status, bool canPlayCatalogContent);
    // Moves the engine's position and waits until the player has read it.
    bool engineAt(double seconds);

    AppEnvironment environment;
    QTemporaryDir dir;
    UserDefaults defaults;
    ScriptedMusicKit kit;
    std::unique_ptr<AppleMusicAuthService> scriptedAuth;
    GatedEngine engine;
    PlayerViewModel player;
    TrackPageTestClock clock;
    std::unique_ptr<AppleMusicTrackDetailViewModel> vm;
};

// A song page's view model for `catalogId`, made as its page makes it on `environment`, with
// `player` in place of the environment's.
std::unique_ptr<AppleMusicTrackDetailViewModel> songPageModel(AppEnvironment &environment, const QString &catalogId,
                                                              PlayerViewModel &player);

// The reads of the page's lists since the backend's log was last cleared, one label each in
// arrival order: "reviews", "upNext", "danmaku", and "cachedRow" for the plain read of the cache.
QStringList listRequests(const localbackend::LocalBackend &backend);

} // namespace kestro::test
