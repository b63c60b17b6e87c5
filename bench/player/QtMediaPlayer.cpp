#include "QtMediaPlayer.h"

#include "base/Log.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestro {

namespace {

double msToSeconds(qint64 ms)
{
    return ms > 0 ? double(ms) / 1000.0 : 0.0;
}

} // namespace

QtMediaPlayer::QtMediaPlayer(MediaFetchLimits limits, QObject *parent)
    : MediaPlayer(parent)
    , m_fetch(limits)
{
    connect(&m_fetch, &MediaFetch::arrived, this, &QtMediaPlayer::onFetched);
    connect(&m_fetch, &MediaFetch::failed, this, &QtMediaPlayer::fail);
    m_player.setAudioOutput(&m_output);
    connect(this, &MediaPlayer::progress, this, [this] {
        // Playing without ever becoming seekable (a stream without byte ranges): a seek kept for
        // the load will not happen.
        if (m_pendingSeek && m_player.position() > 0 && !isSeekable())
            dropPendingSeek();
    });
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &QtMediaPlayer::onMediaStatusChanged);
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this, &QtMediaPlayer::onPlaybackStateChanged);
    connect(&m_player, &QMediaPlayer::durationChanged, this,
            [this](qint64 ms) { emit durationChanged(msToSeconds(ms)); });
    connect(&m_player, &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
        if (seekable)
            applyPendingSeek();
    });
    connect(&m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString &message) {
                if (error != QMediaPlayer::NoError)
                    fail(message);
            });
    // A player still alive as the application goes (one left to a deferred delete) lets its
    // pipeline go first: streaming threads running on into the process's exit handlers crash.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        connect(application, &QObject::destroyed, this, [this] {
            disconnect(&m_player, nullptr, this, nullptr);
            m_fetch.abort();
            unload();
        });
    }
}

QtMediaPlayer::~QtMediaPlayer()
{
    // Completions belong to the owner that is destroying us; calling them now would reach into
    // a half-destroyed object.
    m_pendingSeek.reset();
    disconnect(&m_player, nullptr, this, nullptr);
    m_fetch.abort();
    m_player.stop();
    unload();
}

void QtMediaPlayer::setSource(const QUrl &url)
{
    dropPendingSeek();
    ++m_seekSerial;
    m_endReported = false;
    m_failed = false;
    m_rangesRefused = false;
    m_fetch.abort();
    m_source = url;
    if (MediaFetch::fetches(url)) {
        m_requestedState = QMediaPlayer::StoppedState;
        unload();
        m_fetch.start(url);
    } else {
        m_player.setSource(url);
        m_body.reset();
    }
    onPlaybackStateChanged();
}

QUrl QtMediaPlayer::source() const
{
    return m_source;
}

void QtMediaPlayer::play()
{
    m_endReported = false;
    if (m_fetch.isRunning()) {
        m_requestedState = QMediaPlayer::PlayingState;
        onPlaybackStateChanged();
        return;
    }
    m_player.play();
}

void QtMediaPlayer::pause()
{
    if (m_fetch.isRunning()) {
        m_requestedState = QMediaPlayer::PausedState;
        onPlaybackStateChanged();
        return;
    }
    m_player.pause();
}

void QtMediaPlayer::stop()
{
    dropPendingSeek();
    ++m_seekSerial;
    if (m_fetch.isRunning()) {
        m_requestedState = QMediaPlayer::StoppedState;
        onPlaybackStateChanged();
        return;
    }
    m_player.stop();
}

void QtMediaPlayer::onFetched(const QByteArray &body, bool rangesRefused)
{
    m_rangesRefused = rangesRefused;
    m_body = std::make_unique<QBuffer>();
    m_body->setData(body);
    m_body->open(QIODevice::ReadOnly);
    m_player.setSourceDevice(m_body.get(), m_source);
    switch (std::exchange(m_requestedState, QMediaPlayer::StoppedState)) {
    case QMediaPlayer::PlayingState:
        m_player.play();
        break;
    case QMediaPlayer::PausedState:
        m_player.pause();
        break;
    case QMediaPlayer::StoppedState:
        break;
    }
    onPlaybackStateChanged();
}

void QtMediaPlayer::unload()
{
    if (!m_player.source().isEmpty() || m_player.sourceDevice())
        m_player.setSource(QUrl());
    m_body.reset();
}

void QtMediaPlayer::seek(double seconds, SeekCompletion completion)
{
    PendingSeek request{seconds, std::move(completion)};
    if (m_failed) {
        completeSeekLater(std::move(request.completion), false);
        return;
    }
    if (!canSeekNow()) {
        dropPendingSeek();
        ++m_seekSerial;
        m_pendingSeek = std::move(request);
        return;
    }
    applySeek(std::move(request));
}

double QtMediaPlayer::position() const
{
    return msToSeconds(m_player.position());
}

double QtMediaPlayer::duration() const
{
    return msToSeconds(m_player.duration());
}

bool QtMediaPlayer::isPlaying() const
{
    if (m_failed)
        return false;
    if (m_fetch.isRunning())
        return m_requestedState == QMediaPlayer::PlayingState;
    return m_player.playbackState() == QMediaPlayer::PlayingState;
}

bool QtMediaPlayer::isSeekable() const
{
    return !m_fetch.isRunning() && !m_rangesRefused && m_player.isSeekable();
}

void QtMediaPlayer::setVolume(double volume)
{
    const double clamped = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    m_output.setVolume(float(clamped));
}

double QtMediaPlayer::volume() const
{
    return double(m_output.volume());
}

bool QtMediaPlayer::canSeekNow() const
{
    // The backend reports an item loaded (or buffering, over HTTP) a moment before it knows
    // whether it can seek in it; seekableChanged() follows.
    switch (m_player.mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::EndOfMedia:
        return isSeekable();
    default:
        return false;
    }
}

void QtMediaPlayer::applyPendingSeek()
{
    if (m_pendingSeek && canSeekNow())
        applySeek(*std::exchange(m_pendingSeek, std::nullopt));
}

void QtMediaPlayer::applySeek(PendingSeek seek)
{
    const quint64 serial = ++m_seekSerial;
    if (!isSeekable()) {
        completeSeekLater(std::move(seek.completion), false);
        return;
    }
    const double target = sanitizedSeconds(seek.target, duration());
    m_endReported = false;
    m_player.setPosition(qint64(std::llround(target * 1000.0)));
    // The backend applies the position before it returns to the event loop; a newer seek, a new
    // item or a failure in between means this one did not finish.
    QTimer::singleShot(0, this, [this, serial, completion = std::move(seek.completion)] {
        if (completion)
            completion(serial == m_seekSerial && !m_failed);
    });
}

void QtMediaPlayer::dropPendingSeek()
{
    if (auto pending = std::exchange(m_pendingSeek, std::nullopt))
        completeSeekLater(std::move(pending->completion), false);
}

void QtMediaPlayer::onMediaStatusChanged(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
        applyPendingSeek();
        break;
    case QMediaPlayer::EndOfMedia:
        applyPendingSeek();
        dropPendingSeek();
        reportPlaying(false);
        if (!m_endReported) {
            m_endReported = true;
            emit progress(position(), duration());
            emit ended();
        }
        break;
    case QMediaPlayer::InvalidMedia: {
        QString message = m_player.errorString();
        if (message.isEmpty())
            message = QStringLiteral("The media cannot be played");
        fail(message);
        break;
    }
    default:
        break;
    }
}

void QtMediaPlayer::onPlaybackStateChanged()
{
    reportPlaying(isPlaying());
}

void QtMediaPlayer::fail(const QString &message)
{
    if (m_failed)
        return;
    m_failed = true;
    // The backend may stay in its playing state after an error; nothing plays, so say so.
    onPlaybackStateChanged();
    dropPendingSeek();
    ++m_seekSerial;
    // The URL may carry a signed token; the source is not logged.
    qCWarning(log::media) << "media failed:" << message;
    emit failed(message);
}

} // namespace kestro
