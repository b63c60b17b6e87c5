// Comment-density buckets, the hottest window and the heatmap seek bar.
#include "support/QmlHarness.h"

#include "ui/design/DensityBucket.h"
#include "ui/design/HeatmapSeekBarCanvas.h"

#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace kestro;

using Window = std::optional<std::pair<double, double>>;
// Registering the alias lets QTest keep optional windows in a data column; an empty Window is the
// expected result whenever no window qualifies.
Q_DECLARE_METATYPE(Window)

namespace {

// Non-finite values used by several data tables to check that durations and timestamps off the
// real line are rejected rather than bucketed.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Builds `times` identical timestamps, so one bucket can be made busier than the rest.
QList<double> repeat(double t, int times)
{
    return QList<double>(times, t);
}

// Topmost row in column x whose alpha is above the threshold, or -1.
int topOfColumn(const QImage &image, int x, int threshold = 10)
{
    // Scanning from the top makes the first hit the highest painted row of that column; the
    // default threshold of 10 skips faintly painted pixels.
    for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(x, y)) > threshold)
            return y;
    }
    // -1 means no row of the column passes the threshold.
    return -1;
}

} // namespace

class TestHeatmap : public QObject {
    Q_OBJECT

private slots:
    void bucketLayout_data();
    void bucketLayout();
    void bucketCounts_data();
    void bucketCounts();
    void hottestWindow_data();
    void hottestWindow();
    void timeLabel_data();
    void timeLabel();
    void barColour_data();
    void barColour();
    void progressAndSeekTime();

    void barsFollowDensity();
    void knobAndProgress();
    void pressAndDragSeek();
    void emptyBarIgnoresPresses();
    void accessibilityAndTooltip();
    void rendersStates();
};

// The rows expect about one bucket per 2 s, rounded up and held between 1 and 80, each duration /
// count wide: 2.1 s gives ceil(1.05) = 2 buckets of 1.05 s, and 1000 s gives 80 of 12.5 s. Zero,
// negative and non-finite durations give no buckets.
void TestHeatmap::bucketLayout_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("width");

    QTest::newRow("2.0 s: one bucket") << 2.0 << 1 << 2.0;
    QTest::newRow("2.1 s: two buckets") << 2.1 << 2 << 1.05;
    QTest::newRow("60 s") << 60.0 << 30 << 2.0;
    QTest::newRow("160 s: eighty") << 160.0 << 80 << 2.0;
    QTest::newRow("1000 s: eighty wider") << 1000.0 << 80 << 12.5;
    QTest::newRow("0.5 s: at least one") << 0.5 << 1 << 0.5;
    QTest::newRow("huge duration") << 1e300 << 80 << 1e300 / 80;
    QTest::newRow("zero") << 0.0 << 0 << 0.0;
    QTest::newRow("negative") << -5.0 << 0 << 0.0;
    QTest::newRow("not a number") << kNan << 0 << 0.0;
    QTest::newRow("infinite") << kInf << 0 << 0.0;
}

void TestHeatmap::bucketLayout()
{
    QFETCH(double, duration);
    QFETCH(int, count);
    QFETCH(double, width);
    // An empty timestamp list isolates the layout: every bucket must come back with count 0 and
    // intensity 0, not NaN.
    const QList<DensityBucket> buckets = DensityBucket::buckets({}, duration);
    QCOMPARE(buckets.size(), count);
    // Empty results stop here because first() and last() need at least one element.
    if (count == 0)
        return;
    QCOMPARE(buckets.first().start, 0.0);
    // Only the final end is compared fuzzily; the exact checks below expect each edge to be
    // computed as width × i rather than summed bucket by bucket.
    QVERIFY(qFuzzyCompare(buckets.last().end, duration));
    for (qsizetype i = 0; i < buckets.size(); ++i) {
        QCOMPARE(buckets[i].start, width * i);
        QCOMPARE(buckets[i].end, width * (i + 1));
        QCOMPARE(buckets[i].count, 0);
        QCOMPARE(buckets[i].intensity, 0.0);
    }
}

// Example: duration 6 gives three 2 s buckets, and intensity is each count divided by the largest
// count, so counts {1, 1, 2} become {0.5, 0.5, 1}.
void TestHeatmap::bucketCounts_data()
{
    QTest::addColumn<QList<double>>("at");
    QTest::addColumn<double>("duration");
    QTest::addColumn<QList<qint64>>("counts");
    QTest::addColumn<QList<double>>("intensities");

    // Timestamps at or past the duration are clamped into the final bucket instead of dropped.
    QTest::newRow("at and after the end count in the last bucket")
        << QList<double>{6.0, 7.5, 1e9} << 6.0 << QList<qint64>{0, 0, 3} << QList<double>{0, 0, 1};
    // -0.0 compares equal to 0.0, so both land in the first bucket and it reaches count 2.
    QTest::newRow("negative, infinite and NaN skipped, -0 counts")
        << QList<double>{-1.0, kInf, -kInf, kNan, -0.0, 0.0} << 6.0 << QList<qint64>{2, 0, 0} << QList<double>{1, 0, 0};
    // 1.999 stays in bucket 0 while 2.0 and 4.0 open buckets 1 and 2, so each bucket is half-open,
    // [start, end).
    QTest::newRow("bucket edges belong to the later bucket")
        << QList<double>{1.999, 2.0, 4.0, 4.0} << 6.0 << QList<qint64>{1, 1, 2} << QList<double>{0.5, 0.5, 1};
    // With 1.05 s buckets, 1.05 opens bucket 1, and 2.1, equal to the duration, is clamped into it
    // too, giving {1, 2}.
    QTest::newRow("2.1 s track") << QList<double>{1.0, 1.05, 2.1} << 2.1 << QList<qint64>{1, 2}
                                 << QList<double>{0.5, 1};
    // No timestamps still yields the two-bucket layout of a 4 s track, with zero intensity when
    // the largest count is zero.
    QTest::newRow("no timestamps") << QList<double>{} << 4.0 << QList<qint64>{0, 0} << QList<double>{0, 0};
}

void TestHeatmap::bucketCounts()
{
    QFETCH(QList<double>, at);
    QFETCH(double, duration);
    QFETCH(QList<qint64>, counts);
    QFETCH(QList<double>, intensities);
    const QList<DensityBucket> buckets = DensityBucket::buckets(at, duration);
    QCOMPARE(buckets.size(), counts.size());
    for (qsizetype i = 0; i < buckets.size(); ++i) {
        QCOMPARE(buckets[i].count, counts[i]);
        QCOMPARE(buckets[i].intensity, intensities[i]);
    }
}

// The rows expect a 30 s window centred on the busiest bucket and shifted to stay inside the
// track: bucket 40–42 of 100 s gives 41 ± 15 = 26–56, a start bucket (centre 1) is pushed to 0–30,
// and an end bucket (centre 99) is pulled back to 70–100.
void TestHeatmap::hottestWindow_data()
{
    QTest::addColumn<QList<double>>("at");
    QTest::addColumn<double>("duration");
    QTest::addColumn<Window>("expected");

    QTest::newRow("busiest 40-42 of 100") << repeat(41, 3) + QList<double>{10, 10} << 100.0
                                          << Window({26.0, 56.0});
    QTest::newRow("busiest at the start") << repeat(0.5, 2) << 100.0 << Window({0.0, 30.0});
    QTest::newRow("busiest at the end") << repeat(99, 2) << 100.0 << Window({70.0, 100.0});
    // A track shorter than 30 s gets the whole track as its window.
    QTest::newRow("20 s track") << repeat(15, 2) << 20.0 << Window({0.0, 20.0});
    // Both buckets hold two comments; the one at 20–22 s comes first, so the window is 21 ± 15.
    QTest::newRow("ties: the earlier wins") << repeat(61, 2) + repeat(21, 2) << 100.0 << Window({6.0, 36.0});
    QTest::newRow("a single comment is not enough") << QList<double>{10} << 60.0 << Window();
    // Four comments in four separate 2 s buckets leave the largest count at 1, which does not
    // qualify; a bucket needs at least two.
    QTest::newRow("one per bucket is not enough") << QList<double>{1, 3, 5, 7} << 60.0 << Window();
    QTest::newRow("no comments") << QList<double>{} << 60.0 << Window();
    QTest::newRow("no duration") << repeat(1, 5) << 0.0 << Window();
    // 1000 s gives 80 buckets of 12.5 s; 500 falls in 500–512.5, whose centre is 506.25, so the
    // window is 491.25–521.25.
    QTest::newRow("wide buckets of a long track") << repeat(500, 2) << 1000.0 << Window({491.25, 521.25});
}

void TestHeatmap::hottestWindow()
{
    QFETCH(QList<double>, at);
    QFETCH(double, duration);
    QFETCH(Window, expected);
    QCOMPARE(DensityBucket::hottestWindow(at, duration), expected);
}

// Labels read current / duration as m:ss, with seconds rounded half away from zero and minutes
// never wrapped into hours: 75.4 s → 75 → 1:15, 3665 s → 61:05, 59.5 s → 60 → 1:00.
void TestHeatmap::timeLabel_data()
{
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("duration");
    QTest::addColumn<QString>("label");
    QTest::newRow("minutes and seconds of each") << 75.4 << 200.0 << "1:15 / 3:20";
    QTest::newRow("minutes past 59") << 0.0 << 3665.0 << "0:00 / 61:05";
    QTest::newRow("halves away from zero") << 2.5 << 59.5 << "0:03 / 1:00";
    QTest::newRow("negative duration reads 0") << 10.0 << -3.0 << "0:10 / 0:00";
    QTest::newRow("negative time reads 0") << -4.0 << 30.0 << "0:00 / 0:30";
    QTest::newRow("not finite reads 0") << kNan << kInf << "0:00 / 0:00";
}

void TestHeatmap::timeLabel()
{
    QFETCH(double, current);
    QFETCH(double, duration);
    QFETCH(QString, label);
    QCOMPARE(HeatmapSeekBarCanvas::timeLabel(current, duration), label);
}

// Played bars keep one colour and step opacity at strict thresholds: above 0.7 is opaque and above
// 0.4 is 0.85, so 0.7 itself and 0.41 both read 0.85 while 0.4 drops to 0.55. Unplayed bars switch
// from that colour to white between intensity 0.5 and 0.2 and fade to 0.08 when empty.
void TestHeatmap::barColour_data()
{
    QTest::addColumn<bool>("played");
    QTest::addColumn<double>("intensity");
    QTest::addColumn<QRgb>("rgb");
    QTest::addColumn<double>("opacity");
    QTest::newRow("played full") << true << 1.0 << QRgb(0xFF6952) << 1.0;
    QTest::newRow("played 0.7 is not above 0.7") << true << 0.7 << QRgb(0xFF6952) << 0.85;
    QTest::newRow("played 0.41") << true << 0.41 << QRgb(0xFF6952) << 0.85;
    QTest::newRow("played 0.4") << true << 0.4 << QRgb(0xFF6952) << 0.55;
    QTest::newRow("played 0.15") << true << 0.15 << QRgb(0xFF6952) << 0.32;
    QTest::newRow("unplayed full") << false << 0.71 << QRgb(0xFF6952) << 0.38;
    QTest::newRow("unplayed 0.5") << false << 0.5 << QRgb(0xFF6952) << 0.22;
    QTest::newRow("unplayed 0.2") << false << 0.2 << QRgb(0xFFFFFF) << 0.16;
    QTest::newRow("unplayed empty") << false << 0.0 << QRgb(0xFFFFFF) << 0.08;
}

void TestHeatmap::barColour()
{
    QFETCH(bool, played);
    QFETCH(double, intensity);
    QFETCH(QRgb, rgb);
    QFETCH(double, opacity);
    const QColor colour = HeatmapSeekBarCanvas::barColor(played, intensity);
    // Masking with 0xFFFFFF drops the alpha byte so only the colour is compared; alpha is checked
    // on its own with a small tolerance for integer rounding.
    QCOMPARE(colour.rgb() & 0xFFFFFF, rgb);
    QVERIFY(qAbs(colour.alphaF() - opacity) < 0.002);
}

void TestHeatmap::progressAndSeekTime()
{
    // progress is current / duration held to 0–1, and a zero duration reads 0 instead of dividing
    // by zero.
    QCOMPARE(HeatmapSeekBarCanvas::progress(30, 60), 0.5);
    QCOMPARE(HeatmapSeekBarCanvas::progress(90, 60), 1.0);
    QCOMPARE(HeatmapSeekBarCanvas::progress(-5, 60), 0.0);
    QCOMPARE(HeatmapSeekBarCanvas::progress(5, 0), 0.0);
    // seekTime maps x across the width to a time held to 0–duration: 150 of 300 over 120 s gives
    // 60. A zero or NaN duration yields no seek at all.
    QCOMPARE(HeatmapSeekBarCanvas::seekTime(0, 300, 120), 0.0);
    QCOMPARE(HeatmapSeekBarCanvas::seekTime(150, 300, 120), 60.0);
    QCOMPARE(HeatmapSeekBarCanvas::seekTime(-40, 300, 120), 0.0);
    QCOMPARE(HeatmapSeekBarCanvas::seekTime(900, 300, 120), 120.0);
    QCOMPARE(HeatmapSeekBarCanvas::seekTime(10, 300, 0), std::nullopt);
    QCOMPARE(HeatmapSeekBarCanvas::seekTime(10, 300, kNan), std::nullopt);
}

void TestHeatmap::barsFollowDensity()
{
    // 60 s, one comment at 10 s: 30 bars of 9 points with 1-point gaps on a 299-point row;
    // bucket 10-12 s is full height, every other bar a 12 % stub.
    HeatmapSeekBarCanvas bar;
    // 299 points fit 30 bars on a 10-point pitch (9 wide plus a 1-point gap), and the 20 points of
    // height below barHeight hold the track row.
    bar.setSize(QSizeF(299, 70));
    bar.setBarHeight(50);
    bar.setDurationSeconds(60);
    bar.setAtSeconds({10.0});
    QCOMPARE(bar.barCount(), 30);
    const QImage image = test::paintItem(&bar);
    test::saveRender(image, QStringLiteral("design_heatmap"), QStringLiteral("one_comment_raw"));
    // Bar i spans x = 10 i ... 10 i + 9; its column centre is 10 i + 4.
    QCOMPARE(topOfColumn(image, 5 * 10 + 4), 0);
    for (int i : {0, 4, 6, 29}) {
        const int top = topOfColumn(image, i * 10 + 4);
        // A 12 % stub of the 50-point bar is 6 points, so its top sits at 50 − 6 = 44, with one
        // row of slack for antialiasing.
        QVERIFY2(qAbs(top - 44) <= 1, qPrintable(QStringLiteral("bar %1 top %2").arg(i).arg(top)));
    }
    // The gap between two bars stays clear above the track row.
    QVERIFY(qAlpha(image.pixel(9, 48)) < 4);
    // Unplayed, empty bar: white at 8 %.
    QVERIFY(qAbs(qAlpha(image.pixel(204, 48)) - 20) <= 2);
}

void TestHeatmap::knobAndProgress()
{
    HeatmapSeekBarCanvas bar;
    bar.setSize(QSizeF(300, 60));
    bar.setBarHeight(40);
    bar.setDurationSeconds(100);
    const int knobY = 40 + 6 + 7; // centre of the track row
    bar.setCurrentTime(0);
    // The black background lets the white knob be read through qGray and the accent fill through
    // qRed.
    QImage image = test::paintItem(&bar, Qt::black);
    // At the start the knob's left edge sits at the leading edge.
    QVERIFY(qGray(image.pixel(5, knobY)) > 200);
    // x 20 lies past the knob, on unplayed track, which stays dark at zero progress.
    QVERIFY(qGray(image.pixel(20, knobY)) < 120);

    bar.setCurrentTime(250); // beyond the end: full progress, knob centred on the trailing edge
    image = test::paintItem(&bar, Qt::black);
    QVERIFY(qGray(image.pixel(298, knobY)) > 200);
    // At full progress the middle of the track is played fill: strong red, low green.
    QVERIFY(qRed(image.pixel(150, knobY)) > 200 && qGreen(image.pixel(150, knobY)) < 140);

    bar.setCurrentTime(50); // mid: knob centred on 150, accent fill before it only
    image = test::paintItem(&bar, Qt::black);
    QVERIFY(qGray(image.pixel(150, knobY)) > 200);
    QVERIFY(qRed(image.pixel(100, knobY)) > 200);
    // x 250 is past the playhead, so the track there is not filled.
    QVERIFY(qRed(image.pixel(250, knobY)) < 80);
}

void TestHeatmap::pressAndDragSeek()
{
    test::QmlHarness scene(QSize(340, 80));
    // The bar is placed at (20, 10), so every scene point below is that offset plus a point in the
    // bar.
    auto *bar = qobject_cast<HeatmapSeekBarCanvas *>(scene.create(QStringLiteral(
        "KestroHeatmapSeekBar { x: 20; y: 10; width: 300; barHeight: 40; durationSeconds: 120; currentTime: 30 }")));
    QVERIFY(bar);
    // Only width and barHeight are given, so the height of 60 comes from the item itself:
    // barHeight plus 20 for the track row.
    QCOMPARE(bar->height(), 60.0);
    QSignalSpy seeks(bar, &HeatmapSeekBarCanvas::seek);
    QTest::mousePress(&scene.window, Qt::LeftButton, {}, QPoint(20, 30)); // x = 0 in the bar
    QTest::mouseMove(&scene.window, QPoint(170, 65)); // the track row, mid-way
    QTest::mouseMove(&scene.window, QPoint(339, 40)); // past the trailing edge
    QTest::mouseMove(&scene.window, QPoint(1, 40));   // past the leading edge
    QTest::mouseRelease(&scene.window, Qt::LeftButton, {}, QPoint(1, 40));
    // One seek for the press and one for each move; the release at the last move's point adds
    // none.
    QCOMPARE(seeks.size(), 4);
    QCOMPARE(seeks.at(0).at(0).toDouble(), 0.0);
    // Scene x 170 is bar x 150, half of 300, so 60 of 120 s; the next two moves clamp to 120 and
    // 0.
    QCOMPARE(seeks.at(1).at(0).toDouble(), 60.0);
    QCOMPARE(seeks.at(2).at(0).toDouble(), 120.0);
    QCOMPARE(seeks.at(3).at(0).toDouble(), 0.0);
    // The bar does not move its own playhead.
    QCOMPARE(bar->currentTime(), 30.0);
}

void TestHeatmap::emptyBarIgnoresPresses()
{
    test::QmlHarness scene(QSize(340, 80));
    auto *bar = qobject_cast<HeatmapSeekBarCanvas *>(scene.create(QStringLiteral(
        "KestroHeatmapSeekBar { width: 300; barHeight: 40; durationSeconds: 0; atSeconds: [1, 2, 3] }")));
    QVERIFY(bar);
    QCOMPARE(bar->barCount(), 0);
    QSignalSpy seeks(bar, &HeatmapSeekBarCanvas::seek);
    // With no duration seekTime has no value, so the click emits nothing.
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, QPoint(100, 30));
    QCOMPARE(seeks.size(), 0);
}

void TestHeatmap::accessibilityAndTooltip()
{
    test::QmlHarness scene(QSize(340, 80));
    QQuickItem *bar = scene.create(QStringLiteral(
        "KestroHeatmapSeekBar { width: 300; barHeight: 40; durationSeconds: 200; currentTime: 75.4 }"));
    QVERIFY(bar);
    // Evaluates an expression in the bar's own QML context, so attached Accessible and ToolTip
    // properties can be read back as strings.
    const auto evaluate = [&](const QString &expression) {
        QQmlExpression e(qmlContext(bar), bar, expression);
        return e.evaluate().toString();
    };
    QCOMPARE(evaluate(QStringLiteral("Accessible.name")), QStringLiteral("弾幕ヒートマップ"));
    // The accessible description is the timeLabel text for currentTime and durationSeconds.
    QCOMPARE(evaluate(QStringLiteral("Accessible.description")), QStringLiteral("1:15 / 3:20"));
    QCOMPARE(evaluate(QStringLiteral("ToolTip.text")), QStringLiteral("コメント密度ヒートマップ"));
    bar->setProperty("currentTime", 3665.0);
    bar->setProperty("durationSeconds", 4000.0);
    // The description is a live binding: after both properties change it reads 3665 s → 61:05 and
    // 4000 s → 66:40 without recreating the item.
    QCOMPARE(evaluate(QStringLiteral("Accessible.description")), QStringLiteral("61:05 / 66:40"));
}

void TestHeatmap::rendersStates()
{
    test::QmlHarness scene(QSize(560, 470), QColor(0x0C0D10));
    QList<double> dense;
    for (int i = 0; i < 400; ++i)
        dense.append(std::fmod(i * 37.0, 180.0));
    for (int i = 0; i < 60; ++i)
        dense.append(95 + i * 0.1);
    QStringList numbers;
    for (double d : dense)
        numbers.append(QString::number(d));
    // QString::arg replaces every %1, so the same list feeds all three populated bars.
    const QString qml = QStringLiteral(R"qml(
Column {
    x: 20; y: 20; spacing: 28
    KestroHeatmapSeekBar { width: 520; barHeight: 48; durationSeconds: 0; atSeconds: [1, 2] }
    KestroHeatmapSeekBar { width: 520; barHeight: 48; durationSeconds: 60; currentTime: 21 }
    KestroHeatmapSeekBar { width: 520; barHeight: 48; durationSeconds: 180; currentTime: 100; atSeconds: [%1] }
    KestroHeatmapSeekBar { width: 520; barHeight: 48; durationSeconds: 180; currentTime: 400; atSeconds: [%1] }
    KestroHeatmapSeekBar { x: 230; width: 60; barHeight: 48; durationSeconds: 180; currentTime: 60; atSeconds: [%1] }
})qml").arg(numbers.join(QLatin1Char(',')));
    // No pixel checks follow; five states are rendered (no duration, no comments, mid-play, past
    // the end, a 60-point-wide bar) and the grab is saved for inspection.
    QVERIFY(scene.create(qml));
    const QImage image = scene.grab();
    qInfo() << "render:" << test::saveRender(image, QStringLiteral("design_heatmap"), QStringLiteral("seek_bars"));
}

QTEST_MAIN(TestHeatmap)
#include "tst_heatmap.moc"
