// The brand mark and the player visualizer.
#include "support/QmlHarness.h"

#include "ui/design/KestroMarkCanvas.h"
#include "ui/design/PlayerVisualizerCanvas.h"

#include <QPainter>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QTest>

using namespace kestro;

namespace {

// Draws onto a transparent ARGB image so opaqueBounds sees only the painted pixels.
QImage mark(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    KestroMarkCanvas::drawMark(painter, QSizeF(size));
    return image;
}

// Renders one visualizer frame through drawFrame at a fixed frameTime, so the result depends only
// on the arguments and not on a clock; black RGB32 lets brightness be read as channel sums.
QImage frame(bool playing, double t, const QSize &size)
{
    PlayerVisualizerCanvas canvas;
    canvas.setIsPlaying(playing);
    canvas.setFrameTime(t);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    canvas.drawFrame(painter, QSizeF(size));
    return image;
}

// Positions left of `centreX` on row y where the brightness stands out from both sides: the
// thin rings over the smooth lights and glow.
QList<int> ridgesLeftOf(const QImage &image, int centreX, int y)
{
    QList<int> ridges;
    // level is the sum of the three channels, 0–765.
    const auto level = [&](int x) { return qRed(image.pixel(x, y)) + qGreen(image.pixel(x, y)) + qBlue(image.pixel(x, y)); };
    for (int x = 4; x < centreX - 4; ++x) {
        const int here = level(x);
        // A ridge is a local maximum (not below its left neighbour, at least its right one)
        // standing 6 or more above the mean of the pixels 4 to either side, so gradual gradients
        // do not count.
        if (here >= level(x - 1) && here > level(x + 1) - 1 && here - (level(x - 4) + level(x + 4)) / 2 >= 6) {
            // A hit within 2 pixels of the last one is the same ridge, which keeps a stroke spread
            // over two antialiased pixels from counting twice.
            if (ridges.isEmpty() || x - ridges.last() > 2)
                ridges.append(x);
        }
    }
    return ridges;
}

bool hasRidgeNear(const QList<int> &ridges, double x)
{
    for (int r : ridges) {
        // r + 0.5 is the pixel's centre; a ring at x 140 matches a ridge at pixel 139 or 140.
        if (qAbs(r + 0.5 - x) <= 1.0)
            return true;
    }
    return false;
}

} // namespace

class TestPainted : public QObject {
    Q_OBJECT

private slots:
    void logoBoundsOnTheGrid();
    void logoOnAWideCanvasStaysTopLeft();
    void logoHiddenFromAccessibilityAndIndependentOfIconAndRadius();
    void brandMarkCompact();

    void visualizerBarTable();
    void visualizerRingsAtRest_data();
    void visualizerRingsAtRest();
    void visualizerRestIsStill();
    void visualizerAnimatesOnlyWhilePlaying();
    void visualizerLetsPointerThrough();
    void rendersStates();
};

void TestPainted::logoBoundsOnTheGrid()
{
    const QImage image = mark(QSize(64, 64));
    const QRect bounds = test::opaqueBounds(image);
    // Streaks start at x 6; the star reaches x 58 at one point and spans y 10 to 46 with the
    // lowest streak ending at 46.5.
    QCOMPARE(bounds.left(), 6);
    QVERIFY2(bounds.right() >= 55 && bounds.right() <= 57, qPrintable(QString::number(bounds.right())));
    QVERIFY2(bounds.top() >= 10 && bounds.top() <= 11, qPrintable(QString::number(bounds.top())));
    QCOMPARE(bounds.bottom(), 46);
    // The star's centre is the brand gradient about half-way: red high, blue low.
    const QRgb centre = image.pixel(40, 28);
    QVERIFY(qRed(centre) > 240 && qBlue(centre) < 110 && qAlpha(centre) == 255);
    // Streak 1 is accent at 85 %.
    QVERIFY(qAbs(qAlpha(image.pixel(10, 28)) - 217) <= 2);
}

void TestPainted::logoOnAWideCanvasStaysTopLeft()
{
    const QImage image = mark(QSize(100, 50));
    const QRect bounds = test::opaqueBounds(image);
    // The mark scales by the shorter side: 50 / 64 = 0.78125 points per grid unit, so left ≥ 3,
    // right ≤ 46 and bottom ≤ 37, leaving the rest of the 100-point width empty.
    const double unit = 50.0 / 64;
    QVERIFY(bounds.left() >= int(6 * unit) - 1);
    QVERIFY(bounds.right() <= int(58 * unit) + 1);
    QVERIFY(bounds.bottom() <= int(46.5 * unit) + 1);
}

void TestPainted::logoHiddenFromAccessibilityAndIndependentOfIconAndRadius()
{
    test::QmlHarness scene(QSize(160, 80), Qt::black);
    QQuickItem *a = scene.create(QStringLiteral("KestroLogo { x: 0; box: 64; icon: 17; radius: 9 }"));
    QQuickItem *b = scene.create(QStringLiteral("KestroLogo { x: 80; box: 64; icon: 40; radius: 2 }"));
    QVERIFY(a && b);
    QCOMPARE(a->width(), 64.0);
    QQmlExpression ignored(qmlContext(a), a, QStringLiteral("Accessible.ignored"));
    // Accessible.ignored being true keeps the logo out of the accessibility tree.
    QCOMPARE(ignored.evaluate().toBool(), true);
    const QImage image = scene.grab();
    // icon and radius differ between the two logos, yet the 64-point crops match pixel for pixel,
    // so neither property changes the drawing.
    QCOMPARE(image.copy(0, 0, 64, 64), image.copy(80, 0, 64, 64));
    QVERIFY(qRed(image.pixel(40, 28)) > 200); // the star is drawn, not just an empty frame
}

void TestPainted::brandMarkCompact()
{
    test::QmlHarness scene(QSize(200, 60));
    QQuickItem *compact = scene.create(QStringLiteral("KestroBrandMark { logoSize: 28; compact: true }"));
    QQuickItem *full = scene.create(QStringLiteral("KestroBrandMark { y: 30; logoSize: 28; compact: false }"));
    QVERIFY(compact && full);
    // Compact is exactly as wide as the logo; the full mark needs more than 38 points beyond it.
    QCOMPARE(compact->width(), 28.0);
    QVERIFY(full->width() > 28 + 8 + 30);
}

void TestPainted::visualizerBarTable()
{
    // Each bar peaks (level 1) when 2π (t + p) / q = π/2, i.e. at t = q/4 - p.
    struct Row {
        int i;
        double p, q, e;
    };
    const Row rows[] = {{0, 0, 0.55, 0.25}, {1, 0.2, 1.25, 0.2729}, {2, 0.4, 0.75, 0.2958},
                        {3, 0.6, 1.45, 0.3188}, {24, 0.3, 0.55, 0.8}, {47, 0.4, 1.05, 0.2729}};
    for (const Row &r : rows) {
        // Half a period after the peak, at 3q/4 − p, the level bottoms out at 0.35.
        QVERIFY(qAbs(PlayerVisualizerCanvas::barLevel(r.i, true, r.q / 4 - r.p) - 1.0) < 1e-9);
        QVERIFY(qAbs(PlayerVisualizerCanvas::barLevel(r.i, true, 3 * r.q / 4 - r.p) - 0.35) < 1e-9);
        // The rows fit an envelope rising by 0.55 / 24 ≈ 0.0229 per bar from 0.25 at bar 0 to 0.8
        // at bar 24, with bar 47 mirroring bar 1.
        QVERIFY(qAbs(PlayerVisualizerCanvas::barEnvelope(r.i) - r.e) < 1e-4);
        // Not playing, every bar sits at 0.2 whatever the time.
        QCOMPARE(PlayerVisualizerCanvas::barLevel(r.i, false, 12.3), 0.2);
    }
    // At rest the glow holds at 0.9.
    QCOMPARE(PlayerVisualizerCanvas::glowBreath(false, 5), 0.9);
    QVERIFY(qAbs(PlayerVisualizerCanvas::glowBreath(true, 0.6) - 1.0) < 1e-9); // a quarter of 2.4 s
}

void TestPainted::visualizerRingsAtRest_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<double>>("diameters");
    // Diameters scale with the shorter side: 140, 230 and 320 on 420 halve to 70, 115 and 160 on
    // 210, whatever the height.
    QTest::newRow("420 square") << QSize(420, 420) << QList<double>{140, 230, 320};
    QTest::newRow("210 by 600") << QSize(210, 600) << QList<double>{70, 115, 160};
}

void TestPainted::visualizerRingsAtRest()
{
    QFETCH(QSize, size);
    QFETCH(QList<double>, diameters);
    const double m = qMin(size.width(), size.height());
    for (int k = 0; k < 3; ++k)
        QCOMPARE(PlayerVisualizerCanvas::ringDiameter(k, false, 99, m), diameters[k]);

    // In pixels: a ridge of the 1-point white stroke left of the centre, on the centre row
    // (which no dot of the 22-point grid touches).
    const QImage image = frame(false, 0, size);
    const int cx = size.width() / 2;
    const QList<int> ridges = ridgesLeftOf(image, cx, size.height() / 2);
    for (double d : diameters)
        QVERIFY2(hasRidgeNear(ridges, cx - d / 2), qPrintable(QStringLiteral("no ring at %1; ridges %2").arg(cx - d / 2).arg(
                                                       [&] { QStringList l; for (int r : ridges) l << QString::number(r); return l.join(u','); }())));
    // Exactly three ridges means nothing else on that row forms one.
    QCOMPARE(ridges.size(), 3);
}

void TestPainted::visualizerRestIsStill()
{
    const QSize size(360, 240);
    // Rest frames are equal across time, while playing frames 0.3 s apart differ.
    QCOMPARE(frame(false, 0, size), frame(false, 1234.5, size));
    QVERIFY(frame(true, 0, size) != frame(true, 0.3, size));
    // Bar 24 at rest is 7.68 % of the height: its top sits at (h - 12) - 0.0768 h.
    QCOMPARE(PlayerVisualizerCanvas::barLevel(24, false, 0) * 0.48 * PlayerVisualizerCanvas::barEnvelope(24), 0.0768 / 1.0 * 1.0);
}

void TestPainted::visualizerAnimatesOnlyWhilePlaying()
{
    test::QmlHarness scene(QSize(200, 120));
    auto *canvas = qobject_cast<PlayerVisualizerCanvas *>(
        scene.create(QStringLiteral("KestroPlayerVisualizer { width: 200; height: 120; isPlaying: false }")));
    QVERIFY(canvas);
    const double atRest = canvas->frameTime();
    QTest::qWait(150);
    // At rest the clock is not advanced, so 150 ms later frameTime is unchanged.
    QCOMPARE(canvas->frameTime(), atRest);

    canvas->setIsPlaying(true);
    const double started = canvas->frameTime();
    // Starting may move frameTime forward but not back.
    QVERIFY(started >= atRest);
    // Polls for up to 5 s for at least 0.05 s of advance, so a slow event loop does not fail the
    // test.
    QTRY_VERIFY_WITH_TIMEOUT(canvas->frameTime() > started + 0.05, 5000);
    // The clock is the wall clock since 2001-01-01 UTC.
    QVERIFY(qAbs(canvas->frameTime() - (QDateTime::currentSecsSinceEpoch() - 978307200.0)) < 5);

    canvas->setIsPlaying(false);
    // The 50 ms wait lets any tick already queued land before the frozen value is read.
    QTest::qWait(50);
    const double stopped = canvas->frameTime();
    QTest::qWait(150);
    QCOMPARE(canvas->frameTime(), stopped);
}

void TestPainted::visualizerLetsPointerThrough()
{
    test::QmlHarness scene(QSize(200, 120));
    QQuickItem *root = scene.create(QStringLiteral(R"qml(
Item {
    width: 200; height: 120
    property int clicks: 0
    MouseArea { anchors.fill: parent; onClicked: parent.clicks++ }
    KestroPlayerVisualizer { anchors.fill: parent; isPlaying: true }
})qml"));
    QVERIFY(root);
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, QPoint(100, 60));
    // The visualizer is declared after the MouseArea and so stacks above it; the click still
    // reaching the MouseArea shows the visualizer takes no mouse input.
    QCOMPARE(root->property("clicks").toInt(), 1);
}

void TestPainted::rendersStates()
{
    const QString area = QStringLiteral("design_painted");
    test::saveRender(frame(false, 0, QSize(420, 420)), area, QStringLiteral("visualizer_rest_420"));
    test::saveRender(frame(true, 1000.37, QSize(420, 420)), area, QStringLiteral("visualizer_playing_420"));
    test::saveRender(frame(true, 1000.37, QSize(1440, 810)), area, QStringLiteral("visualizer_playing_1440x810"));
    test::saveRender(frame(false, 0, QSize(240, 300)), area, QStringLiteral("visualizer_rest_narrow"));

    QImage marks(360, 140, QImage::Format_ARGB32_Premultiplied);
    marks.fill(QColor(0x0C0D10));
    {
        QPainter p(&marks);
        KestroMarkCanvas::drawMark(p, QSizeF(128, 128));
        // Translations accumulate: 128 at the origin, 64 at (140, 0), 100 × 50 at (140, 70) and 24
        // at (250, 0).
        p.translate(140, 0);
        KestroMarkCanvas::drawMark(p, QSizeF(64, 64));
        p.translate(0, 70);
        KestroMarkCanvas::drawMark(p, QSizeF(100, 50));
        p.translate(110, -70);
        KestroMarkCanvas::drawMark(p, QSizeF(24, 24));
    }
    test::saveRender(marks, area, QStringLiteral("logo_sizes"));

    test::QmlHarness scene(QSize(320, 160));
    QVERIFY(scene.create(QStringLiteral(R"qml(
Column {
    x: 16; y: 16; spacing: 16
    KestroBrandMark { logoSize: 28; compact: false }
    KestroBrandMark { logoSize: 28; compact: true }
    KestroPlayerVisualizer { width: 280; height: 60; isPlaying: false }
})qml")));
    qInfo() << "render:" << test::saveRender(scene.grab(), area, QStringLiteral("brand_mark_scene"));
}

QTEST_MAIN(TestPainted)
#include "tst_painted.moc"
