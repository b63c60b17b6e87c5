#pragma once

#include <QColor>
#include <QImage>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>

#include <memory>

class QQuickItem;
class QQuickPaintedItem;

namespace kestro::test {

// An offscreen window with the app's QML modules, for loading design components from QML text
// and grabbing what they draw.
class QuickScene {
public:
    explicit QuickScene(const QSize &size, const QColor &background = QColor(0x0C0D10));
    ~QuickScene();

    // Creates `qml` (a component body; "import QtQuick" and "import Kestro.Design" are added)
    // as a child of the window's content item. Fails the test (returns null) on errors.
    QQuickItem *load(const QString &qml);
    QImage grab();
    QQuickWindow *window() const { return m_window.get(); }
    QQmlEngine &engine() { return m_engine; }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

// Paints `item` straight into an image of its size (scale 1), over `background`.
QImage paintItem(QQuickPaintedItem *item, const QColor &background = Qt::transparent);

// Saves `image` as <artefactDir(area)>/<name>.png and returns the path.
QString saveRender(const QImage &image, const QString &area, const QString &name);

// The smallest rectangle holding every pixel whose alpha exceeds `threshold`.
QRect opaqueBounds(const QImage &image, int threshold = 8);

} // namespace kestro::test
