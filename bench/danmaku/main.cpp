// Frame time of the danmaku overlay at 1440 x 810 with the software scene graph, offscreen, with
// 300 comments on screen in every frame of a playing track: median and 99th percentile over 600
// frames at 30 frames a second of media time. Then what it costs at rest: frames painted during
// two seconds of a paused and of a hidden overlay.
//
// "layout" is the pure layout of one frame; "paint" the item's own drawing into an image of its
// size; "frame" a whole software-rendered frame of a window holding a dark stage and the overlay
// (scene graph sync, paint, composition and read-back through grabWindow, which overstates a
// real frame a little). Sprites of new comments are drawn inside the measured frames, as they
// would be while playing.
#include "DanmakuCommentListModel.h"
#include "DanmakuOverlayCanvas.h"
#include "FrameStats.h"
#include "ui/QmlModules.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTextStream>
#include <QTimer>

namespace {

using kestro::bench::measureFrames;
using kestro::bench::reportFrames;

constexpr int kFrames = 600;
constexpr int kOnScreen = 300;
constexpr double kFps = 30;

// Comments arriving evenly, so that any moment has kOnScreen of them in flight: Japanese lines
// of varied length, a few with Latin text, one in seven emoji only. Bodies are all different,
// as real ones mostly are, so new sprites keep being drawn.
QList<kestro::DanmakuComment> comments(double seconds)
{
    const QStringList words = {QStringLiteral("最高"), QStringLiteral("ここ好き"), QStringLiteral("神曲"),
                               QStringLiteral("サビきた"), QStringLiteral("鳥肌"), QStringLiteral("いい声"),
                               QStringLiteral("Nice"), QStringLiteral("エモい"), QStringLiteral("ベースが良い")};
    const QStringList emoji = {QStringLiteral("🔥"), QStringLiteral("👏"), QStringLiteral("😭"), QStringLiteral("❤️"),
                               QStringLiteral("🎉")};
    auto *random = QRandomGenerator::global();
    const double perSecond = kOnScreen / 8.0;
    QList<kestro::DanmakuComment> list;
    for (int i = 0; i < int(seconds * perSecond); ++i) {
        QString body;
        if (i % 7 == 3) {
            for (int k = 0, n = 1 + random->bounded(5); k < n; ++k)
                body += emoji[random->bounded(emoji.size())];
        } else {
            for (int k = 0, n = 1 + random->bounded(4); k < n; ++k)
                body += words[random->bounded(words.size())];
            body += QString::number(i);
        }
        list.append({i + 1, 7, body, i / perSecond, QStringLiteral("bench")});
    }
    return list;
}

// Frames the overlay paints while the event loop runs for `ms`.
int paintsDuring(QQuickWindow &window, kestro::DanmakuOverlayCanvas &overlay, int ms)
{
    window.update();
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    const int before = overlay.paintCount();
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return overlay.paintCount() - before;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    kestro::registerQmlModules();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    kestro::DanmakuCommentListModel model;
    model.setComments(comments(120));

    QQuickWindow window;
    window.resize(1440, 810);
    window.show();
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Kestro.Tracks\n"
                      "Rectangle { width: 1440; height: 810; color: '#0A0B0E'\n"
                      "  DanmakuOverlayView { objectName: 'overlay'; anchors.fill: parent } }",
                      QUrl(QStringLiteral("qrc:/bench/Scene.qml")));
    auto *stage = qobject_cast<QQuickItem *>(component.create());
    if (!stage)
        qFatal("%s", qPrintable(component.errorString()));
    stage->setParentItem(window.contentItem());
    auto *overlay = stage->findChild<kestro::DanmakuOverlayCanvas *>(QStringLiteral("overlay"));
    overlay->setComments(&model);

    // Media time moves by hand: frame i shows 10 s + i / 30 s.
    auto now = std::make_shared<qint64>(0);
    overlay->setClock([now] { return *now; });
    overlay->setCurrentTime(10);
    overlay->setIsPlaying(true);
    auto step = [&](int i) {
        *now = qint64(double(i) / kFps * 1e9);
        overlay->advance();
    };
    step(0);
    // 300, or 301 when a comment stands exactly at either end of its flight.
    if (overlay->frameItems().size() < kOnScreen)
        qFatal("expected %d comments on screen, got %d", kOnScreen, int(overlay->frameItems().size()));

    reportFrames(QStringLiteral("layout, %1 on screen").arg(kOnScreen), measureFrames([&](int i) {
               step(i);
               const auto items = overlay->frameItems();
               Q_UNUSED(items);
           }));
    QImage target(1440, 810, QImage::Format_ARGB32_Premultiplied);
    reportFrames(QStringLiteral("overlay 1440x810, %1 on screen: paint").arg(kOnScreen), measureFrames([&](int i) {
               step(kFrames + i);
               target.fill(Qt::transparent);
               QPainter painter(&target);
               overlay->paint(&painter);
           }));
    reportFrames(QStringLiteral("overlay 1440x810, %1 on screen: frame").arg(kOnScreen), measureFrames([&](int i) {
               step(2 * kFrames + i);
               window.grabWindow();
           }));

    // At rest the animation stops; with a real clock, nothing is painted.
    overlay->setClock([] {
        static QElapsedTimer timer;
        if (!timer.isValid())
            timer.start();
        return timer.nsecsElapsed();
    });
    QTextStream out(stdout);
    out << QStringLiteral("%1  %2 frames in 2 s\n").arg(QStringLiteral("playing (reference)"), -52)
               .arg(paintsDuring(window, *overlay, 2000));
    overlay->setIsPlaying(false);
    out << QStringLiteral("%1  %2 frames in 2 s\n").arg(QStringLiteral("paused"), -52).arg(paintsDuring(window, *overlay, 2000));
    overlay->setIsPlaying(true);
    overlay->setVisible(false);
    out << QStringLiteral("%1  %2 frames in 2 s\n").arg(QStringLiteral("hidden while playing"), -52)
               .arg(paintsDuring(window, *overlay, 2000));
    return 0;
}
