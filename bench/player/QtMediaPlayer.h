#pragma once

#include "platform/media/MediaFetch.h"
#include "platform/media/MediaPlayer.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>
#include <QPointer>

#include <memory>
#include <optional>

namespace kestro {

// The player the app used before it drove GStreamer itself, kept here only so the benchmark can
// set the two side by side. Qt 6.4's own GStreamer glue can deadlock the main thread at a track
// start (its pad-added handler sets the output's state from the streaming thread while
// setSource() seeks), so a run of this benchmark may, rarely, hang in it.
//
// MediaPlayer on Qt Multimedia (GStreamer). Plays headless as well: without a sound device the
// backend still runs the pipeline clock, so position, end of item and seeks behave the same.
//
// An item over HTTP is fetched by this player's own network access and handed to the pipeline
// from memory once it has arrived: GStreamer's HTTP source runs libsoup on a thread of its own
// that races the pipeline's teardown (a crash on a change of item or at exit), and Qt 6.4 feeds a
// device only as a stream or as a random-access device whose every read is answered at once.
// So the pipeline holds no network thread, and seeks reach any point of the item. A server that
// refuses byte ranges serves a stream: such an item is not seekable. Since the whole item is held
// in memory, and nothing plays before it has arrived, its fetch keeps to the limits it is given.
class QtMediaPlayer final : public MediaPlayer {
    Q_OBJECT

public:
    explicit QtMediaPlayer(MediaFetchLimits limits = {}, QObject *parent = nullptr);
    ~QtMediaPlayer() override;

    void setSource(const QUrl &url) override;
    QUrl source() const override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(double seconds, SeekCompletion completion = {}) override;
    double position() const override;
    double duration() const override;
    bool isPlaying() const override;
    bool isSeekable() const override;
    void setVolume(double volume) override;
    double volume() const override;

private:
    struct PendingSeek {
        double target = 0.0;
        SeekCompletion completion;
    };

    void onFetched(const QByteArray &body, bool rangesRefused);
    // Lets the pipeline go of its item (and of the buffer it reads) before the buffer goes.
    void unload();
    bool canSeekNow() const;
    void applyPendingSeek();
    void applySeek(PendingSeek seek);
    void dropPendingSeek();
    void onMediaStatusChanged(QMediaPlayer::MediaStatus status);
    void onPlaybackStateChanged();
    void fail(const QString &message);

    // Declared before the player: the player, and the pipeline reading the body, go first.
    MediaFetch m_fetch;
    std::unique_ptr<QBuffer> m_body;
    QAudioOutput m_output;
    QMediaPlayer m_player;
    QUrl m_source;
    // What play(), pause() and stop() asked for while the item was still arriving.
    QMediaPlayer::PlaybackState m_requestedState = QMediaPlayer::StoppedState;
    bool m_rangesRefused = false;
    std::optional<PendingSeek> m_pendingSeek;
    // A seek's completion reports finished only while nothing newer happened to the item.
    quint64 m_seekSerial = 0;
    bool m_endReported = false;
    bool m_failed = false;
};

} // namespace kestro
