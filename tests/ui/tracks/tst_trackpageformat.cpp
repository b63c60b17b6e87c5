// The track page's formatters: the side column's width, a comment's time label, the compact like
// count, and the review limit that cuts by user-perceived characters.

#include "TrackPageFormat.h"
#include "base/Graphemes.h"

#include <QTest>

#include <limits>

using namespace kestro;

// Data-driven Qt tests for the track page's formatters in tracks:: and the grapheme helpers; each
// *_data slot fills the table that its namesake reads row by row through QFETCH.
class TrackPageFormatTest : public QObject {
    Q_OBJECT

private slots:
    // The expected widths are 34 % of the page width, held between 360 and 440. For example, 900 ×
    // 0.34 = 306 rises to 360, 1200 × 0.34 = 408 stays, and 2400 × 0.34 = 816 falls to 440.
    void sideColumnWidth_data()
    {
        QTest::addColumn<double>("pageWidth");
        QTest::addColumn<double>("expected");
        QTest::newRow("narrow page keeps the minimum") << 900.0 << 360.0;
        QTest::newRow("34 % in between") << 1200.0 << 408.0;
        QTest::newRow("wide page keeps the maximum") << 2400.0 << 440.0;
        // 360 / 0.34 is about 1058.8, the width at which 34 % lands on the minimum. Rounding may
        // leave the product a hair off 360, which the fuzzy double comparison still accepts.
        QTest::newRow("where 34 % meets the minimum") << 360.0 / 0.34 << 360.0;
        // A width of zero and a NaN width must both come out as the minimum, not as zero or NaN.
        QTest::newRow("nothing yet laid out") << 0.0 << 360.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 360.0;
    }
    void sideColumnWidth()
    {
        QFETCH(double, pageWidth);
        QFETCH(double, expected);
        // QCOMPARE on two doubles uses qFuzzyCompare, so results that differ only in their last
        // bits count as equal.
        QCOMPARE(tracks::sideColumnWidth(pageWidth), expected);
    }

    // The label rounds to the nearest whole second, with halves going up, and writes minutes and
    // two-digit seconds with no hour field. So 59.5 rounds to 60 and reads 1:00, 3725 is 62
    // minutes 5 seconds and reads 62:05, and 61.49 rounds to 61 and reads 1:01.
    void commentTimeLabel_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("start") << 0.0 << "0:00";
        QTest::newRow("rounds down") << 0.4 << "0:00";
        QTest::newRow("half rounds up into the next minute") << 59.5 << "1:00";
        QTest::newRow("minutes and seconds") << 754.0 << "12:34";
        QTest::newRow("no hours") << 3725.0 << "62:05";
        QTest::newRow("just under a half") << 61.49 << "1:01";
    }
    void commentTimeLabel()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(tracks::commentTimeLabel(seconds), expected);
    }

    // Counts under 1000 print as they are. From 1000 to 9999 they print in thousands with one
    // decimal and K; from 10000 up, in units of ten thousand with one decimal and 万. So 12345 /
    // 10000 = 1.2345 gives 1.2万.
    void compactCount_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1.0K";
        QTest::newRow("1500") << qint64(1500) << "1.5K";
        // 9999 / 1000 = 9.999 rounds to 10.0 yet keeps the K, so the unit is chosen from the raw
        // count and not from the rounded value.
        QTest::newRow("9999 rounds to 10.0K") << qint64(9999) << "10.0K";
        QTest::newRow("10000") << qint64(10000) << "1.0万";
        QTest::newRow("12345") << qint64(12345) << "1.2万";
        QTest::newRow("123456") << qint64(123456) << "12.3万";
    }
    void compactCount()
    {
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        QCOMPARE(tracks::compactCount(count), expected);
    }

    // The family emoji is four emoji joined by three zero-width joiners: seven code points in
    // eleven UTF-16 units. The heart is U+2764 plus a variation selector. Each still counts as one
    // character, so the string counts 3, and a prefix of 2 keeps both emoji whole.
    void reviewLimitCutsWholeCharacters()
    {
        const QString family = QStringLiteral("👨‍👩‍👧‍👦");
        const QString heart = QStringLiteral("❤️");
        QCOMPARE(graphemeCount(family + heart + QStringLiteral("あ")), 3);
        QCOMPARE(graphemePrefix(family + heart + QStringLiteral("あ"), 2), family + heart);
        // The precomposed が is one UTF-16 unit, while か followed by the combining mark U+3099 is
        // two units forming one character; a prefix of 2 must keep the mark with its base.
        QCOMPARE(graphemePrefix(QStringLiteral("が") + QStringLiteral("か\u3099"), 2), QStringLiteral("がか\u3099"));
        // A limit above the text's length returns the text unchanged; a limit of zero returns an
        // empty string.
        QCOMPARE(graphemePrefix(QStringLiteral("短い"), 280), QStringLiteral("短い"));
        QCOMPARE(graphemePrefix(QStringLiteral("abc"), 0), QString());
        // In plain ASCII one character is one UTF-16 unit, so 300 letters cut at 280 leave 280
        // units.
        QCOMPARE(graphemePrefix(QString(300, QLatin1Char('x')), 280).size(), 280);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no check needs a window.
QTEST_GUILESS_MAIN(TrackPageFormatTest)
#include "tst_trackpageformat.moc"
