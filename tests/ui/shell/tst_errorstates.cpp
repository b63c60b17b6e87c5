// Each screen's failed first load as the user meets it in the shell: the failure's title, warning
// symbol and message with nothing to press, and the same page loading again (and showing its
// content) when it next comes on display, here after another page was opened over it and closed.
// One table of screens, one check for each.

#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "support/AppTestMain.h"
#include "support/QmlHarness.h"
#include "support/TestSupport.h"
#include "ui/a11y/RootViewHarness.h"
#include "ui/shell/AppSection.h"
#include "ui/shell/ShellNavigation.h"

#include <QJsonObject>
#include <QPointer>
#include <QQuickItem>
#include <QTest>

#include <functional>
#include <memory>

using namespace kestro;
using kestro::localbackend::Reply;
using kestro::test::allNamed;
using kestro::test::child;
using kestro::test::controlsUnder;

namespace {

constexpr int kWaitMs = 20000;

struct Screen {
    const char *name;
    AppSection section;
    // Pushes the screen's page over the section, or nothing for the section's own screen.
    std::function<void(ShellNavigation &)> push;
    // The read that fails.
    const char *path;
    const char *title;
    // An item the page shows once it has loaded.
    const char *content;
};

const QList<Screen> &screens()
{
    static const QList<Screen> table{
        {"albums", AppSection::Albums, {}, "/rest/v1/albums", "エラー", "albumGrid"},
        {"album", AppSection::Albums, [](ShellNavigation &nav) { nav.pushAlbum(1); }, "/rest/v1/albums", "エラー",
         "albumPage"},
        {"track", AppSection::Chart, [](ShellNavigation &nav) { nav.pushTrack(1); }, "/rest/v1/tracks", "エラー",
         "trackPage"},
        {"reviewers", AppSection::Reviewers, {}, "/rest/v1/reviews", "エラー", "reviewerCard"},
        {"reviewer", AppSection::Reviewers,
         [](ShellNavigation &nav) { nav.pushReviewer(QStringLiteral("groove_kitchen")); }, "/rest/v1/reviews", "エラー",
         "reviewerPage"},
        {"rooms", AppSection::Rooms, {}, "/rest/v1/rooms", "読み込み失敗", "roomCard"},
        {"chart", AppSection::Chart, {}, "/rest/v1/chart_entries", "エラー", "chartPage"},
        {"home", AppSection::Home, {}, "/rest/v1/tracks", "読み込み失敗", "feedCard"},
        {"discover", AppSection::Discover, {}, "/rest/v1/tracks", "読み込み失敗", "discoverPage"},
    };
    return table;
}

} // namespace

class TestErrorStates : public QObject {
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
        QTRY_COMPARE_WITH_TIMEOUT(m_view->environment.authViewModel().phase(), AuthViewModel::Phase::SignedOut,
                                  kWaitMs);
        test::run(m_view->environment.authViewModel().signIn(QStringLiteral("demo@kestro.app"),
                                                             QStringLiteral("kestro-demo")));
        QTRY_VERIFY_WITH_TIMEOUT(m_view->shell(), kWaitMs);
    }

    void cleanup() { m_backend.clearRoutes(); }

    void cleanupTestCase()
    {
        if (m_view)
            test::run(m_view->environment.authViewModel().signOut());
        m_view.reset();
    }

    void failedFirstLoadShowsTheErrorAndLoadsAgainWhenShown_data()
    {
        QTest::addColumn<int>("index");
        for (qsizetype i = 0; i < screens().size(); ++i)
            QTest::newRow(screens().at(i).name) << int(i);
    }

    void failedFirstLoadShowsTheErrorAndLoadsAgainWhenShown()
    {
        QFETCH(int, index);
        const Screen &screen = screens().at(index);
        m_backend.route(QStringLiteral("GET"), QString::fromLatin1(screen.path),
                        Reply::error(503, QJsonObject{{"message", "upstream unavailable"}}));
        ShellNavigation &nav = *m_view->nav();
        nav.selectSection(AppSection::Home == screen.section ? AppSection::Discover : AppSection::Home);
        nav.selectSection(screen.section);
        nav.popToRoot();
        if (screen.push)
            screen.push(nav);
        QTRY_VERIFY_WITH_TIMEOUT(m_view->page() && m_view->page()->isVisible(), kWaitMs);
        QPointer<QQuickItem> page = m_view->page();

        QTRY_COMPARE_WITH_TIMEOUT(allNamed(page, QStringLiteral("error")).size(), 1, kWaitMs);
        QQuickItem *error = allNamed(page, QStringLiteral("error")).constFirst();
        QQuickItem *state = child(error, "errorState");
        QVERIFY(state);
        QCOMPARE(test::textOf(state, "title"), QString::fromUtf8(screen.title));
        QCOMPARE(state->property("systemImage").toString(), QStringLiteral("exclamationmark.triangle"));
        QCOMPARE(test::textOf(state, "message"), QStringLiteral("upstream unavailable"));
        QVERIFY(allNamed(page, QString::fromLatin1(screen.content)).isEmpty());
        // Nothing to press: the page loads again when it is shown next.
        QCOMPARE(controlsUnder(error), QStringList());
        m_view->h.save(QStringLiteral("ui_shell"), QStringLiteral("error_") + QString::fromLatin1(screen.name));

        // Another page over it, then back: the same page, shown again, reads again and shows what
        // it read.
        m_backend.clearRoutes();
        if (screen.push)
            nav.pushAlbum(2);
        else
            nav.pushTrack(2);
        QTRY_VERIFY_WITH_TIMEOUT(m_view->page() != page.data(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isVisible(), kWaitMs);
        nav.goBack();
        QTRY_VERIFY_WITH_TIMEOUT(m_view->page() == page.data() && page->isVisible(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!allNamed(page, QString::fromLatin1(screen.content)).isEmpty(), kWaitMs);
        QVERIFY(allNamed(page, QStringLiteral("error")).isEmpty());
    }
};

KESTRO_APP_TEST_MAIN(TestErrorStates)
#include "tst_errorstates.moc"
