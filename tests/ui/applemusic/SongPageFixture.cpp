/*
 * Implements the song-page fixture: an engine that waits while held and logs each call, a page
 * whose constructor puts the environment's player on that engine and gives the view model a
 * hand-moved clock, and helpers that build the view model and label the backend's recorded reads.
 * The destructor releases the engine first, then drops the view model, signs out if signed in, and
 * waits for open requests.
 */
#include "SongPageFixture.h"

#include "localbackend/LocalBackend.h"
#include "services/accounts/AuthViewModel.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "support/TestSupport.h"

#include <QTest>

namespace kestro::test {

// The call is logged before the wait, so a test can see "play <id>" while the start is still held;
// polling every 5 ms keeps the event loop running meanwhile.
QCoro::Task<PlayerAppleMusicEngine::Outcome> GatedEngine::play(AppleMusicSong song, bool)
{
    log.append(QStringLiteral("play ") + song.id);
    while (held)
        co_await sleepFor(std::chrono::milliseconds(5));
    // Only a released start sets the song, starts playing and rewinds the position to 0.
    current = song.id;
    playing = true;
    time = 0;
    co_return Outcome{mode, false};
}

QCoro::Task<void> GatedEngine::stop()
{
    log.append(QStringLiteral("stop"));
    playing = false;
    co_return;
}

void GatedEngine::pause()
{
    log.append(QStringLiteral("pause"));
    playing = false;
}

void GatedEngine::resume()
{
    log.append(QStringLiteral("resume"));
    playing = true;
}

void GatedEngine::seek(double seconds)
{
    log.append(QStringLiteral("seek %1 on %2").arg(seconds).arg(current));
    time = seconds;
}

AppEnvironment::Platform songPagePlatform(MusicLayer layer, ScriptedMusicKit &kit)
{
    AppEnvironment::Platform platform;
    // Only a scripted page puts `kit` into the platform; a Linux page leaves the field as the
    // platform makes it.
    if (layer == MusicLayer::Scripted)
        platform.musicKit = &kit;
    return platform;
}

SongPage::SongPage(const QString &catalogId, MusicLayer layer)
    : layer(layer)
    , environment(songPagePlatform(layer, kit))
{
    // Apple Music songs play on the test's engine; the player's own play history stays.
    player.attach(&engine, player.playHistory());
    vm = songPageModel(environment, catalogId);
    vm->stage()->setClock(clock.clock());
}

SongPage::~SongPage()
{
    // Releasing the engine first lets a start still held in play() finish instead of waiting
    // forever during teardown.
    engine.held = false;
    vm.reset();
    if (environment.authViewModel().profileID())
        run(environment.authViewModel().signOut());
    // A request still open after settling only warns; it does not fail the test.
    if (!settleRequests(environment))
        qWarning("a request of the page stayed open");
}

bool SongPage::signIn()
{
    run(environment.authViewModel().signIn(kDemoEmail, kDemoPassword));
    return environment.authViewModel().profileID() == kDemoProfile;
}

void SongPage::load()
{
    run(vm->load());
}

void SongPage::scriptAppleMusic(musickit::AuthorizationStatus status, bool canPlayCatalogContent)
{
    if (layer != MusicLayer::Scripted)
        qFatal("scriptAppleMusic() needs a page on MusicLayer::Scripted");
    kit.status = status;
    kit.subscription.canPlayCatalogContent = canPlayCatalogContent;
    run(environment.appleMusicAuthService().refreshStatus());
}

bool SongPage::engineAt(double seconds)
{
    engine.time = seconds;
    // Returns false if the player has not reported exactly `seconds` within 5000 ms; engineAt(42)
    // turns true once player.currentTime() is 42.
    return QTest::qWaitFor([this, seconds] { return player.currentTime() == seconds; }, 5000);
}

std::unique_ptr<AppleMusicTrackDetailViewModel> songPageModel(AppEnvironment &environment, const QString &catalogId)
{
    auto vm = std::make_unique<AppleMusicTrackDetailViewModel>();
    vm->setCatalogId(catalogId);
    vm->setEnvironment(&environment);
    return vm;
}

QStringList listRequests(const localbackend::LocalBackend &backend)
{
    QStringList labels;
    for (const localbackend::RecordedRequest &request : backend.requests()) {
        // Only reads are labelled; writes such as POSTs are skipped.
        if (request.method != QLatin1String("GET"))
            continue;
        if (request.path == QLatin1String("/rest/v1/reviews"))
            labels.append(QStringLiteral("reviews"));
        else if (request.path == QLatin1String("/rest/v1/danmaku_comments"))
            labels.append(QStringLiteral("danmaku"));
        else if (request.path == QLatin1String("/rest/v1/am_track_cache"))
            labels.append(request.queryValue(QStringLiteral("is_available")).isNull() ? QStringLiteral("cachedRow")
                                                                                       : QStringLiteral("upNext"));
    }
    return labels;
}

} // namespace kestro::test
