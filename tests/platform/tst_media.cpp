/*
 * Tests the MediaPlayer from defaultMediaPlayerFactory on local WAV files and on the same items
 * served by a LoopbackHttpServer. It also covers a stream without ranges and a non-audio body.
 * initTestCase writes a 1 s and a 3 s file and registers matching routes, and each test builds its
 * own muted player. The contract checked here: seek completions run later and once, with finished
 * false when overtaken, failed or impossible; one ended per play-through; clamped seek targets and
 * volume; and pending completions dropped on destruction. The scripted player is held to the same
 * rules.
 */
#include "LoopbackHttpServer.h"
#include "platform/media/MediaPlayer.h"
#include "support/ScriptedMediaPlayer.h"
#include "support/Wav.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>
#include <limits>

using namespace kestro;

namespace {

// Hang guard only; the items below last a second or two.
constexpr int kWaitMs = 15000;

// Records what a seek completion reported. positionAtCompletion stays -1 until the completion
// runs.
struct SeekResult {
    bool called = false;
    bool finished = false;
    int calls = 0;
    double positionAtCompletion = -1;
};

// The lambda holds the SeekResult by reference, so the result must outlive any completion the
// player still has pending. It reads the position inside the callback, so checks see where the
// player stood when the seek was reported.
MediaPlayer::SeekCompletion recordInto(SeekResult &result, MediaPlayer *player)
{
    return [&result, player](bool finished) {
        result.called = true;
        result.finished = finished;
        ++result.calls;
        result.positionAtCompletion = player->position();
    };
}

} // namespace

class MediaTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    test::LoopbackHttpServer m_server;
    QUrl m_shortLocal;
    QUrl m_longLocal;

    // "http" selects the loopback route; any other value selects the local file.
    QUrl itemUrl(const QString &where, bool longItem) const
    {
        if (where == QLatin1String("http"))
            return m_server.url(longItem ? QStringLiteral("/long.wav") : QStringLiteral("/short.wav"));
        return longItem ? m_longLocal : m_shortLocal;
    }

    // Volume 0.0 keeps test runs silent and lies inside the clamped range.
    static std::unique_ptr<MediaPlayer> makePlayer()
    {
        auto player = defaultMediaPlayerFactory()();
        player->setVolume(0.0);
        return player;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString shortPath = m_dir.filePath(QStringLiteral("short.wav"));
        const QString longPath = m_dir.filePath(QStringLiteral("long.wav"));
        QVERIFY(test::writeWav(shortPath, {.seconds = 1.0}));
        QVERIFY(test::writeWav(longPath, {.seconds = 3.0, .frequency = 330.0}));
        m_shortLocal = QUrl::fromLocalFile(shortPath);
        m_longLocal = QUrl::fromLocalFile(longPath);
        QVERIFY(m_server.listen());
        m_server.setRoute(QStringLiteral("/short.wav"), "audio/wav", test::makeWav({.seconds = 1.0}));
        m_server.setRoute(QStringLiteral("/long.wav"), "audio/wav", test::makeWav({.seconds = 3.0, .frequency = 330.0}));
        // With ranges off, every request gets the whole body and Accept-Ranges: none, so the
        // player cannot seek this item.
        m_server.setRoute(QStringLiteral("/stream.wav"),
                          {200, "audio/wav", test::makeWav({.seconds = 1.0}), /*ranges=*/false});
        // 4096 bytes of 'x' under an audio type: the download succeeds, but the body is not audio.
        m_server.setRoute(QStringLiteral("/garbage.wav"), "audio/wav", QByteArray(4096, 'x'));
    }

    void playsToTheEndOnce_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("local file") << QStringLiteral("local");
        QTest::newRow("loopback http") << QStringLiteral("http");
    }

    void playsToTheEndOnce()
    {
        QFETCH(QString, where);
        auto player = makePlayer();
        QList<double> positions;
        double lastDuration = 0;
        connect(player.get(), &MediaPlayer::progress, this, [&](double position, double duration) {
            positions.append(position);
            lastDuration = duration;
        });
        QSignalSpy ended(player.get(), &MediaPlayer::ended);
        QSignalSpy failed(player.get(), &MediaPlayer::failed);
        QSignalSpy playing(player.get(), &MediaPlayer::playingChanged);

        player->setSource(itemUrl(where, false));
        player->play();
        QVERIFY(ended.wait(kWaitMs));
        QVERIFY(failed.isEmpty());
        // A one-second item must produce at least five progress ticks.
        QVERIFY2(positions.size() >= 5, qPrintable(QString::number(positions.size())));
        for (qsizetype i = 1; i < positions.size(); ++i)
            QVERIFY2(positions[i] >= positions[i - 1], "position went back while playing");
        QVERIFY(positions.last() > 0.5);
        QVERIFY(std::abs(lastDuration - 1.0) < 0.1);
        QVERIFY(std::abs(player->duration() - 1.0) < 0.1);
        QVERIFY(!player->isPlaying());
        // The first playingChanged must report true, showing playback started before it stopped.
        QVERIFY(!playing.isEmpty() && playing.first().first().toBool());

        // No ticks and no second end while it stands at the end.
        const qsizetype ticks = positions.size();
        QTest::qWait(300);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(positions.size(), ticks);
    }

    void seekBeforeLoadIsAppliedOnceLoaded_data()
    {
        // Reuses the local and loopback rows.
        playsToTheEndOnce_data();
    }

    void seekBeforeLoadIsAppliedOnceLoaded()
    {
        QFETCH(QString, where);
        auto player = makePlayer();
        QSignalSpy ended(player.get(), &MediaPlayer::ended);
        SeekResult first;
        SeekResult second;
        player->setSource(itemUrl(where, true));
        player->seek(1.0, recordInto(first, player.get()));
        // Both seeks are issued before the load finishes, so the second one overtakes the first.
        player->seek(2.2, recordInto(second, player.get()));
        QVERIFY(!second.called); // never from inside seek()
        player->play();

        QTRY_VERIFY_WITH_TIMEOUT(second.called, kWaitMs);
        QVERIFY(first.called);
        QVERIFY(!first.finished); // overtaken by the second seek
        QVERIFY(second.finished);
        // The 2.1 floor leaves 0.1 s of slack below the 2.2 target.
        QVERIFY2(second.positionAtCompletion >= 2.1, qPrintable(QString::number(second.positionAtCompletion)));

        double firstTick = -1;
        connect(player.get(), &MediaPlayer::progress, this, [&](double position, double) {
            if (firstTick < 0)
                firstTick = position;
        });
        QVERIFY(ended.wait(kWaitMs));
        // A negative firstTick means no tick came before the end. Otherwise the first tick after
        // completion must already be past the target, not back near zero.
        QVERIFY2(firstTick >= 2.1 || firstTick < 0, qPrintable(QString::number(firstTick)));
        QCOMPARE(first.calls, 1);
        QCOMPARE(second.calls, 1);
    }

    // Without byte ranges the item cannot seek: a seek kept for the load must still complete
    // (unfinished) instead of holding the caller's "seeking" state forever.
    void keptSeekOnAStreamWithoutRangesCompletes()
    {
        auto player = makePlayer();
        QSignalSpy ended(player.get(), &MediaPlayer::ended);
        SeekResult kept;
        player->setSource(m_server.url(QStringLiteral("/stream.wav")));
        player->seek(0.5, recordInto(kept, player.get()));
        player->play();
        // Waiting for either event lets the test end if the item plays out without completing the
        // seek. The next line then reports the missing completion.
        QTRY_VERIFY_WITH_TIMEOUT(kept.called || ended.size() == 1, kWaitMs);
        QVERIFY(kept.called);
        QCOMPARE(kept.calls, 1);
        QVERIFY(!player->isSeekable());
        QVERIFY(!kept.finished);
        // The end may already have been counted during the wait above, hence the size check.
        QVERIFY(ended.wait(kWaitMs) || ended.size() == 1);
    }

    void seekAfterTheEndReplays()
    {
        auto player = makePlayer();
        QSignalSpy ended(player.get(), &MediaPlayer::ended);
        player->setSource(m_shortLocal);
        player->play();
        QVERIFY(ended.wait(kWaitMs));

        SeekResult rewind;
        player->seek(0.0, recordInto(rewind, player.get()));
        QTRY_VERIFY_WITH_TIMEOUT(rewind.called, kWaitMs);
        QVERIFY(rewind.finished);
        // After rewinding a 1 s item, the position must be under 0.2 s.
        QVERIFY(player->position() < 0.2);
        player->play();
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > 0.2 || ended.size() == 2, kWaitMs);
        QVERIFY(ended.wait(kWaitMs) || ended.size() == 2);
        // Two ends in total, one per play-through.
        QCOMPARE(ended.size(), 2);
    }

    void seekTargetsAreClamped_data()
    {
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("expected");
        QTest::newRow("negative") << -5.0 << 0.0;
        // NaN and infinity go to 0 rather than to the end. 1e300 is clamped to the 3 s duration.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 0.0;
        QTest::newRow("past the end") << 1.0e300 << 3.0;
        QTest::newRow("inside") << 1.5 << 1.5;
    }

    void seekTargetsAreClamped()
    {
        QFETCH(double, target);
        QFETCH(double, expected);
        auto player = makePlayer();
        QSignalSpy failed(player.get(), &MediaPlayer::failed);
        player->setSource(m_longLocal);
        player->pause();
        SeekResult loaded;
        // The completion of this first seek marks that the item has loaded and can seek, before
        // the seek under test is issued.
        player->seek(0.5, recordInto(loaded, player.get()));
        QTRY_VERIFY_WITH_TIMEOUT(loaded.called, kWaitMs);
        QVERIFY(player->isSeekable());

        SeekResult result;
        player->seek(target, recordInto(result, player.get()));
        QTRY_VERIFY_WITH_TIMEOUT(result.called, kWaitMs);
        QVERIFY(result.finished);
        // Allows 0.05 s of tolerance on where the player lands.
        QVERIFY2(std::abs(player->position() - expected) < 0.05, qPrintable(QString::number(player->position())));
        QVERIFY(failed.isEmpty());
    }

    void unplayableItemsFail_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("missing file") << QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing.wav")));
        QTest::newRow("not found over http") << m_server.url(QStringLiteral("/missing.wav"));
        QTest::newRow("not audio") << m_server.url(QStringLiteral("/garbage.wav"));
        // This row relies on nothing listening on port 9 of the loopback interface.
        QTest::newRow("refused connection") << QUrl(QStringLiteral("http://127.0.0.1:9/x.wav"));
    }

    void unplayableItemsFail()
    {
        QFETCH(QUrl, url);
        auto player = makePlayer();
        QSignalSpy failed(player.get(), &MediaPlayer::failed);
        QSignalSpy ended(player.get(), &MediaPlayer::ended);
        SeekResult pending;
        player->setSource(url);
        // A seek kept for the load must still complete, unfinished, when the load fails.
        player->seek(0.5, recordInto(pending, player.get()));
        player->play();
        QVERIFY(failed.wait(kWaitMs));
        QVERIFY(!failed.first().first().toString().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(pending.called, kWaitMs);
        QVERIFY(!pending.finished);
        // A pause to catch a second failure or a late end.
        QTest::qWait(200);
        QCOMPARE(failed.size(), 1);
        QVERIFY(ended.isEmpty());
        QVERIFY(!player->isPlaying());
        // Position and duration must stay finite even though nothing loaded.
        QVERIFY(std::isfinite(player->position()) && std::isfinite(player->duration()));
    }

    void volumeIsClamped_data()
    {
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("applied");
        QTest::newRow("above one") << 1.5 << 1.0;
        QTest::newRow("negative") << -1.0 << 0.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
        QTest::newRow("inside") << 0.3 << 0.3;
    }

    void volumeIsClamped()
    {
        QFETCH(double, requested);
        QFETCH(double, applied);
        auto player = makePlayer();
        player->setVolume(requested);
        QVERIFY(std::abs(player->volume() - applied) < 1e-6);
    }

    // The stand-in other tests use must keep the same promises as the real player.
    void scriptedPlayerKeepsTheContract()
    {
        // The factory keeps each player reachable through last(), so the test holds the owning
        // pointer and a raw one it uses to drive load, tick and reachEnd by hand.
        test::ScriptedMediaPlayers players;
        auto owned = players.factory()();
        auto *player = players.last();
        QCOMPARE(owned.get(), player);
        QSignalSpy ended(player, &MediaPlayer::ended);
        SeekResult overtaken;
        SeekResult kept;
        player->setSource(m_longLocal);
        player->seek(1.0, recordInto(overtaken, player));
        player->seek(2.0, recordInto(kept, player));
        player->play();
        QVERIFY(!kept.called);
        // Until load() is driven, no seek completes; only then does the kept seek report.
        player->load(3.0);
        QTRY_VERIFY_WITH_TIMEOUT(kept.called, kWaitMs);
        QVERIFY(overtaken.called && !overtaken.finished);
        QVERIFY(kept.finished);
        QCOMPARE(player->position(), 2.0);
        // A NaN tick is expected to read back as position 0.
        player->tick(std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(player->position(), 0.0);
        player->reachEnd();
        QCOMPARE(ended.size(), 1);
        QVERIFY(!player->isPlaying());
        // Both seeks are logged even though the first was overtaken, while load, tick and reachEnd
        // do not appear.
        QCOMPARE(player->log, (QStringList{QStringLiteral("setSource ") + m_longLocal.toString(),
                                           QStringLiteral("seek 1"), QStringLiteral("seek 2"), QStringLiteral("play")}));
    }

    void startsManySourcesBackToBack_data()
    {
        QTest::addColumn<bool>("freshPlayers");
        QTest::newRow("one player") << false;
        QTest::newRow("fresh players") << true;
    }

    // Items started one after another, each while the one before still loads or plays, with a seek
    // at once as a seek bar sends one: every start is answered, none fails, and the last plays to
    // its end. The main thread never waits on a pipeline: a hang here is the fault.
    void startsManySourcesBackToBack()
    {
        QFETCH(bool, freshPlayers);
        // Four items alternate between local and loopback, short and long.
        const QList<QUrl> items{m_shortLocal, m_server.url(QStringLiteral("/long.wav")), m_longLocal,
                                m_server.url(QStringLiteral("/short.wav"))};
        std::unique_ptr<MediaPlayer> player;
        int failures = 0;
        constexpr int kStarts = 24;
        // Overtaken seeks complete after their turn of the loop.
        std::array<SeekResult, kStarts> seeks{};
        for (int i = 0; i < kStarts; ++i) {
            // With one shared player the failure counter is connected once. With fresh players
            // each new player gets its own connection, and the previous player is destroyed on
            // reassignment.
            if (freshPlayers || !player) {
                player = makePlayer();
                connect(player.get(), &MediaPlayer::failed, this, [&failures] { ++failures; });
            }
            SeekResult &seek = seeks[size_t(i)];
            player->setSource(items[i % items.size()]);
            player->play();
            // Seek targets cycle through 0, 0.2 and 0.4 seconds.
            player->seek(0.2 * (i % 3), recordInto(seek, player.get()));
            // Some starts are overtaken while they load, others once they play.
            if (i % 2)
                QTRY_VERIFY_WITH_TIMEOUT(seek.called, kWaitMs);
            else
                QTest::qWait(i % 5);
        }
        // The spy watches only the last player, so ends from earlier items are not counted.
        QSignalSpy ended(player.get(), &MediaPlayer::ended);
        QVERIFY(ended.wait(kWaitMs));
        QCOMPARE(failures, 0);
        QCOMPARE(ended.size(), 1);
    }

    void destroyingDropsPendingCompletions()
    {
        // A shared counter so the lambda's copy remains valid after the player is gone and can be
        // checked.
        auto calls = std::make_shared<int>(0);
        {
            auto player = makePlayer();
            player->setSource(m_longLocal);
            // The item has not loaded, so the seek is still pending when the player is destroyed
            // at the closing brace.
            player->seek(1.0, [calls](bool) { ++*calls; });
        }
        // 100 ms gives any queued completion a chance to run before the count is checked.
        QTest::qWait(100);
        QCOMPARE(*calls, 0);
    }
};

QTEST_MAIN(MediaTest)
#include "tst_media.moc"
