/*
 * Stands in for a media player under test control. Each call from the code under test is appended
 * to log, while the test plays the media's part through load, tick, reachEnd and fail. A seek made
 * before load is kept and applied on load; only the newest is kept, and an older one completes
 * with false. With autoCompleteSeeks off, applied seeks queue in m_waiting until completeSeek
 * answers them, oldest first.
 */
#include "support/ScriptedMediaPlayer.h"

#include <algorithm>
#include <cmath>

namespace kestro::test {

void ScriptedMediaPlayer::setSource(const QUrl &url)
{
    log.append(QStringLiteral("setSource ") + url.toString());
    m_source = url;
    m_position = 0;
    m_duration = 0;
    m_loaded = false;
    m_seekable = false;
    m_failed = false;
    // A seek kept for the previous source completes with false.
    if (auto kept = std::exchange(m_kept, std::nullopt))
        completeSeekLater(std::move(kept->completion), false);
    setPlaying(false);
}

void ScriptedMediaPlayer::play()
{
    log.append(QStringLiteral("play"));
    if (!m_failed)
        setPlaying(true);
}

void ScriptedMediaPlayer::pause()
{
    log.append(QStringLiteral("pause"));
    setPlaying(false);
}

void ScriptedMediaPlayer::stop()
{
    log.append(QStringLiteral("stop"));
    m_position = 0;
    setPlaying(false);
}

void ScriptedMediaPlayer::seek(double seconds, SeekCompletion completion)
{
    log.append(QStringLiteral("seek %1").arg(seconds));
    Seek request{seconds, std::move(completion)};
    // After a failure every seek completes with false until a new source is set.
    if (m_failed) {
        completeSeekLater(std::move(request.completion), false);
        return;
    }
    if (!m_loaded) {
        if (auto kept = std::exchange(m_kept, std::nullopt))
            completeSeekLater(std::move(kept->completion), false);
        m_kept = std::move(request);
        return;
    }
    apply(std::move(request));
}

void ScriptedMediaPlayer::setVolume(double volume)
{
    // NaN becomes 0 and other values are clamped, so 1.4 is stored as 1.0.
    m_volume = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    log.append(QStringLiteral("volume %1").arg(m_volume));
}

void ScriptedMediaPlayer::load(double duration, bool seekable)
{
    m_loaded = true;
    m_seekable = seekable;
    m_duration = sanitizedSeconds(duration);
    emit durationChanged(m_duration);
    // The seek kept while unloaded runs now, against the new duration and seekability.
    if (auto kept = std::exchange(m_kept, std::nullopt))
        apply(std::move(*kept));
}

void ScriptedMediaPlayer::tick(double position)
{
    m_position = sanitizedSeconds(position, m_duration);
    emit progress(m_position, m_duration);
}

void ScriptedMediaPlayer::reachEnd()
{
    m_position = m_duration;
    setPlaying(false);
    emit ended();
}

void ScriptedMediaPlayer::fail(const QString &message)
{
    m_failed = true;
    setPlaying(false);
    if (auto kept = std::exchange(m_kept, std::nullopt))
        completeSeekLater(std::move(kept->completion), false);
    emit failed(message);
}

bool ScriptedMediaPlayer::completeSeek(bool finished)
{
    // False tells the test that no seek was waiting.
    if (m_waiting.isEmpty())
        return false;
    Seek seek = m_waiting.takeFirst();
    // Only a finished seek moves the position; an unfinished one leaves it and reports false.
    if (finished)
        m_position = sanitizedSeconds(seek.target, m_duration);
    if (seek.completion)
        seek.completion(finished);
    return true;
}

void ScriptedMediaPlayer::apply(Seek seek)
{
    // An unseekable source fails every seek.
    if (!m_seekable) {
        completeSeekLater(std::move(seek.completion), false);
        return;
    }
    if (!autoCompleteSeeks) {
        m_waiting.append(std::move(seek));
        return;
    }
    m_position = sanitizedSeconds(seek.target, m_duration);
    completeSeekLater(std::move(seek.completion), true);
}

void ScriptedMediaPlayer::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged(playing);
}

MediaPlayerFactory ScriptedMediaPlayers::factory()
{
    return [this] {
        auto player = std::make_unique<ScriptedMediaPlayer>();
        // Each player made is listed in created in order, while ownership goes to the caller.
        created.append(player.get());
        return std::unique_ptr<MediaPlayer>(std::move(player));
    };
}

} // namespace kestro::test
