/*
 * Table-driven checks for MixedFeedItem::mix, which interleaves own tracks with chart entries, for
 * fnv1a32, and for MixedFeedItem::rotated, which starts a chart list at a hash-chosen offset. The
 * helpers build numbered fixtures and flatten each result to words like "T3" or "C2", so every row
 * compares one string. From the rows, mix places one entry after each complete run of `every`
 * tracks, up to a quota of floor(ratio × own ÷ (1 − ratio)) that is at least 1 and at most the
 * chart count.
 */
#include "models/MixedFeedItem.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace kestro;

namespace {

// Ids run from 1, so a count of zero or less yields an empty list and "T1" names the first track.
QList<Track> tracks(int count)
{
    QList<Track> list;
    for (int i = 1; i <= count; ++i) {
        Track t;
        t.id = i;
        list.append(t);
    }
    return list;
}

// Catalog ids "C1", "C2", … and positions 1, 2, … follow input order, so a described rotation
// shows where it began.
QList<AmChartEntry> entries(int count)
{
    QList<AmChartEntry> list;
    for (int i = 1; i <= count; ++i) {
        AmChartEntry e;
        e.catalogId = QStringLiteral("C%1").arg(i);
        e.position = i;
        list.append(e);
    }
    return list;
}

// "T1 T2 T3 C1 …" for a mixed list.
QString describe(const QList<MixedFeedItem> &items)
{
    QStringList words;
    for (const auto &item : items)
        words.append(item.isKestro() ? QStringLiteral("T%1").arg(item.track().id) : item.entry().catalogId);
    return words.join(QLatin1Char(' '));
}

// Same word format for plain chart lists, as rotated returns them.
QString describe(const QList<AmChartEntry> &list)
{
    QStringList words;
    for (const auto &entry : list)
        words.append(entry.catalogId);
    return words.join(QLatin1Char(' '));
}

} // namespace

class FeedMixerTest : public QObject {
    Q_OBJECT
private slots:
    // Columns: own-track count, chart-entry count, run length, share of chart entries, and the
    // expected described feed.
    void mix_data()
    {
        QTest::addColumn<int>("own");
        QTest::addColumn<int>("chart");
        QTest::addColumn<qint64>("every");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("expected");

        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();

        // 0.3 × 7 / 0.7 = 3.0000000000000004: quota 3, but only two runs complete.
        QTest::newRow("home feed example") << 7 << 5 << qint64(3) << 0.3 << "T1 T2 T3 C1 T4 T5 T6 C2 T7";
        QTest::newRow("ends with a chart entry") << 6 << 5 << qint64(3) << 0.5 << "T1 T2 T3 C1 T4 T5 T6 C2";
        // 0.3 × 2 ÷ 0.7 ≈ 0.86 floors to 0 and is raised to the minimum of 1, yet two tracks never
        // finish a run of three.
        QTest::newRow("quota 1 but no run completes") << 2 << 5 << qint64(3) << 0.3 << "T1 T2";
        // 0.35 × 2 ÷ 0.65 ≈ 1.08 gives quota 1, placed right after T2.
        QTest::newRow("two tracks every 2") << 2 << 5 << qint64(2) << 0.35 << "T1 T2 C1";
        // 0.35 × 13 / 0.65 = 6.999999999999999: quota 6, not 7.
        QTest::newRow("quotient just below 7") << 13 << 10 << qint64(1) << 0.35
                                               << "T1 C1 T2 C2 T3 C3 T4 C4 T5 C5 T6 C6 T7 T8 T9 T10 T11 T12 T13";
        // 0.9 × 6 ÷ 0.1 = 54, cut to the two entries available.
        QTest::newRow("quota capped by chart count") << 6 << 2 << qint64(1) << 0.9 << "T1 C1 T2 C2 T3 T4 T5 T6";
        // With no own tracks the result is the chart entries alone, at most eight of them.
        QTest::newRow("no own tracks, many entries") << 0 << 25 << qint64(3) << 0.3 << "C1 C2 C3 C4 C5 C6 C7 C8";
        QTest::newRow("no own tracks, few entries") << 0 << 5 << qint64(3) << 0.3 << "C1 C2 C3 C4 C5";
        QTest::newRow("nothing at all") << 0 << 0 << qint64(3) << 0.3 << "";
        QTest::newRow("no chart entries") << 4 << 0 << qint64(3) << 0.3 << "T1 T2 T3 T4";
        // A run length of 0 or less behaves as 1, so an entry follows each track until the quota
        // of 3 (0.5 × 3 ÷ 0.5) runs out.
        QTest::newRow("every 0 acts like 1") << 3 << 5 << qint64(0) << 0.5 << "T1 C1 T2 C2 T3 C3";
        QTest::newRow("negative every acts like 1") << 2 << 5 << qint64(-4) << 0.5 << "T1 C1 T2 C2";
        // 1.5 × 6 ÷ −0.5 = −18 and −0.5 × 6 ÷ 1.5 = −2 are both negative, so both fall back to the
        // minimum quota of 1.
        QTest::newRow("ratio above 1: quota 1") << 6 << 5 << qint64(1) << 1.5 << "T1 C1 T2 T3 T4 T5 T6";
        QTest::newRow("negative ratio: quota 1") << 6 << 5 << qint64(1) << -0.5 << "T1 C1 T2 T3 T4 T5 T6";
        // Outside the callers' domain but defined: ratio 1 allows every entry, NaN and infinities one.
        QTest::newRow("ratio 1: every entry") << 6 << 3 << qint64(1) << 1.0 << "T1 C1 T2 C2 T3 C3 T4 T5 T6";
        // Non-finite ratios also get quota 1, unlike ratio exactly 1, where the divisor is zero.
        QTest::newRow("ratio NaN: quota 1") << 4 << 3 << qint64(1) << nan << "T1 C1 T2 T3 T4";
        QTest::newRow("ratio +inf: quota 1") << 4 << 3 << qint64(1) << inf << "T1 C1 T2 T3 T4";
        QTest::newRow("ratio -inf: quota 1") << 4 << 3 << qint64(1) << -inf << "T1 C1 T2 T3 T4";
    }

    // Runs once per row of mix_data.
    void mix()
    {
        QFETCH(int, own);
        QFETCH(int, chart);
        QFETCH(qint64, every);
        QFETCH(double, ratio);
        QFETCH(QString, expected);
        QCOMPARE(describe(MixedFeedItem::mix(tracks(own), entries(chart), every, ratio)), expected);
    }

    void fnv1a()
    {
        // An empty input hashes to the FNV-1a 32-bit offset basis, 0x811C9DC5.
        QCOMPARE(fnv1a32(QByteArray()), 0x811C9DC5u);
        QCOMPARE(fnv1a32("a"), 0xE40C292Cu);
        QCOMPARE(fnv1a32("foobar"), 0xBF9CF968u);
        // Bytes above 0x7F are combined unsigned.
        QCOMPARE(fnv1a32(QStringLiteral("集中").toUtf8()), 0x6C92E608u);
    }

    // Columns: list size, seed text, largest result size, and the expected described list.
    void rotated_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("seed");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("expected");
        // The start index is the seed's hash modulo the list size: 0x811C9DC5 = 2166136261 leaves
        // 1 mod 5, so the list starts at C2.
        QTest::newRow("empty seed starts at basis mod n") << 5 << "" << qint64(2) << "C2 C3";
        // A limit above the size returns each entry once, wrapping from C5 to C1.
        QTest::newRow("wraps around, limit above count") << 5 << "" << qint64(10) << "C2 C3 C4 C5 C1";
        // "a" hashes to 0xE40C292C = 3826002220, which is 0 mod 5, so the order is unchanged.
        QTest::newRow("ascii seed") << 5 << "a" << qint64(3) << "C1 C2 C3";
        QTest::newRow("mood label") << 5 << "集中" << qint64(4) << "C3 C4 C5 C1";
        QTest::newRow("discover, limit 12 of 12") << 12 << "discover" << qint64(12)
                                                  << "C3 C4 C5 C6 C7 C8 C9 C10 C11 C12 C1 C2";
        // A limit of zero or below yields nothing, and an empty list yields nothing for any seed.
        QTest::newRow("limit 0") << 5 << "a" << qint64(0) << "";
        QTest::newRow("negative limit") << 5 << "a" << qint64(-1) << "";
        QTest::newRow("empty list") << 0 << "a" << qint64(5) << "";
    }

    void rotated()
    {
        QFETCH(int, count);
        QFETCH(QString, seed);
        QFETCH(qint64, limit);
        QFETCH(QString, expected);
        QCOMPARE(describe(MixedFeedItem::rotated(entries(count), seed, limit)), expected);
    }
};

// Runs without a GUI application; the moc output for the Q_OBJECT class declared in this file is
// included below.
QTEST_GUILESS_MAIN(FeedMixerTest)
#include "tst_feedmixer.moc"
