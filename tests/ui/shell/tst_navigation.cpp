/*
 * Checks ShellNavigation's history as plain values, with no window: the path of open destinations,
 * the forward stack that back fills and forward drains, and how pushes, section changes, home and
 * popToRoot reset them. Each slot builds its own ShellNavigation, so no state passes between tests
 * except the constant destinations. Further slots cover search focus ending on every move, which
 * article kinds push, exact matching of AppSection raw values and the section catalogue, and
 * AppDestination equality, hashing and keys.
 */
#include "ui/shell/AppDestination.h"
#include "ui/shell/AppSection.h"
#include "ui/shell/ShellNavigation.h"

#include <QSignalSpy>
#include <QTest>

using namespace kestro;

namespace {
using Path = QList<AppDestination>;
// Shared fixed destinations; A and A2 are both albums with different ids, so a fresh push can be
// told apart from a reopened entry.
const AppDestination T = AppDestination::track(11);
const AppDestination A = AppDestination::album(7);
const AppDestination A2 = AppDestination::album(8);
} // namespace

class TestNavigation : public QObject
{
    Q_OBJECT

private slots:
    // One traced history: each goBack moves the path's last entry onto the end of the forward
    // stack, so after two backs it holds {A, T} and goForward reopens T, the entry at its end.
    void workedSequence()
    {
        ShellNavigation nav;
        QCOMPARE(nav.section(), AppSection::Home);
        QCOMPARE(nav.path(), Path{});
        QCOMPARE(nav.forwardStack(), Path{});

        nav.push(T);
        QCOMPARE(nav.path(), (Path{T}));
        QCOMPARE(nav.forwardStack(), Path{});

        nav.push(A);
        QCOMPARE(nav.path(), (Path{T, A}));
        QCOMPARE(nav.forwardStack(), Path{});

        nav.goBack();
        QCOMPARE(nav.path(), (Path{T}));
        QCOMPARE(nav.forwardStack(), (Path{A}));

        nav.goBack();
        QCOMPARE(nav.path(), Path{});
        QCOMPARE(nav.forwardStack(), (Path{A, T}));

        // The forward step is flagged while the path grows, so the history survives it.
        bool flaggedDuringGrowth = false;
        // The lambda runs inside goForward when pathChanged fires and records whether the
        // remaining forward entries are still there at that moment; a plain push empties them, as
        // the push of A2 below shows.
        auto probe = connect(&nav, &ShellNavigation::pathChanged, this,
                             [&] { flaggedDuringGrowth = !nav.forwardStack().isEmpty(); });
        QSignalSpy forwardFlag(&nav, &ShellNavigation::isNavigatingForwardChanged);
        nav.goForward();
        disconnect(probe);
        QCOMPARE(nav.path(), (Path{T}));
        QCOMPARE(nav.forwardStack(), (Path{A}));
        QVERIFY(flaggedDuringGrowth);
        // The forward flag changes twice in one step, once set and once reset, and ends false.
        QCOMPARE(forwardFlag.count(), 2); // raised for the step, cleared after it
        QVERIFY(!nav.isNavigatingForward());

        // A push after going forward still drops the entry left on the forward stack, here A.
        nav.push(A2);
        QCOMPARE(nav.path(), (Path{T, A2}));
        QCOMPARE(nav.forwardStack(), Path{});
    }

    // With both stacks empty, back, forward and popToRoot emit no path or forward signal.
    void emptyStacksIgnoreBackAndForward()
    {
        ShellNavigation nav;
        QSignalSpy pathSpy(&nav, &ShellNavigation::pathChanged);
        QSignalSpy forwardSpy(&nav, &ShellNavigation::forwardStackChanged);
        nav.goBack();
        nav.goForward();
        nav.popToRoot();
        QCOMPARE(pathSpy.count(), 0);
        QCOMPARE(forwardSpy.count(), 0);
        QVERIFY(!nav.isNavigatingForward());
    }

    // Pushing the same destination twice keeps both entries, and a back followed by a forward
    // restores the path exactly and leaves the forward stack empty.
    void duplicatesAndBackForwardRoundTrip()
    {
        ShellNavigation nav;
        nav.push(A);
        nav.push(A);
        QCOMPARE(nav.path(), (Path{A, A}));
        nav.goBack();
        nav.goForward();
        QCOMPARE(nav.path(), (Path{A, A}));
        QCOMPARE(nav.forwardStack(), Path{});

        // After back, a push from anywhere drops what forward would have reopened.
        nav.goBack();
        // The push is of a different kind than what forward held, and the forward stack is still
        // emptied.
        nav.pushPlaylist(QStringLiteral("pl-1"));
        QCOMPARE(nav.path(), (Path{A, AppDestination::playlist(QStringLiteral("pl-1"))}));
        QCOMPARE(nav.forwardStack(), Path{});
    }

    void sectionChanges()
    {
        ShellNavigation nav;
        nav.push(T);
        nav.push(A);
        nav.goBack();

        // Selecting the current section is no change at all.
        QSignalSpy sectionSpy(&nav, &ShellNavigation::sectionChanged);
        // Selecting the section already shown emits nothing and keeps both the path {T} and the
        // forward stack {A}.
        nav.selectSection(AppSection::Home);
        QCOMPARE(sectionSpy.count(), 0);
        QCOMPARE(nav.path(), (Path{T}));
        QCOMPARE(nav.forwardStack(), (Path{A}));

        // A real section change empties both stacks.
        nav.selectSection(AppSection::Albums);
        QCOMPARE(sectionSpy.count(), 1);
        QCOMPARE(nav.section(), AppSection::Albums);
        QCOMPARE(nav.sectionTitle(), QStringLiteral("アルバム"));
        QCOMPARE(nav.path(), Path{});
        QCOMPARE(nav.forwardStack(), Path{});

        // The home button starts over even when home is already showing.
        nav.selectSection(AppSection::Home);
        nav.push(T);
        nav.push(A);
        nav.goBack();
        // Unlike selectSection(Home) above, goHome clears the path and forward stack even while
        // Home is already the section.
        nav.goHome();
        QCOMPARE(nav.section(), AppSection::Home);
        QCOMPARE(nav.path(), Path{});
        QCOMPARE(nav.forwardStack(), Path{});
    }

    // Path {studioEdit(5), track(5)}; back leaves {studioEdit(5)} with forward {track(5)};
    // popToRoot then empties only the path, so forward can still reopen the track.
    void editScreenCompletionKeepsForwardHistory()
    {
        ShellNavigation nav;
        nav.selectSection(AppSection::Studio);
        nav.pushStudioEdit(5);
        nav.pushTrack(5);
        nav.goBack();
        nav.popToRoot();
        QCOMPARE(nav.path(), Path{});
        QCOMPARE(nav.forwardStack(), (Path{AppDestination::track(5)}));
        nav.goForward();
        QCOMPARE(nav.path(), (Path{AppDestination::track(5)}));
    }

    void everyMoveEndsSearchFocus_data()
    {
        QTest::addColumn<QString>("move");
        QTest::newRow("push") << "push";
        QTest::newRow("back") << "back";
        QTest::newRow("forward") << "forward";
        QTest::newRow("section") << "section";
        QTest::newRow("home") << "home";
        QTest::newRow("popToRoot") << "popToRoot";
    }

    // Every row starts from path {T} and forward {A}, so back and forward each have an entry to
    // move and none of the moves is skipped as a no-op.
    void everyMoveEndsSearchFocus()
    {
        QFETCH(QString, move);
        ShellNavigation nav;
        nav.push(T);
        nav.push(A);
        nav.goBack();
        nav.setSearchFocused(true);
        if (move == "push")
            nav.push(A2);
        else if (move == "back")
            nav.goBack();
        else if (move == "forward")
            nav.goForward();
        else if (move == "section")
            nav.selectSection(AppSection::Chart);
        else if (move == "home")
            nav.goHome();
        else if (move == "popToRoot")
            nav.popToRoot();
        QVERIFY(!nav.searchFocused());
    }

    // Only the album and playlist kinds push; the podcast kind leaves the path unchanged.
    void articlesPushByKind()
    {
        ShellNavigation nav;
        nav.pushArticle(QStringLiteral("album"), 3);
        nav.pushArticle(QStringLiteral("playlist"), 4);
        nav.pushArticle(QStringLiteral("podcast"), 5);
        QCOMPARE(nav.path(), (Path{AppDestination::albumArticle(3), AppDestination::playlistArticle(4)}));
    }

    // Matching is exact: a different case, a trailing blank or an empty string yields no section,
    // marked -1.
    void sectionFromRawValue_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("expected"); // -1: no section

        QTest::newRow("ホーム") << QStringLiteral("ホーム") << int(AppSection::Home);
        QTest::newRow("発見") << QStringLiteral("発見") << int(AppSection::Discover);
        QTest::newRow("フォーカス") << QStringLiteral("フォーカス") << int(AppSection::Rooms);
        QTest::newRow("アルバム") << QStringLiteral("アルバム") << int(AppSection::Albums);
        QTest::newRow("記事") << QStringLiteral("記事") << int(AppSection::Articles);
        QTest::newRow("チャート") << QStringLiteral("チャート") << int(AppSection::Chart);
        QTest::newRow("レビュアー") << QStringLiteral("レビュアー") << int(AppSection::Reviewers);
        QTest::newRow("ライブラリ") << QStringLiteral("ライブラリ") << int(AppSection::Library);
        QTest::newRow("フォロー") << QStringLiteral("フォロー") << int(AppSection::Follows);
        QTest::newRow("アップロード") << QStringLiteral("アップロード") << int(AppSection::Upload);
        QTest::newRow("Studio") << QStringLiteral("Studio") << int(AppSection::Studio);
        QTest::newRow("case name") << QStringLiteral("home") << -1;
        QTest::newRow("trailing blank") << QStringLiteral("Studio ") << -1;
        QTest::newRow("lower case") << QStringLiteral("studio") << -1;
        QTest::newRow("empty") << QString() << -1;
    }

    void sectionFromRawValue()
    {
        QFETCH(QString, raw);
        QFETCH(int, expected);
        const auto section = appSection::fromRawValue(raw);
        // A known section must map back to exactly the same raw string.
        QCOMPARE(section ? int(*section) : -1, expected);
        if (section)
            QCOMPARE(appSection::rawValue(*section), raw);
    }

    // Eleven sections in all; the sidebar lists nine, leaving out Upload and Studio, from Home
    // first to Follows last.
    void sectionCatalogue()
    {
        const auto all = appSection::allCases();
        QCOMPARE(all.size(), 11);
        QCOMPARE(appSection::icon(AppSection::Rooms), QStringLiteral("circle.grid.cross"));
        QCOMPARE(appSection::icon(AppSection::Studio), QStringLiteral("slider.horizontal.3"));
        const auto sidebar = appSection::sidebarCases();
        QCOMPARE(sidebar.size(), 9);
        QVERIFY(!sidebar.contains(AppSection::Upload));
        QVERIFY(!sidebar.contains(AppSection::Studio));
        QCOMPARE(sidebar.first(), AppSection::Home);
        QCOMPARE(sidebar.last(), AppSection::Follows);
    }

    // A destination's identity is its case together with its payload; key() joins both, e.g.
    // album(7) gives "album:7", and payload() keeps the type, qint64 for studioEdit.
    void destinationIdentity()
    {
        // The same payload under two cases names two places.
        QVERIFY(AppDestination::track(7) != AppDestination::album(7));
        QVERIFY(AppDestination::albumArticle(7) != AppDestination::playlistArticle(7));
        QVERIFY(AppDestination::reviewer(QStringLiteral("x")) != AppDestination::room(QStringLiteral("x")));
        QCOMPARE(AppDestination::album(7), AppDestination::album(7));
        QCOMPARE(qHash(AppDestination::album(7)), qHash(AppDestination::album(7)));
        QCOMPARE(qHash(AppDestination::appleMusic(QStringLiteral("1440"))),
                 qHash(AppDestination::appleMusic(QStringLiteral("1440"))));
        QCOMPARE(AppDestination::album(7).key(), QStringLiteral("album:7"));
        QCOMPARE(AppDestination::appleMusic(QStringLiteral("1440")).payload(), QVariant(QStringLiteral("1440")));
        QCOMPARE(AppDestination::studioEdit(9).payload(), QVariant(qint64(9)));
    }
};

// No window is needed, since only ShellNavigation, AppSection and AppDestination values are
// exercised.
QTEST_GUILESS_MAIN(TestNavigation)
#include "tst_navigation.moc"
