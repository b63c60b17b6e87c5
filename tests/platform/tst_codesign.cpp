/*
 * Checks that keychainAccessGroup() takes its group from KESTRO_KEYCHAIN_ACCESS_GROUP. An unset or
 * blank value means no group, and any other value comes back trimmed.
 */
#include "platform/codesign/KeychainAccessGroup.h"

#include <QTest>

using namespace kestro;

class CodesignTest : public QObject {
    Q_OBJECT

private slots:
    void accessGroupComesFromConfiguration_data()
    {
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QString>("expected"); // null: no group
        QTest::newRow("unset: the build's default, none") << QByteArray() << QString();
        QTest::newRow("blank") << QByteArray("   ") << QString();
        QTest::newRow("set") << QByteArray("TEAM123.com.orbem.kestro.mac") << QStringLiteral("TEAM123.com.orbem.kestro.mac");
        QTest::newRow("trimmed") << QByteArray(" shared.group \n") << QStringLiteral("shared.group");
    }

    void accessGroupComesFromConfiguration()
    {
        QFETCH(QByteArray, environment);
        QFETCH(QString, expected);
        // The null QByteArray marks the unset row. A non-null value, even only spaces, is actually
        // put into the environment.
        if (environment.isNull())
            qunsetenv("KESTRO_KEYCHAIN_ACCESS_GROUP");
        else
            qputenv("KESTRO_KEYCHAIN_ACCESS_GROUP", environment);
        const auto group = keychainAccessGroup();
        // The variable is cleared before any check, because a failed check returns early and must
        // not leave it set for later rows.
        qunsetenv("KESTRO_KEYCHAIN_ACCESS_GROUP");
        if (expected.isNull())
            QVERIFY(!group.has_value());
        else
            QCOMPARE(group.value_or(QString()), expected);
    }
};

QTEST_MAIN(CodesignTest)
#include "tst_codesign.moc"
