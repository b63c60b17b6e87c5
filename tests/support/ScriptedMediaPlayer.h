#pragma once

#include "platform/media/MediaPlayer.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

namespace kestro::test {

// A MediaPlayer the test drives: nothing plays by itself. Calls are logged ("setSource <url>",
// "play", "pause", "stop", "seek <s>", "volume <v>"); the test loads the item, moves the
// position, ends it or fails it, and decides when seeks complete.
class ScriptedMediaPlayer final : public MediaPlayer {
    Q_OBJECT

public:
    using MediaPlayer::MediaPlayer;

    void setSource(const QUrl &url) override;
    QUrl source() const override { return m_source; }
    void play() override;
    void pause() override;
    void stop() override;
    void seek(double seconds, SeekCompletion completion = {}) override;
    double position() const override { return m_position; }
    double duration() const override { return m_duration; }
    bool isPlaying() const override { return m_playing; }
    bool isSeekable() const override { return m_seekable; }
    void setVolume(double volume) override;
    double volume() const override { return m_volume; }

    // --- driven by the test ---
    QStringList log;
    // When true (the default), a seek on a loaded item completes finished on the next event
    // loop turn; when false it waits for completeSeek().
    bool autoCompleteSeeks = true;

    // The item becomes loaded with this duration; a kept seek is applied.
    void load(double duration, bool seekable = true);
    // Moves the position and emits progress() (the tick), whether playing or not.
    void tick(double position);
    // Plays to the end: position = duration, not playing, ended().
    void reachEnd();
    void fail(const QString &message = QStringLiteral("scripted failure"));
    // Completes the oldest seek still waiting with `finished`; false when none waits.
    bool completeSeek(bool finished = true);
    int waitingSeeks() const { return int(m_waiting.size()); }
    bool isLoaded() const { return m_loaded; }

private:
    struct Seek {
        double target;
        SeekCompletion completion;
    };
    void apply(Seek seek);
    void setPlaying(bool playing);

    QUrl m_source;
    double m_position = 0;
    double m_duration = 0;
    double m_volume = 1;
    bool m_playing = false;
    bool m_loaded = false;
    bool m_seekable = false;
    bool m_failed = false;
    std::optional<Seek> m_kept;
    QList<Seek> m_waiting;
};

// A factory that creates ScriptedMediaPlayers and remembers them (newest last) for the test.
struct ScriptedMediaPlayers {
    QList<QPointer<ScriptedMediaPlayer>> created;
    MediaPlayerFactory factory();
    ScriptedMediaPlayer *last() const { return created.isEmpty() ? nullptr : created.last().data(); }
};

} // namespace kestro::test
