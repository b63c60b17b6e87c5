#pragma once

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// The main window's own look: no system title bar (the shell draws its own title area and window
// buttons), the title "Kestro" and the page background of the design tokens. The window sets
// them itself; windows also join a weak registry, from which the configurator (when a window is
// attached or activated) and the delegate (at launch and on activation) restyle them, so a
// property that something else changed comes back. Styling is idempotent: restyling a styled
// window changes nothing.
namespace windowChrome {

inline constexpr const char *title = "Kestro";
// Updater windows opt out of the app's look with this object-name prefix or dynamic property.
inline constexpr const char *updaterObjectNamePrefix = "kestro.updater";
inline constexpr const char *updaterWindowProperty = "kestroUpdaterWindow";

// Adding a window that is already registered changes nothing; a destroyed window drops out.
void registerWindow(QWindow *window);
QList<QWindow *> registeredWindows();
bool isUpdaterWindow(const QWindow *window);
// Applies the look to one window unless it belongs to the updater.
void styleWindow(QWindow *window);
void restyleRegisteredWindows();

} // namespace windowChrome

// Placed in the window: registers the window it lands in, styles it at once and again whenever
// that window becomes active. It draws nothing.
class WindowChromeConfigurator : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit WindowChromeConfigurator(QQuickItem *parent = nullptr);

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void attach(QQuickWindow *window);
    void applyChrome();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_activeConnection;
};

} // namespace kestro
