// Pages under the top of the content stack let go of what they draw: one right under the top once
// it has been hidden for the stack's delay, deeper ones at once. A released page's screen leaves
// the window but stays the same object with its view model and state, and is back in the window,
// shown, the moment the page is the top again.

#include "environment/AppEnvironment.h"
#include "support/QmlHarness.h"
#include "support/TestSupport.h"
#include "ui/shell/ShellNavigation.h"

#include <QChildEvent>
#include <QPointer>
#include <QQuickWindow>
#include <QTest>

using namespace kestro;

namespace {

// The shell in a window of the app's default size, with a composition root that is never asked
// for anything over the network.
struct Fixture {
    AppEnvironment environment;
    test::QmlHarness h;
    QQuickItem *shell = nullptr;
    ShellNavigation *nav = nullptr;
    QQuickItem *stack = nullptr;

    Fixture()
    {
        h.window.resize(1440, 900);
        shell = h.createFile(QStringLiteral("Kestro/Shell/AppShellView.qml"),
                             {{QStringLiteral("environment"), QVariant::fromValue(&environment)}});
        if (shell) {
            nav = shell->property("navigation").value<ShellNavigation *>();
            stack = shell->property("contentStack").value<QQuickItem *>();
        }
    }

    QQuickItem *page(int index) const
    {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(stack, "get", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
        return item;
    }
};

QQuickItem *screenOf(QQuickItem *page)
{
    return page->property("screenItem").value<QQuickItem *>();
}

bool released(QQuickItem *page)
{
    return page->property("released").toBool();
}

// A page drawn as the top of the stack draws: its screen is in the window, under the page, shown.
bool drawnInPlace(QQuickItem *page)
{
    QQuickItem *screen = screenOf(page);
    return !released(page) && screen && screen->parentItem() == page && screen->window() == page->window()
        && screen->isVisible() && qFuzzyCompare(screen->width(), page->width())
        && qFuzzyCompare(screen->height(), page->height());
}

} // namespace

class TestPageRelease : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("KESTRO_BACKEND_URL", "http://127.0.0.1:9"); }

    // The page right under the top waits for the delay; its screen, view model and state survive
    // the release and the way back.
    void pageUnderTheTopIsReleasedAfterTheDelayAndComesBack()
    {
        Fixture f;
        QVERIFY(f.shell && f.nav && f.stack);
        QPointer<QQuickItem> home = f.page(0);
        QPointer<QQuickItem> homeScreen = screenOf(home);
        QVERIFY(homeScreen);
        QPointer<QObject> homeModel = homeScreen->property("viewModel").value<QObject *>();
        QVERIFY(homeModel);
        homeScreen->setProperty("contentY", 120.0);
        QVERIFY(drawnInPlace(home));

        home->setProperty("releaseDelay", 20);
        f.nav->pushTrack(11);
        QVERIFY(!released(home)); // not at once: one page under the top waits
        QTRY_VERIFY(released(home));
        QCOMPARE(screenOf(home), homeScreen.data());
        QVERIFY(homeScreen->parentItem() == nullptr);
        QVERIFY(homeScreen->window() == nullptr);
        QVERIFY(!homeScreen->isVisible());
        // The view model is the same object, and the page is still the stack's root.
        QCOMPARE(homeScreen->property("viewModel").value<QObject *>(), homeModel.data());
        QCOMPARE(f.page(0), home.data());

        f.nav->goBack();
        // Back in place before anything is drawn: no frame shows the page empty.
        QVERIFY(drawnInPlace(home));
        QCOMPARE(screenOf(home), homeScreen.data());
        QCOMPARE(homeScreen->property("contentY").toReal(), 120.0);
        QCOMPARE(homeScreen->property("viewModel").value<QObject *>(), homeModel.data());
        QVERIFY(homeModel);
        f.h.grab();
        QVERIFY(drawnInPlace(home));
    }

    // Pages further under the top let go at once; going back and forward brings each back in
    // place, and the top itself is never released.
    void deeperPagesAreReleasedAtOnce()
    {
        Fixture f;
        QVERIFY(f.shell && f.nav && f.stack);
        QPointer<QQuickItem> home = f.page(0);
        QPointer<QQuickItem> homeScreen = screenOf(home);

        f.nav->pushTrack(11);
        QPointer<QQuickItem> track = f.page(1);
        QPointer<QQuickItem> trackScreen = screenOf(track);
        track->setProperty("releaseDelay", 60000);
        trackScreen->setProperty("contentY", 40.0);
        f.nav->pushAlbum(7);
        QPointer<QQuickItem> album = f.page(2);
        // Home is two under the top now; the track page right under it waits.
        QVERIFY(released(home));
        QVERIFY(!released(track));
        QVERIFY(drawnInPlace(album));

        f.nav->pushAlbum(8);
        QVERIFY(released(home));
        QVERIFY(released(track));
        QVERIFY(!released(album));
        QVERIFY(drawnInPlace(f.page(3)));
        QVERIFY(trackScreen->window() == nullptr);

        f.nav->goBack();
        f.nav->goBack();
        QCOMPARE(f.page(1), track.data());
        QVERIFY(drawnInPlace(track));
        QCOMPARE(screenOf(track), trackScreen.data());
        QCOMPARE(trackScreen->property("contentY").toReal(), 40.0);
        // Home, one under the top again, stays released until it is shown.
        QVERIFY(released(home));

        f.nav->goBack();
        QVERIFY(drawnInPlace(home));
        QCOMPARE(screenOf(home), homeScreen.data());

        f.nav->goForward();
        f.nav->goForward();
        QCOMPARE(f.stack->property("depth").toInt(), 3);
        QVERIFY(drawnInPlace(f.page(2)));
        QVERIFY(released(home));

        // A page that goes takes its released screen with it.
        f.nav->selectSection(AppSection::Albums);
        QTRY_VERIFY(home.isNull() && homeScreen.isNull() && track.isNull() && trackScreen.isNull());
        QVERIFY(drawnInPlace(f.page(0)));
    }

    // A navigation that happens while a page's screen is being built (a screen that opens
    // something at once) is taken up after that page is done, not from inside its building: the
    // stack ends in the navigation's state with every page built, and no component is asked for
    // a second instance before its first is complete (the harness fails the test on that warning).
    void aNavigationDuringAPagesBuildingComesAfterIt()
    {
        Fixture f;
        QVERIFY(f.shell && f.nav && f.stack);
        // The page a push makes is parented to the stack before it completes; the first time it
        // says its screen is built (still inside its completion), another page is pushed.
        struct PushOnBuild : QObject {
            ShellNavigation *nav;
            bool armed = true;
            explicit PushOnBuild(ShellNavigation *n) : nav(n) {}
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (armed && event->type() == QEvent::ChildAdded) {
                    QObject *page = static_cast<QChildEvent *>(event)->child();
                    if (page->metaObject()->indexOfProperty("screenItem") >= 0) {
                        armed = false;
                        connect(page, SIGNAL(screenItemChanged()), this, SLOT(deleteLater()));
                        connect(page, SIGNAL(screenItemChanged()), nav, SLOT(goBack()));
                    }
                }
                return false;
            }
        };
        f.nav->pushTrack(1);
        f.nav->pushTrack(2);
        f.nav->goBack();
        QCOMPARE(f.stack->property("depth").toInt(), 2);
        auto *hook = new PushOnBuild(f.nav);
        f.stack->installEventFilter(hook);
        f.nav->goForward(); // builds track 2, whose building goes back to track 1
        QCOMPARE(f.nav->depth(), 1);
        QCOMPARE(f.stack->property("depth").toInt(), 2);
        QVERIFY(drawnInPlace(f.page(1)));
        QCOMPARE(f.page(1)->property("payloadId").toDouble(), 1.0);
        QVERIFY(f.nav->canGoForward());
    }

    // A screen that cannot be built leaves no blank page: the page says so.
    void aScreenThatCannotBeBuiltSaysSo()
    {
        test::QmlHarness h(QSize(800, 600));
        QQuickItem *page = h.create(QStringLiteral(
            "import Kestro.Shell\n"
            "ShellStackPage { anchors.fill: parent\n"
            "  screen: Component { Item { required property int missing } } }"));
        QVERIFY(page);
        QVERIFY(!screenOf(page));
        QQuickItem *notice = test::child(page, "screenFailed");
        QTRY_VERIFY(notice && notice->isVisible());
        QCOMPARE(notice->property("title").toString(), QStringLiteral("エラー"));
        h.save(QStringLiteral("ui_shell"), QStringLiteral("shell_screen_failed"));
    }
};

QTEST_MAIN(TestPageRelease)
#include "tst_pagerelease.moc"
