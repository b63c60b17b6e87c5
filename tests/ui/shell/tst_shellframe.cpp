#include "support/TestSupport.h"
#include "ui/QmlModules.h"
#include "ui/shell/ShellNavigation.h"

#include <QDir>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace kestro;

namespace {

// One window with one QML root item in it, sized like the app's default window.
struct Fixture {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;

    Fixture()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(1440, 900);
    }

    // Creates a file of Kestro.Shell; `spyOn` may attach spies before construction completes.
    QQuickItem *create(const QString &file, const QVariantMap &properties = {},
                       const std::function<void(QObject *)> &spyOn = {})
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Kestro/Shell/") + file));
        if (component.isError())
            qWarning() << component.errors();
        QObject *object = component.beginCreate(engine.rootContext());
        if (!object) {
            qWarning() << component.errors();
            return nullptr;
        }
        component.setInitialProperties(object, properties);
        if (spyOn)
            spyOn(object);
        component.completeCreate();
        root.reset(qobject_cast<QQuickItem *>(object));
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        window.show();
        return root.get();
    }

    void save(const QString &name)
    {
        QTRY_VERIFY_WITH_TIMEOUT(window.isExposed(), 5000);
        const QImage image = window.grabWindow();
        const QString path = QDir(test::artefactDir(QStringLiteral("ui_shell"))).filePath(name);
        QVERIFY2(image.save(path), qPrintable(path));
    }
};

QQuickItem *stackOf(QQuickItem *shell)
{
    return shell->property("contentStack").value<QQuickItem *>();
}

ShellNavigation *navigationOf(QQuickItem *shell)
{
    return shell->property("navigation").value<ShellNavigation *>();
}

// Repeater delegates are items of their parent but not its QObject children.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem *pageAt(QQuickItem *stack, int index)
{
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(stack, "get", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
    return item;
}

} // namespace

class TestShellFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerQmlModules(); }

    void stackMirrorsPath()
    {
        Fixture f;
        QQuickItem *shell = f.create(QStringLiteral("AppShellView.qml"));
        QVERIFY(shell);
        ShellNavigation *nav = navigationOf(shell);
        QQuickItem *stack = stackOf(shell);
        QVERIFY(nav && stack);

        const auto check = [&](const char *step) {
            const int depth = stack->property("depth").toInt();
            QVERIFY2(depth == nav->depth() + 1, step);
            QCOMPARE(pageAt(stack, 0)->property("routeSection").toInt(), int(nav->section()));
            for (int i = 0; i < nav->depth(); ++i)
                QCOMPARE(pageAt(stack, i + 1)->property("routeKey").toString(), nav->pathKeys().at(i));
        };

        check("start");
        nav->pushTrack(11);
        check("push T");
        nav->pushAlbum(7);
        check("push A");
        nav->goBack();
        check("back");
        nav->goBack();
        check("back to root");
        nav->goForward();
        check("forward");
        nav->pushAlbum(8);
        check("push A2");
        nav->pushAlbum(8);
        check("push a duplicate");
        nav->selectSection(AppSection::Discover);
        check("another section");
        nav->pushReviewer(QStringLiteral("mika"));
        nav->pushStudioEdit(4);
        check("two pushes in the new section");
        nav->popToRoot();
        check("pop to root");
        nav->goHome();
        check("home");

        f.save(QStringLiteral("shell_home.png"));
    }

    void pagesUnderTheTopKeepTheirState()
    {
        Fixture f;
        QQuickItem *shell = f.create(QStringLiteral("AppShellView.qml"));
        QVERIFY(shell);
        ShellNavigation *nav = navigationOf(shell);
        QQuickItem *stack = stackOf(shell);

        QPointer<QQuickItem> root = pageAt(stack, 0);
        QPointer<QQuickItem> rootScreen = root->property("screenItem").value<QQuickItem *>();
        QVERIFY(rootScreen);
        rootScreen->setProperty("contentY", 120.0);

        nav->pushTrack(11);
        QPointer<QQuickItem> trackPage = pageAt(stack, 1);
        trackPage->property("screenItem").value<QQuickItem *>()->setProperty("contentY", 40.0);
        nav->pushAlbum(7);
        nav->goBack();
        QCOMPARE(pageAt(stack, 1), trackPage.data());
        QCOMPARE(trackPage->property("screenItem").value<QQuickItem *>()->property("contentY").toReal(), 40.0);

        nav->goBack();
        QCOMPARE(pageAt(stack, 0), root.data());
        QCOMPARE(rootScreen->property("contentY").toReal(), 120.0);
        QTRY_VERIFY(trackPage.isNull()); // popped pages go away

        // A new section builds its root screen afresh.
        nav->selectSection(AppSection::Albums);
        QTRY_VERIFY(root.isNull());
        QVERIFY(pageAt(stack, 0) != nullptr);
    }

    void sectionRowsSelectSections()
    {
        Fixture f;
        QQuickItem *shell = f.create(QStringLiteral("AppShellView.qml"));
        QVERIFY(shell);
        ShellNavigation *nav = navigationOf(shell);
        auto *row = findItem(shell, QStringLiteral("sectionRow_チャート"));
        QVERIFY(row);
        QVERIFY(!findItem(shell, QStringLiteral("sectionRow_Studio")));
        QTRY_VERIFY(f.window.isExposed());
        const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
        QTest::mouseClick(&f.window, Qt::LeftButton, {}, centre.toPoint());
        QCOMPARE(nav->section(), AppSection::Chart);
        auto *title = pageAt(stackOf(shell), 0)->findChild<QQuickItem *>(QStringLiteral("placeholderTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("チャート"));
    }

    void contentIsAtMost1728Wide()
    {
        Fixture f;
        f.window.resize(2400, 900);
        QQuickItem *shell = f.create(QStringLiteral("AppShellView.qml"));
        QVERIFY(shell);
        QQuickItem *stack = stackOf(shell);
        QCOMPARE(stack->width(), 1728.0);
        auto *column = shell->findChild<QQuickItem *>(QStringLiteral("contentColumn"));
        QVERIFY(column);
        // Centred in the space right of the sidebar and its hairline.
        QVERIFY(qAbs(stack->x() - (column->width() - 1728.0) / 2) <= 1.0);
        QCOMPARE(column->mapToScene(QPointF()).x(), 249.0);
    }

    void rootViewPresentsByPhase()
    {
        Fixture f;
        std::unique_ptr<QSignalSpy> bootstrap;
        QQuickItem *rootView = f.create(QStringLiteral("AppRootView.qml"),
                                        {{QStringLiteral("authPhase"), QStringLiteral("booting")}},
                                        [&](QObject *object) {
                                            bootstrap = std::make_unique<QSignalSpy>(object, SIGNAL(bootstrapRequested()));
                                        });
        QVERIFY(rootView);
        QCOMPARE(bootstrap->count(), 1);
        QSignalSpy teardown(rootView, SIGNAL(playbackTeardownRequested()));

        // Booting: only the placeholder, no shell that could ask for the sheet.
        auto *placeholder = rootView->findChild<QQuickItem *>(QStringLiteral("startupPlaceholder"));
        QVERIFY(placeholder && placeholder->isVisible());
        QVERIFY(!rootView->property("shell").value<QQuickItem *>());
        QVERIFY(!rootView->property("showLoginSheet").toBool());
        f.save(QStringLiteral("root_booting.png"));

        // Restore found no session: the shell, and the sheet once.
        rootView->setProperty("authPhase", QStringLiteral("signedOut"));
        QVERIFY(!placeholder->isVisible());
        auto *shell = rootView->property("shell").value<QQuickItem *>();
        QVERIFY(shell);
        QVERIFY(rootView->property("showLoginSheet").toBool());
        QCOMPARE(teardown.count(), 1);
        auto *sheet = rootView->findChild<QObject *>(QStringLiteral("loginSheet"));
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->property("opened").toBool());
        f.save(QStringLiteral("root_signed_out.png"));

        // Closing the sheet keeps it closed; the shell's request brings it back.
        QMetaObject::invokeMethod(sheet, "close");
        QVERIFY(!rootView->property("showLoginSheet").toBool());
        QMetaObject::invokeMethod(shell, "loginRequested");
        QVERIFY(rootView->property("showLoginSheet").toBool());
        QVERIFY(sheet->property("visible").toBool());

        // An OAuth sign-in in the browser: the sheet steps aside for the capsule, and comes back
        // when the sign-in ends without success.
        rootView->setProperty("activeOAuthProvider", QStringLiteral("google"));
        rootView->setProperty("suppressLoginSheetForOAuth", true);
        QVERIFY(!rootView->property("showLoginSheet").toBool());
        QVERIFY(rootView->property("showsOAuthCapsule").toBool());
        auto *status = rootView->findChild<QQuickItem *>(QStringLiteral("oauthStatus"));
        QCOMPARE(status->property("text").toString(), QStringLiteral("Googleでログイン中…"));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        f.save(QStringLiteral("root_oauth.png"));
        rootView->setProperty("suppressLoginSheetForOAuth", false);
        QVERIFY(rootView->property("showLoginSheet").toBool());

        // Signing in hides the sheet and re-arms the automatic presentation for the next sign-out.
        rootView->setProperty("authPhase", QStringLiteral("signedIn"));
        QVERIFY(!rootView->property("showLoginSheet").toBool());
        QVERIFY(!rootView->property("showsOAuthCapsule").toBool());
        QCOMPARE(rootView->property("shell").value<QQuickItem *>(), shell); // the shell stays
        rootView->setProperty("authPhase", QStringLiteral("signedOut"));
        QVERIFY(rootView->property("showLoginSheet").toBool());
        QCOMPARE(teardown.count(), 2);
        QCOMPARE(bootstrap->count(), 1);
    }

    void profileFollowUpRunsAtStartAndOnEveryProfileChange()
    {
        Fixture f;
        std::unique_ptr<QSignalSpy> followUp;
        QQuickItem *rootView = f.create(QStringLiteral("AppRootView.qml"),
                                        {{QStringLiteral("authPhase"), QStringLiteral("booting")}},
                                        [&](QObject *object) {
                                            followUp = std::make_unique<QSignalSpy>(
                                                object, SIGNAL(profileFollowUpRequested(QString)));
                                        });
        QVERIFY(rootView);
        // First with no profile, before the session restore has finished.
        QCOMPARE(followUp->count(), 1);
        QCOMPARE(followUp->at(0).at(0).toString(), QString());
        rootView->setProperty("profileID", QStringLiteral("9f1c"));
        rootView->setProperty("authPhase", QStringLiteral("signedIn"));
        rootView->setProperty("profileID", QString());
        QCOMPARE(followUp->count(), 3);
        QCOMPARE(followUp->at(1).at(0).toString(), QStringLiteral("9f1c"));
        QCOMPARE(followUp->at(2).at(0).toString(), QString());
    }

    void playerBarOnlyForSignedInWithSomethingLoaded()
    {
        Fixture f;
        QQuickItem *rootView = f.create(QStringLiteral("AppRootView.qml"),
                                        {{QStringLiteral("authPhase"), QStringLiteral("signedOut")}});
        QVERIFY(rootView);
        rootView->setProperty("hasNowPlaying", true);
        QVERIFY(!rootView->property("showsPlayerBar").toBool());
        rootView->setProperty("authPhase", QStringLiteral("signedIn"));
        QVERIFY(rootView->property("showsPlayerBar").toBool());
        rootView->setProperty("hasNowPlaying", false);
        QVERIFY(!rootView->property("showsPlayerBar").toBool());
        rootView->setProperty("hasNowPlaying", true);
        rootView->setProperty("authPhase", QStringLiteral("signedOut"));
        QVERIFY(!rootView->property("showsPlayerBar").toBool());
    }
};

QTEST_MAIN(TestShellFrame)
#include "tst_shellframe.moc"
