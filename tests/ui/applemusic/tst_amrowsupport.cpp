// What the Apple Music rows compute: the length and rating texts, the artist line, the playing
// state on the application's player and the compact row's help text, a row's play action, and a
// chart entry's song.

#include "AmRowSupport.h"

#include "models/AmChartEntry.h"
#include "services/playback/PlayerViewModel.h"
#include "ui/player/PlayerFixture.h"

#include <QTest>

using namespace kestro;

namespace {

AmNowPlaying nowPlaying(const QString &catalogId, AmEngineMode mode)
{
    AmNowPlaying item;
    item.catalogId = catalogId;
    item.mode = mode;
    return item;
}

} // namespace

class AmRowSupportTest : public QObject
{
    Q_OBJECT

private slots:
    void durationText_data()
    {
        QTest::addColumn<QVariant>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("3:05") << QVariant(qint64(185000)) << QStringLiteral("3:05");
        QTest::newRow("under a minute, cut not rounded") << QVariant(qint64(59999)) << QStringLiteral("0:59");
        QTest::newRow("one millisecond") << QVariant(qint64(1)) << QStringLiteral("0:00");
        QTest::newRow("an hour has no hour field") << QVariant(qint64(3600000)) << QStringLiteral("60:00");
        QTest::newRow("zero") << QVariant(qint64(0)) << QStringLiteral("—");
        QTest::newRow("negative") << QVariant(qint64(-5000)) << QStringLiteral("—");
        QTest::newRow("absent") << QVariant() << QStringLiteral("—");
    }
    void durationText()
    {
        QFETCH(QVariant, ms);
        QFETCH(QString, text);
        QCOMPARE(AmRowSupport().durationText(ms), text);
    }

    void rating_data()
    {
        QTest::addColumn<double>("avg");
        QTest::addColumn<int>("stars");
        QTest::addColumn<QString>("text");
        QTest::newRow("half rounds up") << 3.5 << 4 << QStringLiteral("3.5");
        QTest::newRow("stars round, text rounds on its own") << 2.49 << 2 << QStringLiteral("2.5");
        QTest::newRow("above five holds at five") << 7.2 << 5 << QStringLiteral("7.2");
        QTest::newRow("below zero holds at zero") << -1.0 << 0 << QStringLiteral("-1.0");
        QTest::newRow("small") << 0.4 << 0 << QStringLiteral("0.4");
    }
    void rating()
    {
        QFETCH(double, avg);
        QFETCH(int, stars);
        QFETCH(QString, text);
        QCOMPARE(applemusic::filledStars(avg), stars);
        QCOMPARE(applemusic::ratingText(avg), text);
    }

    void artistLine()
    {
        QCOMPARE(applemusic::artistLine(QString()), QStringLiteral("—"));
        QCOMPARE(applemusic::artistLine(QStringLiteral("Aoi Project")), QStringLiteral("Aoi Project"));
    }

    // Playing means this song, loaded and playing: the player's playingKey is the row's songKey,
    // whatever the mode. The help text looks at the song and the mode, never at whether it plays.
    void playingStateAndHelpText()
    {
        const QString full = QStringLiteral("フル再生");
        const QString either = QStringLiteral("プレビュー / フル再生");
        const auto mine = QStringLiteral("1700000001");
        const std::optional<AmNowPlaying> none;

        test::SilentEngine engine; // outlives the player, which stops it as it goes
        PlayerViewModel player;
        player.attach(&engine, nullptr);
        // As a row's binding reads the player.
        const auto playing = [&player](const QString &catalogId) {
            return player.property("playingKey").toString() == player.songKey(catalogId);
        };
        QVERIFY(!playing(mine)); // nothing loaded
        player.playAppleMusic(test::appleMusicSong(mine, QStringLiteral("夜"), QString()), {}, true);
        QTRY_VERIFY(playing(mine)); // a preview of this song
        engine.mode = AmEngineMode::Full;
        player.playAppleMusic(test::appleMusicSong(mine, QStringLiteral("夜"), QString()), {}, true);
        QTRY_VERIFY(player.amNowPlaying() && player.amNowPlaying()->mode == AmEngineMode::Full);
        QVERIFY(playing(mine));
        player.togglePlayPause();
        QVERIFY(!playing(mine)); // loaded, paused
        player.playAppleMusic(test::appleMusicSong(QStringLiteral("other"), QStringLiteral("昼"), QString()), {}, true);
        QTRY_VERIFY(playing(QStringLiteral("other")));
        QVERIFY(!playing(mine)); // another song plays

        QCOMPARE(applemusic::playHelpText(none, mine), either);
        QCOMPARE(applemusic::playHelpText(nowPlaying(mine, AmEngineMode::Full), mine), full);
        QCOMPARE(applemusic::playHelpText(nowPlaying(mine, AmEngineMode::Preview), mine), either);
        QCOMPARE(applemusic::playHelpText(nowPlaying(mine, AmEngineMode::PreviewViaMusickit), mine), either);
        QCOMPARE(applemusic::playHelpText(nowPlaying(QStringLiteral("other"), AmEngineMode::Full), mine), either);

        // As QML hands them over: the player's property is an empty value with nothing loaded.
        AmRowSupport support;
        QCOMPARE(support.playHelpText(QVariant(), mine), either);
        QCOMPARE(support.playHelpText(QVariant::fromValue(nowPlaying(mine, AmEngineMode::Full)), mine), full);
    }

    // A row's play button pauses its song while it plays; otherwise (paused, or another song
    // playing) it starts the song afresh on its own.
    void playOrPause()
    {
        test::SilentEngine engine;
        PlayerViewModel player;
        player.attach(&engine, nullptr);
        const AppleMusicSong mine = test::appleMusicSong(QStringLiteral("1700000001"), QStringLiteral("夜"), QString());
        const AppleMusicSong other =
            test::appleMusicSong(QStringLiteral("1700000002"), QStringLiteral("昼"), QString());

        applemusic::playOrPause(player, mine);
        QTRY_COMPARE(player.playingKey(), player.songKey(mine.id));
        applemusic::playOrPause(player, mine);
        QVERIFY(!player.isPlaying());
        QCOMPARE(engine.plays.size(), 1);
        applemusic::playOrPause(player, mine); // paused: from the start
        QTRY_COMPARE(player.playingKey(), player.songKey(mine.id));
        QCOMPARE(engine.plays.size(), 2);
        QCOMPARE(engine.plays.last(), qMakePair(mine.id, true));

        player.playAppleMusic(other, {}, true);
        QTRY_COMPARE(player.playingKey(), player.songKey(other.id));
        applemusic::playOrPause(player, mine);
        QTRY_COMPARE(player.playingKey(), player.songKey(mine.id));
        QCOMPARE(engine.plays.last(), qMakePair(mine.id, true));
    }

    void chartEntrySong()
    {
        AmChartEntry entry;
        entry.position = 7;
        entry.catalogId = QStringLiteral("1700000007");
        entry.durationMs = 201000;
        entry.artworkUrlTemplate = QStringLiteral("https://example.test/{w}x{h}.jpg");
        entry.bgColor = QStringLiteral("#223344");
        entry.previewUrl = QStringLiteral("https://example.test/p.m4a");

        AppleMusicSong song = entry.song();
        QCOMPARE(song.id, QStringLiteral("1700000007"));
        QCOMPARE(song.title, QStringLiteral("1700000007"));   // no title: the catalog id
        QCOMPARE(song.artistName, QString());
        QCOMPARE(song.albumName, std::nullopt);
        QCOMPARE(song.durationMs, std::optional<qint64>(201000));
        QCOMPARE(song.artworkBgColor, entry.bgColor);
        QCOMPARE(song.previewUrl, entry.previewUrl);
        QCOMPARE(song.art(), QStringLiteral("https://example.test/160x160.jpg"));

        entry.title = QStringLiteral("Blue Moon Jazz");
        entry.artistName = QStringLiteral("Quartet Sora");
        song = entry.song();
        QCOMPARE(song.title, QStringLiteral("Blue Moon Jazz"));
        QCOMPARE(song.artistName, QStringLiteral("Quartet Sora"));
    }
};

QTEST_GUILESS_MAIN(AmRowSupportTest)
#include "tst_amrowsupport.moc"
