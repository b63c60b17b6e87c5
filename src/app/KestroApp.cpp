/*
 * Sets up the application object. The constructor writes the scroll-bar preference, sends opened
 * URLs to AuthService::handleOpenURL, creates the QML engine and forwards app activation and quit
 * to the delegate. launch() runs the delegate's launch step and then openWindow(). openWindow()
 * builds AppWindow.qml with the environment and update bridge as initial properties and tracks
 * each window through a QPointer. The destructor deletes windows before the engine.
 */
#include "app/KestroApp.h"

#include "app/AppDelegate.h"
#include "base/UserDefaults.h"
#include "environment/AppEnvironment.h"
#include "services/accounts/AuthService.h"
#include "ui/QmlModules.h"
#include "ui/shell/SparkleUpdateBridge.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace kestro {

namespace {
// Process-wide, so a second KestroApp in the same process does not write the preference again.
bool scrollBarPreferenceWritten = false;
} // namespace

bool KestroApp::applyScrollBarPreferenceOnce()
{
    if (scrollBarPreferenceWritten)
        return false;
    scrollBarPreferenceWritten = true;
    UserDefaults defaults;
    defaults.applyScrollBarPreference();
    defaults.sync();
    return true;
}

KestroApp::KestroApp(QObject *parent)
    : QObject(parent)
    , m_appDelegate(std::make_unique<AppDelegate>())
    , m_environment(std::make_unique<AppEnvironment>())
{
    applyScrollBarPreferenceOnce();
    // A URL that no sign-in waits for changes nothing.
    m_appDelegate->setUrlHandler([](const QUrl &url) { AuthService::handleOpenURL(url); });

    registerQmlModules();
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));

    // Only the change to Active reaches the delegate; the other application states are ignored.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_appDelegate->applicationDidBecomeActive();
    });
    connect(qGuiApp, &QCoreApplication::aboutToQuit, this, [this] { m_appDelegate->applicationWillTerminate(); });
}

KestroApp::~KestroApp()
{
    // Windows go before the engine that built them, the engine before the objects its bindings read.
    for (const QPointer<QQuickWindow> &window : std::as_const(m_windows))
        delete window.data();
    m_windows.clear();
    m_engine.reset();
}

bool KestroApp::launch()
{
    m_appDelegate->applicationDidFinishLaunching();
    return openWindow() != nullptr;
}

QQuickWindow *KestroApp::openWindow()
{
    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Kestro/Shell/AppWindow.qml")));
    // Creation is split so that the initial properties are set before completeCreate; this way
    // bindings first evaluate with environment and updateBridge already present.
    QObject *object = component.beginCreate(m_engine->rootContext());
    auto *window = qobject_cast<QQuickWindow *>(object);
    // A null object or a root that is not a QQuickWindow is deleted and reported; nothing is added
    // to m_windows.
    if (!window) {
        qWarning().noquote() << "main window:" << component.errorString();
        delete object;
        return nullptr;
    }
    component.setInitialProperties(window, {
        {QStringLiteral("environment"), QVariant::fromValue(m_environment.get())},
        {QStringLiteral("updateBridge"), QVariant::fromValue(&m_appDelegate->updateBridge())},
    });
    component.completeCreate();
    if (component.isError()) {
        qWarning().noquote() << "main window:" << component.errorString();
        delete window;
        return nullptr;
    }
    // Keeps the engine's garbage collector from deleting the window; KestroApp deletes it itself
    // in the destructor.
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    // Entries whose window was destroyed are pruned on each open, so the list does not keep
    // growing with dead pointers.
    m_windows.removeIf([](const QPointer<QQuickWindow> &known) { return known.isNull(); });
    m_windows.append(window);
    return window;
}

QList<QQuickWindow *> KestroApp::windows() const
{
    QList<QQuickWindow *> open;
    // Returns only windows that still exist, skipping the null QPointers left by destroyed ones.
    for (const QPointer<QQuickWindow> &window : m_windows) {
        if (window)
            open.append(window.data());
    }
    return open;
}

} // namespace kestro
