// The player's mixed queue on its own: finding the loaded item, where next and previous go, the
// shuffle draw, and what the player reads out of it.

#include "services/playback/MixedQueue.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using namespace kestro;

namespace {

// Builds a test track whose title follows from its id, so two tracks built from the same id
// compare equal.
Track track(qint64 id)
{
    Track track;
    track.id = id;
    track.title = QStringLiteral("Track %1").arg(id);
    return track;
}

AppleMusicSong song(const QString &id)
{
    AppleMusicSong song;
    song.id = id;
    song.title = QStringLiteral("Song ") + id;
    return song;
}

// "k1,s1,k2": own track 1, song "1", own track 2.
QList<PlayerQueueEntry> entries(const QString &items)
{
    QList<PlayerQueueEntry> list;
    for (const QString &item : items.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // A 'k' prefix makes an own track using the numeric rest as its id; any other first letter
        // makes a song using the rest as its id, so "s7" is song "7". Empty pieces are skipped, so
        // "" gives an empty list.
        if (item.startsWith(QLatin1Char('k')))
            list.append(PlayerQueueEntry::kestro(track(item.mid(1).toLongLong())));
        else
            list.append(PlayerQueueEntry::appleMusic(song(item.mid(1))));
    }
    return list;
}

MixedQueue queueOf(const QString &items)
{
    // The value assign returns is dropped here; only the filled queue matters.
    MixedQueue queue;
    queue.assign(entries(items));
    return queue;
}

// Positions as the table writes them: -1 for none.
int orNone(std::optional<int> position)
{
    return position.value_or(-1);
}

// A queue of count own tracks with ids 1 to count, so position i holds track i+1.
QList<PlayerQueueEntry> sized(int count)
{
    QList<PlayerQueueEntry> list;
    for (int i = 0; i < count; ++i)
        list.append(PlayerQueueEntry::kestro(track(i + 1)));
    return list;
}

} // namespace

class MixedQueueTest : public QObject {
    Q_OBJECT

private slots:
    // Keys are "k:<id>" for own tracks and "am:<id>" for songs, and the two kinds never match each
    // other. So "am:1" finds song 1 at position 1 even though own track 1 sits at position 0, and
    // an empty key finds nothing.
    void indexOf_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("index");
        QTest::newRow("own track") << "k1,s1,k2,k1"
                                   << "k:2" << 2;
        QTest::newRow("a duplicate counts at its first place") << "k1,s1,k2,k1"
                                                               << "k:1" << 0;
        QTest::newRow("a song with an own track's number") << "k1,s1,k2,k1"
                                                           << "am:1" << 1;
        QTest::newRow("a song the queue does not hold") << "k1,s1,k2,k1"
                                                        << "am:2" << -1;
        QTest::newRow("a track the queue does not hold") << "k1,s1,k2,k1"
                                                         << "k:3" << -1;
        QTest::newRow("nothing loaded") << "k1,s1,k2,k1"
                                        << "" << -1;
        QTest::newRow("an empty queue") << ""
                                        << "k:1" << -1;
    }
    void indexOf()
    {
        QFETCH(QString, queue);
        QFETCH(QString, key);
        QFETCH(int, index);
        QCOMPARE(orNone(queueOf(queue).indexOf(key)), index);
    }

    // Next and previous without shuffle; -1 where the queue has run out (next stops, previous
    // starts the item over).
    void steps_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("previous");
        // With repeat all, next from the last item wraps to 0 and previous from the first wraps to
        // the last. A one-item queue has no neighbour without it, and goes back to 0 both ways
        // with it.
        QTest::newRow("middle") << 3 << 1 << false << 2 << 0;
        QTest::newRow("middle, repeat all") << 3 << 1 << true << 2 << 0;
        QTest::newRow("last") << 3 << 2 << false << -1 << 1;
        QTest::newRow("last, repeat all") << 3 << 2 << true << 0 << 1;
        QTest::newRow("first") << 3 << 0 << false << 1 << -1;
        QTest::newRow("first, repeat all") << 3 << 0 << true << 1 << 2;
        QTest::newRow("only") << 1 << 0 << false << -1 << -1;
        QTest::newRow("only, repeat all") << 1 << 0 << true << 0 << 0;
    }
    void steps()
    {
        QFETCH(int, count);
        QFETCH(int, current);
        QFETCH(bool, wrap);
        QFETCH(int, next);
        QFETCH(int, previous);
        MixedQueue queue;
        queue.assign(sized(count));
        // A fixed seed; the unshuffled results must not depend on it at all.
        QRandomGenerator random(7);
        QCOMPARE(orNone(queue.nextPosition(current, false, wrap, random)), next);
        QCOMPARE(orNone(queue.previousPosition(current, wrap)), previous);
        // Shuffle has no say in going back, nor in a queue of one.
        if (count == 1)
            QCOMPARE(orNone(queue.nextPosition(current, true, wrap, random)), next);
    }

    // Shuffle never lands on the current position, never runs out, and gives every other position
    // the same chance (a fixed seed keeps the counts the same on every run).
    void shuffleDrawsEveryOtherPositionEvenly()
    {
        // With two items, shuffle must always pick the other position. With five, 4000 draws from
        // each start are spread over the four other positions.
        QRandomGenerator random(20240611);
        MixedQueue two;
        two.assign(sized(2));
        for (int i = 0; i < 50; ++i) {
            QCOMPARE(orNone(two.nextPosition(0, true, false, random)), 1);
            QCOMPARE(orNone(two.nextPosition(1, true, false, random)), 0);
        }

        MixedQueue five;
        five.assign(sized(5));
        constexpr int kDraws = 4000;
        for (int current = 0; current < 5; ++current) {
            QList<int> drawn(5, 0);
            for (int i = 0; i < kDraws; ++i) {
                const std::optional<int> next = five.nextPosition(current, true, false, random);
                // Every draw returns a position in range even without repeat all, so shuffle never
                // returns no position.
                QVERIFY(next && *next >= 0 && *next < 5);
                ++drawn[*next];
            }
            QCOMPARE(drawn.at(current), 0);
            for (int other = 0; other < 5; ++other) {
                if (other == current)
                    continue;
                // A quarter each: 1000, far from the 2000 a skipped-to-neighbour draw would give.
                QVERIFY2(
                    drawn.at(other) > 850 && drawn.at(other) < 1150,
                    qPrintable(QStringLiteral("from %1: %2 draws of %3").arg(current).arg(drawn.at(other)).arg(other)));
            }
        }
    }

    // The start position is clamped into the queue's range, and an empty queue still gives 0.
    void clampedPosition_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("startAt");
        QTest::addColumn<int>("position");
        QTest::newRow("negative plays the first") << 3 << -3 << 0;
        QTest::newRow("inside") << 3 << 1 << 1;
        QTest::newRow("past the end plays the last") << 3 << 9 << 2;
        QTest::newRow("empty") << 0 << 4 << 0;
    }
    void clampedPosition()
    {
        QFETCH(int, count);
        QFETCH(int, startAt);
        QFETCH(int, position);
        MixedQueue queue;
        queue.assign(sized(count));
        QCOMPARE(queue.clampedPosition(startAt), position);
    }

    void contents()
    {
        MixedQueue queue;
        QVERIFY(queue.isEmpty());
        // assign reports whether the contents changed, so assigning equal entries a second time
        // returns false.
        QVERIFY(!queue.assign({})); // already empty: nothing to tell
        QVERIFY(queue.assign(entries("k1,s7,k2,k1")));
        QVERIFY(!queue.assign(entries("k1,s7,k2,k1")));
        QCOMPARE(queue.size(), 4);

        // ownTracks keeps the queue's order and its duplicates, and leaves out the songs.
        QCOMPARE(queue.ownTracks(), (QList<Track>{track(1), track(2), track(1)}));
        QVERIFY(queue.holdsSong(QStringLiteral("7")));
        QVERIFY(!queue.holdsSong(QStringLiteral("1"))); // own track 1 is no song

        // ofTracks wraps each track as an own-track entry, equal to the 'k' entries the helper
        // builds.
        const QList<PlayerQueueEntry> own = MixedQueue::ofTracks({track(3), track(4)});
        QCOMPARE(own, entries("k3,k4"));
        QVERIFY(queue.assign(own));
        QCOMPARE(queue.entries(), own);
    }
};

QTEST_GUILESS_MAIN(MixedQueueTest)
#include "tst_mixedqueue.moc"
