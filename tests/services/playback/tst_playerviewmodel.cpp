// The application's player: real generated audio served by the local backend's storage, and a
// scripted media player and Apple Music engine where the order of events must be exact.

#include "base/Cancellation.h"
#include "backend/BackendClient.h"
#include "base/Errors.h"
#include "localbackend/LocalBackend.h"
#include "services/applemusic/AmPlayHistoryService.h"
#include "services/catalog/CatalogService.h"
#include "services/playback/AppleMusicPlayerPorts.h"
#include "services/playback/PlayerViewModel.h"
#include "support/ScriptedMediaPlayer.h"
#include "support/TestSupport.h"
#include "support/Wav.h"

#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

using namespace kestro;
using namespace std::chrono_literals;
using kestro::localbackend::LocalBackend;
using kestro::test::ScriptedMediaPlayer;
using kestro::test::ScriptedMediaPlayers;

namespace {

// Hang guard for real playback; the generated items last a second or two.
constexpr int kRealWaitMs = 15000;

// Builds an own track whose creator name is the title plus a fixed suffix. Without a path it gets
// "t/<id>.wav", so id 3 becomes "t/3.wav". A path that is given, even an empty QString, is kept as
// it is, and trackWithoutAudio relies on that to load a track with nothing to play.
Track ownTrack(qint64 id, const QString &title, std::optional<QString> audioPath = std::nullopt, qint64 seconds = 180)
{
    Track track;
    track.id = id;
    track.title = title;
    track.creatorName = title + QStringLiteral(" の作者");
    track.art = QStringLiteral("#112233");
    // The optional's truth test asks only whether a value is present, so QString() counts as given
    // and std::nullopt falls through to the generated path.
    track.audioPath = audioPath ? audioPath : std::optional<QString>(QStringLiteral("t/%1.wav").arg(id));
    track.durationSeconds = seconds;
    return track;
}

// The default 200000 ms is what engineNonFiniteTimesAreZero expects back as 200 s once the
// engine's own length is unusable. Passing std::nullopt leaves the length unknown, and the player
// then shows 30 s.
AppleMusicSong song(const QString &id, std::optional<qint64> durationMs = 200000)
{
    AppleMusicSong song;
    song.id = id;
    song.title = QStringLiteral("Song ") + id;
    song.artistName = QStringLiteral("Artist ") + id;
    song.durationMs = durationMs;
    return song;
}

// Counts what the player records; the answer is always true.
class RecordingHistory final : public PlayerPlayHistory {
public:
    QStringList keys;
    QCoro::Task<bool> recordPlay(qint64 trackID) override
    {
        keys.append(QStringLiteral("s:%1").arg(trackID));
        co_return true;
    }
    QCoro::Task<bool> recordAppleMusicPlay(QString catalogID) override
    {
        keys.append(QStringLiteral("am:") + catalogID);
        co_return true;
    }
};

// An Apple Music engine the test drives. Calls are logged; plays and stops can be held until the
// test releases them, in the order they were held.
class ScriptedEngine final : public PlayerAppleMusicEngine {
public:
    // A ticket counter: each held call takes ticket issued++ and waits until opened exceeds it.
    // Releases therefore let calls through in the order they were held.
    struct Gate {
        // Tickets handed out so far.
        int issued = 0;
        // Tickets released so far. It may run ahead of issued: a release with nothing held lets
        // the next held call pass at once.
        int opened = 0;
    };

    // Entries are "play <id>", with " toggle" when restart is false, plus "started <id>", "stop",
    // "stopped", "pause", "resume" and "seek <seconds>". Tests compare the whole sequence.
    QStringList log;
    // Read when a call arrives, so only calls made after it is set are held.
    bool holdPlays = false;
    bool holdStops = false;
    // Compared after the gate, so a held play of this id throws only once it is released.
    QString failing;   // a song id whose start throws
    // Makes play act as a toggle that stops. It clears the playing song and returns the Preview
    // outcome with its flag set, with no "started" entry.
    bool toggleOff = false;
    AppleMusicCapability capabilityNow = AppleMusicCapability::Preview;
    // The mode a successful play reports. It may differ from the mode the player shows
    // provisionally while the play is pending.
    AmEngineMode modeToStart = AmEngineMode::Preview;
    double time = 0;
    double length = 0;
    bool playing = false;
    QString playingId;
    // -1 until the player first sets a volume. The clamp tests compare it with what the media
    // player received.
    float lastVolume = -1;
    // Stored so tests can call it directly to simulate the end of a song. It is only called by the
    // test, never by the engine itself.
    std::function<void()> onEnded;

    // Opens one ticket, so only the oldest held play that is still waiting proceeds.
    void releasePlay() { ++m_plays->opened; }
    void releaseStop() { ++m_stops->opened; }
    // Lets every held call finish while the engine still exists.
    void drain()
    {
        // Holding is turned off first, so calls arriving during the wait pass straight through.
        holdPlays = holdStops = false;
        // Opening every ticket issued so far frees all current waiters at once.
        m_plays->opened = m_plays->issued;
        m_stops->opened = m_stops->issued;
        // Waiters poll every 5 ms, so 20 ms gives them time to wake and finish before the engine
        // is destroyed.
        QTest::qWait(20);
    }

    QCoro::Task<Outcome> play(AppleMusicSong song, bool restart) override
    {
        // Logged before the gate, so a held play is already visible in the log. The overtaking
        // tests depend on "play 100" appearing first.
        log.append(QStringLiteral("play %1%2").arg(song.id, restart ? QString() : QStringLiteral(" toggle")));
        if (holdPlays)
            co_await waitAtGate(m_plays);
        if (song.id == failing)
            throw KestroError(QStringLiteral("no preview"));
        if (toggleOff) {
            playingId.clear();
            playing = false;
            // The engine reports that it stopped instead of starting: no "started" entry, and
            // nothing is left playing.
            co_return Outcome{AmEngineMode::Preview, true};
        }
        log.append(QStringLiteral("started %1").arg(song.id));
        playingId = song.id;
        playing = true;
        // A new start always begins at 0. Tests then set time themselves to simulate progress.
        time = 0;
        co_return Outcome{modeToStart, false};
    }
    QCoro::Task<void> stop() override
    {
        // "stop" is logged before the gate and "stopped" after it, so a held stop shows only the
        // first entry until it is released.
        log.append(QStringLiteral("stop"));
        if (holdStops)
            co_await waitAtGate(m_stops);
        log.append(QStringLiteral("stopped"));
        playingId.clear();
        playing = false;
        time = 0;
        length = 0;
    }
    void pause() override
    {
        log.append(QStringLiteral("pause"));
        playing = false;
    }
    void resume() override
    {
        log.append(QStringLiteral("resume"));
        // Resuming with no song loaded leaves the engine not playing.
        playing = !playingId.isEmpty();
    }
    void seek(double seconds) override
    {
        log.append(QStringLiteral("seek %1").arg(seconds));
        time = seconds;
    }
    void setVolume(float volume) override { lastVolume = volume; }
    double currentTime() const override { return time; }
    double duration() const override { return length; }
    bool isPlaying() const override { return playing; }
    AppleMusicCapability capability() const override { return capabilityNow; }
    void setOnEnded(std::function<void()> callback) override { onEnded = std::move(callback); }

private:
    // The gate is shared, so a held call that outlives the engine still finds it.
    static QCoro::Task<void> waitAtGate(std::shared_ptr<Gate> gate)
    {
        // Tickets are numbered from 0. With two holds (tickets 0 and 1), the first release sets
        // opened to 1, so ticket 0 passes and ticket 1 keeps waiting.
        const int ticket = gate->issued++;
        // Polls instead of being signalled. The gate is taken by shared_ptr value, so the
        // coroutine frame keeps it alive even if the engine is gone.
        while (ticket >= gate->opened)
            co_await sleepFor(5ms);
    }
    // Plays and stops have separate gates, so releasing one kind never lets the other through.
    std::shared_ptr<Gate> m_plays = std::make_shared<Gate>();
    std::shared_ptr<Gate> m_stops = std::make_shared<Gate>();
};

// One player with its scripted surroundings.
struct Rig {
    // Creates the scripted media players through its factory; tests inspect created and the last
    // one made.
    ScriptedMediaPlayers media;
    ScriptedEngine engine;
    RecordingHistory history;
    // Every event the connect hook reports, in order. The tests count these to see which actions
    // are reported to other devices.
    QList<PlayerConnectEvent> events;
    std::unique_ptr<PlayerViewModel> player;

    explicit Rig(bool withEngine = true)
    {
        // The player gets the scripted factory, so no real media is opened and tests drive
        // loading, ticks and ends by hand.
        player = std::make_unique<PlayerViewModel>(media.factory());
        // Without an engine the player has no Apple Music path;
        // songEntryWithoutAnEngineOnlySetsTheQueue uses this.
        player->attach(withEngine ? &engine : nullptr, &history);
        player->setConnectHook([this](const PlayerConnectEvent &event) { events.append(event); });
    }
    ~Rig()
    {
        // The player goes first, so any held engine call it started outlives it, as it does in
        // destroyedWhileStarting. The drain then lets those calls finish while the engine still
        // exists.
        player.reset();
        engine.drain();
    }

    // The media player most recently created by the factory. Tests that start a new item read it
    // again afterwards.
    ScriptedMediaPlayer *media0() const { return media.last(); }

    // "A" for the own track with id 1 … , "S100" for a song, "" when idle.
    QString loaded() const
    {
        // A song takes precedence over an own track, so "S100" for song 100, the title (for
        // example "A") for an own track, and an empty string when nothing is loaded.
        if (player->amNowPlaying())
            return QStringLiteral("S") + player->amNowPlaying()->catalogId;
        if (player->currentTrack())
            return player->currentTrack()->title;
        return {};
    }
};

// Letters are own tracks (A = id 1, …), "S<digits>" Apple Music songs.
QList<PlayerQueueEntry> entries(const QString &spec)
{
    QList<PlayerQueueEntry> list;
    // Empty items are skipped, so "" gives an empty list.
    for (const QString &item : spec.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Only the first character decides the kind. "S200" becomes song "200"; any other item
        // becomes an own track.
        if (item.startsWith(QLatin1Char('S')))
            list.append(PlayerQueueEntry::appleMusic(song(item.mid(1))));
        else
            list.append(PlayerQueueEntry::kestro(ownTrack(item.at(0).unicode() - 'A' + 1, item)));
    }
    return list;
}

// The repeat mode is the user's to change, through the bar's button.
void setRepeat(PlayerViewModel &player, RepeatMode mode)
{
    // The mode cycles Off, All, One and back, so at most three steps reach any mode. The loop
    // stops as soon as the mode matches, and does nothing if it already does.
    for (int i = 0; i < 3 && player.repeatMode() != mode; ++i)
        player.cycleRepeatMode();
}

} // namespace

class PlayerViewModelTest : public QObject {
    Q_OBJECT

private:
    // One local backend for the whole test class, started once. The real-audio tests and the
    // history-port test share its storage and procedures.
    LocalBackend m_backend;

private slots:
    void initTestCase()
    {
        // Every later test depends on the backend, so a failed start aborts the run here.
        QVERIFY(m_backend.start());
        // Exports the backend's address under KESTRO_BACKEND_URL before any test runs.
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        // The tracks bucket is made public so the stored objects can be fetched without signing
        // in.
        m_backend.setBucketPublic(QStringLiteral("tracks"), true);
        m_backend.putObject(QStringLiteral("tracks"), QStringLiteral("real/one.wav"),
                            test::makeWav({.seconds = 1.5}), QStringLiteral("audio/wav"));
        m_backend.putObject(QStringLiteral("tracks"), QStringLiteral("real/two.wav"),
                            test::makeWav({.seconds = 1.0, .frequency = 330.0}), QStringLiteral("audio/wav"));
        // 4096 bytes of 'x' labelled audio/wav give the failure test an object that exists but
        // does not decode.
        m_backend.putObject(QStringLiteral("tracks"), QStringLiteral("real/garbage.wav"), QByteArray(4096, 'x'),
                            QStringLiteral("audio/wav"));
    }

    // ---- real audio over loopback ---------------------------------------------------------

    void playsStoredAudioAndMovesOnAtTheEnd()
    {
        // The default media factory is used here, so real media players fetch and decode the
        // stored WAVs over loopback.
        PlayerViewModel player;
        RecordingHistory history;
        QList<PlayerConnectEvent> events;
        player.attach(nullptr, &history);
        player.setConnectHook([&](const PlayerConnectEvent &event) { events.append(event); });
        // Volume 0 keeps the real playback silent. The position still advances.
        player.setVolume(0);

        // Both rows claim 99 s, so the test can tell the row's length apart from the 1.5 s the
        // media later reports.
        const Track one = ownTrack(1, QStringLiteral("One"), QStringLiteral("real/one.wav"), 99);
        const Track two = ownTrack(2, QStringLiteral("Two"), QStringLiteral("real/two.wav"), 99);
        // The queue is {one, two} with one starting, so the natural end of one should move on to
        // two.
        test::run(player.play(one, {one, two}));

        QVERIFY(player.isPlaying());
        QCOMPARE(player.duration(), 99.0);   // the row's length until the media knows better
        // The position must actually advance, which proves the audio decoded and is playing, not
        // just that a player was created.
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.2, kRealWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(player.duration(), 1.5, kRealWaitMs);
        // One record and one connect event for the start; ticks and the duration update add
        // neither.
        QCOMPARE(history.keys, QStringList{QStringLiteral("s:1")});
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].trackId, std::optional<qint64>(1));
        QVERIFY(events[0].isPlaying);

        // The end of One starts Two through the queue: a new media player, a record, an event.
        QTRY_COMPARE_WITH_TIMEOUT(player.currentTrack()->id, qint64(2), kRealWaitMs);
        QVERIFY(player.isPlaying());
        QCOMPARE(history.keys, (QStringList{QStringLiteral("s:1"), QStringLiteral("s:2")}));
        QCOMPARE(events.size(), 2);

        // The end of the queue with repeat off: Two stays loaded, paused at 0, nobody is told.
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), kRealWaitMs);
        QCOMPARE(player.currentTrack()->id, qint64(2));
        QTRY_COMPARE_WITH_TIMEOUT(player.currentTime(), 0.0, kRealWaitMs);
        QCOMPARE(events.size(), 2);
        QCOMPARE(history.keys.size(), 2);
    }

    void mediaFailureStopsThePlayingState_data()
    {
        // Three ways the media can fail: bytes that are not audio, a stored path with no object,
        // and an address where no server listens.
        QTest::addColumn<QString>("audioPath");
        QTest::newRow("not audio") << QStringLiteral("real/garbage.wav");
        QTest::newRow("missing object") << QStringLiteral("real/missing.wav");
        QTest::newRow("nothing listening") << QStringLiteral("http://127.0.0.1:1/x.wav");
    }

    void mediaFailureStopsThePlayingState()
    {
        QFETCH(QString, audioPath);
        PlayerViewModel player;
        RecordingHistory history;
        int hookCalls = 0;
        bool lastPlaying = false;
        player.attach(nullptr, &history);
        player.setConnectHook([&](const PlayerConnectEvent &event) {
            ++hookCalls;
            lastPlaying = event.isPlaying;
        });
        player.setVolume(0);

        // Duration is left at the 180 s default; only the failure matters here.
        const Track broken = ownTrack(7, QStringLiteral("Broken"), audioPath);
        test::run(player.play(broken, {}));
        // Playing is set as soon as the start is requested, before the media reports anything. The
        // failure then clears it asynchronously.
        QVERIFY(player.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), kRealWaitMs);
        // Still loaded, so the bar stays and a play tries again.
        QCOMPARE(player.currentTrack(), std::optional<Track>(broken));
        // After the failure the track stays loaded but the failed media player is gone.
        QVERIFY(!player.mediaPlayer());
        // The start, then the stop: the other devices do not go on showing this one playing.
        QCOMPARE(hookCalls, 2);
        QVERIFY(!lastPlaying);

        // Toggling with a track loaded but no media player starts over: a new media player and a
        // second record. The same failure then stops it again.
        player.togglePlayPause();
        QVERIFY(player.mediaPlayer());
        QVERIFY(player.isPlaying());
        QCOMPARE(history.keys.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), kRealWaitMs);
    }

    // ---- own-track starts, records and the connect hook ------------------------------------

    void ownTrackStartSetsState()
    {
        Rig rig;
        // Counts nowPlayingChanged so the test can check that one start announces the new item
        // exactly once.
        QSignalSpy nowPlaying(rig.player.get(), &PlayerViewModel::nowPlayingChanged);
        const Track a = ownTrack(1, QStringLiteral("A"));
        test::run(rig.player->play(a, {}));

        // Playing with an empty list leaves a queue holding only the started track, in both the
        // own-track and the mixed form.
        QCOMPARE(rig.player->queue(), QList<Track>{a});
        QCOMPARE(rig.player->mixedQueue(), QList<PlayerQueueEntry>{PlayerQueueEntry::kestro(a)});
        QVERIFY(rig.player->hasNowPlaying());
        QVERIFY(!rig.player->isAppleMusicActive());
        QCOMPARE(rig.player->nowPlayingTitle(), QStringLiteral("A"));
        QCOMPARE(rig.player->nowPlayingArtist(), QStringLiteral("A の作者"));
        QCOMPARE(rig.player->nowPlayingArt(), QStringLiteral("#112233"));
        QCOMPARE(nowPlaying.size(), 1);
        QCOMPARE(rig.player->duration(), 180.0);
        QCOMPARE(rig.media.created.size(), 1);
        QCOMPARE(rig.media0()->source(), *a.audioURL());
        // The default volume of 0.85, converted through float, is what a new media player
        // receives.
        QCOMPARE(rig.media0()->volume(), double(0.85f));
        // Only the last log entry is checked; earlier entries from setting up the media player do
        // not matter here.
        QCOMPARE(rig.media0()->log.mid(rig.media0()->log.size() - 1), QStringList{QStringLiteral("play")});

        // Ticks assign twenty times a second; observers hear only changes.
        QSignalSpy times(rig.player.get(), &PlayerViewModel::currentTimeChanged);
        QSignalSpy durations(rig.player.get(), &PlayerViewModel::durationChanged);
        // load(181.5) reports a new duration, which replaces the row's 180 s and emits
        // durationChanged once.
        rig.media0()->load(181.5);
        // Three ticks at the same 1.25 s change the position only once, so currentTimeChanged
        // fires once.
        rig.media0()->tick(1.25);
        rig.media0()->tick(1.25);
        rig.media0()->tick(1.25);
        QCOMPARE(times.size(), 1);
        QCOMPARE(durations.size(), 1);
        QCOMPARE(rig.player->duration(), 181.5);
    }

    void playsRecordedPerNewMediaPlayer_data()
    {
        // Each step is a track id to play, or "t" to toggle play/pause.
        QTest::addColumn<QString>("plays");   // ids; "t" toggles play/pause in between
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<int>("mediaPlayers");
        // Playing the track that is already playing keeps its media player and records nothing.
        QTest::newRow("same track twice") << "1,1" << QStringList{"s:1"} << 1;
        QTest::newRow("A, B, A") << "1,2,1" << QStringList{"s:1", "s:2", "s:1"} << 3;
        // Pausing and then playing the same track resumes the same media player, so no new record
        // is made.
        QTest::newRow("paused and played again resumes") << "1,t,1" << QStringList{"s:1"} << 1;
        QTest::newRow("toggle twice") << "1,t,t" << QStringList{"s:1"} << 1;
    }

    void playsRecordedPerNewMediaPlayer()
    {
        QFETCH(QString, plays);
        QFETCH(QStringList, records);
        QFETCH(int, mediaPlayers);
        Rig rig;
        for (const QString &step : plays.split(QLatin1Char(','))) {
            if (step == QLatin1String("t"))
                rig.player->togglePlayPause();
            else
                test::run(rig.player->play(ownTrack(step.toLongLong(), step), {}));
        }
        QCOMPARE(rig.history.keys, records);
        QCOMPARE(rig.media.created.size(), qsizetype(mediaPlayers));
    }

    // The application's history port: each new media player becomes one "record_play" call on
    // the backend, with the track's id.
    void playsReachTheBackendThroughTheHistoryPort()
    {
        QList<QJsonObject> calls;
        // The backend procedure records each argument object and answers true, so the port sees
        // every call succeed.
        m_backend.setProcedure(QStringLiteral("record_play"), [&](const QJsonObject &args, const auto &) {
            calls.append(args);
            return localbackend::Reply::json(QJsonValue(true));
        });
        backend::BackendClient client(m_backend.baseUrl(), m_backend.publishableKey());
        CatalogService catalog(client);
        AmPlayHistoryService history(client, catalog);
        // The real history chain: port, then play history service, then backend client over HTTP
        // to the local backend.
        PlayHistoryPort port(history);
        ScriptedMediaPlayers media;
        PlayerViewModel player(media.factory());
        player.attach(nullptr, &port);

        // Ids 1, 1, 2, 1: the second 1 continues the playing track, so only three backend calls
        // are expected, carrying 1, 2 and 1.
        for (qint64 id : {1, 1, 2, 1})
            test::run(player.play(ownTrack(id, QString::number(id)), {}));
        // The calls travel over HTTP asynchronously, so the test waits up to 5 s for them to
        // arrive.
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 3, 5000);
        QCOMPARE(calls, (QList<QJsonObject>{{{"p_track_id", 1}}, {{"p_track_id", 2}}, {{"p_track_id", 1}}}));
    }

    void resumeKeepsPositionAndReportsOnce()
    {
        Rig rig;
        const Track a = ownTrack(1, QStringLiteral("A"));
        test::run(rig.player->play(a, {}));
        rig.media0()->load(180);
        // A position of 12.3456 s is reported as 12345 ms, truncated as positionMsFromSeconds
        // does.
        rig.media0()->tick(12.3456);
        rig.player->togglePlayPause();
        QCOMPARE(rig.events.size(), 2);
        // Events are {track id, position in ms, playing}. The pause is reported with the position
        // where it stopped.
        QCOMPARE(rig.events[1], (PlayerConnectEvent{1, 12345, false}));

        // Playing the paused track again resumes it at its position instead of restarting it, and
        // the resume is reported.
        test::run(rig.player->play(a, {}));
        QVERIFY(rig.player->isPlaying());
        QCOMPARE(rig.player->currentTime(), 12.3456);
        QCOMPARE(rig.events.size(), 3);
        QCOMPARE(rig.events[2], (PlayerConnectEvent{1, 12345, true}));

        // Playing it while it plays changes nothing and tells nobody.
        test::run(rig.player->play(a, {}));
        QCOMPARE(rig.events.size(), 3);
        QCOMPARE(rig.media.created.size(), 1);
        QCOMPARE(rig.history.keys.size(), 1);
    }

    void connectHookOnlyAtStartsAndToggles()
    {
        Rig rig;
        const Track a = ownTrack(1, QStringLiteral("A"));
        const Track b = ownTrack(2, QStringLiteral("B"));
        test::run(rig.player->play(a, {a, b}));           // start: 1
        rig.media0()->load(180);
        rig.media0()->tick(5);
        // The seek is reported later only through the next reported start: the toggle event below
        // carries 30000 ms.
        rig.player->seek(30);                              // seeks are not reported
        QTRY_VERIFY(!rig.player->isSeeking());
        rig.player->setVolume(0.2f);
        rig.player->toggleMute();
        rig.player->toggleMute();
        // A pause for a remote device silences the media but is not reported. Reporting it would
        // echo back to the device that asked for it.
        rig.player->pauseForRemote();
        QVERIFY(!rig.player->isPlaying());
        QCOMPARE(rig.media0()->isPlaying(), false);
        QCOMPARE(rig.events.size(), 1);
        // This toggle resumes playback and is reported, which shows that the suppression covered
        // only the pauseForRemote call itself.
        rig.player->togglePlayPause();                     // toggle: 2 (so the suppression ended)
        setRepeat(*rig.player, RepeatMode::One);
        rig.media0()->reachEnd();                          // repeat-one replay: not reported
        QTRY_VERIFY(rig.media0()->isPlaying());
        rig.player->cycleRepeatMode();                     // one → off
        // With repeat off, next moves from A to B, a new item, so it is reported as event 3 at
        // position 0.
        rig.player->next();                                // B starts: 3
        QTRY_COMPARE(rig.loaded(), QStringLiteral("B"));
        rig.media0()->load(180);
        rig.media0()->reachEnd();                          // end of the queue: not reported
        QTRY_VERIFY(!rig.player->isPlaying());
        QCOMPARE(rig.events.size(), 3);
        QCOMPARE(rig.events[1], (PlayerConnectEvent{1, 30000, true}));
        QCOMPARE(rig.events[2], (PlayerConnectEvent{2, 0, true}));

        // Nothing on the Apple Music path is reported.
        rig.player->playAppleMusic(song(QStringLiteral("100")), {}, true);
        QTRY_VERIFY(rig.player->isPlaying());
        rig.player->togglePlayPause();
        rig.player->togglePlayPause();
        rig.player->seek(10);
        rig.player->pauseForRemote();
        QCOMPARE(rig.events.size(), 3);
    }

    void trackWithoutAudio()
    {
        Rig rig;
        // An explicit empty path is kept, so the track loads with its row length of 77 s but has
        // nothing to play. No media player, record or event appears.
        Track silent = ownTrack(3, QStringLiteral("C"), QString(), 77);
        test::run(rig.player->play(silent, {}));
        QCOMPARE(rig.loaded(), QStringLiteral("C"));
        QCOMPARE(rig.player->duration(), 77.0);
        QVERIFY(!rig.player->isPlaying());
        QVERIFY(rig.media.created.isEmpty());
        QVERIFY(rig.history.keys.isEmpty());
        QVERIFY(rig.events.isEmpty());
        // Toggling a loaded track with no audio tries to start it again; with no audio it still
        // creates no media player.
        rig.player->togglePlayPause();   // tries to start it again, still nothing to play
        QVERIFY(!rig.player->isPlaying());
        QVERIFY(rig.media.created.isEmpty());

        // Nothing loaded: the toggle does nothing at all.
        Rig idle;
        idle.player->togglePlayPause();
        QVERIFY(!idle.player->hasNowPlaying());
        QVERIFY(idle.events.isEmpty());
    }

    void repeatAllSwitch_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("repeatAll");
        QTest::addColumn<int>("after");
        // Modes travel as ints because they are test data; the test converts them back to
        // RepeatMode.
        QTest::newRow("one, asked for all") << int(RepeatMode::One) << true << int(RepeatMode::All);
        QTest::newRow("off, asked for all") << int(RepeatMode::Off) << true << int(RepeatMode::All);
        QTest::newRow("one, not asked") << int(RepeatMode::One) << false << int(RepeatMode::One);
    }

    void repeatAllSwitch()
    {
        QFETCH(int, before);
        QFETCH(bool, repeatAll);
        QFETCH(int, after);
        Rig rig;
        setRepeat(*rig.player, RepeatMode(before));
        // The third argument of play asks for repeat all. The rows show it switches the mode to
        // All and leaves the mode unchanged when false.
        rig.player->play(ownTrack(1, QStringLiteral("A")), {}, repeatAll);
        QCOMPARE(int(rig.player->repeatMode()), after);
        // The start is not awaited here, so the test polls until the track shows as loaded.
        QTRY_COMPARE(rig.loaded(), QStringLiteral("A"));
    }

    // A focus room's background music: one track, repeat all. Its end starts it over.
    void repeatAllWrapRestartsTheEndedSingleTrack()
    {
        Rig rig;
        // One track with repeat all, as the background music of a focus room uses.
        rig.player->play(ownTrack(1, QStringLiteral("A")), {}, true);
        QTRY_COMPARE(rig.media.created.size(), qsizetype(1));
        rig.media0()->load(60);
        // The position is placed just before the end, so the end arrives from near the last
        // moment.
        rig.media0()->tick(59.9);
        rig.media0()->reachEnd();
        // Wrapping around creates a fresh media player instead of rewinding the old one. That is
        // why there is a second record and a second event.
        QTRY_COMPARE(rig.media.created.size(), qsizetype(2));
        QVERIFY(rig.media0()->isPlaying());
        QVERIFY(rig.player->isPlaying());
        QCOMPARE(rig.player->currentTime(), 0.0);
        QCOMPARE(rig.history.keys, (QStringList{"s:1", "s:1"}));
        QCOMPARE(rig.events.size(), 2);
    }

    // ---- clamps ------------------------------------------------------------------------------

    void seekAndVolumeClamps_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<double>("duration");   // of the loaded item, as the player knows it
        QTest::addColumn<bool>("muted");
        QTest::addColumn<double>("value");
        // For seeks, the position after the seek; for volume, what volume() returns afterwards.
        QTest::addColumn<double>("expected");        // the position, or the stored volume
        QTest::addColumn<bool>("mutedAfter");
        // -1 marks seek rows, where the volume is not compared.
        QTest::addColumn<double>("mediaVolume");     // what the media player got (-1: not checked)
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Seeks are clamped to 0 and the known duration: -5 goes to 0, 500 on 180 goes to 180, NaN
        // goes to 0, infinity goes to 180. With no duration, any target becomes 0.
        QTest::newRow("seek -5") << "seek" << 180.0 << false << -5.0 << 0.0 << false << -1.0;
        QTest::newRow("seek 500 on 180") << "seek" << 180.0 << false << 500.0 << 180.0 << false << -1.0;
        QTest::newRow("seek 42.5") << "seek" << 180.0 << false << 42.5 << 42.5 << false << -1.0;
        QTest::newRow("seek without a duration") << "seek" << 0.0 << false << 42.0 << 0.0 << false << -1.0;
        QTest::newRow("seek not-a-number") << "seek" << 180.0 << false << nan << 0.0 << false << -1.0;
        QTest::newRow("seek infinity") << "seek" << 180.0 << false << inf << 180.0 << false << -1.0;
        // Volume is clamped to 0 and 1, and NaN becomes 0. While muted, a negative value keeps the
        // mute and sends 0, while a positive value such as 0.3 unmutes and is sent as given.
        QTest::newRow("volume 1.5") << "volume" << 0.0 << false << 1.5 << 1.0 << false << 1.0;
        QTest::newRow("volume -1 while muted") << "volume" << 0.0 << true << -1.0 << 0.0 << true << 0.0;
        QTest::newRow("volume 0.3 while muted") << "volume" << 0.0 << true << 0.3 << 0.3 << false << 0.3;
        QTest::newRow("volume not-a-number") << "volume" << 0.0 << false << nan << 0.0 << false << 0.0;
    }

    void seekAndVolumeClamps()
    {
        QFETCH(QString, operation);
        QFETCH(double, duration);
        QFETCH(bool, muted);
        QFETCH(double, value);
        QFETCH(double, expected);
        QFETCH(bool, mutedAfter);
        QFETCH(double, mediaVolume);
        Rig rig;
        // The track's row length and the loaded duration are the same value, so both sources agree
        // on the clamp limit.
        test::run(rig.player->play(ownTrack(1, QStringLiteral("A"), std::nullopt, qint64(duration)), {}));
        rig.media0()->load(duration);
        if (muted)
            rig.player->toggleMute();
        if (operation == QLatin1String("seek")) {
            rig.player->seek(value);
            // The position is checked twice: right after the call, showing the target before the
            // media confirms it, and again after the seek completes, when the media position must
            // agree.
            QCOMPARE(rig.player->currentTime(), expected);
            QTRY_VERIFY(!rig.player->isSeeking());
            QCOMPARE(rig.player->currentTime(), expected);
            QCOMPARE(rig.media0()->position(), expected);
        } else {
            // The volume goes through float, as the player stores it, so expected values are
            // compared as floats.
            rig.player->setVolume(float(value));
            QCOMPARE(rig.player->volume(), float(expected));
            QCOMPARE(rig.player->isMuted(), mutedAfter);
            QCOMPARE(rig.media0()->volume(), double(float(mediaVolume)));
            // The engine receives the volume too, even though no song is playing.
            QCOMPARE(rig.engine.lastVolume, float(mediaVolume));
        }
    }

    void muteTwiceRestoresTheVolume()
    {
        Rig rig;
        test::run(rig.player->play(ownTrack(1, QStringLiteral("A")), {}));
        rig.player->setVolume(0.4f);
        rig.player->toggleMute();
        // Muting sends 0 to the media player but keeps the stored 0.4. The second toggle restores
        // exactly that value.
        QCOMPARE(rig.media0()->volume(), 0.0);
        QCOMPARE(rig.player->volume(), 0.4f);
        rig.player->toggleMute();
        QCOMPARE(rig.media0()->volume(), double(0.4f));
    }

    void seekHoldsThePositionUntilItCompletes()
    {
        Rig rig;
        test::run(rig.player->play(ownTrack(1, QStringLiteral("A")), {}));
        ScriptedMediaPlayer *media = rig.media0();
        media->load(180);
        media->tick(10);
        // With automatic completion off, each seek stays pending until the test calls
        // completeSeek.
        media->autoCompleteSeeks = false;

        rig.player->seek(90);
        QCOMPARE(rig.player->currentTime(), 90.0);
        // A tick from the old position while the seek is pending does not replace the shown
        // target.
        media->tick(10.05);   // the old place, still playing there
        QCOMPARE(rig.player->currentTime(), 90.0);

        // A newer seek overtakes; the older one's completion does not hand the position back.
        rig.player->seek(120);
        // The first completion belongs to the seek to 90. A newer seek is still pending, so the
        // player keeps seeking and shows 120.
        QVERIFY(media->completeSeek(false));
        QVERIFY(rig.player->isSeeking());
        media->tick(10.1);
        QCOMPARE(rig.player->currentTime(), 120.0);

        // Unfinished: the target stays shown, the ticks take over again.
        QVERIFY(media->completeSeek(false));
        QVERIFY(!rig.player->isSeeking());
        QCOMPARE(rig.player->currentTime(), 120.0);
        media->tick(121);
        QCOMPARE(rig.player->currentTime(), 121.0);
    }

    void positionInMilliseconds_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("ms");
        // Seconds are truncated to whole milliseconds: 12.3456 s gives 12345. Negative and NaN
        // values give 0. Infinity and values too large for 64 bits give the same ceiling.
        QTest::newRow("12.3456 s") << 12.3456 << qint64(12345);
        QTest::newRow("0") << 0.0 << qint64(0);
        QTest::newRow("negative") << -4.0 << qint64(0);
        QTest::newRow("not-a-number") << std::numeric_limits<double>::quiet_NaN() << qint64(0);
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << qint64(1000000000000);
        QTest::newRow("beyond 64 bits") << 1.0e300 << qint64(1000000000000);
    }

    void positionInMilliseconds()
    {
        QFETCH(double, seconds);
        QFETCH(qint64, ms);
        QCOMPARE(positionMsFromSeconds(seconds), ms);
    }

    void pauseForRemoteIsNeverReported()
    {
        Rig rig;
        test::run(rig.player->play(ownTrack(1, QStringLiteral("A")), {}));
        // Pausing for a remote device stops the media without an event. Only the start is in the
        // list.
        rig.player->pauseForRemote();
        QVERIFY(!rig.player->isPlaying());
        QVERIFY(!rig.media0()->isPlaying());
        QCOMPARE(rig.events.size(), 1);
        rig.player->togglePlayPause();
        QCOMPARE(rig.events.size(), 2);   // the suppression ended with the call
    }

    // ---- the playing item as rows see it -------------------------------------------------------

    // Every value the key takes is announced once, in order: the key is empty whenever nothing
    // plays (paused, between two items, a song the engine has not started yet), and a row made
    // with trackKey/songKey matches only its own item.
    void playingKeyFollowsWhatPlays()
    {
        Rig rig;
        QStringList seen;
        // Every announced change of the key is recorded, so both its values and the number of
        // announcements are checked.
        connect(rig.player.get(), &PlayerViewModel::playingKeyChanged, this,
                [&] { seen.append(rig.player->playingKey()); });
        const Track a = ownTrack(1, QStringLiteral("A"));
        const Track b = ownTrack(2, QStringLiteral("B"));

        test::run(rig.player->play(a, {a, b}));
        QCOMPARE(rig.player->playingKey(), rig.player->trackKey(1));
        rig.media0()->load(180);
        // A tick moves the position but not the item, so the key is not announced again.
        rig.media0()->tick(2); // progress is no change of item
        rig.player->togglePlayPause();
        rig.player->togglePlayPause();
        // Going from A to B passes through an empty key between the two items. That accounts for
        // the "" before "k:2".
        rig.player->next();
        QTRY_COMPARE(rig.loaded(), QStringLiteral("B"));

        // The song is held at the engine, so the player shows it without playing it and its key
        // stays empty.
        rig.engine.holdPlays = true;
        rig.player->playAppleMusic(song(QStringLiteral("1")), {}, true);
        QCOMPARE(rig.player->playingKey(), QString()); // shown, not started
        rig.engine.releasePlay();
        QTRY_VERIFY(rig.player->isPlaying());
        rig.player->pauseForRemote();
        // The key is already empty after the remote pause, so unloading announces nothing new. The
        // list ends with that "".
        rig.player->unload();

        // The trace is: start A, pause, resume, the gap before B, B, the held song, the song
        // playing, the remote pause.
        QCOMPARE(seen, (QStringList{"k:1", "", "k:1", "", "k:2", "", "am:1", ""}));
        // Rows key themselves as the queue does; a song never matches the own track of its number.
        QCOMPARE(rig.player->trackKey(2), PlayerQueueEntry::kestro(b).id());
        QCOMPARE(rig.player->songKey(QStringLiteral("1")),
                 PlayerQueueEntry::appleMusic(song(QStringLiteral("1"))).id());
        // Keys carry the kind of item, "k:" or "am:", so song "1" and own track 1 never collide.
        QVERIFY(rig.player->trackKey(1) != rig.player->songKey(QStringLiteral("1")));
    }

    // ---- navigation ---------------------------------------------------------------------------

    void navigation_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<int>("start");
        // "t=3.1", "shuffle", "all", "one", "paused", "screen=X", "handoff=X"
        QTest::addColumn<QString>("setup");
        // "ended" simulates the natural end of whatever is active. "mixed:<n>" calls playMixed
        // again on the same list at index n.
        QTest::addColumn<QString>("action");    // next, previous, ended, mixed:<n>, none
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<double>("time");
        // Records added by the action alone; records made by the setup are counted before it.
        QTest::addColumn<int>("newRecords");

        // Indexes outside the list are clamped: -3 plays the first entry and 9 on three entries
        // plays the last.
        QTest::newRow("playMixed at -3 plays the first") << "A,B,C" << 1 << "" << "mixed:-3" << "A" << true << 0.0 << 1;
        QTest::newRow("playMixed past the end plays the last") << "A,B,C" << 0 << "" << "mixed:9" << "C" << true << 0.0 << 1;
        QTest::newRow("next") << "A,B,S100" << 1 << "" << "next" << "S100" << true << 0.0 << 1;
        // Previous goes back at up to 3.0 s played and restarts the current item after that.
        // Restarting adds no record.
        QTest::newRow("previous at 3.0 s goes back") << "A,B,C" << 1 << "t=3.0" << "previous" << "A" << true << 0.0 << 1;
        QTest::newRow("previous at 3.1 s restarts") << "A,B,C" << 1 << "t=3.1" << "previous" << "B" << true << 0.0 << 0;
        QTest::newRow("previous on the first, repeat all") << "A,B,C" << 0 << "all" << "previous" << "C" << true << 0.0 << 1;
        QTest::newRow("previous on the first, repeat off") << "A,B,C" << 0 << "t=1" << "previous" << "A" << true << 0.0 << 0;
        QTest::newRow("previous on the first, repeat one") << "A,B,C" << 0 << "one,t=1" << "previous" << "A" << true << 0.0 << 0;
        QTest::newRow("own track at the end, repeat all") << "A,B" << 1 << "all" << "next" << "A" << true << 0.0 << 1;
        // With repeat off, next at the end of the queue leaves B loaded, paused at 0, and
        // unrecorded.
        QTest::newRow("own track at the end, repeat off") << "A,B" << 1 << "t=9" << "next" << "B" << false << 0.0 << 0;
        QTest::newRow("own track, repeat one") << "A,B" << 0 << "one,t=9" << "next" << "A" << true << 0.0 << 0;
        QTest::newRow("paused own track, repeat one") << "A,B" << 0 << "one,t=9,paused" << "next" << "A" << true << 0.0 << 0;
        QTest::newRow("song at the end, repeat all") << "A,S100" << 1 << "all" << "next" << "A" << true << 0.0 << 1;
        // A song that is last with repeat off is unloaded completely: nothing shows and nothing
        // plays.
        QTest::newRow("song at the end, repeat off") << "A,S100" << 1 << "" << "next" << "" << false << 0.0 << 0;
        QTest::newRow("song, repeat one") << "A,S100" << 1 << "one" << "next" << "S100" << true << 0.0 << 0;
        QTest::newRow("shuffle, two entries, from the first") << "A,B" << 0 << "shuffle" << "next" << "B" << true << 0.0 << 1;
        QTest::newRow("shuffle, two entries, from the second") << "A,B" << 1 << "shuffle" << "next" << "A" << true << 0.0 << 1;
        QTest::newRow("shuffle, one entry, end rules") << "A" << 0 << "shuffle" << "next" << "A" << false << 0.0 << 0;
        // With A twice in the list, the current place is the first A, so next from the second A
        // plays B instead of wrapping.
        QTest::newRow("duplicates: the first A counts") << "A,B,A" << 2 << "" << "next" << "B" << true << 0.0 << 1;
        QTest::newRow("own item ends, repeat one") << "A,B" << 0 << "one,t=9" << "ended" << "A" << true << 0.0 << 0;
        QTest::newRow("song ends, repeat one") << "S100,A" << 0 << "one" << "ended" << "S100" << true << 0.0 << 0;
        QTest::newRow("last of several ends, repeat all") << "A,S100,B" << 2 << "all" << "ended" << "A" << true << 0.0 << 1;
        // The screen's single track A replaces the mixed queue, so next runs off its end and
        // stops.
        QTest::newRow("screen play of a listed track takes over, next ends it") << "A,S100,B" << 1 << "screen=A" << "next" << "A" << false << 0.0 << 0;
        QTest::newRow("screen play of a list, next in that list") << "A,S100,B" << 1 << "screen=DE" << "next" << "E" << true << 0.0 << 1;
        QTest::newRow("screen play of a list, its end moves on in it") << "A,S100,B" << 1 << "screen=DE,t=9" << "ended" << "E" << true << 0.0 << 1;
        QTest::newRow("screen play outside it, previous restarts") << "A,S100,B" << 1 << "screen=D,t=1" << "previous" << "D" << true << 0.0 << 0;
        // A track another device handed over, outside the queue: nothing comes after it.
        QTest::newRow("handed-over track ends, repeat off") << "A,B" << 0 << "handoff=D,t=9" << "ended" << "D" << false << 0.0 << 0;
        QTest::newRow("handed-over track ends, repeat all") << "A,B" << 0 << "all,handoff=D,t=9" << "ended" << "D" << false << 0.0 << 0;
        QTest::newRow("handed-over track ends, shuffle") << "A,B" << 0 << "shuffle,handoff=D,t=9" << "ended" << "D" << false << 0.0 << 0;
        QTest::newRow("handed-over track ends, repeat one") << "A,B" << 0 << "one,handoff=D,t=9" << "ended" << "D" << true << 0.0 << 0;
        // The handed-over track is outside the queue, so next keeps it playing at 9 s instead of
        // moving.
        QTest::newRow("handed-over track, next stays") << "A,B" << 0 << "handoff=D,t=9" << "next" << "D" << true << 9.0 << 0;
        // One the mixed queue holds goes on in it, songs included.
        QTest::newRow("handed-over listed track ends, the song after it plays")
            << "A,S100,B,S200" << 0 << "handoff=B,t=9"
            << "ended"
            << "S200" << true << 0.0 << 1;
        QTest::newRow("handed-over listed track, previous goes back in the list")
            << "A,S100,B,S200" << 0 << "handoff=B,t=1"
            << "previous"
            << "S100" << true << 0.0 << 1;
    }

    void navigation()
    {
        QFETCH(QString, queue);
        QFETCH(int, start);
        QFETCH(QString, setup);
        QFETCH(QString, action);
        QFETCH(QString, loaded);
        QFETCH(bool, playing);
        QFETCH(double, time);
        QFETCH(int, newRecords);

        Rig rig;
        const QList<PlayerQueueEntry> list = entries(queue);
        // playMixed is not awaited; the test polls until something plays.
        rig.player->playMixed(list, start);
        QTRY_VERIFY(rig.player->isPlaying());
        QTest::qWait(60);   // past the mixed queue's second assignment

        for (const QString &step : setup.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("shuffle")) {
                rig.player->setShuffle(true);
            } else if (step == QLatin1String("all")) {
                setRepeat(*rig.player, RepeatMode::All);
            } else if (step == QLatin1String("one")) {
                setRepeat(*rig.player, RepeatMode::One);
            } else if (step == QLatin1String("paused")) {
                rig.player->togglePlayPause();
            } else if (step.startsWith(QLatin1String("t="))) {
                // Each "t=" step loads a 180 s duration into the current media player before
                // placing the position.
                rig.media0()->load(180);
                rig.media0()->tick(step.mid(2).toDouble());
            } else if (step.startsWith(QLatin1String("screen="))) {
                // Each letter a track of the screen's list; the first one starts.
                QList<Track> screenList;
                QList<PlayerQueueEntry> screenEntries;
                for (const QChar letter : step.mid(7)) {
                    // Letters map to ids as in entries(): "D" is track 4, "E" is track 5.
                    screenList.append(ownTrack(letter.unicode() - 'A' + 1, QString(letter)));
                    screenEntries.append(PlayerQueueEntry::kestro(screenList.constLast()));
                }
                test::run(rig.player->play(screenList.constFirst(), screenList));
                QCOMPARE(rig.player->mixedQueue(), screenEntries);   // the screen's list is in charge
                QCOMPARE(rig.player->queue(), screenList);
            } else if (step.startsWith(QLatin1String("handoff="))) {
                // As playback-connect starts a track that is not loaded here: with the queue here.
                const QChar letter = step.at(8);
                // The current queue is passed along, so a handed-over track that is listed there
                // can continue within it.
                test::run(rig.player->playHandedOver(ownTrack(letter.unicode() - 'A' + 1, QString(letter)),
                                                     rig.player->queue()));
            }
        }
        // Captured after setup so that only the action's effects are measured.
        const int recordsBefore = int(rig.history.keys.size());
        const QString before = rig.loaded();

        if (action == QLatin1String("next")) {
            rig.player->next();
        } else if (action == QLatin1String("previous")) {
            rig.player->previous();
        } else if (action == QLatin1String("ended")) {
            // A song's end is simulated as the engine would report it: it stops playing, then the
            // stored end callback runs.
            if (rig.player->isAppleMusicActive()) {
                rig.engine.playing = false;
                rig.engine.onEnded();
            } else {
                rig.media0()->reachEnd();
            }
        } else if (action.startsWith(QLatin1String("mixed:"))) {
            rig.player->playMixed(list, action.mid(6).toInt());
        }

        // Navigation may start a new item asynchronously, so each expectation is polled.
        QTRY_COMPARE(rig.loaded(), loaded);
        QTRY_COMPARE(rig.player->isPlaying(), playing);
        QTRY_COMPARE(rig.player->currentTime(), time);
        QCOMPARE(int(rig.history.keys.size()) - recordsBefore, newRecords);
        // The expected key follows from the expected item: "S100" maps to songKey("100"), "B" to
        // trackKey(2), and "" to no key.
        const QString loadedKey = loaded.startsWith(QLatin1Char('S')) ? rig.player->songKey(loaded.mid(1))
            : loaded.isEmpty()                                        ? QString()
                               : rig.player->trackKey(loaded.at(0).unicode() - 'A' + 1);
        // The key is set only while something plays, so a paused or unloaded end state expects an
        // empty key.
        QCOMPARE(rig.player->playingKey(), playing ? loadedKey : QString());
        // When the same own track stays loaded, its media player is still the one in use, so its
        // own playing state must match the player's.
        if (loaded == before && !loaded.isEmpty() && !loaded.startsWith(QLatin1Char('S')))
            QVERIFY(rig.media0()->isPlaying() == playing);
        // Screen plays replace the mixed queue. Every other case must leave the original list in
        // place.
        if (!setup.contains(QLatin1String("screen")))
            QCOMPARE(rig.player->mixedQueue(), list);
    }

    void navigationWithNothingPlayed()
    {
        Rig rig;
        // With nothing loaded and no queue, next and previous do nothing and start nothing.
        rig.player->next();
        rig.player->previous();
        QVERIFY(!rig.player->hasNowPlaying());
        QVERIFY(rig.player->mixedQueue().isEmpty());
        // An empty list with index 0 leaves the queue empty instead of clamping into it.
        rig.player->playMixed({}, 0);
        QVERIFY(rig.player->mixedQueue().isEmpty());
    }

    void songEntryWithoutAnEngineOnlySetsTheQueue()
    {
        Rig rig(/*withEngine=*/false);
        const QList<PlayerQueueEntry> list = entries(QStringLiteral("S100,A"));
        // Without an engine the song entry cannot start, but the queue is still set to the full
        // list.
        rig.player->playMixed(list, 0);
        QCOMPARE(rig.player->mixedQueue(), list);
        QVERIFY(!rig.player->hasNowPlaying());
        rig.player->playAppleMusic(song(QStringLiteral("100")), {}, true);
        QVERIFY(!rig.player->hasNowPlaying());
    }

    void cycleRepeatModeComesBack()
    {
        Rig rig;
        QCOMPARE(rig.player->repeatMode(), RepeatMode::Off);
        rig.player->cycleRepeatMode();
        QCOMPARE(rig.player->repeatMode(), RepeatMode::All);
        rig.player->cycleRepeatMode();
        QCOMPARE(rig.player->repeatMode(), RepeatMode::One);
        rig.player->cycleRepeatMode();
        QCOMPARE(rig.player->repeatMode(), RepeatMode::Off);
    }

    // ---- Apple Music --------------------------------------------------------------------------

    void songStartsProvisionallyThenPlays_data()
    {
        // An invalid QVariant stands for a song with no known length.
        QTest::addColumn<QVariant>("durationMs");
        QTest::addColumn<int>("capability");
        QTest::addColumn<int>("provisionalMode");
        QTest::addColumn<double>("duration");
        // Shown lengths: no length gives 30 s, 187654 ms gives 187 s (truncated), a negative
        // length gives 0. The provisional mode is Full only when the capability is Full.
        QTest::newRow("no duration") << QVariant() << int(AppleMusicCapability::Preview) << int(AmEngineMode::Preview) << 30.0;
        QTest::newRow("187 654 ms") << QVariant(qint64(187654)) << int(AppleMusicCapability::Full) << int(AmEngineMode::Full) << 187.0;
        QTest::newRow("negative") << QVariant(qint64(-3000)) << int(AppleMusicCapability::Unauthorized) << int(AmEngineMode::Preview) << 0.0;
    }

    void songStartsProvisionallyThenPlays()
    {
        QFETCH(QVariant, durationMs);
        QFETCH(int, capability);
        QFETCH(int, provisionalMode);
        QFETCH(double, duration);
        Rig rig;
        test::run(rig.player->play(ownTrack(1, QStringLiteral("A")), {}));
        // QPointer becomes null once the own track's media player is destroyed, so the test can
        // see when that happens.
        QPointer<ScriptedMediaPlayer> ownMedia = rig.media0();
        rig.engine.holdPlays = true;
        rig.engine.capabilityNow = AppleMusicCapability(capability);
        // The engine will answer with a mode different from every provisional one, so the switch
        // after the start can be seen.
        rig.engine.modeToStart = AmEngineMode::PreviewViaMusickit;

        AppleMusicSong s = song(QStringLiteral("100"), durationMs.isValid() ? std::optional<qint64>(durationMs.toLongLong()) : std::nullopt);
        rig.player->playAppleMusic(s, {}, true);
        // Shown at once, not playing; the own track is gone before the engine was asked.
        QVERIFY(!ownMedia);
        QVERIFY(!rig.player->currentTrack());
        QVERIFY(rig.player->queue().isEmpty());
        QCOMPARE(rig.player->mixedQueue(), QList<PlayerQueueEntry>{PlayerQueueEntry::appleMusic(s)});
        QVERIFY(rig.player->isAppleMusicActive());
        QCOMPARE(int(rig.player->amNowPlaying()->mode), provisionalMode);
        QVERIFY(!rig.player->isPlaying());
        QCOMPARE(rig.player->nowPlayingTitle(), QStringLiteral("Song 100"));

        rig.engine.releasePlay();
        QTRY_VERIFY(rig.player->isPlaying());
        // Once the engine answers, its reported mode replaces the provisional one.
        QCOMPARE(rig.player->amNowPlaying()->mode, AmEngineMode::PreviewViaMusickit);
        QCOMPARE(rig.player->duration(), duration);
        QCOMPARE(rig.player->currentTime(), 0.0);
        QCOMPARE(rig.history.keys.last(), QStringLiteral("am:100"));
        // The engine receives the same 0.85 default volume that own tracks start with.
        QCOMPARE(rig.engine.lastVolume, 0.85f);

        // The engine's own length replaces the shown one once it knows it; the position follows.
        rig.engine.length = 212.5;
        rig.engine.time = 4.0;
        QTRY_COMPARE(rig.player->duration(), 212.5);
        QTRY_COMPARE(rig.player->currentTime(), 4.0);
    }

    void songStartThatFailsOrStopsLeavesThePlayerIdle_data()
    {
        QTest::addColumn<bool>("toggledOff");
        QTest::addColumn<double>("timeAfter");
        // A failed start keeps the position of the song before it (7 s). A toggle that only
        // stopped resets the position to 0.
        QTest::newRow("engine fails") << false << 7.0;
        QTest::newRow("engine only stopped it") << true << 0.0;
    }

    void songStartThatFailsOrStopsLeavesThePlayerIdle()
    {
        QFETCH(bool, toggledOff);
        QFETCH(double, timeAfter);
        Rig rig;
        rig.player->playAppleMusic(song(QStringLiteral("100")), {}, true);
        QTRY_VERIFY(rig.player->isPlaying());
        rig.engine.time = 7.0;
        QTRY_COMPARE(rig.player->currentTime(), 7.0);
        if (toggledOff)
            rig.engine.toggleOff = true;
        else
            rig.engine.failing = QStringLiteral("200");
        // The toggle row replays song 100 with restart false, which the engine turns into a stop.
        // The failure row starts song 200, whose play throws.
        rig.player->playAppleMusic(song(toggledOff ? QStringLiteral("100") : QStringLiteral("200")), {}, !toggledOff);
        QTRY_VERIFY(!rig.player->hasNowPlaying());
        QVERIFY(!rig.player->isPlaying());
        QCOMPARE(rig.player->currentTime(), timeAfter);
        // Neither outcome records a play, so only the first song's record remains.
        QCOMPARE(rig.history.keys, QStringList{"am:100"});
        // Nothing on the bar, so nothing may sound: the song before it is not left playing.
        QTRY_VERIFY(!rig.engine.playing);
        QVERIFY(rig.engine.playingId.isEmpty());

        // Unloading (a sign-out) silences the engine even when no song shows.
        rig.engine.playingId = QStringLiteral("100");
        rig.engine.playing = true;
        rig.player->unload();
        QTRY_VERIFY(!rig.engine.playing);
    }

    void songPlaysRecordedOncePerSong_data()
    {
        QTest::addColumn<QString>("plays");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("same song twice") << "S1,S1" << QStringList{"am:1"};
        QTest::newRow("A, B, A") << "S1,S2,S1" << QStringList{"am:1", "am:2", "am:1"};
        // An own track in between means the second S1 is a new start and is recorded again.
        QTest::newRow("own track in between") << "S1,A,S1" << QStringList{"am:1", "s:1", "am:1"};
    }

    void songPlaysRecordedOncePerSong()
    {
        QFETCH(QString, plays);
        QFETCH(QStringList, records);
        Rig rig;
        for (const QString &step : plays.split(QLatin1Char(','))) {
            if (step.startsWith(QLatin1Char('S'))) {
                rig.player->playAppleMusic(song(step.mid(1)), {}, true);
                // Each song must be playing and shown before the next step, so starts never
                // overlap here.
                QTRY_VERIFY(rig.player->isPlaying() && rig.loaded() == step);
            } else {
                // The own step always plays id 1 titled by the step.
                test::run(rig.player->play(ownTrack(1, step), {}));
            }
        }
        QCOMPARE(rig.history.keys, records);
    }

    void songPauseResumeSeekAndStop()
    {
        Rig rig;
        rig.player->playAppleMusic(song(QStringLiteral("100"), std::nullopt), {}, true);
        QTRY_VERIFY(rig.player->isPlaying());
        // With the length unknown, the shown length is 30 s, so the seek to 45 is clamped to 30 in
        // both the player and the engine.
        rig.player->seek(45);   // the shown length of a song whose length nobody knows yet: 30 s
        QCOMPARE(rig.player->currentTime(), 30.0);
        QCOMPARE(rig.engine.time, 30.0);

        rig.engine.time = 12;
        QTRY_COMPARE(rig.player->currentTime(), 12.0);
        rig.player->togglePlayPause();
        QVERIFY(!rig.player->isPlaying());
        QVERIFY(!rig.engine.playing);
        // The engine time is set again during the pause. The 300 ms wait then shows the paused
        // position stays at 12.
        rig.engine.time = 12;
        QTest::qWait(300);
        QCOMPARE(rig.player->currentTime(), 12.0);
        rig.player->togglePlayPause();
        QVERIFY(rig.player->isPlaying());
        rig.engine.time = 13;
        QTRY_COMPARE(rig.player->currentTime(), 13.0);

        // Disconnecting Apple Music unloads the song.
        test::run(rig.player->stopAppleMusicPlayback());
        QVERIFY(!rig.player->hasNowPlaying());
        QVERIFY(!rig.player->isPlaying());
        QCOMPARE(rig.player->currentTime(), 0.0);
        QCOMPARE(rig.player->duration(), 0.0);
        QCOMPARE(rig.engine.log.last(), QStringLiteral("stopped"));
    }

    void engineNonFiniteTimesAreZero()
    {
        Rig rig;
        rig.player->playAppleMusic(song(QStringLiteral("100")), {}, true);
        QTRY_VERIFY(rig.player->isPlaying());
        rig.engine.time = 5;
        QTRY_COMPARE(rig.player->currentTime(), 5.0);
        // A NaN position is shown as 0. An infinite engine length is ignored, so the song's 200000
        // ms stays shown as 200 s.
        rig.engine.time = std::numeric_limits<double>::quiet_NaN();
        rig.engine.length = std::numeric_limits<double>::infinity();
        QTRY_COMPARE(rig.player->currentTime(), 0.0);
        QCOMPARE(rig.player->duration(), 200.0);
    }

    // ---- overlapping starts: the newest one wins ------------------------------------------------

    void songStartOvertakenByOwnTrack()
    {
        Rig rig;
        rig.engine.holdPlays = true;
        // This song start waits at the engine while the own track below takes over.
        rig.player->playAppleMusic(song(QStringLiteral("100")), {}, true);
        const Track a = ownTrack(1, QStringLiteral("A"));
        test::run(rig.player->play(a, {}));
        QCOMPARE(rig.loaded(), QStringLiteral("A"));
        QVERIFY(rig.player->isPlaying());

        // The released song finishes after the own track took over.
        rig.engine.releasePlay();
        // The late song is stopped again and changes nothing.
        QTRY_COMPARE(rig.engine.log.size(), qsizetype(6));
        // Trace: "play 100" is held; the own track's start stops the engine ("stop", "stopped");
        // the release lets 100 start late; the player then stops it again.
        QCOMPARE(rig.engine.log, (QStringList{"play 100", "stop", "stopped", "started 100", "stop", "stopped"}));
        QCOMPARE(rig.loaded(), QStringLiteral("A"));
        QVERIFY(rig.player->isPlaying());
        QVERIFY(rig.media0()->isPlaying());
        // The late song is not recorded, and it does not replace the own track.
        QCOMPARE(rig.history.keys, QStringList{"s:1"});
        QTest::qWait(300);
        QVERIFY(rig.player->isPlaying());   // no progress loop of the song took over
    }

    void ownTrackStartOvertakenBySong()
    {
        Rig rig;
        // Stops are held, so the own track's start waits for the engine to stop.
        rig.engine.holdStops = true;
        const Track a = ownTrack(1, QStringLiteral("A"));
        rig.player->playMixed({PlayerQueueEntry::kestro(a)}, 0);   // waits for the engine's stop
        rig.player->playAppleMusic(song(QStringLiteral("100")), {}, true);
        // One release frees the single held stop. After it the song's play goes through, and the
        // own entry finds itself overtaken.
        rig.engine.releaseStop();
        QTRY_VERIFY(rig.player->isPlaying());
        QCOMPARE(rig.loaded(), QStringLiteral("S100"));
        QTest::qWait(100);   // past the own entry's queue re-assignment
        // The overtaken own entry never creates a media player, even once its wait is over.
        QVERIFY(rig.media.created.isEmpty());
        QVERIFY(!rig.player->currentTrack());
        QCOMPARE(rig.player->mixedQueue(), QList<PlayerQueueEntry>{PlayerQueueEntry::appleMusic(song(QStringLiteral("100")))});
        // The song waited for the stop before it asked the engine.
        QCOMPARE(rig.engine.log, (QStringList{"stop", "stopped", "play 100", "started 100"}));
        QCOMPARE(rig.history.keys, QStringList{"am:100"});
    }

    void songStartOvertakenBySong()
    {
        Rig rig;
        rig.engine.holdPlays = true;
        rig.player->playAppleMusic(song(QStringLiteral("100")), {}, true);
        rig.player->playAppleMusic(song(QStringLiteral("200")), {}, true);
        QCOMPARE(rig.loaded(), QStringLiteral("S200"));
        rig.engine.releasePlay();
        // Five entries: 100's play and start, its stop, and 200's play, still held.
        QTRY_COMPARE(rig.engine.log.size(), qsizetype(5));
        // The second release lets the held play of 200 finish.
        rig.engine.releasePlay();
        QTRY_VERIFY(rig.player->isPlaying());
        // The player stops the overtaken song before asking for 200, and only 200 is recorded.
        QCOMPARE(rig.engine.log, (QStringList{"play 100", "started 100", "stop", "stopped", "play 200", "started 200"}));
        QCOMPARE(rig.engine.playingId, QStringLiteral("200"));
        QCOMPARE(rig.loaded(), QStringLiteral("S200"));
        QCOMPARE(rig.history.keys, QStringList{"am:200"});
    }

    void engineEndWhileOwnTrackLoadedIsIgnored()
    {
        Rig rig;
        test::run(rig.player->play(ownTrack(1, QStringLiteral("A")), {ownTrack(1, QStringLiteral("A")), ownTrack(2, QStringLiteral("B"))}));
        // An end reported by the engine while an own track is loaded does not move the queue on to
        // B.
        rig.engine.onEnded();
        QTest::qWait(20);
        QCOMPARE(rig.loaded(), QStringLiteral("A"));
    }

    void destroyedWhileStarting()
    {
        auto rig = std::make_unique<Rig>();
        rig->engine.holdPlays = true;
        rig->player->playAppleMusic(song(QStringLiteral("100")), {}, true);
        // This own entry overtakes the song while the song is still held at the engine.
        rig->player->playMixed(entries(QStringLiteral("A")), 0);
        // The player is destroyed while the song's start is still held. The release below lets
        // that start resume with no player left.
        rig->player.reset();
        rig->engine.releasePlay();
        // The wait lets the late coroutine run to its end before the rig's destructor drains the
        // engine.
        QTest::qWait(50);   // the late start finds no player and touches nothing (ASan watches)
    }
};

QTEST_MAIN(PlayerViewModelTest)
#include "tst_playerviewmodel.moc"
