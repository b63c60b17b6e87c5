#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <initializer_list>

class QQuickPaintedItem;

namespace kestro::test {

// The one way view tests load QML: an offscreen window with the app's QML modules, the Basic
// style and the app's background colour, so tests see what users see. Items are made from
// inline QML or from a file of one of the app's modules, inside the window's content item.
class QmlHarness
{
public:
    // With a size the window shows at once at that size; otherwise it shows on the first create().
    explicit QmlHarness(QSize size = {}, const QColor &background = QColor(0x0C, 0x0D, 0x10));
    ~QmlHarness();

    QmlHarness(const QmlHarness &) = delete;
    QmlHarness &operator=(const QmlHarness &) = delete;

    // Creates `body` (QML after "import QtQuick", "import QtQuick.Controls" and
    // "import Kestro.Design") with its initial (required) properties. With a size the window
    // takes it. Null (errors printed) on failure.
    QQuickItem *create(const QString &body, int width = 0, int height = 0, const QVariantMap &properties = {});
    // Creates a file of one of the app's modules ("Kestro/Shell/AppRootView.qml") with its
    // initial (required) properties, filling the window.
    QQuickItem *createFile(const QString &moduleFile, const QVariantMap &properties = {});

    // What the window shows once everything changed so far has been drawn.
    QImage grab();
    // Grabs and saves <artefactDir(area)>/<name>.png; answers the path.
    QString save(const QString &area, const QString &name);

    // Clicks at `pos` in `item`'s coordinates.
    void click(QQuickItem *item, QPointF pos);
    // Clicks the middle of `item`.
    void click(QQuickItem *item);
    // Types `text` (Latin-1 keys) into whatever has the focus.
    void type(const QString &text);

    QQmlEngine engine;
    QQuickWindow window;

private:
    QQuickItem *adopt(QObject *object, bool fill);
    void showWindow();
};

// The item named `name` inside `root` (objectName), or null. Walks the visual tree as well as
// the object tree, since items made by a Repeater are not QObject children of their parent.
QQuickItem *child(QObject *root, const char *name);
inline QQuickItem *child(QObject *root, const QString &name) { return child(root, qPrintable(name)); }

// Whether `root` holds an item named `name` that is visible.
bool shown(QObject *root, const char *name);
// The `text` property of the item named `name` inside `root`, or empty without one.
QString textOf(QObject *root, const char *name);

// The visible items called `name` under `root` (itself included), in the visual tree's order.
QList<QQuickItem *> allNamed(QQuickItem *root, const QString &name);

// What a user could press, click or tab to under `root` (itself included): the visible, enabled
// buttons, items that take focus by Tab, and mouse areas and tap handlers that take clicks, each
// named by its class and object name.
QStringList controlsUnder(QQuickItem *root);

// Which of the items called `names` under `root` show now, followed by the message of a shown
// "error" state (a page's failure): what a wait for a screen's state reports when it times out.
QString visibleStates(QQuickItem *root, std::initializer_list<const char *> names);

// Waits until `root` shows the item called `name`; a timeout says which of the state items named
// after `timeoutMs` it shows instead.
#define KESTRO_WAIT_SHOWN(root, name, timeoutMs, ...)                                               \
    QTRY_VERIFY2_WITH_TIMEOUT(::kestro::test::shown(root, name),                                      \
                              qPrintable(QStringLiteral("shows: ")                                    \
                                         + ::kestro::test::visibleStates(root, {__VA_ARGS__})),       \
                              timeoutMs)

// Paints `item` straight into an image of its size (scale 1), over `background`.
QImage paintItem(QQuickPaintedItem *item, const QColor &background = Qt::transparent);

// Saves `image` as <artefactDir(area)>/<name>.png and returns the path.
QString saveRender(const QImage &image, const QString &area, const QString &name);

// The smallest rectangle holding every pixel whose alpha exceeds `threshold`.
QRect opaqueBounds(const QImage &image, int threshold = 8);

} // namespace kestro::test
