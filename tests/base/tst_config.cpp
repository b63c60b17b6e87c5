/*
 * Checks two settings sources: Config::backendUrl, where a non-empty KESTRO_BACKEND_URL replaces
 * the compiled https default and an empty one does not, and UserDefaults, whose values start at
 * their defaults on a new file and read back the same after the same path is reopened.
 */
#include "base/Config.h"
#include "base/UserDefaults.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace kestro;

class ConfigTest : public QObject {
    Q_OBJECT
private slots:
    void environmentOverridesCompiledDefaults()
    {
        qunsetenv("KESTRO_BACKEND_URL");
        const QString compiled = Config::backendUrl();
        QVERIFY(compiled.startsWith("https://"));
        qputenv("KESTRO_BACKEND_URL", "http://127.0.0.1:5555");
        QCOMPARE(Config::backendUrl(), QStringLiteral("http://127.0.0.1:5555"));
        // Set but empty counts as absent, so the compiled URL comes back.
        qputenv("KESTRO_BACKEND_URL", "");
        QCOMPARE(Config::backendUrl(), compiled);
        qunsetenv("KESTRO_BACKEND_URL");
    }

    void defaultsHaveTheirDefaultsAndPersist()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.ini");
        QString deviceId;
        {
            UserDefaults defaults(path);
            QCOMPARE(defaults.sidebarExpanded(), true);
            QCOMPARE(defaults.dismissedUploadPromo(), false);
            QCOMPARE(defaults.appleMusicAppDisconnected(), false);
            defaults.setSidebarExpanded(false);
            // The first read creates the id, and both the second read and the reopened file must
            // give that same UUID.
            deviceId = defaults.playbackDeviceId();
            QVERIFY(!QUuid::fromString(deviceId).isNull());
            QCOMPARE(defaults.playbackDeviceId(), deviceId);
            defaults.applyScrollBarPreference();
            defaults.sync();
        }
        UserDefaults reopened(path);
        QCOMPARE(reopened.sidebarExpanded(), false);
        QCOMPARE(reopened.playbackDeviceId(), deviceId);
        QCOMPARE(reopened.value(UserDefaults::showScrollBarsKey).toString(), QStringLiteral("WhenScrolling"));
    }
};

QTEST_GUILESS_MAIN(ConfigTest)
#include "tst_config.moc"
