#pragma once

// What the Apple Music view tests share: reading a named item, and pointing the application's
// composition root (and its Apple Music web API) at a local backend.

#include "localbackend/LocalBackend.h"
#include "support/QmlHarness.h"

#include <QQuickItem>
#include <QString>

namespace kestro::test {

// The text of the item named `name` inside `root`, or empty when there is none.
inline QString textOf(QQuickItem *root, const char *name)
{
    QQuickItem *item = child(root, name);
    return item ? item->property("text").toString() : QString();
}

// Whether the item named `name` inside `root` exists and is visible.
inline bool shown(QQuickItem *root, const char *name)
{
    QQuickItem *item = child(root, name);
    return item && item->isVisible();
}

// How opaque `item` shows: its opacity times its parents' (a sheet fading in reaches 1).
inline qreal shownOpacity(const QQuickItem *item)
{
    qreal opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

// The environment a composition root made after this call reads: the backend and the Apple
// Music stand-in of `backend`.
inline void pointAppAt(const localbackend::LocalBackend &backend)
{
    qputenv("KESTRO_BACKEND_URL", backend.baseUrl().toString().toUtf8());
    qputenv("KESTRO_BACKEND_KEY", backend.publishableKey().toUtf8());
    qputenv("KESTRO_APPLE_MUSIC_API_URL", (backend.baseUrl().toString() + QStringLiteral("/applemusic")).toUtf8());
}

} // namespace kestro::test
