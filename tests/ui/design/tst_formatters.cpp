/*
 * Table-driven checks of the kestro::design::format helpers that turn play counts, durations,
 * ratings, integers and captions into display text. Each *_data slot lists inputs with the exact
 * string or star count expected. Its paired slot fetches one row and compares the helper's output
 * with QCOMPARE. The rows pin the edge cases: negatives, NaN, infinities and values far past the
 * normal range must all produce bounded text. The last slot goes through the KestroFormat object,
 * which takes QVariant values, doubles included, and must give the same text.
 */
#include "KestroFormat.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace kestro::design::format;

class FormattersTest : public QObject
{
    Q_OBJECT

private slots:
    void playCount_data();
    void playCount();
    void duration_data();
    void duration();
    void stars_data();
    void stars();
    void rating_data();
    void rating();
    void integer_data();
    void integer();
    void caption();
    void qmlFaceAcceptsDoubles();
};

void FormattersTest::playCount_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0";
    QTest::newRow("negative") << qint64(-5) << "-5";
    QTest::newRow("below thousand") << qint64(999) << "999";
    // Counts from 1000 to 9999 are shown in thousands with one decimal. 9999 gives 9.999, which
    // rounds to 10.0K yet stays in the K band rather than moving to the next unit.
    QTest::newRow("thousand") << qint64(1000) << "1.0K";
    QTest::newRow("rounds up to 10.0K") << qint64(9999) << "10.0K";
    // From 10000 the count is shown in units of ten thousand with the suffix. 12345 / 10000 =
    // 1.2345 prints as 1.2, and qint64 max / 10000 = 922337203685477.5807 rounds to .6.
    QTest::newRow("ten thousand") << qint64(10000) << QString::fromUtf8("1.0万");
    QTest::newRow("man") << qint64(12345) << QString::fromUtf8("1.2万");
    QTest::newRow("huge") << std::numeric_limits<qint64>::max() << QString::fromUtf8("922337203685477.6万");
}

void FormattersTest::playCount()
{
    QFETCH(qint64, count);
    QFETCH(QString, text);
    QCOMPARE(playCountText(count), text);
}

void FormattersTest::duration_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0:00";
    QTest::newRow("59") << 59.0 << "0:59";
    QTest::newRow("60") << 60.0 << "1:00";
    QTest::newRow("245") << 245.0 << "4:05";
    // Minutes are not folded into hours: 3725 s = 62 × 60 + 5 gives 62:05, with the seconds padded
    // to two digits.
    QTest::newRow("hour is not folded") << 3600.0 << "60:00";
    QTest::newRow("3725") << 3725.0 << "62:05";
    // Fractions are dropped, not rounded. Negative, NaN and minus infinity all read as zero.
    QTest::newRow("fraction truncates") << 59.9 << "0:59";
    QTest::newRow("negative") << -5.0 << "0:00";
    QTest::newRow("nan") << std::nan("") << "0:00";
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << "0:00";
    // The expected 150119987579016:32 is 150119987579016 × 60 + 32 = 2^53 seconds, so huge and
    // infinite inputs are held at that bound instead of overflowing the integer conversion.
    QTest::newRow("+inf stays bounded") << std::numeric_limits<double>::infinity() << "150119987579016:32";
    QTest::newRow("1e300") << 1e300 << "150119987579016:32";
}

void FormattersTest::duration()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(durationText(seconds), text);
}

void FormattersTest::stars_data()
{
    QTest::addColumn<double>("rating");
    QTest::addColumn<int>("filled");
    QTest::newRow("0") << 0.0 << 0;
    QTest::newRow("0.4") << 0.4 << 0;
    // Ratings round half away from zero to whole stars and are then clamped to 0..5. So 2.5 gives
    // 3, 7 gives 5, and -2.5 rounds to -3 before clamping to 0. NaN gives no stars.
    QTest::newRow("2.5 half up") << 2.5 << 3;
    QTest::newRow("3.49") << 3.49 << 3;
    QTest::newRow("3.5") << 3.5 << 4;
    QTest::newRow("4.49") << 4.49 << 4;
    QTest::newRow("4.5") << 4.5 << 5;
    QTest::newRow("4.6") << 4.6 << 5;
    QTest::newRow("7 clamps") << 7.0 << 5;
    QTest::newRow("-2.5 away from zero, then 0") << -2.5 << 0;
    QTest::newRow("nan") << std::nan("") << 0;
    QTest::newRow("+inf") << std::numeric_limits<double>::infinity() << 5;
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << 0;
    QTest::newRow("1e300") << 1e300 << 5;
}

void FormattersTest::stars()
{
    QFETCH(double, rating);
    QFETCH(int, filled);
    QCOMPARE(starCount(rating), filled);
}

void FormattersTest::rating_data()
{
    QTest::addColumn<double>("rating");
    QTest::addColumn<QString>("text");
    QTest::newRow("3.5") << 3.5 << "3.5";
    // The text has one decimal and is rounded, so 4.49 shows 4.5. Unlike starCount it is not
    // clamped to 5, and NaN reads 0.0.
    QTest::newRow("4.49") << 4.49 << "4.5";
    QTest::newRow("0") << 0.0 << "0.0";
    QTest::newRow("above 5 shows itself") << 7.0 << "7.0";
    QTest::newRow("nan") << std::nan("") << "0.0";
}

void FormattersTest::rating()
{
    QFETCH(double, rating);
    QFETCH(QString, text);
    QCOMPARE(ratingText(rating), text);
}

void FormattersTest::integer_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    // Whole numbers carry no group separators. Doubles are cut to the qint64 range, so ±1e300 give
    // its max and min, and NaN gives 0.
    QTest::newRow("millions, no separators") << QVariant(qint64(12345678)) << "12345678";
    QTest::newRow("negative") << QVariant(qint64(-42)) << "-42";
    QTest::newRow("int64 max") << QVariant(std::numeric_limits<qint64>::max()) << "9223372036854775807";
    QTest::newRow("double from QML") << QVariant(1500000.0) << "1500000";
    QTest::newRow("nan") << QVariant(std::nan("")) << "0";
    QTest::newRow("1e300") << QVariant(1e300) << "9223372036854775807";
    QTest::newRow("-1e300") << QVariant(-1e300) << "-9223372036854775808";
}

void FormattersTest::integer()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(integerText(value), text);
}

void FormattersTest::caption()
{
    // Latin letters are upper-cased and the other characters pass through unchanged.
    QCOMPARE(captionText(QStringLiteral("plays 再生数")), QString::fromUtf8("PLAYS 再生数"));
    // Independent of a Turkish locale: "i" becomes "I", not a dotted capital.
    QLocale::setDefault(QLocale(QLocale::Turkish));
    QCOMPARE(captionText(QStringLiteral("likes")), QStringLiteral("LIKES"));
    // Puts the default locale back to C so the Turkish setting does not carry into later slots.
    QLocale::setDefault(QLocale::c());
}

void FormattersTest::qmlFaceAcceptsDoubles()
{
    KestroFormat f;
    // Doubles take the same path as qint64. Here 1e300 shows 900000000000000.0 ten-thousands, so
    // this face holds doubles at 9 × 10^18, below the qint64 max that the direct call reaches.
    QCOMPARE(f.playCountText(QVariant(12345.0)), QString::fromUtf8("1.2万"));
    QCOMPARE(f.playCountText(QVariant(std::nan(""))), QStringLiteral("0"));
    QCOMPARE(f.playCountText(QVariant(1e300)), QString::fromUtf8("900000000000000.0万"));
    QCOMPARE(f.playCountText(QVariant(qint64(999))), QStringLiteral("999"));
}

QTEST_GUILESS_MAIN(FormattersTest)
#include "tst_formatters.moc"
