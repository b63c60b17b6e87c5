#pragma once

#include "environment/AppEnvironment.h"
#include "support/QmlHarness.h"

#include <QQuickItem>
#include <QSize>
#include <QVariant>

namespace kestro::test {

// The app as its window shows it: the root view over a real environment (signed out until a test
// signs in), at a desktop window's size.
struct RootViewHarness {
    AppEnvironment environment;
    QmlHarness h{QSize(1440, 900)};
    QQuickItem *root = nullptr;

    RootViewHarness()
    {
        root = h.createFile(QStringLiteral("Kestro/Shell/AppRootView.qml"),
                            {{QStringLiteral("environment"), QVariant::fromValue(&environment)}});
    }
};

} // namespace kestro::test
