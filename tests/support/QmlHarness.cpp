#include "support/QmlHarness.h"

#include "support/TestSupport.h"
#include "ui/QmlModules.h"

#include <QPainter>
#include <QQmlComponent>
#include <QQuickPaintedItem>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <algorithm>

namespace kestro::test {

namespace {

// Warnings that mean a view is broken even when every check of its test passes: a component
// asked for another instance while its previous one is still being built (that second instance
// is never made, so a part of the page is silently missing), its trace at engine destruction, and
// script errors in a binding or handler.
bool isBrokenViewWarning(const QString &message)
{
    static const QRegularExpression pattern(QStringLiteral(
        "Cannot create new component instance before completing the previous"
        "|items in the process of being created at engine destruction"
        "|\\b(TypeError|ReferenceError)\\b"));
    return pattern.match(message).hasMatch();
}

QtMessageHandler g_testLogHandler = nullptr;

void failOnBrokenView(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_testLogHandler(type, context, message);
    if (type == QtWarningMsg && isBrokenViewWarning(message)) {
        QTest::qFail(qPrintable(QStringLiteral("a broken view: ") + message),
                     context.file ? context.file : "QML", context.line);
    }
}

// Every test that loads QML through the harness fails on those warnings. The handler goes over
// the test library's own (so the warning is still logged, and ignoreMessage still applies), which
// exists only while tests run: it is put in place by the first harness made inside a test, and
// stays until the test run ends.
void guardAgainstBrokenViews()
{
    static bool installed = false;
    if (installed || !QTest::currentTestFunction())
        return;
    installed = true;
    g_testLogHandler = qInstallMessageHandler(failOnBrokenView);
}

} // namespace

QmlHarness::QmlHarness(QSize size, const QColor &background)
{
    guardAgainstBrokenViews();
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
    guardAgainstBrokenViews();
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
    guardAgainstBrokenViews();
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
    // A frame of the window's own first, so items that changed while it was drawn are in their
    // final state in the grab. Waited for rather than given a fixed time: on a busy machine a frame
    // still pending after the grab would be drawn later, as if something asked for it.
    if (window.isExposed()) {
        QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
        window.update();
        swapped.wait(5000);
    }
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

QStringList controlsUnder(QQuickItem *root)
{
    QStringList found;
    const auto takesInput = [](QQuickItem *item) {
        if (item->inherits("QQuickAbstractButton") || item->activeFocusOnTab())
            return true;
        if (item->inherits("QQuickMouseArea") && item->property("enabled").toBool())
            return true;
        const QObjectList handlers = item->children();
        return std::any_of(handlers.begin(), handlers.end(), [](const QObject *handler) {
            return handler->inherits("QQuickTapHandler") && handler->property("enabled").toBool();
        });
    };
    const auto visit = [&](auto &&self, QQuickItem *item) -> void {
        if (!item->isVisible() || !item->isEnabled())
            return;
        if (takesInput(item))
            found.append(QString::fromLatin1(item->metaObject()->className()) + QLatin1Char(' ') + item->objectName());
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
