#pragma once

#include "ui/QmlModules.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace kestro::test {

// Loads Kestro.Design components from inline QML into an offscreen window, the way the app
// does (Basic style, modules from the resource path), so tests see what users see.
class QmlHarness
{
public:
    QmlHarness()
    {
        static const bool once = [] {
            QQuickStyle::setStyle(QStringLiteral("Basic"));
            kestro::registerQmlModules();
            return true;
        }();
        Q_UNUSED(once);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setColor(QColor(0x0C, 0x0D, 0x10));
    }

    // Creates `body` (QML text after the imports) inside the window's content item.
    QQuickItem *create(const QByteArray &body, int width = 600, int height = 400)
    {
        const QByteArray source = "import QtQuick\nimport QtQuick.Controls\nimport Kestro.Design\n" + body;
        QQmlComponent component(&engine);
        component.setData(source, QUrl(QStringLiteral("qrc:/tests/inline.qml")));
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        QObject *object = component.create();
        if (!object) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        auto *item = qobject_cast<QQuickItem *>(object);
        if (!item) {
            delete object;
            return nullptr;
        }
        item->setParentItem(window.contentItem());
        item->setParent(window.contentItem());
        window.resize(width, height);
        if (!window.isVisible())
            window.show();
        QTest::qWait(1);
        return item;
    }

    QImage grab()
    {
        QCoreApplication::processEvents();
        return window.grabWindow();
    }

    // Clicks at `pos` in `item`'s coordinates.
    void click(QQuickItem *item, QPointF pos)
    {
        const QPoint at = item->mapToScene(pos).toPoint();
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }

    QQmlEngine engine;
    QQuickWindow window;
};

// The item named `name` inside `root` (objectName), or null. Walks the visual tree as well as
// the object tree, since items made by a Repeater are not QObject children of their parent.
inline QQuickItem *child(QObject *root, const char *name)
{
    const QString wanted = QString::fromLatin1(name);
    if (auto *found = root->findChild<QQuickItem *>(wanted))
        return found;
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        for (QQuickItem *c : item->childItems()) {
            if (c->objectName() == wanted)
                return c;
            if (auto *found = child(c, name))
                return found;
        }
    }
    return nullptr;
}

} // namespace kestro::test
