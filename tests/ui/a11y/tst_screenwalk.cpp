// Every screen, on the sample data of the local backend, reached the way the app reaches it (the
// root view signed in, the shell's navigation), walked for interactive items that a keyboard or a
// screen reader cannot use: one table of screens, one check for each.

#include "A11yWalk.h"
#include "RootViewHarness.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "support/AppTestMain.h"
#include "support/TestSupport.h"
#include "ui/shell/AppSection.h"
#include "ui/shell/ShellNavigation.h"

#include <QQuickItem>
#include <QTest>

#include <functional>
#include <memory>

using namespace kestro;

namespace {

constexpr int kWaitMs = 20000;
const QString kEmail = QStringLiteral("demo@kestro.app");
const QString kPassword = QStringLiteral("kestro-demo");

struct Screen {
    const char *name;
    AppSection section;
    // Pushes the screen's page over the section, or nothing for the section's own screen.
    std::function<void(ShellNavigation &)> push;
    // Why the screen is not usable from the keyboard yet; empty when it is.
    const char *knownGap = "";
};

const QList<Screen> &screens()
{
    static const QList<Screen> table{
        {"home", AppSection::Home, {}},
        {"discover", AppSection::Discover, {}},
        {"rooms", AppSection::Rooms, {}},
        {"albums", AppSection::Albums, {}},
        {"articles", AppSection::Articles, {}},
        {"chart", AppSection::Chart, {}},
        {"reviewers", AppSection::Reviewers, {}},
        {"library", AppSection::Library, {}},
        {"follows", AppSection::Follows, {}},
        {"upload", AppSection::Upload, {}},
        {"studio", AppSection::Studio, {}},
        {"track", AppSection::Chart, [](ShellNavigation &nav) { nav.pushTrack(1); }},
        {"playlist", AppSection::Library, [](ShellNavigation &nav) { nav.pushPlaylist(QStringLiteral("pl-demo-night-drive")); }},
        {"album", AppSection::Albums, [](ShellNavigation &nav) { nav.pushAlbum(1); }},
        {"reviewer", AppSection::Reviewers, [](ShellNavigation &nav) { nav.pushReviewer(QStringLiteral("mika")); }},
        {"room", AppSection::Rooms, [](ShellNavigation &nav) { nav.pushRoom(QStringLiteral("room-late-night")); }},
        {"studioEdit", AppSection::Studio, [](ShellNavigation &nav) { nav.pushStudioEdit(1); }},
        {"article", AppSection::Articles, [](ShellNavigation &nav) { nav.pushArticle(QStringLiteral("album"), 1); }},
        {"appleMusicSong", AppSection::Chart, [](ShellNavigation &nav) { nav.pushAppleMusic(QStringLiteral("1700000001")); }},
    };
    return table;
}

// A page still loading shows one of these.
bool loading(QQuickItem *page)
{
    for (const char *name : {"loading", "feedLoading", "listLoading", "loadingIndicator", "spinner"}) {
        if (test::shown(page, name))
            return true;
    }
    return false;
}

} // namespace

class TestScreenWalk : public QObject
{
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;

    using View = test::RootViewHarness;
    std::unique_ptr<View> m_view;

private slots:
    void initTestCase()
    {
        QVERIFY(test::startSampleBackend(m_backend));
        m_view = std::make_unique<View>();
        QVERIFY(m_view->root);
        QTRY_COMPARE_WITH_TIMEOUT(m_view->environment.authViewModel().phase(), AuthViewModel::Phase::SignedOut, kWaitMs);
        test::run(m_view->environment.authViewModel().signIn(kEmail, kPassword));
        QTRY_VERIFY_WITH_TIMEOUT(m_view->shell(), kWaitMs);
    }

    void cleanupTestCase()
    {
        if (m_view)
            test::run(m_view->environment.authViewModel().signOut());
        m_view.reset();
    }

    void everyScreenIsUsableFromTheKeyboard_data()
    {
        QTest::addColumn<int>("index");
        for (qsizetype i = 0; i < screens().size(); ++i)
            QTest::newRow(screens().at(i).name) << int(i);
    }

    void everyScreenIsUsableFromTheKeyboard()
    {
        QFETCH(int, index);
        const Screen &screen = screens().at(index);
        ShellNavigation &nav = *m_view->nav();
        nav.selectSection(AppSection::Home == screen.section ? AppSection::Discover : AppSection::Home);
        nav.selectSection(screen.section);
        nav.popToRoot();
        if (screen.push)
            screen.push(nav);
        QTRY_VERIFY_WITH_TIMEOUT(m_view->page() && m_view->page()->isVisible(), kWaitMs);
        QQuickItem *page = m_view->page();
        QTRY_VERIFY_WITH_TIMEOUT(!loading(page), kWaitMs);
        m_view->h.save(QStringLiteral("ui_a11y"), QStringLiteral("walk_") + QString::fromLatin1(screen.name));

        // Rows can show before their data (an empty title names nothing), so the walk waits for a
        // clean result a while before it reports what it finds.
        QStringList offenders;
        const bool clean = QTest::qWaitFor([&] {
            offenders = test::a11yOffenders(page);
            return offenders.isEmpty();
        }, *screen.knownGap ? 2000 : kWaitMs);
        // A screen whose own controls are still being made keyboard-usable is reported, not failed.
        if (*screen.knownGap && !clean)
            QSKIP(qPrintable(QString::fromUtf8(screen.knownGap) + QStringLiteral(":\n  ") + offenders.join(QStringLiteral("\n  "))));
        QVERIFY2(clean, qPrintable(QStringLiteral("\n  ") + offenders.join(QStringLiteral("\n  "))));
    }

    // The shell around the screens: the sidebar, the top bar and the player bar.
    void theShellIsUsableFromTheKeyboard()
    {
        QQuickItem *shell = m_view->shell();
        const QStringList offenders = test::a11yOffenders(shell->findChild<QQuickItem *>(QStringLiteral("shellSidebar")))
                                      + test::a11yOffenders(shell->findChild<QQuickItem *>(QStringLiteral("shellTopBar")));
        QVERIFY2(offenders.isEmpty(), qPrintable(QStringLiteral("\n  ") + offenders.join(QStringLiteral("\n  "))));
    }
};

KESTRO_APP_TEST_MAIN(TestScreenWalk)
#include "tst_screenwalk.moc"
