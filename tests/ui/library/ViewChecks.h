#pragma once

// What the library, albums and rooms view tests share: the wait before a render (the artwork on
// screen that names an image has it drawn; a picture that never comes only ends the wait, the
// render is for a look, not an assertion), and what an item says to assistive technologies.

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>
#include <QUrl>

namespace kestro::test {

// Whether every visible artwork under `root` with an image address shows its image.
inline bool artShown(QQuickItem *root)
{
    if (!root || !root->isVisible())
        return true;
    const QMetaObject *type = root->metaObject();
    if (type->indexOfProperty("imageShown") >= 0 && type->indexOfProperty("imageUrl") >= 0
        && !root->property("imageUrl").toUrl().isEmpty() && !root->property("imageShown").toBool())
        return false;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (!artShown(child))
            return false;
    }
    return true;
}

// Waits (at most `timeoutMs`) until the artwork under `root` is drawn.
inline void waitForArt(QQuickItem *root, int timeoutMs = 5000)
{
    QTest::qWaitFor([root] { return artShown(root); }, timeoutMs);
}

// The item's Accessible.name, as a screen reader hears it.
inline QString accessibleName(QQuickItem *item)
{
    return item ? QQmlProperty(item, QStringLiteral("Accessible.name"), qmlContext(item)).read().toString() : QString();
}

// Whether the item shows the keyboard focus ring (a child named "focusRing").
inline bool showsFocusRing(QQuickItem *item)
{
    for (QQuickItem *child : item ? item->childItems() : QList<QQuickItem *>()) {
        if (child->objectName() == QLatin1String("focusRing"))
            return child->isVisible();
    }
    return false;
}

} // namespace kestro::test
