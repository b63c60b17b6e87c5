/*
 * Checks the flow placement behind KestroChipFlowLayout. computeFlowPlacement takes child sizes,
 * an available width and a spacing, and must return each child's origin, the unchanged sizes and
 * the total extent. The second slot loads the QML item in a harness. It checks that the item
 * positions its children and reports its implicit size, and that it reflows when a child or its
 * own width changes.
 */
#include "KestroChipFlowLayout.h"
#include "support/QmlHarness.h"

#include <QTest>

#include <limits>

using kestro::design::computeFlowPlacement;

using Points = QList<QPointF>;

class LayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void placesChildrenInTheItem();
};

void LayoutTest::placement_data()
{
    QTest::addColumn<QList<QSizeF>>("sizes");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<qreal>("spacing");
    QTest::addColumn<Points>("origins");
    QTest::addColumn<QSizeF>("total");

    const QList<QSizeF> three{{40, 20}, {40, 20}, {40, 20}};
    const qreal unbounded = std::numeric_limits<qreal>::infinity();
    // Children go left to right with spacing between them and wrap when the next one would end
    // past the width. A new row starts at the previous row's height plus spacing.
    QTest::newRow("no children") << QList<QSizeF>{} << 200.0 << 10.0 << Points{} << QSizeF(0, 0);
    QTest::newRow("one row at 200") << three << 200.0 << 10.0 << Points{{0, 0}, {50, 0}, {100, 0}} << QSizeF(140, 20);
    // At width 100, 40 + 10 + 40 = 90 fits, but the third would end at 140. It wraps to y = 20 +
    // 10 = 30, giving a total of 90 × 50.
    QTest::newRow("wraps at 100") << three << 100.0 << 10.0 << Points{{0, 0}, {50, 0}, {0, 30}} << QSizeF(90, 50);
    // Ending exactly on the width is allowed, since 140 ≤ 140; at 139 the third child wraps.
    QTest::newRow("exactly filling stays on the row")
        << three << 140.0 << 10.0 << Points{{0, 0}, {50, 0}, {100, 0}} << QSizeF(140, 20);
    QTest::newRow("one short of filling wraps")
        << three << 139.0 << 10.0 << Points{{0, 0}, {50, 0}, {0, 30}} << QSizeF(90, 50);
    // A child wider than the width is not shrunk and gets a row of its own, and the total width
    // grows to its 300.
    QTest::newRow("oversized child keeps its width")
        << QList<QSizeF>{{300, 20}} << 100.0 << 10.0 << Points{{0, 0}} << QSizeF(300, 20);
    QTest::newRow("oversized child in the middle gets its own row")
        << QList<QSizeF>{{40, 20}, {300, 20}, {40, 20}} << 100.0 << 10.0
        << Points{{0, 0}, {0, 30}, {0, 60}} << QSizeF(300, 80);
    // A row is as tall as its tallest child: 32 + 10 puts the second row at 42, and the total
    // height is 42 + 20 = 62.
    QTest::newRow("rows are as tall as their tallest child")
        << QList<QSizeF>{{40, 20}, {40, 32}, {40, 20}} << 100.0 << 10.0
        << Points{{0, 0}, {50, 0}, {0, 42}} << QSizeF(90, 62);
    // An infinite width never wraps. A zero width puts every child on its own row, with no empty
    // row before the first.
    QTest::newRow("unbounded is one row") << three << unbounded << 10.0 << Points{{0, 0}, {50, 0}, {100, 0}}
                                          << QSizeF(140, 20);
    QTest::newRow("zero width is a row each") << three << 0.0 << 10.0 << Points{{0, 0}, {0, 30}, {0, 60}}
                                              << QSizeF(40, 80);
}

void LayoutTest::placement()
{
    QFETCH(QList<QSizeF>, sizes);
    QFETCH(qreal, width);
    QFETCH(qreal, spacing);
    QFETCH(Points, origins);
    QFETCH(QSizeF, total);
    const auto result = computeFlowPlacement(sizes, width, spacing);
    QCOMPARE(result.origins, origins);
    QCOMPARE(result.sizes, sizes);
    QCOMPARE(result.total, total);
}

void LayoutTest::placesChildrenInTheItem()
{
    kestro::test::QmlHarness h;
    QQuickItem *root = h.create(R"(
        Item {
            width: 400; height: 200
            KestroChipFlowLayout {
                objectName: "flow"
                x: 8; y: 12; width: 100; spacing: 10
                Rectangle { objectName: "a"; implicitWidth: 40; implicitHeight: 20 }
                Rectangle { objectName: "b"; implicitWidth: 40; implicitHeight: 20 }
                Rectangle { objectName: "c"; implicitWidth: 40; implicitHeight: 20 }
                Rectangle { objectName: "hidden"; visible: false; implicitWidth: 40; implicitHeight: 20 }
            }
        })");
    QVERIFY(root);
    auto *flow = qobject_cast<KestroChipFlowLayout *>(kestro::test::child(root, "flow"));
    QVERIFY(flow);
    // forceLayout places the children at once, so the checks below need no wait.
    flow->forceLayout();
    QQuickItem *a = kestro::test::child(root, "a");
    QQuickItem *c = kestro::test::child(root, "c");
    // Children are positioned inside the flow, so a's position in root is the flow's 8, 12 offset.
    // c wraps to y 30 at width 100 and gets its implicit size.
    QCOMPARE(a->mapToItem(root, QPointF(0, 0)), QPointF(8, 12));
    QCOMPARE(c->position(), QPointF(0, 30));
    QCOMPARE(c->size(), QSizeF(40, 20));
    QCOMPARE(flow->implicitHeight(), 50.0);

    // A chip whose text grows reflows the rows at the next polish.
    c->setImplicitWidth(60);
    // A changed implicit width takes effect at the next polish, so these checks wait with
    // QTRY_COMPARE. At width 200 the three fit on one row with c at 100, and the flow's implicit
    // width becomes 100 + 60 = 160.
    QTRY_COMPARE(c->size(), QSizeF(60, 20));
    flow->setWidth(200);
    QTRY_COMPARE(c->position(), QPointF(100, 0));
    QCOMPARE(flow->implicitWidth(), 160.0);
}

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
