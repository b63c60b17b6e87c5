#pragma once

// An Apple Music song page's view model on the application's composition root over the local
// backend with its sample data: the environment's player on an engine the test drives, the page's
// clock moved by hand, and the Linux music layer or one the test scripts.

#include "AppleMusicTrackDetailViewModel.h"
#include "environment/AppEnvironment.h"
#include "services/playback/PlayerPorts.h"
#include "services/playback/PlayerViewModel.h"
#include "support/ScriptedMusicKit.h"
#include "ui/tracks/TrackPageFixture.h"

#include <QStringList>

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

// The music layer a page's composition root reads: the Linux one, or `kit` as the test scripts it.
enum class MusicLayer { Linux, Scripted };

// The platform of a song page's composition root: the real media players, and `kit` as the music
// layer with MusicLayer::Scripted.
AppEnvironment::Platform songPagePlatform(MusicLayer layer, ScriptedMusicKit &kit);

// One page of `catalogId` on a fresh composition root reading `layer`, signed out until signIn().
struct SongPage {
    explicit SongPage(const QString &catalogId = kSong, MusicLayer layer = MusicLayer::Linux);
    ~SongPage();

    bool signIn();
    // The page's load, to its end.
    void load();
    // The scripted layer is in `status` from now on, with a subscription that can or cannot play
    // catalog content; the environment's authorization reads it at once. MusicLayer::Scripted only.
    void scriptAppleMusic(musickit::AuthorizationStatus status, bool canPlayCatalogContent);
    // Moves the engine's position and waits until the player has read it.
    bool engineAt(double seconds);

    // Both outlive the composition root that reads them.
    ScriptedMusicKit kit;
    GatedEngine engine;
    const MusicLayer layer;
    AppEnvironment environment;
    // The environment's player, on `engine`.
    PlayerViewModel &player = environment.playerViewModel();
    TrackPageTestClock clock;
    std::unique_ptr<AppleMusicTrackDetailViewModel> vm;
};

// A song page's view model for `catalogId`, made as its page makes it on `environment`.
std::unique_ptr<AppleMusicTrackDetailViewModel> songPageModel(AppEnvironment &environment, const QString &catalogId);

// The reads of the page's lists since the backend's log was last cleared, one label each in
// arrival order: "reviews", "upNext", "danmaku", and "cachedRow" for the plain read of the cache.
QStringList listRequests(const localbackend::LocalBackend &backend);

} // namespace kestro::test
