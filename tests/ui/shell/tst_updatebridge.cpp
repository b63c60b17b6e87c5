#include "ui/shell/SparkleUpdateBridge.h"

#include <QSignalSpy>
#include <QTest>

using namespace kestro;

class TestUpdateBridge : public QObject
{
    Q_OBJECT

private slots:
    void nothingKnownBeforeTheFirstReport()
    {
        SparkleUpdateBridge bridge;
        QVERIFY(!bridge.isUpdateAvailable());
        QVERIFY(!bridge.availableVersion().has_value());
        QVERIFY(!bridge.canCheckForUpdates());
        bridge.checkForUpdates(); // no action installed yet: nothing happens
    }

    void lastReportWinsAndEqualReportsStaySilent()
    {
        SparkleUpdateBridge bridge;
        QSignalSpy available(&bridge, &SparkleUpdateBridge::isUpdateAvailableChanged);
        QSignalSpy version(&bridge, &SparkleUpdateBridge::availableVersionChanged);

        bridge.didFindValidUpdate(QStringLiteral("1.4.0"));
        bridge.didFindValidUpdate(QStringLiteral("1.4.0"));
        QVERIFY(bridge.isUpdateAvailable());
        QCOMPARE(bridge.availableVersion(), std::optional<QString>(QStringLiteral("1.4.0")));
        QCOMPARE(available.count(), 1);
        QCOMPARE(version.count(), 1);

        bridge.didFindValidUpdate(QStringLiteral("1.5.0"));
        QCOMPARE(available.count(), 1);
        QCOMPARE(version.count(), 2);

        bridge.didNotFindUpdate();
        QVERIFY(!bridge.isUpdateAvailable());
        QVERIFY(!bridge.availableVersion().has_value());
        QCOMPARE(available.count(), 2);
        QCOMPARE(version.count(), 3);
    }

    void storedActionRunsAndEveryWriteNotifies()
    {
        SparkleUpdateBridge bridge;
        QSignalSpy handlerSpy(&bridge, &SparkleUpdateBridge::checkForUpdatesHandlerChanged);
        int checks = 0;
        bridge.setCheckForUpdatesHandler([&checks] { ++checks; });
        bridge.setCheckForUpdatesHandler([&checks] { ++checks; });
        QCOMPARE(handlerSpy.count(), 2);
        QVERIFY(bridge.canCheckForUpdates());
        bridge.checkForUpdates();
        QCOMPARE(checks, 1);
    }
};

QTEST_GUILESS_MAIN(TestUpdateBridge)
#include "tst_updatebridge.moc"
