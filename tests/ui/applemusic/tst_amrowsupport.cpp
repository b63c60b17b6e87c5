// What the Apple Music rows compute: the length and rating texts, the artist line, the playing
// state and the compact row's help text, and a chart entry's song.

#include "AmRowSupport.h"

#include "models/AmChartEntry.h"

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

    // Playing means this song, loaded and playing; the help text looks at the song and the mode,
    // never at whether it plays.
    void playingStateAndHelpText()
    {
        const QString full = QStringLiteral("フル再生");
        const QString either = QStringLiteral("プレビュー / フル再生");
        const auto mine = QStringLiteral("1700000001");
        const std::optional<AmNowPlaying> none;

        QVERIFY(!applemusic::isCurrentAndPlaying(none, true, mine));
        QVERIFY(applemusic::isCurrentAndPlaying(nowPlaying(mine, AmEngineMode::Preview), true, mine));
        QVERIFY(!applemusic::isCurrentAndPlaying(nowPlaying(mine, AmEngineMode::Full), false, mine));
        QVERIFY(!applemusic::isCurrentAndPlaying(nowPlaying(QStringLiteral("other"), AmEngineMode::Full), true, mine));

        QCOMPARE(applemusic::playHelpText(none, mine), either);
        QCOMPARE(applemusic::playHelpText(nowPlaying(mine, AmEngineMode::Full), mine), full);
        QCOMPARE(applemusic::playHelpText(nowPlaying(mine, AmEngineMode::Preview), mine), either);
        QCOMPARE(applemusic::playHelpText(nowPlaying(mine, AmEngineMode::PreviewViaMusickit), mine), either);
        QCOMPARE(applemusic::playHelpText(nowPlaying(QStringLiteral("other"), AmEngineMode::Full), mine), either);

        // As QML hands them over: the player's property is an empty value with nothing loaded.
        AmRowSupport support;
        QCOMPARE(support.playHelpText(QVariant(), mine), either);
        QCOMPARE(support.playHelpText(QVariant::fromValue(nowPlaying(mine, AmEngineMode::Full)), mine), full);
        QVERIFY(support.isCurrentAndPlaying(QVariant::fromValue(nowPlaying(mine, AmEngineMode::Preview)), true, mine));
        QVERIFY(!support.isCurrentAndPlaying(QVariant(), true, mine));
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
