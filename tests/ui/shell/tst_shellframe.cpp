// The shell frame: the content stack mirrors the navigation, pages under the top keep their
// state, the sidebar selects sections and the content column is at most 1728 wide.

#include "RowListModel.h"

#include "environment/AppEnvironment.h"
#include "support/QmlHarness.h"
#include "support/TestSupport.h"
#include "ui/shell/ShellNavigation.h"

#include <QPointer>
#include <QTest>

using namespace kestro;

namespace {

// The shell in a window of the app's default size, with a composition root that is never asked
// for anything over the network.
struct Fixture {
    AppEnvironment environment;
    test::QmlHarness h;
    QQuickWindow &window = h.window;

    Fixture() { window.resize(1440, 900); }

    QQuickItem *create(const QString &file)
    {
        return h.createFile(QStringLiteral("Kestro/Shell/") + file,
                            {{QStringLiteral("environment"), QVariant::fromValue(&environment)}});
    }

    void save(const QString &name) { h.save(QStringLiteral("ui_shell"), name); }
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

// The titles of the sidebar's lit section rows.
QStringList litSections(QQuickItem *shell, const RowListModel &sections)
{
    QStringList lit;
    for (const RowListModel::Row &section : sections.rows()) {
        const QString title = section.value(QStringLiteral("sectionTitle")).toString();
        QQuickItem *row = findItem(shell, QStringLiteral("sectionRow_") + title);
        if (row && row->property("selected").toBool())
            lit.append(title);
    }
    return lit;
}

} // namespace

class TestShellFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("KESTRO_BACKEND_URL", "http://127.0.0.1:9"); }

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

        f.save(QStringLiteral("shell_home"));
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
        auto *screen = pageAt(stackOf(shell), 0)->property("screenItem").value<QQuickItem *>();
        QVERIFY(screen);
        QCOMPARE(screen->objectName(), QStringLiteral("chartView"));
    }

    // A page pushed on a section's stack, whoever pushed it (the section's screen, the sidebar's
    // library, the search overlay, back and forward), keeps that section's row lit and no other;
    // the upload and studio sections, which have no row, light none even with pages on them.
    void sidebarLightsTheSectionOfThePushedPage()
    {
        Fixture f;
        QQuickItem *shell = f.create(QStringLiteral("AppShellView.qml"));
        QVERIFY(shell);
        ShellNavigation *nav = navigationOf(shell);
        const RowListModel &sections = *nav->sidebarSections();
        const QStringList home{QStringLiteral("ホーム")};
        const QStringList reviewers{QStringLiteral("レビュアー")};
        QCOMPARE(litSections(shell, sections), home);

        nav->pushTrack(13);   // a track row of the home feed
        QCOMPARE(litSections(shell, sections), home);

        nav->selectSection(AppSection::Reviewers);
        nav->pushReviewer(QStringLiteral("mika"));   // the ranking's row
        QCOMPARE(litSections(shell, sections), reviewers);
        nav->pushAlbum(5);   // the sidebar's "マイアルバム" row
        nav->pushPlaylist(QStringLiteral("pl-demo-focus"));   // a search overlay row
        QCOMPARE(litSections(shell, sections), reviewers);
        nav->goBack();
        nav->goBack();
        QCOMPARE(litSections(shell, sections), reviewers);
        nav->goForward();
        QCOMPARE(litSections(shell, sections), reviewers);
        QCOMPARE(nav->depth(), 2);
        f.save(QStringLiteral("shell_sidebar_pushed_reviewers"));

        nav->selectSection(AppSection::Upload);
        nav->pushTrack(13);   // just published
        QCOMPARE(litSections(shell, sections), QStringList());
        nav->selectSection(AppSection::Studio);
        nav->pushStudioEdit(1);
        QCOMPARE(litSections(shell, sections), QStringList());

        nav->goHome();
        QCOMPARE(litSections(shell, sections), home);
        QCOMPARE(nav->depth(), 0);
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
};

QTEST_MAIN(TestShellFrame)
#include "tst_shellframe.moc"
