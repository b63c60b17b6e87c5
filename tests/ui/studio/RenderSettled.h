#pragma once

// What the studio and upload view tests wait for before a render: the artwork on screen that
// names an image has it drawn, and every popup that shows is fully opened (its entry transition
// over). The render is for a look; this replaces a fixed pause before it.

#include <QObject>
#include <QQuickItem>
#include <QUrl>

#include <algorithm>

namespace kestro::test {

// Whether every visible artwork under `item` that names an image shows it.
inline bool artShownUnder(QQuickItem *item)
{
    if (!item || !item->isVisible())
        return true;
    const QMetaObject *type = item->metaObject();
    if (type->indexOfProperty("imageShown") >= 0 && type->indexOfProperty("imageUrl") >= 0
        && !item->property("imageUrl").toUrl().isEmpty() && !item->property("imageShown").toBool())
        return false;
    const QList<QQuickItem *> children = item->childItems();
    return std::all_of(children.begin(), children.end(), [](QQuickItem *child) { return artShownUnder(child); });
}

// The artwork under `root` drawn, and each popup made under it that shows fully opened.
inline bool renderSettled(QQuickItem *root)
{
    const QList<QObject *> objects = root->findChildren<QObject *>();
    const bool popupsIn = std::all_of(objects.begin(), objects.end(), [](QObject *object) {
        return object->metaObject()->indexOfProperty("opened") < 0 || !object->property("visible").toBool()
            || object->property("opened").toBool();
    });
    return popupsIn && artShownUnder(root);
}

} // namespace kestro::test

#define KESTRO_WAIT_SETTLED(root, timeoutMs) QTRY_VERIFY_WITH_TIMEOUT(kestro::test::renderSettled(root), timeoutMs)
