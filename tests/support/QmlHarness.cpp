#include "support/QmlHarness.h"

#include "support/TestSupport.h"
#include "ui/QmlModules.h"

#include <QPainter>
#include <QQmlComponent>
#include <QQuickPaintedItem>
#include <QQuickStyle>
#include <QTest>
#include <QtQuickTest/quicktest.h>

namespace kestro::test {

QmlHarness::QmlHarness(QSize size, const QColor &background)
{
    static const bool once = [] {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        kestro::registerQmlModules();
        return true;
    }();
    Q_UNUSED(once);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    window.setColor(background);
    if (size.isValid()) {
        window.resize(size);
        showWindow();
    }
}

QmlHarness::~QmlHarness()
{
    // Popups the window itself owns (Qt's own dialogs leave theirs there) go first, while the
    // overlay they are listed in still exists.
    for (QObject *object : window.children()) {
        if (object->inherits("QQuickPopup"))
            delete object;
    }
    // The items go before the window and the engine that made them.
    const auto children = window.contentItem()->childItems();
    for (QQuickItem *item : children)
        delete item;
}

void QmlHarness::showWindow()
{
    if (window.isVisible())
        return;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qWarning("the offscreen window was not exposed");
}

QQuickItem *QmlHarness::adopt(QObject *object, bool fill)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        delete object;
        return nullptr;
    }
    item->setParentItem(window.contentItem());
    item->setParent(window.contentItem());
    if (fill)
        item->setSize(window.size());
    showWindow();
    QTest::qWait(1);
    return item;
}

QQuickItem *QmlHarness::create(const QString &body, int width, int height, const QVariantMap &properties)
{
    QQmlComponent component(&engine);
    const QString source = QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Kestro.Design\n") + body;
    component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/tests/inline.qml")));
    QObject *object = component.isError() ? nullptr : component.createWithInitialProperties(properties);
    if (!object) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    if (width > 0 && height > 0)
        window.resize(width, height);
    return adopt(object, false);
}

QQuickItem *QmlHarness::createFile(const QString &moduleFile, const QVariantMap &properties)
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/") + moduleFile));
    QObject *object = component.isError() ? nullptr : component.createWithInitialProperties(properties);
    if (!object) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    return adopt(object, true);
}

QImage QmlHarness::grab()
{
    // Two frames, so items that changed during the first are drawn in their final state.
    window.update();
    QTest::qWait(20);
    return window.grabWindow();
}

QString QmlHarness::save(const QString &area, const QString &name)
{
    return saveRender(grab(), area, name);
}

void QmlHarness::click(QQuickItem *item, QPointF pos)
{
    // A positioner places what it just gained only when the window next polishes; clicking at
    // a place mapped before that hits where the item is about to leave.
    QQuickTest::qWaitForPolish(&window);
    const QPoint at = item->mapToScene(pos).toPoint();
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
}

void QmlHarness::click(QQuickItem *item)
{
    click(item, QPointF(item->width() / 2, item->height() / 2));
}

void QmlHarness::type(const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(&window, c.toLatin1());
}

QQuickItem *child(QObject *root, const char *name)
{
    if (!root)
        return nullptr;
    const QString wanted = QString::fromLatin1(name);
    if (auto *found = root->findChild<QQuickItem *>(wanted))
        return found;
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        for (QQuickItem *c : item->childItems()) {
            if (c->objectName() == wanted)
                return c;
            if (auto *found = child(c, name))
                return found;
        }
    }
    return nullptr;
}

bool shown(QObject *root, const char *name)
{
    QQuickItem *item = child(root, name);
    return item && item->isVisible();
}

QString textOf(QObject *root, const char *name)
{
    QQuickItem *item = child(root, name);
    return item ? item->property("text").toString() : QString();
}

QList<QQuickItem *> allNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    const auto visit = [&](auto &&self, QQuickItem *item) -> void {
        if (item->objectName() == name && item->isVisible())
            found.append(item);
        for (QQuickItem *next : item->childItems())
            self(self, next);
    };
    if (root)
        visit(visit, root);
    return found;
}

QString visibleStates(QQuickItem *root, std::initializer_list<const char *> names)
{
    QStringList states;
    for (const char *name : names) {
        if (shown(root, name))
            states.append(QString::fromLatin1(name));
    }
    if (shown(root, "error")) {
        if (QQuickItem *message = child(child(root, "errorState"), "message"))
            states.append(message->property("text").toString());
    }
    return states.join(QStringLiteral(", "));
}

QImage paintItem(QQuickPaintedItem *item, const QColor &background)
{
    QImage image(item->size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    item->paint(&painter);
    return image;
}

QString saveRender(const QImage &image, const QString &area, const QString &name)
{
    const QString path = artefactDir(area) + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!image.save(path))
        qWarning().noquote() << "could not save" << path;
    return path;
}

QRect opaqueBounds(const QImage &image, int threshold)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QRect bounds;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) > threshold)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

} // namespace kestro::test
