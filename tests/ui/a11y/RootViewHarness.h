#pragma once

#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "support/QmlHarness.h"
#include "support/TestSupport.h"
#include "ui/shell/ShellNavigation.h"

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

    QQuickItem *shell() const { return root->property("shell").value<QQuickItem *>(); }
    ShellNavigation *nav() const { return shell()->property("navigation").value<ShellNavigation *>(); }
    // The page on top of the content stack.
    QQuickItem *page() const
    {
        auto *stack = shell()->property("contentStack").value<QQuickItem *>();
        return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
    }
};

// Starts `backend` with the sample data and points the app at it, with no session left from an
// earlier run: a root view made afterwards starts signed out.
inline bool startSampleBackend(localbackend::LocalBackend &backend)
{
    localbackend::loadSampleData(backend);
    if (!backend.start())
        return false;
    qputenv("KESTRO_BACKEND_URL", backend.baseUrl().toString().toUtf8());
    qputenv("KESTRO_BACKEND_KEY", backend.publishableKey().toUtf8());
    AppEnvironment environment;
    run(environment.authViewModel().signOut());
    return true;
}

} // namespace kestro::test
