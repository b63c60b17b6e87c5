#pragma once

#include "platform/media/MediaPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTimer>

#include <optional>

namespace kestro {

// MediaPlayer on Qt Multimedia (GStreamer). Plays headless as well: without a sound device the
// backend still runs the pipeline clock, so position, end of item and seeks behave the same.
class QtMediaPlayer final : public MediaPlayer {
    Q_OBJECT

public:
    explicit QtMediaPlayer(QObject *parent = nullptr);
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

    bool canSeekNow() const;
    void applyPendingSeek();
    void applySeek(PendingSeek seek);
    void finishSeekLater(SeekCompletion completion, bool finished);
    void dropPendingSeek();
    void onMediaStatusChanged(QMediaPlayer::MediaStatus status);
    void onPlaybackStateChanged();
    void fail(const QString &message);

    QMediaPlayer m_player;
    QAudioOutput m_output;
    QTimer m_tick;
    std::optional<PendingSeek> m_pendingSeek;
    // A seek's completion reports finished only while nothing newer happened to the item.
    quint64 m_seekSerial = 0;
    bool m_endReported = false;
    bool m_failed = false;
    bool m_reportedPlaying = false;
};

} // namespace kestro
