#include "app/AppDelegate.h"

#include "platform/updater/Updater.h"
#include "ui/shell/SparkleUpdateBridge.h"
#include "ui/shell/WindowChrome.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace kestro {

AppDelegate::AppDelegate(QObject *parent) : AppDelegate(Schedule{}, parent) {}

AppDelegate::AppDelegate(Schedule schedule, QObject *parent)
    : QObject(parent)
    , m_schedule(schedule)
    , m_updateBridge(std::make_unique<SparkleUpdateBridge>())
{
}

AppDelegate::~AppDelegate()
{
    applicationWillTerminate();
    // The updater goes first: it holds the bridge only weakly, but a check that ends while the
    // bridge is being torn down must find nobody to report to.
    m_updaterController.reset();
}

Updater &AppDelegate::updaterController()
{
    if (!m_updaterController) {
        m_updaterController = std::make_unique<Updater>();
        m_updaterController->setDelegate(m_updateBridge.get());
        m_updaterController->start();
        // Without a feed the command is offered disabled rather than answering nothing.
        if (m_updaterController->canCheckForUpdates()) {
            m_updateBridge->setCheckForUpdatesHandler([self = QPointer<AppDelegate>(this)] {
                if (self)
                    self->updaterController().checkForUpdates();
            });
        }
    }
    return *m_updaterController;
}

void AppDelegate::applicationDidFinishLaunching()
{
    updaterController();
    windowChrome::restyleRegisteredWindows();

    if (!m_focusObservation) {
        // The focused window is the key window here: restyle it when it becomes one, if it is
        // registered. Windows that were never registered are never touched.
        m_focusObservation = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [](QWindow *window) {
            if (window && windowChrome::registeredWindows().contains(window))
                windowChrome::styleWindow(window);
        });
    }

    // Tied to this object: a delegate that is gone checks nothing.
    QTimer::singleShot(m_schedule.backgroundCheckDelayMs, this,
                       [this] { updaterController().checkForUpdatesInBackground(); });
}

void AppDelegate::applicationDidBecomeActive()
{
    windowChrome::restyleRegisteredWindows();
}

void AppDelegate::applicationWillTerminate()
{
    if (m_focusObservation)
        disconnect(m_focusObservation);
    m_focusObservation = {};
}

void AppDelegate::openUrls(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        if (m_urlHandler)
            m_urlHandler(url);
    }
}

void AppDelegate::checkForUpdates()
{
    updaterController().checkForUpdates();
}

} // namespace kestro
