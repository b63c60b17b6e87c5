// The flying-comment overlay as it runs: its clock (anchors, interpolation, pause, seek), the
// 30-frame cap, silence while paused or hidden, and renders over a dark stage.

#include "DanmakuCommentListModel.h"
#include "DanmakuOverlayCanvas.h"
#include "support/QmlHarness.h"

#include <QQuickItem>
#include <QTest>

using namespace kestro;
using kestro::test::QmlHarness;
using kestro::test::saveRender;

namespace {

constexpr qint64 kMs = 1'000'000;

// A clock the test moves by hand.
struct ManualClock {
    std::shared_ptr<qint64> now = std::make_shared<qint64>(1000 * kMs);
    DanmakuOverlayCanvas::Clock clock() const
    {
        return [now = now] { return *now; };
    }
    void advanceMs(double ms) const { *now += qint64(ms * double(kMs)); }
};

QList<DanmakuComment> sampleComments()
{
    const QString family = QStringLiteral("👨‍👩‍👧‍👦");
    return {
        {1, 7, QStringLiteral("はじまった！"), 0.0, {}},
        {2, 7, QStringLiteral("この音好き"), 0.6, {}},
        {3, 7, QStringLiteral("🔥🔥🔥"), 1.2, {}},
        {4, 7, QStringLiteral("イントロからもう最高すぎる、何回でも聴ける"), 1.8, {}},
        {5, 7, QStringLiteral("w"), 2.4, {}},
        {6, 7, QStringLiteral("  👏👏  "), 3.0, {}},
        {7, 7, QStringLiteral("7番目は1行目に戻る"), 3.6, {}},
        {8, 7, family + family, 4.2, {}},
        {9, 7, QStringLiteral("😂 草"), 4.8, {}},
        {10, 7, QStringLiteral("ここのベースがいい"), 5.4, {}},
        {11, 7, QStringLiteral("❤️❤️❤️❤️❤️❤️❤️❤️❤️❤️❤️❤️❤️❤️❤️❤️❤️"), 6.0, {}},
        {12, 7, QStringLiteral("Nice drop!"), 30.0, {}},
    };
}

// Mean brightness of the brightest pixels of a row band: the white text, not the stage.
int brightest(const QImage &image, const QRect &area)
{
    int best = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            best = std::max(best, qGray(image.pixel(x, y)));
    return best;
}

} // namespace

class DanmakuOverlayTest : public QObject {
    Q_OBJECT

private:
    DanmakuCommentListModel m_comments;

    // The overlay over a dark stage, filled with `m_comments`.
    DanmakuOverlayCanvas *loadOverlay(QmlHarness &scene)
    {
        QQuickItem *root = scene.create(QStringLiteral(
            "import Kestro.Tracks\n"
            "Rectangle { anchors.fill: parent; color: '#0A0B0E'\n"
            "  DanmakuOverlayView { objectName: 'overlay'; anchors.fill: parent; z: 1 } }"));
        if (!root)
            return nullptr;
        auto *overlay = root->findChild<DanmakuOverlayCanvas *>(QStringLiteral("overlay"));
        overlay->setComments(&m_comments);
        return overlay;
    }

    QObject *frameAnimation(DanmakuOverlayCanvas *overlay)
    {
        for (QObject *child : overlay->children()) {
            if (child->metaObject()->indexOfProperty("running") >= 0 && child->metaObject()->indexOfSignal("triggered()") >= 0)
                return child;
        }
        return nullptr;
    }

private slots:
    void init()
    {
        m_comments.setComments(sampleComments());
    }

    // While playing the media time runs on from the last reported position at wall-clock speed;
    // each report re-anchors it; paused it is the reported position.
    void clockFollowsThePlayer()
    {
        ManualClock clock;
        DanmakuOverlayCanvas overlay;
        overlay.setClock(clock.clock());
        overlay.setCurrentTime(10);
        QCOMPARE(overlay.frameTime(), 10.0);
        clock.advanceMs(500);
        overlay.advance();
        QCOMPARE(overlay.frameTime(), 10.0);   // paused: no motion

        overlay.setIsPlaying(true);
        QCOMPARE(overlay.frameTime(), 10.0);
        clock.advanceMs(500);
        overlay.advance();
        QCOMPARE(overlay.frameTime(), 10.5);

        // A report re-anchors: the next frame runs on from it.
        overlay.setCurrentTime(10.45);
        QCOMPARE(overlay.frameTime(), 10.45);
        clock.advanceMs(100);
        overlay.advance();
        QCOMPARE(overlay.frameTime(), 10.55);

        // No reports: the clock runs on.
        clock.advanceMs(2000);
        overlay.advance();
        QCOMPARE(overlay.frameTime(), 12.55);

        // Pause: the items stand at the reported position; resuming moves on from there.
        overlay.setIsPlaying(false);
        QCOMPARE(overlay.frameTime(), 10.45);
        clock.advanceMs(5000);
        overlay.advance();
        QCOMPARE(overlay.frameTime(), 10.45);
        overlay.setIsPlaying(true);
        QCOMPARE(overlay.frameTime(), 10.45);
        clock.advanceMs(250);
        overlay.advance();
        QCOMPARE(overlay.frameTime(), 10.7);

        // A seek shows the new place at once.
        overlay.setCurrentTime(100);
        QCOMPARE(overlay.frameTime(), 100.0);
    }

    // Seeking: comments after the new time wait for it; those 0 to 8 s before it are mid-flight.
    void seekShowsWhatFliesThere()
    {
        ManualClock clock;
        DanmakuOverlayCanvas overlay;
        overlay.setSize(QSizeF(800, 450));
        overlay.setClock(clock.clock());
        overlay.setComments(&m_comments);
        overlay.setIsPlaying(true);
        overlay.setCurrentTime(29);
        QVERIFY(overlay.frameItems().isEmpty());
        overlay.setCurrentTime(34);
        const auto items = overlay.frameItems();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].id, qint64(12));
        QCOMPARE(items[0].progress, 0.5);
        QCOMPARE(items[0].lane, 11);
    }

    // Driven on every frame of a 60 Hz display, it moves on every second one, also when the
    // display's frames come unevenly.
    void atMostThirtyFramesASecond_data()
    {
        QTest::addColumn<double>("jitterMs");
        QTest::newRow("even") << 0.0;
        QTest::newRow("uneven") << 1.2;
    }

    void atMostThirtyFramesASecond()
    {
        QFETCH(double, jitterMs);
        ManualClock clock;
        DanmakuOverlayCanvas overlay;
        overlay.setClock(clock.clock());
        overlay.setIsPlaying(true);
        int frames = 0;
        double last = overlay.frameTime();
        for (int i = 0; i < 60; ++i) {
            clock.advanceMs(1000.0 / 60 + (i % 2 ? jitterMs : -jitterMs));
            overlay.advance();
            if (overlay.frameTime() != last) {
                ++frames;
                last = overlay.frameTime();
            }
        }
        QCOMPARE(frames, 30);
    }

    // Paused or hidden the animation stops and nothing is painted; the layer takes no clicks.
    void pausedOrHiddenCostsNothing()
    {
        QmlHarness scene(QSize(640, 360));
        DanmakuOverlayCanvas *overlay = loadOverlay(scene);
        QVERIFY(overlay);
        QCOMPARE(overlay->acceptedMouseButtons(), Qt::NoButton);
        QObject *animation = frameAnimation(overlay);
        QVERIFY(animation);
        overlay->setCurrentTime(3);
        scene.grab();
        QVERIFY(!animation->property("running").toBool());
        const int painted = overlay->paintCount();
        QVERIFY(painted > 0);
        QTest::qWait(300);
        QCOMPARE(overlay->paintCount(), painted);

        overlay->setIsPlaying(true);
        QVERIFY(animation->property("running").toBool());
        QTRY_VERIFY(overlay->paintCount() > painted + 2);

        overlay->setVisible(false);
        QVERIFY(!animation->property("running").toBool());
        QTest::qWait(50);
        const int hidden = overlay->paintCount();
        QTest::qWait(300);
        QCOMPARE(overlay->paintCount(), hidden);
    }

    // Looked at by a person: several moments of a playing track and a paused one.
    void renders_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("playing");
        QTest::newRow("t-0.5-entering") << 0.5 << true;
        QTest::newRow("t-3.0") << 3.0 << true;
        QTest::newRow("t-6.5-all-lanes") << 6.5 << true;
        QTest::newRow("t-10.0-late") << 10.0 << true;
        QTest::newRow("t-6.5-paused") << 6.5 << false;
        QTest::newRow("t-20.0-nothing") << 20.0 << true;
    }

    void renders()
    {
        QFETCH(double, t);
        QFETCH(bool, playing);
        QmlHarness scene(QSize(960, 540));
        DanmakuOverlayCanvas *overlay = loadOverlay(scene);
        QVERIFY(overlay);
        ManualClock clock;
        overlay->setClock(clock.clock());
        overlay->setCurrentTime(t);
        overlay->setIsPlaying(playing);
        const QImage image = scene.grab();
        saveRender(image, QStringLiteral("tracks"), QStringLiteral("danmaku-overlay-") + QString::fromLatin1(QTest::currentDataTag()));

        const auto items = overlay->frameItems();
        if (items.isEmpty()) {
            QCOMPARE(brightest(image, image.rect()), qGray(QColor(0x0A0B0E).rgb()));
            return;
        }
        // Each item's text is where the layout puts it.
        for (const DanmakuFlyingItem &item : items) {
            const QRect area(QPoint(int(item.position.x()), int(item.position.y())),
                             QSize(int(item.fontSize * 1.5), int(item.fontSize * 1.4)));
            if (item.body.at(0).isLetter() && area.left() >= 0 && area.right() < image.width())
                QVERIFY2(brightest(image, area) > 150, qPrintable(QStringLiteral("no text for comment %1").arg(item.id)));
        }
    }

    // Over the player's stage, and over a light area where the text's shadow carries it.
    void rendersOverTheVisualizer()
    {
        QmlHarness scene(QSize(960, 540));
        QQuickItem *root = scene.create(QStringLiteral(
            "import Kestro.Tracks\n"
            "Item { anchors.fill: parent\n"
            "  KestroPlayerVisualizer { anchors.fill: parent; isPlaying: false }\n"
            "  Rectangle { x: 0; y: 0; width: 960; height: 80; color: '#FFFFFF' }\n"
            "  DanmakuOverlayView { objectName: 'overlay'; anchors.fill: parent; z: 1 } }"));
        QVERIFY(root);
        auto *overlay = root->findChild<DanmakuOverlayCanvas *>(QStringLiteral("overlay"));
        overlay->setComments(&m_comments);
        overlay->setClock(ManualClock().clock());
        overlay->setCurrentTime(6.5);
        overlay->setIsPlaying(true);
        const QImage image = scene.grab();
        saveRender(image, QStringLiteral("tracks"), QStringLiteral("danmaku-overlay-over-visualizer"));

        // Lane 0 flies over the white band: its shadow darkens the white below the glyphs.
        const DanmakuFlyingItem first = overlay->frameItems().first();
        QCOMPARE(first.lane, 0);
        int darkest = 255;
        const int below = int(first.position.y() + first.fontSize * 1.2);
        for (int x = int(first.position.x()); x < int(first.position.x() + 60); ++x)
            for (int y = below; y < below + 4; ++y)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        QVERIFY2(darkest < 200, qPrintable(QString::number(darkest)));
    }

    // Paused, the text is drawn at 0.9 of its playing opacity.
    void pausedTextIsDimmer()
    {
        auto peak = [&](bool playing) {
            QmlHarness scene(QSize(480, 270));
            DanmakuOverlayCanvas *overlay = loadOverlay(scene);
            m_comments.setComments({{1, 7, QStringLiteral("■■■■"), 0.0, {}}});
            overlay->setClock(ManualClock().clock());
            overlay->setCurrentTime(2);
            overlay->setIsPlaying(playing);
            return brightest(scene.grab(), QRect(0, 0, 480, 270));
        };
        const int playing = peak(true);
        const int paused = peak(false);
        QVERIFY2(playing > 200, qPrintable(QString::number(playing)));
        QVERIFY2(std::abs(paused - (0.9 * playing + 0.1 * 10)) <= 4,
                 qPrintable(QStringLiteral("%1 vs %2").arg(paused).arg(playing)));
    }
};

QTEST_MAIN(DanmakuOverlayTest)
#include "tst_danmakuoverlay.moc"
