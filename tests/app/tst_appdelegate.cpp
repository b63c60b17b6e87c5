/*
 * Tests the application delegate against a local backend whose update feed is served from a buffer
 * each test can rewrite. The tests cover how the updater is started and driven: in the background,
 * from the bridge's action and from a shortcut. They also cover what the windows carry and how
 * they are restyled, the once-per-process scroll-bar preference, and URL delivery. The environment
 * variables set in initTestCase point every delegate and app built later at this backend.
 */
#include "app/AppDelegate.h"
#include "app/KestroApp.h"
#include "base/UserDefaults.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "platform/updater/Updater.h"
#include "services/accounts/AuthViewModel.h"
#include "services/playback/PlayerViewModel.h"
#include "support/AppTestMain.h"
#include "ui/shell/SparkleUpdateBridge.h"
#include "ui/shell/WindowChrome.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kestro;

namespace {

// Builds a one-item feed whose enclosure carries the machine version and the display version; the
// item's link ends in the display version, which is the page the shortcut test expects to be
// opened.
QByteArray appcast(const QByteArray &version, const QByteArray &displayVersion)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
           "<channel><title>Kestro</title><item><title>Kestro "
        + displayVersion + "</title><link>https://kestro.example/releases/" + displayVersion
        + "</link><enclosure url=\"https://kestro.example/dl/kestro.tar.gz\" sparkle:version=\"" + version
        + "\" sparkle:shortVersionString=\"" + displayVersion
        + "\" length=\"1\" type=\"application/octet-stream\"/></item></channel></rss>\n";
}

} // namespace

class TestAppDelegate : public QObject
{
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;
    QByteArray m_feed;

    // Counts recorded GETs of the feed path; init clears the record, so each test counts from
    // zero.
    qsizetype feedRequests() const { return m_backend.requests(QStringLiteral("GET"), QStringLiteral("/appcast.xml")).size(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        // The route reads m_feed at request time, so a test changes what the next check sees just
        // by assigning it.
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/appcast.xml"), [this](const localbackend::RecordedRequest &) {
            localbackend::Reply reply;
            reply.body = m_feed;
            return reply.withHeader("Content-Type", "application/rss+xml");
        });
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
        // Resolving an absolute path replaces the base URL's path, giving the backend's own
        // /appcast.xml.
        qputenv("KESTRO_UPDATE_FEED_URL", m_backend.baseUrl().resolved(QUrl(QStringLiteral("/appcast.xml"))).toString().toUtf8());
    }

    void init()
    {
        // Each test starts with a feed offering a high version, which the tests expect a check to
        // report as an update.
        m_feed = appcast("999.0.0", "999.0");
        m_backend.clearRequests();
    }

    // Runs first: nothing in this process has written the preference yet.
    void scrollBarPreferenceIsWrittenOncePerProcess()
    {
        const QString key = QString::fromUtf8(UserDefaults::showScrollBarsKey);
        // This differs from the value the app writes, so the comparison below shows the first
        // KestroApp overwrote it.
        UserDefaults().setValue(key, QStringLiteral("Always"));
        {
            KestroApp app;
            QCOMPARE(UserDefaults().value(key).toString(), QStringLiteral("WhenScrolling"));
        }
        UserDefaults().setValue(key, QStringLiteral("Always"));
        {
            KestroApp second;
            // In the same process the second app reports no write, and the value set just before
            // it survives its whole lifetime.
            QVERIFY(!KestroApp::applyScrollBarPreferenceOnce());
        }
        QCOMPARE(UserDefaults().value(key).toString(), QStringLiteral("Always"));
    }

    void launchStartsTheUpdaterAndChecksLaterInTheBackground()
    {
        AppDelegate::Schedule schedule;
        // A short delay keeps the background check inside the test's wait; the zero feed count
        // right after launch shows nothing is fetched at launch itself.
        schedule.backgroundCheckDelayMs = 300;
        AppDelegate delegate(schedule);
        SparkleUpdateBridge &bridge = delegate.updateBridge();
        QVERIFY(!delegate.hasUpdaterController());
        QVERIFY(!bridge.canCheckForUpdates());

        QList<QUrl> opened;
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.hasUpdaterController());
        QVERIFY(delegate.updaterController().isStarted());
        QCOMPARE(delegate.updaterController().delegate(), static_cast<UpdaterDelegate *>(&bridge));
        QVERIFY(bridge.canCheckForUpdates());
        // A recording opener replaces real opening, so the test can see whether a check tried to
        // open a release page.
        delegate.updaterController().setOpener([&opened](const QUrl &url) {
            opened.append(url);
            return true;
        });
        QCOMPARE(feedRequests(), 0);

        // Waits for the delayed background check, which must have been served by exactly one feed
        // request.
        QTRY_VERIFY_WITH_TIMEOUT(bridge.isUpdateAvailable(), 10000);
        QCOMPARE(bridge.availableVersion(), std::optional<QString>(QStringLiteral("999.0")));
        QCOMPARE(feedRequests(), 1);
        QVERIFY2(opened.isEmpty(), "a background check opens nothing");

        // The banner's button: a user-initiated check through the installed action. The feed no
        // longer offers anything newer, so the banner's state clears.
        m_feed = appcast("0.0.1", "0.0.1");
        // The second feed request below proves the button started a fresh check rather than
        // reusing the earlier result.
        bridge.checkForUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(!bridge.isUpdateAvailable(), 10000);
        QVERIFY(!bridge.availableVersion().has_value());
        QCOMPARE(feedRequests(), 2);
        QVERIFY(opened.isEmpty());
    }

    void bridgeActionDoesNothingOnceTheDelegateIsGone()
    {
        auto delegate = std::make_unique<AppDelegate>();
        // Called only for its effect: afterwards the bridge holds a non-empty action, which is
        // copied out so it outlives the delegate.
        delegate->updaterController();
        const SparkleUpdateBridge::Handler action = delegate->updateBridge().checkForUpdatesHandler();
        QVERIFY(bool(action));
        delegate.reset();
        // Running the copied action after the delegate is destroyed must neither crash nor reach
        // the feed, checked after a short wait.
        action();
        QTest::qWait(100);
        QCOMPARE(feedRequests(), 0);
    }

    // Ctrl+Shift+U in the window runs a user-initiated check; a found update's page opens.
    void shortcutReachesTheUpdater()
    {
        KestroApp app;
        QVERIFY(app.launch());
        QList<QUrl> opened;
        app.appDelegate().updaterController().setOpener([&opened](const QUrl &url) {
            opened.append(url);
            return true;
        });
        QQuickWindow *window = app.windows().value(0);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->requestActivate();
        // Key clicks go to the focus window, so the test waits until the window actually holds
        // focus.
        QTRY_VERIFY(QGuiApplication::focusWindow() == window);

        QTest::keyClick(window, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 10000);
        // A user check that finds an update opens the feed item's link, which appcast built from
        // the display version.
        QCOMPARE(opened.first(), QUrl(QStringLiteral("https://kestro.example/releases/999.0")));
        QCOMPARE(feedRequests(), 1);
        QVERIFY(app.appDelegate().updateBridge().isUpdateAvailable());
        QCOMPARE(app.appDelegate().updateBridge().availableVersion(), std::optional<QString>(QStringLiteral("999.0")));
    }

    void windowCarriesTheSharedObjectsAndItsSize()
    {
        KestroApp app;
        QVERIFY(app.launch());
        QQuickWindow *window = app.windows().value(0);
        QVERIFY(window);
        QCOMPARE(window->size(), QSize(1440, 900));
        QCOMPARE(window->minimumSize(), QSize(1080, 700));
        QCOMPARE(window->title(), QStringLiteral("Kestro"));
        QVERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(window->property("updateBridge").value<QObject *>(),
                 static_cast<QObject *>(&app.appDelegate().updateBridge()));
        QCOMPARE(window->property("environment").value<QObject *>(), static_cast<QObject *>(&app.environment()));
        auto *rootView = window->property("rootView").value<QObject *>();
        QVERIFY(rootView);
        QCOMPARE(rootView->property("environment").value<QObject *>(), static_cast<QObject *>(&app.environment()));
        QCOMPARE(rootView->property("auth").value<QObject *>(), static_cast<QObject *>(&app.environment().authViewModel()));
        QCOMPARE(rootView->property("player").value<QObject *>(), static_cast<QObject *>(&app.environment().playerViewModel()));

        // The second window gets the same bridge and environment as the first, not copies of its
        // own.
        QQuickWindow *second = app.openWindow();
        QVERIFY(second);
        QCOMPARE(second->property("updateBridge").value<QObject *>(),
                 static_cast<QObject *>(&app.appDelegate().updateBridge()));
        QCOMPARE(second->property("environment").value<QObject *>(), window->property("environment").value<QObject *>());
        QCOMPARE(app.windows().size(), 2);
    }

    // The delegate restyles registered windows only: at launch, when the app becomes active and
    // when one of them takes the focus; after termination it no longer watches the focus.
    void restylesTouchRegisteredWindowsUntilTermination()
    {
        AppDelegate delegate;
        // A plain QWindow is enough: styleWindow skips the background step for windows that are
        // not Quick windows.
        QWindow registered;
        QWindow stranger;
        windowChrome::registerWindow(&registered);
        // Never registered, so its title shows whether a restyle reaches outside the registry.
        stranger.setTitle(QStringLiteral("stranger"));

        delegate.applicationDidFinishLaunching();
        QCOMPARE(registered.title(), QStringLiteral("Kestro"));
        QVERIFY(delegate.isObservingFocusWindow());
        registered.setTitle(QStringLiteral("changed"));
        delegate.applicationDidBecomeActive();
        QCOMPARE(registered.title(), QStringLiteral("Kestro"));
        QCOMPARE(stranger.title(), QStringLiteral("stranger"));

        // Nothing restyles by itself in between.
        registered.setTitle(QStringLiteral("changed"));
        // During this wait no launch, activation or focus change happens, so nothing may rewrite
        // the title.
        QTest::qWait(400);
        QCOMPARE(registered.title(), QStringLiteral("changed"));

        delegate.applicationWillTerminate();
        QVERIFY(!delegate.isObservingFocusWindow());
    }

    void openedUrlsReachTheHandlerInOrder()
    {
        AppDelegate delegate;
        const QList<QUrl> urls{QUrl(QStringLiteral("com.orbem.kestro.mac://auth/callback?code=1")),
                               QUrl(QStringLiteral("https://kestro.example/")),
                               QUrl(QStringLiteral("com.orbem.kestro.mac://auth/callback?code=2"))};
        delegate.openUrls(urls); // no handler yet: dropped
        QList<QUrl> received;
        // Set only now; received ends equal to a single copy of the list, so the earlier call
        // queued nothing.
        delegate.setUrlHandler([&received](const QUrl &url) { received.append(url); });
        delegate.openUrls(urls);
        // Delivery keeps the given order, including the two callbacks on the same scheme.
        QCOMPARE(received, urls);
    }
};

KESTRO_APP_TEST_MAIN(TestAppDelegate)

#include "tst_appdelegate.moc"
