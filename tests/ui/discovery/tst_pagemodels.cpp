// What the discovery pages compute in C++ without a backend: the chart screen's ranked side lists
// and the home screen's recent plays with their player fallback.

#include "DiscoverySupport.h"
#include "RecentPlaysModel.h"

#include <QTest>

using namespace kestro;

namespace {

// Builds a bare Track for the test rows: the id also names the title ("track 7"), and the genre
// stays empty unless one is given.
Track track(qint64 id, const QString &creator, const QString &genre = QString())
{
    Track t;
    t.id = id;
    t.title = QStringLiteral("track %1").arg(id);
    t.creatorName = creator;
    t.genre = genre;
    return t;
}

// Numbers the tracks 1, 2, 3… in list order, because chart.size() is read before each append: the
// first track gets 0 + 1, the second 1 + 1.
QList<RankedTrack> chartOf(const QList<Track> &tracks)
{
    QList<RankedTrack> chart;
    for (const Track &t : tracks)
        chart.append({chart.size() + 1, t});
    return chart;
}

// The key rankedCounts groups by: the creator name exactly as stored, with no trimming or case
// folding.
QString creatorOf(const Track &t)
{
    return t.creatorName;
}

// An Apple Music history entry for the song with catalogId. Its title is "曲 " plus the id, and its
// background color "112233" is what the song row's artworkBgColor is checked against below.
RecentHistoryItem songPlay(const QString &catalogId, const QString &playedAt)
{
    return RecentHistoryItem::appleMusic(playedAt, catalogId, QStringLiteral("曲 ") + catalogId, QStringLiteral("歌手"),
                                         QStringLiteral("https://art.example/{w}x{h}.jpg"), QStringLiteral("112233"),
                                         std::nullopt, 200000, true);
}

} // namespace

class TestPageModels : public QObject
{
    Q_OBJECT

private slots:
    // Most tracks first; equal counts in the order their names first appear; cut to `keep`.
    void rankedCounts_data()
    {
        QTest::addColumn<QList<Track>>("tracks");
        QTest::addColumn<int>("keep");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("counts");

        // Traced: A appears at positions 2, 4, 6 and 8 for 4; B at 1 and 5 for 2; C at 3 and 7 for
        // 2. A leads on count even though B appears first, and B beats C on the tie because B
        // appears first.
        QTest::newRow("one creator with 4, two with 2")
            << QList<Track>{track(1, "B"), track(2, "A"), track(3, "C"), track(4, "A"), track(5, "B"), track(6, "A"),
                            track(7, "C"), track(8, "A")}
            << 5 << QStringList{"A", "B", "C"} << QList<int>{4, 2, 2};
        // "f" is the only name with 2, so it leads. The five names with 1 stay in order of
        // appearance, and keep = 5 drops "e".
        QTest::newRow("kept to the first five")
            << QList<Track>{track(1, "a"), track(2, "b"), track(3, "c"), track(4, "d"), track(5, "e"), track(6, "f"),
                            track(7, "f")}
            << 5 << QStringList{"f", "a", "b", "c", "d"} << QList<int>{2, 1, 1, 1, 1};
        // The two empty names make one group of 2, and "Mika" and "mika" stay apart.
        QTest::newRow("names compare exactly; no name is one group")
            << QList<Track>{track(1, ""), track(2, "Mika"), track(3, "mika"), track(4, "")} << 5
            << QStringList{"", "Mika", "mika"} << QList<int>{2, 1, 1};
        // No tracks give no lines.
        QTest::newRow("empty chart") << QList<Track>{} << 5 << QStringList{} << QList<int>{};
    }

    void rankedCounts()
    {
        QFETCH(QList<Track>, tracks);
        QFETCH(int, keep);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, counts);
        const QList<discovery::NameCount> ranked = discovery::rankedCounts(chartOf(tracks), creatorOf, keep);
        QStringList gotNames;
        QList<int> gotCounts;
        // Splits the ranked lines into two parallel lists so a failure shows the names and the
        // counts separately.
        for (const auto &line : ranked) {
            gotNames.append(line.name);
            gotCounts.append(line.count);
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotCounts, counts);
    }

    // The history's first 8 plays, newest first, own tracks and songs alike; the player is not
    // consulted while there is history.
    void recentPlaysShowTheFirstEightPlays()
    {
        RecentPlaysModel model;
        QList<RecentHistoryItem> history;
        // Twelve plays: even i are own tracks with id i, odd i are songs with catalog id 100 + i.
        for (int i = 0; i < 12; ++i) {
            // Seconds count down from 59 and are padded to two digits (i = 11 gives "48"), so
            // index 0 is the newest.
            const QString at = QStringLiteral("2025-03-01T00:00:%1Z").arg(59 - i, 2, 10, QLatin1Char('0'));
            history.append(i % 2 ? songPlay(QString::number(100 + i), at) : RecentHistoryItem::kestro(at, track(i, "x")));
        }
        model.setHistory(history);
        // A player track is set after the history, to show that it does not push any history row
        // aside.
        model.setCurrentTrack(track(99, "playing"));
        // Only 8 of the 12 plays are kept.
        QCOMPARE(model.count(), 8);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(model.rows().at(i).id, history.at(i).id());
        const QModelIndex own = model.index(0);
        QVERIFY(model.data(own, RecentPlaysModel::IsKestroRole).toBool());
        // Row 0 is play i = 0, an own track with id 0.
        QCOMPARE(model.data(own, RecentPlaysModel::TrackRole).value<Track>().id, qint64(0));
        const QModelIndex song = model.index(1);
        QVERIFY(!model.data(song, RecentPlaysModel::IsKestroRole).toBool());
        const auto played = model.data(song, RecentPlaysModel::SongRole).value<AppleMusicSong>();
        // Row 1 is play i = 1, so its catalog id is "101" and its title is "曲 101".
        QCOMPARE(played.id, QStringLiteral("101"));
        QCOMPARE(played.title, QStringLiteral("曲 101"));
        QCOMPARE(played.artworkBgColor, std::optional<QString>(QStringLiteral("112233")));
        QCOMPARE(model.data(song, RecentPlaysModel::RatingAvgRole).toDouble(), 0.0);   // history has no rating
    }

    // Without history: the player's own track, else its Apple Music song as a chart row (no
    // rating, no preview, available), else nothing; history coming in replaces the fallback.
    void recentPlaysFallBackOnThePlayer()
    {
        RecentPlaysModel model;
        // With no history and nothing in the player, there are no rows.
        QCOMPARE(model.count(), 0);

        AmNowPlaying nowPlaying;
        nowPlaying.catalogId = QStringLiteral("555");
        nowPlaying.title = QStringLiteral("再生中の曲");
        nowPlaying.artistName = QStringLiteral("誰か");
        nowPlaying.albumName = QStringLiteral("アルバム");
        nowPlaying.artworkUrlTemplate = QStringLiteral("https://art.example/{w}x{h}.jpg");
        nowPlaying.artworkBgColor = QStringLiteral("abcdef");
        nowPlaying.durationMs = 180000;
        model.setAmNowPlaying(nowPlaying);
        QCOMPARE(model.count(), 1);
        QVERIFY(!model.data(model.index(0), RecentPlaysModel::IsKestroRole).toBool());
        const auto song = model.data(model.index(0), RecentPlaysModel::SongRole).value<AppleMusicSong>();
        QCOMPARE(song.id, QStringLiteral("555"));
        QCOMPARE(song.title, QStringLiteral("再生中の曲"));
        QCOMPARE(song.artistName, QStringLiteral("誰か"));
        // The now-playing album name is not carried into the song row, and neither is a preview
        // address.
        QCOMPARE(song.albumName, std::nullopt);
        QCOMPARE(song.previewUrl, std::nullopt);
        QCOMPARE(song.durationMs, std::optional<qint64>(180000));
        QCOMPARE(song.art(), nowPlaying.art());
        QVERIFY(model.data(model.index(0), RecentPlaysModel::IsAvailableRole).toBool());
        // The same now-playing data turned into a chart entry: position 0, no rating, no chart
        // name and an empty fetch time.
        const AmChartEntry entry = discovery::entryOfNowPlaying(nowPlaying);
        QCOMPARE(entry.position, qint64(0));
        QCOMPARE(entry.ratingAvg, std::nullopt);
        QCOMPARE(entry.chartName, std::nullopt);
        QCOMPARE(entry.fetchedAt, QString());

        // An own track loaded in the player comes first.
        model.setCurrentTrack(track(7, "me"));
        // Still one row: the own track takes the Apple Music song's place instead of being added
        // beside it.
        QCOMPARE(model.count(), 1);
        QVERIFY(model.data(model.index(0), RecentPlaysModel::IsKestroRole).toBool());
        QCOMPARE(model.data(model.index(0), RecentPlaysModel::TrackRole).value<Track>().id, qint64(7));

        // History takes over from both player fallbacks: two rows, and the first is a song, not
        // the own track.
        model.setHistory({songPlay(QStringLiteral("1"), QStringLiteral("t1")), songPlay(QStringLiteral("2"), QStringLiteral("t2"))});
        QCOMPARE(model.count(), 2);
        QVERIFY(!model.data(model.index(0), RecentPlaysModel::IsKestroRole).toBool());

        // Only when all three sources are cleared does the model come back to zero rows.
        model.setHistory({});
        model.setCurrentTrack(std::nullopt);
        model.setAmNowPlaying(std::nullopt);
        QCOMPARE(model.count(), 0);
    }
};

// Runs the test with a core application only, so no windowing system is needed.
QTEST_GUILESS_MAIN(TestPageModels)
#include "tst_pagemodels.moc"
