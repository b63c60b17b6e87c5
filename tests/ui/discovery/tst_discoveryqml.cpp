// The discovery view models as pages make them: created in QML from Kestro.Discovery, given the
// application's environment (on the offline sample data), and loaded through their QML entry points.

#include "ChartViewModel.h"
#include "DiscoverViewModel.h"
#include "HomeViewModel.h"
#include "MixedFeedListModel.h"

#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;

// Each slot reads one view model off the page built in initTestCase, so the slots depend on that
// setup and not on each other's results.
class DiscoveryQmlTest : public QObject {
    Q_OBJECT

private:
    // Serves the sample data that the environment is pointed at through the variables set in
    // initTestCase.
    localbackend::LocalBackend m_backend;
    std::unique_ptr<AppEnvironment> m_environment;
    QQmlEngine m_engine;
    // Declared after m_engine, so it is destroyed before the engine that created it.
    std::unique_ptr<QObject> m_page;

    template <typename T>
    T *model(const char *name) const
    {
        // Gives null if the page has no such property or it holds another type; each caller checks
        // with QVERIFY.
        return qobject_cast<T *>(m_page->property(name).value<QObject *>());
    }

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        // The variables are set before the environment is made, so it is made with the local
        // backend's URL and key already in place.
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
        m_environment = std::make_unique<AppEnvironment>();

        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_engine);
        component.setData(R"(
            import QtQml
            import Kestro.App
            import Kestro.Discovery
            QtObject {
                id: page
                required property AppEnvironment environment
                readonly property HomeViewModel home: HomeViewModel { environment: page.environment }
                readonly property DiscoverViewModel discover: DiscoverViewModel { environment: page.environment }
                readonly property ChartViewModel chart: ChartViewModel { environment: page.environment }
            })", QUrl(QStringLiteral("qrc:/tests/discovery.qml")));
        // The page's environment property is required, so it must be given at creation; without it
        // creation fails and returns null, which QVERIFY2 reports with the component's errors.
        m_page.reset(component.createWithInitialProperties({{"environment", QVariant::fromValue(m_environment.get())}}));
        QVERIFY2(m_page, qPrintable(component.errorString()));
    }

    void cleanupTestCase()
    {
        // The page is released before the environment so the page never holds a pointer to a
        // destroyed environment.
        m_page.reset();
        m_environment.reset();
    }

    void home()
    {
        auto *home = model<HomeViewModel>("home");
        QVERIFY(home);
        QCOMPARE(home->environment(), m_environment.get());
        // Called by name, as QML would call it; the load runs on, so the next line polls for up to
        // 20 seconds.
        QMetaObject::invokeMethod(home, "startLoad");
        QTRY_VERIFY_WITH_TIMEOUT(!home->allTracks().isEmpty() && !home->isLoading(), 20000);
        QVERIFY(!home->errorMessage());
        QCOMPARE(home->chartTop().size(), 5);
        QCOMPARE(home->amChart().size(), 25);
        QVERIFY(home->feed()->count() > 0);
        QVERIFY(home->property("hasFeatured").toBool());
    }

    void discover()
    {
        auto *discover = model<DiscoverViewModel>("discover");
        QVERIFY(discover);
        QMetaObject::invokeMethod(discover, "startLoad");
        QTRY_VERIFY_WITH_TIMEOUT(!discover->allTracks().isEmpty() && !discover->isLoading(), 20000);
        QVERIFY(!discover->tags().isEmpty());
        // Set through the property system as a page binding would; filteredTracks is read right
        // after, without waiting.
        discover->setProperty("selectedMood", QStringLiteral("集中"));
        QVERIFY(!discover->property("filteredTracks").toList().isEmpty());
    }

    void chart()
    {
        auto *chart = model<ChartViewModel>("chart");
        QVERIFY(chart);
        QMetaObject::invokeMethod(chart, "startLoad");
        QTRY_COMPARE_WITH_TIMEOUT(chart->entries().size(), 20, 20000);
        QVERIFY(!chart->errorMessage());
    }
};

int main(int argc, char **argv)
{
    // The user defaults the environment writes live in a directory of their own.
    QTemporaryDir configHome;
    // Set before the application exists; the directory is removed when main returns, after every
    // slot has run.
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QCoreApplication app(argc, argv);
    DiscoveryQmlTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_discoveryqml.moc"
