#pragma once

#include "platform/media/MediaFetch.h"
#include "platform/media/MediaPlayer.h"

#include <memory>
#include <optional>

namespace kestro {

// MediaPlayer on GStreamer's playbin, driven from the main thread only.
//
// Every state change, seek and volume change is made here, on the main thread; playbin links its
// own pads; bus messages reach the player through the event loop (a socket notifier on the bus's
// descriptor), and nothing of ours runs on a streaming thread but the memory source's reads, which
// touch only the item's bytes. So no streaming thread ever waits for the main thread, which is
// what froze the UI at a track start with Qt 6.4's own GStreamer glue.
//
// Plays headless as well: without a sound device the automatic audio sink falls back to a clocked
// null sink, so position, end of item and seeks behave the same.
//
// An item over HTTP is fetched by this player's own network access (MediaFetch) and handed to the
// pipeline from memory once it has arrived, so the pipeline holds no network thread of its own
// and seeks reach any point of the item. A server that refuses byte ranges serves a stream: such
// an item is not seekable. Since the whole item is held in memory, and nothing plays before it has
// arrived, its fetch keeps to the limits it is given.
class GStreamerMediaPlayer final : public MediaPlayer {
    Q_OBJECT

public:
    explicit GStreamerMediaPlayer(MediaFetchLimits limits = {}, QObject *parent = nullptr);
    ~GStreamerMediaPlayer() override;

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
    class Pipeline;

    struct PendingSeek {
        double target = 0.0;
        SeekCompletion completion;
    };
    // A seek sent to the pipeline, finished once the pipeline has prerolled at its target.
    struct SentSeek {
        quint64 serial = 0;
        double target = 0.0;
        SeekCompletion completion;
    };

    void onFetched(const QByteArray &body, bool rangesRefused);
    void startPipeline(const QUrl &uri, QByteArray body);
    void unload();

    void onBusMessages();
    void onPrerolled();
    void onEndOfStream();
    // Reads the item's length from the pipeline; true when it changed.
    bool readDuration();
    void applyState();

    void applySeek(PendingSeek seek);
    // Sends a flushing seek; false when the pipeline refused it.
    bool sendSeek(double target);
    void finishSentSeek();
    void overtakeSentSeek();
    void dropPendingSeek();
    void fail(const QString &message);
    void failLater(const QString &message);

    MediaFetch m_fetch;
    std::unique_ptr<Pipeline> m_pipeline;
    QUrl m_source;
    double m_volume = 1.0;
    double m_duration = 0.0;
    // Where the item stands when the pipeline cannot say (before its first preroll, during a seek).
    mutable double m_lastPosition = 0.0;
    // What play(), pause() and stop() asked for; the pipeline follows once it has prerolled.
    bool m_wantsPlaying = false;
    // The pipeline has prerolled its item once: its duration and seekability are known.
    bool m_loaded = false;
    bool m_seekable = false;
    bool m_rangesRefused = false;
    bool m_atEnd = false;
    std::optional<PendingSeek> m_pendingSeek;
    std::optional<SentSeek> m_sentSeek;
    // A seek's completion reports finished only while nothing newer happened to the item.
    quint64 m_seekSerial = 0;
    bool m_endReported = false;
    bool m_failed = false;
};

} // namespace kestro
