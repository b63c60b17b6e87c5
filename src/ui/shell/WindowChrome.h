#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// The main window's own look: no system title bar (the shell draws its own title area and window
// buttons), the title "Kestro" and the dark background. Windows join a weak registry and are
// restyled from there; styling is idempotent, so restyling a styled window changes nothing.
namespace windowChrome {

inline constexpr const char *title = "Kestro";
inline const QColor background{12, 13, 16};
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

// Placed in the root view's background: registers the window it lands in and keeps it styled
// whenever that window becomes active. It draws nothing.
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
