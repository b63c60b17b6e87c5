/*
 * Adapts the application's Apple Music playback, authorization and play-history services to the
 * player's port interfaces, each call forwarded to the matching service. The ports keep plain
 * pointers to services handed in by reference, so those services must outlive the ports. Play
 * results are narrowed to the port's Outcome, and the capability is read from the authorization
 * snapshot whenever it is asked for.
 */
#include "services/playback/AppleMusicPlayerPorts.h"

#include "services/applemusic/AmPlayHistoryService.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "services/applemusic/AppleMusicPlaybackService.h"

namespace kestro {

AppleMusicEnginePort::AppleMusicEnginePort(AppleMusicPlaybackService &engine, AppleMusicAuthService &auth)
    : m_engine(&engine)
    , m_auth(&auth)
{
}

QCoro::Task<PlayerAppleMusicEngine::Outcome> AppleMusicEnginePort::play(AppleMusicSong song, bool restart)
{
    // Only the mode and the toggled-off flag carry over into Outcome; any other part of the
    // engine's outcome is dropped here.
    const AmPlayOutcome outcome = co_await m_engine->play(std::move(song), restart);
    co_return Outcome{outcome.mode, outcome.toggledOff};
}

QCoro::Task<void> AppleMusicEnginePort::stop()
{
    co_await m_engine->stop();
}

void AppleMusicEnginePort::pause()
{
    m_engine->pause();
}

void AppleMusicEnginePort::resume()
{
    m_engine->resume();
}

void AppleMusicEnginePort::seek(double seconds)
{
    m_engine->seek(seconds);
}

void AppleMusicEnginePort::setVolume(float volume)
{
    m_engine->setVolume(volume);
}

double AppleMusicEnginePort::currentTime() const
{
    return m_engine->currentTime();
}

double AppleMusicEnginePort::duration() const
{
    return m_engine->duration();
}

bool AppleMusicEnginePort::isPlaying() const
{
    return m_engine->isPlaying();
}

AppleMusicCapability AppleMusicEnginePort::capability() const
{
    // Read from a fresh snapshot on every call, so a change of authorization shows up without the
    // port being rebuilt.
    return m_auth->snapshot().capability;
}

void AppleMusicEnginePort::setOnEnded(std::function<void()> onEnded)
{
    m_engine->setOnEnded(std::move(onEnded));
}

PlayHistoryPort::PlayHistoryPort(AmPlayHistoryService &history)
    : m_history(&history)
{
}

QCoro::Task<bool> PlayHistoryPort::recordPlay(qint64 trackID)
{
    // The history service's success flag is passed through unchanged.
    co_return co_await m_history->recordPlay(trackID);
}

QCoro::Task<bool> PlayHistoryPort::recordAppleMusicPlay(QString catalogID)
{
    co_return co_await m_history->recordAppleMusicPlay(std::move(catalogID));
}

} // namespace kestro
