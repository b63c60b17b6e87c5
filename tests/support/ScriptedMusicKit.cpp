/*
 * Scripted MusicKit fakes for tests: each call first appends an entry to `log`, so tests can check
 * call order even when the call later fails. The awaitable calls then wait on a sleepFor bound to
 * `m_lifetime`. After the wait they either rethrow the scripted failure or return the scripted
 * value. The player's `queue`, `time` and `status` change only through these calls or direct
 * writes by the test.
 */
#include "support/ScriptedMusicKit.h"

#include "base/Cancellation.h"

#include <chrono>

namespace kestro::test {

using namespace musickit;

void ScriptedMusicPlayer::setQueue(QList<Song> songs)
{
    QStringList ids;
    for (const Song &song : songs)
        ids.append(song.id);
    // Song ids are joined with commas, e.g. songs "a" and "b" log as "queue a,b".
    log.append(QStringLiteral("queue ") + ids.join(QLatin1Char(',')));
    queue = std::move(songs);
}

QCoro::Task<void> ScriptedMusicPlayer::prepareToPlay()
{
    log.append(QStringLiteral("prepare"));
    auto waiting = sleepFor(std::chrono::milliseconds(delayMs), m_lifetime.token());
    co_await m_lifetime(std::move(waiting));
    // The failure is checked only after the wait, so "prepare" is already logged when the task
    // throws.
    if (prepareFailure)
        std::rethrow_exception(prepareFailure);
}

QCoro::Task<void> ScriptedMusicPlayer::play()
{
    log.append(QStringLiteral("play"));
    auto waiting = sleepFor(std::chrono::milliseconds(delayMs), m_lifetime.token());
    co_await m_lifetime(std::move(waiting));
    if (playFailure)
        std::rethrow_exception(playFailure);
    // Status becomes Playing only after the wait and with no scripted failure; a failed play
    // leaves it unchanged.
    status = PlaybackStatus::Playing;
}

void ScriptedMusicPlayer::pause()
{
    log.append(QStringLiteral("pause"));
    status = PlaybackStatus::Paused;
}

void ScriptedMusicPlayer::stop()
{
    log.append(QStringLiteral("stop"));
    status = PlaybackStatus::Stopped;
}

void ScriptedMusicPlayer::setPlaybackTime(double seconds)
{
    log.append(QStringLiteral("time ") + QString::number(seconds));
    time = seconds;
}

AuthorizationStatus ScriptedMusicKit::authorizationStatus() const
{
    return status;
}

QCoro::Task<AuthorizationStatus> ScriptedMusicKit::requestAuthorization()
{
    log.append(QStringLiteral("request"));
    auto waiting = sleepFor(std::chrono::milliseconds(0), m_lifetime.token());
    co_await m_lifetime(std::move(waiting));
    // `status` changes only after the wait, so authorizationStatus() still returns the old value
    // until the task resumes.
    status = requestAnswer;
    co_return requestAnswer;
}

QCoro::Task<Subscription> ScriptedMusicKit::currentSubscription()
{
    log.append(QStringLiteral("subscription"));
    auto waiting = sleepFor(std::chrono::milliseconds(0), m_lifetime.token());
    co_await m_lifetime(std::move(waiting));
    if (subscriptionFailure)
        std::rethrow_exception(subscriptionFailure);
    co_return subscription;
}

QCoro::Task<QList<Song>> ScriptedMusicKit::catalogSongs(QString id, int limit)
{
    log.append(QStringLiteral("catalog ") + id);
    auto waiting = sleepFor(std::chrono::milliseconds(0), m_lifetime.token());
    co_await m_lifetime(std::move(waiting));
    if (catalogFailure)
        std::rethrow_exception(catalogFailure);
    // An absent id yields an empty list; the limit then trims, e.g. 5 songs with limit 3 give the
    // first 3.
    QList<Song> songs = catalog.value(id);
    if (songs.size() > limit)
        songs.resize(limit);
    co_return songs;
}

QCoro::Task<QByteArray> ScriptedMusicKit::dataRequest(QUrl url, int)
{
    log.append(QStringLiteral("data ") + url.toString(QUrl::FullyEncoded));
    auto waiting = sleepFor(std::chrono::milliseconds(0), m_lifetime.token());
    co_await m_lifetime(std::move(waiting));
    // With no `data` route the task fails with code 7 after the wait, not at the call.
    if (!data)
        throw PlatformError(QStringLiteral("no data route"), QStringLiteral("Scripted"), 7);
    co_return data(url);
}

QString ScriptedMusicKit::currentCountryCode() const
{
    // Not a coroutine, so an empty country code throws code 8 directly to the caller.
    if (countryCode.isEmpty())
        throw PlatformError(QStringLiteral("no country"), QStringLiteral("Scripted"), 8);
    return countryCode;
}

} // namespace kestro::test
