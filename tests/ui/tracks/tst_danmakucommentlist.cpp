// The opened comment list builds rows for the first 40 comments only, and follows the list as it
// grows and shrinks; renders under the build directory.

#include "DanmakuCommentListModel.h"
#include "support/QmlHarness.h"

#include <QQuickItem>
#include <QtQuickTest/quicktest.h>
#include <QTest>

using namespace kestro;
using kestro::test::QmlHarness;
using kestro::test::child;
using kestro::test::textOf;

namespace {

// Comment i (from 1) has id i, body "コメント i" and time i − 1 s, so row k should show "コメント k+1";
// that is how the checks below tell which comment a row holds.
QList<DanmakuComment> comments(int count)
{
    QList<DanmakuComment> list;
    for (int i = 0; i < count; ++i)
        list.append({i + 1, 7, QStringLiteral("コメント %1").arg(i + 1), double(i), QStringLiteral("名無し")});
    return list;
}

// The rows the list built, whatever their index.
int builtRows(QQuickItem *root)
{
    int rows = 0;
    // Only commentRow0 to commentRow99 are probed, which covers the 40-row cap and the largest
    // list of 60.
    for (int i = 0; i < 100; ++i)
        rows += child(root, QStringLiteral("commentRow%1").arg(i)) ? 1 : 0;
    return rows;
}

} // namespace

class DanmakuCommentListTest : public QObject {
    Q_OBJECT

private slots:
    void onlyTheFirstFortyAreBuilt_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("rows");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("a few") << 3 << 3;
        QTest::newRow("exactly forty") << 40 << 40;
        QTest::newRow("more than forty") << 45 << 40;
    }

    void onlyTheFirstFortyAreBuilt()
    {
        QFETCH(int, count);
        QFETCH(int, rows);
        DanmakuCommentListModel model;
        model.setComments(comments(count));
        QmlHarness h(QSize(420, 2400));
        QQuickItem *root = h.create(QStringLiteral("import Kestro.Tracks\nDanmakuCommentList { width: 400 }"), 0, 0,
                                    {{QStringLiteral("comments"), QVariant::fromValue(&model)}});
        QVERIFY(root);
        // Polls until the count matches or the wait times out, as the rows may appear after
        // create() returns.
        QTRY_COMPARE(builtRows(root), rows);
        if (rows > 0) {
            // With 45 comments, row 39 must show "コメント 40", which shows the first forty are built
            // rather than the last.
            QCOMPARE(textOf(child(root, QStringLiteral("commentRow%1").arg(rows - 1)), "commentBody"),
                     QStringLiteral("コメント %1").arg(rows));
        }
        // The index one past the last expected row, e.g. commentRow40 for 45 comments, must have
        // no row.
        QVERIFY(!child(root, QStringLiteral("commentRow%1").arg(rows)));
        if (count == 45) {
            // The render is saved only for the 45-comment case, and only once the window has
            // finished polishing.
            QVERIFY(QQuickTest::qWaitForPolish(&h.window));
            h.save(QStringLiteral("tracks"), QStringLiteral("danmaku_comment_list"));
        }
    }

    // The rows follow the list: fewer comments drop rows, more bring them up to forty again.
    void theRowsFollowTheList()
    {
        DanmakuCommentListModel model;
        model.setComments(comments(45));
        QmlHarness h(QSize(420, 2400));
        QQuickItem *root = h.create(QStringLiteral("import Kestro.Tracks\nDanmakuCommentList { width: 400 }"), 0, 0,
                                    {{QStringLiteral("comments"), QVariant::fromValue(&model)}});
        QVERIFY(root);
        QTRY_COMPARE(builtRows(root), 40);
        // Shrinking to 12 and then growing to 60 checks both directions; after the growth, row 39
        // must again hold comment 40.
        model.setComments(comments(12));
        QTRY_COMPARE(builtRows(root), 12);
        model.setComments(comments(60));
        QTRY_COMPARE(builtRows(root), 40);
        QCOMPARE(textOf(child(root, "commentRow39"), "commentBody"), QStringLiteral("コメント 40"));
    }
};

QTEST_MAIN(DanmakuCommentListTest)
#include "tst_danmakucommentlist.moc"
