// A player's stage at rest costs nothing: the visualizer and the flying comments animate only
// while playing and on screen. Paused, hidden, in a hidden or a minimised window, neither runs its
// animation, and a paused stage asks the window for no frames.

#include "DanmakuCommentListModel.h"
#include "DanmakuOverlayCanvas.h"
#include "support/QmlHarness.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace kestro;
using kestro::test::QmlHarness;

namespace {

// The stage as the track page stacks it: the visualizer under the flying comments.
QQuickItem *loadStage(QmlHarness &scene)
{
    return scene.create(QStringLiteral(
        "import Kestro.Design\n"
        "import Kestro.Tracks\n"
        "Item { anchors.fill: parent\n"
        "  property bool playing: false\n"
        "  KestroPlayerVisualizer { objectName: 'visualizer'; anchors.fill: parent; isPlaying: parent.playing }\n"
        "  DanmakuOverlayView { objectName: 'overlay'; anchors.fill: parent; isPlaying: parent.playing } }"));
}

bool running(QQuickItem *root, const char *item, const char *animation)
{
    QObject *frames = root->findChild<QObject *>(QString::fromLatin1(item))->findChild<QObject *>(QString::fromLatin1(animation));
    return frames && frames->property("running").toBool();
}

} // namespace

class StageIdleTest : public QObject {
    Q_OBJECT

private slots:
    // Which states animate: only playing, shown, in a shown window that is not minimised.
    void animatesOnlyWhilePlayingOnScreen()
    {
        DanmakuCommentListModel comments;
        comments.setComments({{1, 7, QStringLiteral("はじまった！"), 0.0, {}}});
        QmlHarness scene(QSize(640, 360));
        QQuickItem *root = loadStage(scene);
        QVERIFY(root);
        root->findChild<DanmakuOverlayCanvas *>(QStringLiteral("overlay"))->setComments(&comments);
        const auto animating = [&] {
            const bool visualizer = running(root, "visualizer", "visualizerFrames");
            const bool overlay = running(root, "overlay", "danmakuFrames");
            return visualizer && overlay ? 2 : visualizer || overlay ? 1 : 0;
        };

        QCOMPARE(animating(), 0); // paused
        root->setProperty("playing", true);
        QCOMPARE(animating(), 2);

        root->setVisible(false);
        QCOMPARE(animating(), 0);
        root->setVisible(true);
        QCOMPARE(animating(), 2);

        scene.window.hide();
        QCOMPARE(animating(), 0);
        scene.window.show();
        QCOMPARE(animating(), 2);

        scene.window.showMinimized();
        QTRY_COMPARE(scene.window.visibility(), QWindow::Minimized);
        QCOMPARE(animating(), 0);
        scene.window.showNormal();
        QTRY_COMPARE(animating(), 2);

        root->setProperty("playing", false);
        QCOMPARE(animating(), 0);
    }

    // Paused, once drawn, the stage asks for no more frames; playing, it does.
    void pausedStageRequestsNoFrames()
    {
        DanmakuCommentListModel comments;
        comments.setComments({{1, 7, QStringLiteral("はじまった！"), 0.0, {}}});
        QmlHarness scene(QSize(640, 360));
        QQuickItem *root = loadStage(scene);
        QVERIFY(root);
        root->findChild<DanmakuOverlayCanvas *>(QStringLiteral("overlay"))->setComments(&comments);
        int frames = 0;
        connect(&scene.window, &QQuickWindow::afterAnimating, this, [&frames] { ++frames; });

        scene.grab();
        frames = 0;
        QTest::qWait(300);
        QCOMPARE(frames, 0);

        root->setProperty("playing", true);
        QTRY_VERIFY(frames > 3);

        root->setProperty("playing", false);
        scene.grab();
        frames = 0;
        QTest::qWait(300);
        QCOMPARE(frames, 0);
    }
};

QTEST_MAIN(StageIdleTest)
#include "tst_stageidle.moc"
