// Frame time of the heatmap seek bar (80 buckets) and of the player visualizer (1440 x 810)
// with the software scene graph, offscreen: median and 99th percentile over 600 frames.
//
// Two figures per item: "paint" is the item's own drawing into an image of its size; "frame"
// is a whole software-rendered frame of a window holding only that item (scene graph sync,
// paint, composition and read-back through grabWindow, which overstates a real frame a little).
#include "FrameStats.h"
#include "ui/QmlModules.h"
#include "ui/design/HeatmapSeekBarCanvas.h"
#include "ui/design/PlayerVisualizerCanvas.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>

#include <algorithm>

namespace {

using kestro::bench::measureFrames;
using kestro::bench::reportFrames;

QQuickItem *create(QQmlEngine &engine, QQuickWindow &window, const QByteArray &qml)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Kestro.Design\n" + qml, QUrl(QStringLiteral("qrc:/bench/Scene.qml")));
    auto *item = qobject_cast<QQuickItem *>(component.create());
    if (!item)
        qFatal("%s", qPrintable(component.errorString()));
    item->setParentItem(window.contentItem());
    return item;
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

    // 80 buckets: a 240-second track with 3000 comments clustered towards its middle.
    QList<double> comments;
    auto *random = QRandomGenerator::global();
    for (int i = 0; i < 3000; ++i)
        comments.append(std::clamp(120 + 40 * (random->generateDouble() + random->generateDouble() - 1) * 2, 0.0, 240.0));

    {
        QQuickWindow window;
        window.resize(960, 68);
        window.show();
        auto *bar = qobject_cast<kestro::HeatmapSeekBarCanvas *>(
            create(engine, window, "KestroHeatmapSeekBar { width: 960; barHeight: 48; durationSeconds: 240 }"));
        bar->setAtSeconds(comments);
        if (bar->barCount() != 80)
            qFatal("expected 80 buckets");
        QImage target(bar->size().toSize(), QImage::Format_ARGB32_Premultiplied);
        reportFrames(QStringLiteral("heatmap seek bar 960x68, 80 bars: paint"), measureFrames([&](int i) {
                   bar->setCurrentTime(i * 0.25);
                   target.fill(Qt::transparent);
                   QPainter painter(&target);
                   bar->paint(&painter);
               }));
        reportFrames(QStringLiteral("heatmap seek bar 960x68, 80 bars: frame"), measureFrames([&](int i) {
                   bar->setCurrentTime(i * 0.25);
                   window.grabWindow();
               }));
    }
    {
        QQuickWindow window;
        window.resize(1440, 810);
        window.show();
        auto *stage = qobject_cast<kestro::PlayerVisualizerCanvas *>(create(
            engine, window, "KestroPlayerVisualizer { width: 1440; height: 810; isPlaying: true }"));
        const double start = kestro::PlayerVisualizerCanvas::clockSeconds();
        QImage target(1440, 810, QImage::Format_RGB32);
        reportFrames(QStringLiteral("player visualizer 1440x810, playing: paint"), measureFrames([&](int i) {
                   stage->setFrameTime(start + i / 60.0);
                   QPainter painter(&target);
                   stage->paint(&painter);
               }));
        reportFrames(QStringLiteral("player visualizer 1440x810, playing: frame"), measureFrames([&](int i) {
                   stage->setFrameTime(start + i / 60.0);
                   window.grabWindow();
               }));
    }
    return 0;
}
