/*
 * Builds an offscreen QQuickWindow with the app's QML modules registered, creates items from QML
 * text under its content item, and grabs what they draw. The constructor must run first, since it
 * registers the modules and adds the qrc import path that load's imports rely on. paintItem,
 * saveRender and opaqueBounds are free helpers that work on images or single items, without a
 * window.
 */
#include "QuickScene.h"

#include "support/TestSupport.h"
#include "ui/QmlModules.h"

#include <QPainter>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QTest>

namespace kestro::test {

QuickScene::QuickScene(const QSize &size, const QColor &background)
{
    kestro::registerQmlModules();
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_window = std::make_unique<QQuickWindow>();
    m_window->setColor(background);
    m_window->resize(size);
    m_window->show();
    // A window that never gets exposed only raises a warning, so the test goes on and later grabs
    // may show nothing useful.
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("the offscreen window was not exposed");
}

QuickScene::~QuickScene()
{
    // The list is copied first because deleting a child changes childItems; m_window is destroyed
    // after this body, so no loaded item outlives its window.
    const auto children = m_window->contentItem()->childItems();
    for (QQuickItem *child : children)
        delete child;
}

QQuickItem *QuickScene::load(const QString &qml)
{
    QQmlComponent component(&m_engine);
    // Callers pass only the component body; the imports are prepended here, and the text is
    // encoded as UTF-8 to match what setData expects.
    const QString text = QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Kestro.Design\n") + qml;
    component.setData(text.toUtf8(), QUrl(QStringLiteral("qrc:/designart/Scene.qml")));
    QObject *object = component.create();
    if (!object) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        // A root object that is not a QQuickItem cannot be placed in the scene, so it is deleted
        // here and the caller gets null, the same as a creation error.
        delete object;
        return nullptr;
    }
    item->setParentItem(m_window->contentItem());
    return item;
}

QImage QuickScene::grab()
{
    // Two frames, so items that changed during the first are drawn in their final state.
    m_window->update();
    QTest::qWait(20);
    return m_window->grabWindow();
}

QImage paintItem(QQuickPaintedItem *item, const QColor &background)
{
    QImage image(item->size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    item->paint(&painter);
    return image;
}

QString saveRender(const QImage &image, const QString &area, const QString &name)
{
    const QString path = artefactDir(area) + QLatin1Char('/') + name + QStringLiteral(".png");
    image.save(path);
    return path;
}

QRect opaqueBounds(const QImage &image, int threshold)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QRect bounds;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // The test is strict: with the default threshold 8, alpha 8 is left out and alpha 9
            // counts. If no pixel qualifies, the result stays a null QRect.
            if (qAlpha(line[x]) > threshold)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

} // namespace kestro::test
