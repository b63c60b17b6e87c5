/*
 * Keeps a process-wide list of weak window pointers and applies the app's look to each window that
 * is not an updater window: frameless flags, the fixed title and the token background. The free
 * functions do the work. WindowChromeConfigurator ties them to a QML item's scene: when the item
 * lands in a window it registers and styles that window and reconnects to its activeChanged, so
 * each activation restyles it. Leaving a window restyles the whole registry instead.
 */
#include "ui/shell/WindowChrome.h"

#include "KestroTokens.h"

#include <QQuickWindow>

namespace kestro::windowChrome {

namespace {
// A function-local static, built on first use; its QPointer entries turn null when their window is
// destroyed.
QList<QPointer<QWindow>> &registry()
{
    static QList<QPointer<QWindow>> windows;
    return windows;
}

void prune()
{
    // Called before each insert or read, so a destroyed window is never compared against nor
    // handed out.
    registry().removeIf([](const QPointer<QWindow> &window) { return window.isNull(); });
}
} // namespace

void registerWindow(QWindow *window)
{
    if (!window)
        return;
    prune();
    for (const auto &known : registry()) {
        if (known == window)
            return;
    }
    registry().append(window);
}

QList<QWindow *> registeredWindows()
{
    prune();
    QList<QWindow *> windows;
    for (const auto &window : registry())
        windows.append(window.data());
    return windows;
}

bool isUpdaterWindow(const QWindow *window)
{
    if (!window)
        return false;
    if (window->objectName().startsWith(QLatin1String(updaterObjectNamePrefix)))
        return true;
    return window->property(updaterWindowProperty).toBool();
}

void styleWindow(QWindow *window)
{
    if (!window || isUpdaterWindow(window))
        return;
    // Each step only writes a value that differs: changing the flags of a mapped window makes
    // some window managers remap it, which would flicker on every restyle.
    const Qt::WindowFlags wanted = window->flags() | Qt::Window | Qt::FramelessWindowHint;
    if (window->flags() != wanted)
        window->setFlags(wanted);
    const QString wantedTitle = QString::fromLatin1(title);
    if (window->title() != wantedTitle)
        window->setTitle(wantedTitle);
    if (auto *quickWindow = qobject_cast<QQuickWindow *>(window)) {
        const QColor background = design::tokens::background();
        if (quickWindow->color() != background)
            quickWindow->setColor(background);
    }
}

void restyleRegisteredWindows()
{
    for (QWindow *window : registeredWindows())
        styleWindow(window);
}

} // namespace kestro::windowChrome

namespace kestro {

WindowChromeConfigurator::WindowChromeConfigurator(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, false);
}

void WindowChromeConfigurator::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange)
        attach(data.window);
}

void WindowChromeConfigurator::attach(QQuickWindow *window)
{
    // Drops the previous window's activeChanged connection, so a window the item has left no
    // longer triggers restyles.
    if (m_activeConnection)
        disconnect(m_activeConnection);
    m_window = window;
    if (!window) {
        // Out of its window the configurator still keeps the windows it knows styled.
        windowChrome::restyleRegisteredWindows();
        return;
    }
    applyChrome();
    m_activeConnection = connect(window, &QWindow::activeChanged, this, [this] {
        if (m_window && m_window->isActive())
            applyChrome();
    });
}

void WindowChromeConfigurator::applyChrome()
{
    if (!m_window) {
        windowChrome::restyleRegisteredWindows();
        return;
    }
    windowChrome::registerWindow(m_window);
    windowChrome::styleWindow(m_window);
}

} // namespace kestro
