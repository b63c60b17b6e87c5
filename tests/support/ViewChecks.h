#pragma once

// What the view tests share: the wait before a render (the artwork on screen that names an image
// has it drawn and every popup that shows is fully opened; the render is for a look, and this
// replaces a fixed pause before it), what an item says to assistive technologies and whether it
// shows the keyboard focus ring.

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include <algorithm>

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

// The artwork under `root` drawn, and each popup made under it that shows fully opened.
inline bool renderSettled(QQuickItem *root)
{
    const QList<QObject *> objects = root->findChildren<QObject *>();
    const bool popupsIn = std::all_of(objects.begin(), objects.end(), [](QObject *object) {
        return object->metaObject()->indexOfProperty("opened") < 0 || !object->property("visible").toBool()
            || object->property("opened").toBool();
    });
    return popupsIn && artShown(root);
}

// The item's Accessible.name, as a screen reader hears it.
inline QString accessibleName(QQuickItem *item)
{
    return item ? QQmlProperty(item, QStringLiteral("Accessible.name"), qmlContext(item)).read().toString() : QString();
}

// The texts of the visible items under `root` (every visible item's `text`), as the next frame
// draws them. (Between frames a list may still hold the delegates of rows its model already
// dropped; it lays them out anew before it draws.)
inline QStringList drawnTexts(QQuickItem *root)
{
    QStringList texts;
    if (!root || !root->isVisible())
        return texts;
    const QVariant text = root->property("text");
    if (text.typeId() == QMetaType::QString && !text.toString().isEmpty())
        texts.append(text.toString());
    for (QQuickItem *item : root->childItems())
        texts.append(drawnTexts(item));
    return texts;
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

#define KESTRO_WAIT_SETTLED(root, timeoutMs) QTRY_VERIFY_WITH_TIMEOUT(kestro::test::renderSettled(root), timeoutMs)
