/*
 * Checks the window chrome registry and its styling. registerWindow records each window once, and
 * restyleRegisteredWindows or styleWindow make a window frameless, titled and dark, writing
 * nothing when it is already styled. Windows recognised as the updater's, by object name or by
 * property, keep their own look, and destroyed windows leave the registry by themselves. A
 * WindowChromeConfigurator item registers and styles the window it lands in and restyles it on
 * activation.
 */
#include "ui/shell/WindowChrome.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace kestro;

class TestWindowChrome : public QObject
{
    Q_OBJECT

private slots:
    void styleIsAppliedOnceAndRepeatsChangeNothing()
    {
        QQuickWindow window;
        window.setTitle(QStringLiteral("untitled"));
        windowChrome::registerWindow(&window);
        windowChrome::registerWindow(&window);
        // The duplicate registration is ignored, so the window is listed once.
        QCOMPARE(windowChrome::registeredWindows().count(&window), 1);

        windowChrome::restyleRegisteredWindows();
        QVERIFY(window.flags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(window.flags().testFlag(Qt::Window));
        QCOMPARE(window.title(), QStringLiteral("Kestro"));
        QCOMPARE(window.color(), QColor(12, 13, 16));

        QSignalSpy titleSpy(&window, &QWindow::windowTitleChanged);
        QSignalSpy colorSpy(&window, &QQuickWindow::colorChanged);
        const auto flags = window.flags();
        windowChrome::restyleRegisteredWindows();
        // A second pass, through the registry and directly, emits no title or colour signal and
        // leaves the flags equal.
        windowChrome::styleWindow(&window);
        QCOMPARE(window.flags(), flags);
        QCOMPARE(titleSpy.count(), 0);
        QCOMPARE(colorSpy.count(), 0);
    }

    void updaterWindowsKeepTheirOwnLook_data()
    {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<bool>("flagged");
        // The first row relies on the object name alone, the second on the property with an
        // ordinary name.
        QTest::newRow("by name") << QStringLiteral("kestro.updater.alert") << false;
        QTest::newRow("by property") << QStringLiteral("release notes") << true;
    }

    void updaterWindowsKeepTheirOwnLook()
    {
        QFETCH(QString, objectName);
        QFETCH(bool, flagged);
        QQuickWindow window;
        window.setObjectName(objectName);
        if (flagged)
            window.setProperty(windowChrome::updaterWindowProperty, true);
        window.setTitle(QStringLiteral("Update"));
        QVERIFY(windowChrome::isUpdaterWindow(&window));

        windowChrome::registerWindow(&window);
        windowChrome::restyleRegisteredWindows();
        // Neither the registry pass nor the direct call restyles it, so its title and frame stay.
        windowChrome::styleWindow(&window);
        QCOMPARE(window.title(), QStringLiteral("Update"));
        QVERIFY(!window.flags().testFlag(Qt::FramelessWindowHint));
    }

    void freedWindowsDropOut()
    {
        auto window = std::make_unique<QQuickWindow>();
        QWindow *raw = window.get();
        windowChrome::registerWindow(raw);
        QVERIFY(windowChrome::registeredWindows().contains(raw));
        // Destroying the window removes its entry with no unregister call, and the restyle below
        // must then skip it.
        window.reset();
        QVERIFY(!windowChrome::registeredWindows().contains(raw));
        windowChrome::restyleRegisteredWindows(); // must not touch the freed window
    }

    void configuratorRegistersTheWindowItLandsIn()
    {
        QQuickWindow window;
        QVERIFY(!windowChrome::registeredWindows().contains(&window));
        WindowChromeConfigurator configurator;
        // Parenting the item into the window's content tree is what registers and styles the
        // window.
        configurator.setParentItem(window.contentItem());
        QVERIFY(windowChrome::registeredWindows().contains(&window));
        QCOMPARE(window.title(), QStringLiteral("Kestro"));

        // Restyled again whenever it becomes active: undo a property and activate the window.
        window.setTitle(QStringLiteral("changed"));
        window.show();
        // Activation arrives asynchronously, so the restyle is awaited for up to five seconds.
        window.requestActivate();
        QTRY_COMPARE_WITH_TIMEOUT(window.title(), QStringLiteral("Kestro"), 5000);
    }
};

QTEST_MAIN(TestWindowChrome)
#include "tst_windowchrome.moc"
