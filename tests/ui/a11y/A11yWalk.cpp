#include "A11yWalk.h"

#include <QMetaMethod>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>

namespace kestro::test {

namespace {

bool inherits(const QObject *object, const char *className) { return object->inherits(className); }

// QObject::isSignalConnected, reached through a pointer to member taken in a subclass's scope.
struct SignalPeek : QObject {
    static constexpr auto connected = &SignalPeek::isSignalConnected;
};

// Whether one of `names` (signals of `object`) has a QML handler or a connection.
bool anyConnected(const QObject *object, std::initializer_list<const char *> names)
{
    const QMetaObject *meta = object->metaObject();
    for (const char *name : names) {
        const int index = meta->indexOfSignal(name);
        if (index >= 0 && (object->*SignalPeek::connected)(meta->method(index)))
            return true;
    }
    return false;
}

// Controls and fields that must take focus and be named themselves.
bool isControl(const QQuickItem *item)
{
    if (inherits(item, "QQuickAbstractButton") || inherits(item, "QQuickSlider") || inherits(item, "QQuickComboBox")
        || inherits(item, "QQuickSpinBox") || inherits(item, "QQuickRangeSlider"))
        return true;
    if (inherits(item, "QQuickTextInput") || inherits(item, "QQuickTextEdit"))
        return !item->property("readOnly").toBool();
    return false;
}

// Items that act on a click through a MouseArea or a TapHandler of theirs.
bool isMouseDriven(const QQuickItem *item)
{
    if (inherits(item, "QQuickMouseArea")) {
        // A mouse area's own `enabled` (unlike the item's) only turns its clicks off.
        const auto buttons = Qt::MouseButtons(item->property("acceptedButtons").toInt());
        return item->property("enabled").toBool() && (buttons & Qt::LeftButton)
               && anyConnected(item, {"clicked(QQuickMouseEvent*)", "pressed(QQuickMouseEvent*)",
                                      "released(QQuickMouseEvent*)", "doubleClicked(QQuickMouseEvent*)"});
    }
    const QObjectList handlers = item->children();
    for (const QObject *handler : handlers) {
        if (inherits(handler, "QQuickTapHandler") && handler->property("enabled").toBool()
            && anyConnected(handler, {"tapped(QEventPoint,Qt::MouseButton)", "singleTapped(QEventPoint,Qt::MouseButton)",
                                      "doubleTapped(QEventPoint,Qt::MouseButton)"}))
            return true;
    }
    return false;
}

bool takesTabFocus(const QQuickItem *item) { return item->activeFocusOnTab() && item->isEnabled(); }

// A list's or grid's row is reached as its current item: Tab brings the focus to the view and the
// arrow keys move it. True for a delegate, or an item at most two levels into one, of a view that
// takes focus by Tab and moves its current item by the keys.
bool isKeyNavigatedRow(const QQuickItem *item)
{
    for (int depth = 0; item && depth < 3; ++depth, item = item->parentItem()) {
        const QQuickItem *content = item->parentItem();
        const QQuickItem *view = content ? content->parentItem() : nullptr;
        if (view && inherits(view, "QQuickItemView") && view->property("contentItem").value<QQuickItem *>() == content)
            return takesTabFocus(view) && view->property("keyNavigationEnabled").toBool();
    }
    return false;
}

void walk(QQuickItem *item, QQuickItem *root, QStringList &offenders)
{
    if (!item->isVisible() || !item->isEnabled() || item->opacity() <= 0)
        return;
    const bool sized = item->width() > 0 && item->height() > 0;
    if (sized && isControl(item)) {
        if (!takesTabFocus(item) && !isKeyNavigatedRow(item))
            offenders << QStringLiteral("cannot take focus: ") + describeItem(item);
        if (accessibleName(item).trimmed().isEmpty())
            offenders << QStringLiteral("has no accessible name: ") + describeItem(item);
    } else if (sized && isMouseDriven(item)) {
        // The item the mouse area or handler serves: itself or a near ancestor that takes focus.
        QQuickItem *owner = nullptr;
        int depth = 0;
        for (QQuickItem *at = item; at && depth < 4; at = at->parentItem(), ++depth) {
            if (takesTabFocus(at) || isKeyNavigatedRow(at)) {
                owner = at;
                break;
            }
            if (at == root)
                break;
        }
        if (!owner)
            offenders << QStringLiteral("clickable but cannot take focus: ") + describeItem(item);
        else if (accessibleName(owner).trimmed().isEmpty())
            offenders << QStringLiteral("clickable, has no accessible name: ") + describeItem(owner);
    }
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        walk(child, root, offenders);
}

} // namespace

QString accessibleName(QQuickItem *item)
{
    QQmlContext *context = qmlContext(item);
    if (!context)
        context = QQmlEngine::contextForObject(item->parentItem());
    QString name;
    if (context) {
        QQmlExpression expression(context, item, QStringLiteral("Accessible.name"));
        const QVariant value = expression.evaluate();
        if (!expression.hasError())
            name = value.toString();
    }
    if (name.isEmpty() && inherits(item, "QQuickAbstractButton"))
        name = item->property("text").toString();
    if (name.isEmpty() && (inherits(item, "QQuickTextInput") || inherits(item, "QQuickTextEdit")))
        name = item->property("placeholderText").toString();
    return name;
}

QStringList a11yOffenders(QQuickItem *root)
{
    QStringList offenders;
    if (root)
        walk(root, root, offenders);
    offenders.removeDuplicates();
    return offenders;
}

QString describeItem(const QQuickItem *item)
{
    QStringList path;
    for (const QQuickItem *at = item; at && path.size() < 6; at = at->parentItem()) {
        QString name = QString::fromLatin1(at->metaObject()->className()).section(QLatin1Char('_'), 0, 0);
        if (!at->objectName().isEmpty())
            name += QLatin1Char('"') + at->objectName() + QLatin1Char('"');
        path.prepend(name);
    }
    return path.join(QStringLiteral(" > "));
}

} // namespace kestro::test
