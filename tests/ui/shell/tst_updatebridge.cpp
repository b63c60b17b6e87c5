/*
 * Checks how the update bridge turns updater reports into state and signals: found and not-found
 * reports set availability and version, each signal firing only when its value changes. A stored
 * handler runs on checkForUpdates, which also clears the last answer to a user check; that answer
 * is announced again even when it repeats.
 */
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
        // No handler is installed yet, so the call must return without running anything.
        bridge.checkForUpdates(); // no action installed yet: nothing happens
    }

    void lastReportWinsAndEqualReportsStaySilent()
    {
        SparkleUpdateBridge bridge;
        QSignalSpy available(&bridge, &SparkleUpdateBridge::isUpdateAvailableChanged);
        QSignalSpy version(&bridge, &SparkleUpdateBridge::availableVersionChanged);

        bridge.didFindValidUpdate(QStringLiteral("1.4.0"));
        // The same version twice: the second report emits nothing, so both spies stay at one.
        bridge.didFindValidUpdate(QStringLiteral("1.4.0"));
        QVERIFY(bridge.isUpdateAvailable());
        QCOMPARE(bridge.availableVersion(), std::optional<QString>(QStringLiteral("1.4.0")));
        QCOMPARE(available.count(), 1);
        QCOMPARE(version.count(), 1);

        // Availability stays true, so only the version signal fires again.
        bridge.didFindValidUpdate(QStringLiteral("1.5.0"));
        QCOMPARE(available.count(), 1);
        QCOMPARE(version.count(), 2);

        // Clearing both values fires each signal once more, giving counts of two and three.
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
        // Every set notifies, but checks ends at one: only the last stored handler runs.
        bridge.setCheckForUpdatesHandler([&checks] { ++checks; });
        QCOMPARE(handlerSpy.count(), 2);
        QVERIFY(bridge.canCheckForUpdates());
        bridge.checkForUpdates();
        QCOMPARE(checks, 1);
    }

    // The updater's answer to a check the user asked for stays until the next check starts; the
    // same answer again is announced again, so the interface shows it again.
    void answersOfUserChecks()
    {
        SparkleUpdateBridge bridge;
        QSignalSpy answerSpy(&bridge, &SparkleUpdateBridge::checkAnswerChanged);
        QCOMPARE(bridge.checkAnswer(), QString());
        bridge.updaterDidAnswerUserCheck(QStringLiteral("最新の状態です"));
        QCOMPARE(bridge.checkAnswer(), QStringLiteral("最新の状態です"));
        QCOMPARE(answerSpy.count(), 1);
        bridge.updaterDidAnswerUserCheck(QStringLiteral("最新の状態です"));
        // The repeat lifts the count from one to three, so a repeated answer gives two
        // notifications, not none.
        QCOMPARE(answerSpy.count(), 3);
        bridge.checkForUpdates();
        QCOMPARE(bridge.checkAnswer(), QString());
    }
};

// A GUI-less main is enough, because the bridge needs no windows.
QTEST_GUILESS_MAIN(TestUpdateBridge)
#include "tst_updatebridge.moc"
