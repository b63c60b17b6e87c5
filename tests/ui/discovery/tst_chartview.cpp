// The weekly chart page on a real composition root over the local backend with its sample data:
// the numbered list mixing the own chart with Apple Music chart songs, the side panels, what a
// row's play button queues, and the page without one chart or the other, and failed. Renders go
// under the build directory.

#include "DiscoveryViewTest.h"

#include "ChartViewModel.h"
#include "DiscoverySupport.h"
#include "MixedFeedListModel.h"

#include "services/playback/PlayerViewModel.h"
#include "support/AppTestMain.h"

#include <QJsonArray>
#include <QMetaObject>
#include <QSignalSpy>

#include <QAccessible>

#include <algorithm>

using namespace kestro;
using namespace kestro::test;

namespace {

ChartViewModel *screenOf(QQuickItem *root)
{
    return root->property("viewModel").value<ChartViewModel *>();
}

// The rows of the numbered list built so far, in order, own tracks and songs alike.
QList<QQuickItem *> listRows(QQuickItem *root)
{
    QList<QQuickItem *> entries = allNamed(root, QStringLiteral("chartEntry"));
    std::sort(entries.begin(), entries.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    QList<QQuickItem *> rows;
    for (QQuickItem *loader : entries) {
        if (!loader->childItems().isEmpty())
            rows.append(loader->childItems().first());
    }
    return rows;
}

QStringList numbersOf(const QList<QQuickItem *> &rows)
{
    QStringList numbers;
    for (QQuickItem *row : rows)
        numbers.append(textOf(row, "number"));
    return numbers;
}

QStringList countingFrom1(int n)
{
    QStringList numbers;
    for (int i = 1; i <= n; ++i)
        numbers.append(QString::number(i));
    return numbers;
}

QString stateOf(QQuickItem *root)
{
    return visibleStates(root, {"loading", "error", "chartPage"}) + QStringLiteral(", %1 rows").arg(listRows(root).size());
}

#define WAIT_ROWS(root, n)                                                                                             \
    QTRY_VERIFY2_WITH_TIMEOUT(listRows(root).size() == (n), qPrintable(QStringLiteral("shows: ") + stateOf(root)),    \
                              kPageWaitMs)

} // namespace

class TestChartView : public DiscoveryPageTest
{
    Q_OBJECT

private:
    // Tall enough for all 30 rows of the list, or a screen's height.
    static std::unique_ptr<DiscoveryScreen> chart(bool tall = true)
    {
        return std::make_unique<DiscoveryScreen>(QStringLiteral("ChartView.qml"), false,
                                                 tall ? QSize(1280, 2700) : QSize(1280, 860));
    }

private slots:
    // Both charts: 30 rows numbered 1 to 30, a song after every second track, the first three
    // own tracks in the accent; the panels from the own chart; the rows' intents.
    void bothChartsMakeOneNumberedList()
    {
        auto s = chart();
        QVERIFY(s->root);
        QVERIFY(shown(s->root, "loading"));
        s->h.save(kDiscoveryArea, QStringLiteral("chart_loading"));
        WAIT_ROWS(s->root, 30);
        QVERIFY(shown(s->root, "chartPage"));
        ChartViewModel *screen = screenOf(s->root);
        QCOMPARE(screen->entries().size(), 20);
        const QList<QQuickItem *> rows = listRows(s->root);
        QCOMPARE(numbersOf(rows), countingFrom1(30));
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i)->objectName(), QString::fromLatin1(i % 3 == 2 ? "chartSongRow" : "chartTrackRow"));
        const QColor accent(0xFF, 0x69, 0x52), faint(0x5A, 0x5F, 0x6B);
        QCOMPARE(child(rows.at(1), "number")->property("color").value<QColor>(), accent);
        QCOMPARE(child(rows.at(2), "number")->property("color").value<QColor>(), faint);   // a song, third
        QCOMPARE(child(rows.at(3), "number")->property("color").value<QColor>(), faint);
        QCOMPARE(textOf(rows.at(0), "title"), screen->entries().first().track.title);

        // The panels: at most 5 creators and 6 genres, most tracks first.
        const QList<QQuickItem *> creators = allNamed(s->root, QStringLiteral("risingCreatorRow"));
        const QList<QQuickItem *> genres = allNamed(s->root, QStringLiteral("genreLeaderRow"));
        const auto expectedCreators = discovery::rankedCounts(
            screen->entries(), [](const Track &t) { return t.creatorName; }, 5);
        const auto expectedGenres = discovery::rankedCounts(
            screen->entries(), [](const Track &t) { return t.genre; }, 6);
        QCOMPARE(creators.size(), expectedCreators.size());
        QCOMPARE(genres.size(), expectedGenres.size());
        QCOMPARE(textOf(creators.first(), "name"), expectedCreators.first().name);
        QCOMPARE(textOf(creators.first(), "count"), QString::number(expectedCreators.first().count) + QStringLiteral(" 曲チャートイン"));
        QCOMPARE(textOf(genres.first(), "count"), QString::number(expectedGenres.first().count));
        QTest::qWait(300);
        s->h.save(kDiscoveryArea, QStringLiteral("chart"));

        QSignalSpy tracks(s->root, SIGNAL(openTrack(double)));
        QSignalSpy songs(s->root, SIGNAL(openAppleMusic(QString)));
        s->click(child(rows.at(3), "title"));
        s->click(child(rows.at(2), "rowOpenArea"));
        QCOMPARE(tracks.size(), 1);
        QCOMPARE(tracks.first().first().toDouble(), double(screen->entries().at(2).track.id));
        QCOMPARE(songs.size(), 1);
        QCOMPARE(songs.first().first().toString(), screen->mixed()->items().at(2).entry().catalogId);
    }

    // On a screen's height only the rows in view are built; scrolling to the end builds the last
    // ones and lets the first go.
    void onlyTheRowsInViewAreBuilt()
    {
        auto s = chart(false);
        QTRY_VERIFY2_WITH_TIMEOUT(screenOf(s->root)->mixed()->count() == 30 && !listRows(s->root).isEmpty(),
                                  qPrintable(stateOf(s->root)), kPageWaitMs);
        const QStringList first = numbersOf(listRows(s->root));
        QVERIFY2(first.size() < 20, qPrintable(first.join(' ')));
        QCOMPARE(first, countingFrom1(first.size()));
        // The panels stand beside the rows.
        QVERIFY(shown(s->root, "risingCreators") && shown(s->root, "genreLeaders"));
        QQuickItem *page = child(s->root, "chartPage");
        QQuickItem *panel = child(s->root, "chartSidePanel");
        QVERIFY(panel->mapToItem(page, QPointF(0, 0)).x() > listRows(s->root).first()->mapToItem(page, QPointF(0, 0)).x()
                                                               + listRows(s->root).first()->width());
        QTest::qWait(300);
        s->h.save(kDiscoveryArea, QStringLiteral("chart_screen_height"));

        QMetaObject::invokeMethod(page, "positionViewAtEnd");
        QTRY_COMPARE(numbersOf(listRows(s->root)).last(), QStringLiteral("30"));
        QTRY_VERIFY(!numbersOf(listRows(s->root)).contains(QStringLiteral("1")));
        QVERIFY(listRows(s->root).size() < 20);
        QTest::qWait(300);
        s->h.save(kDiscoveryArea, QStringLiteral("chart_scrolled_to_the_end"));
    }

    // A row's play button plays its track with the own chart (no songs) as the queue, in order.
    void playQueuesTheOwnChart()
    {
        auto s = chart();
        WAIT_ROWS(s->root, 30);
        ChartViewModel *screen = screenOf(s->root);
        PlayerViewModel &player = s->environment.playerViewModel();
        QQuickItem *row = listRows(s->root).at(4);
        const qint64 id = screen->entries().at(3).track.id;
        s->click(child(row, "playButton"));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying() && player.currentTrack() && player.currentTrack()->id == id, kPageWaitMs);
        QList<Track> chartTracks;
        for (const RankedTrack &place : screen->entries())
            chartTracks.append(place.track);
        QCOMPARE(player.queue(), chartTracks);
        QTRY_VERIFY(child(row, "playButton")->property("isPlaying").toBool());
        QVERIFY(!child(listRows(s->root).at(0), "playButton")->property("isPlaying").toBool());
        s->h.save(kDiscoveryArea, QStringLiteral("chart_playing"));
        player.togglePlayPause();
    }

    // Without the Apple Music chart the list is the own chart alone, 1 to 20; without the own
    // chart it is at most 8 songs and the panels keep only their headers.
    void eitherChartAlone()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/am_chart_cache"), serverFailure());
        {
            auto s = chart();
            WAIT_ROWS(s->root, 20);
            QCOMPARE(numbersOf(listRows(s->root)), countingFrom1(20));
            QVERIFY(allNamed(s->root, QStringLiteral("chartSongRow")).isEmpty());
            QVERIFY(!shown(s->root, "error"));
        }

        m_backend.clearRoutes();
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/chart_entries"), localbackend::Reply::json(QJsonArray()));
        auto s = chart();
        WAIT_ROWS(s->root, 8);
        QCOMPARE(numbersOf(listRows(s->root)), countingFrom1(8));
        QCOMPARE(allNamed(s->root, QStringLiteral("chartSongRow")).size(), 8);
        QVERIFY(shown(s->root, "risingCreators") && shown(s->root, "genreLeaders"));
        QVERIFY(allNamed(s->root, QStringLiteral("risingCreatorRow")).isEmpty());
        QVERIFY(allNamed(s->root, QStringLiteral("genreLeaderRow")).isEmpty());
        QTest::qWait(300);
        s->h.save(kDiscoveryArea, QStringLiteral("chart_without_own_chart"));
    }

    // From the keyboard: Tab brings the focus to the list, which names itself; the arrows move
    // its current row, which is named by its title and who made it, scrolled into view and
    // ringed; Return opens the current row, an own track or a song.
    void keyboardOpensARow()
    {
        auto s = chart(false);
        QTRY_VERIFY_WITH_TIMEOUT(screenOf(s->root)->mixed()->count() == 30, kPageWaitMs);
        QQuickItem *list = child(s->root, "chartPage");
        QTRY_VERIFY_WITH_TIMEOUT(!listRows(s->root).isEmpty(), kPageWaitMs);
        QCOMPARE(list->property("currentIndex").toInt(), -1);
        for (int tab = 0; tab < 60 && !list->hasActiveFocus(); ++tab)
            QTest::keyClick(&s->h.window, Qt::Key_Tab);
        QVERIFY(list->hasActiveFocus());
        QAccessibleInterface *listNamed = QAccessible::queryAccessibleInterface(list);
        QVERIFY(listNamed);
        QCOMPARE(listNamed->role(), QAccessible::List);
        QCOMPARE(listNamed->text(QAccessible::Name), QStringLiteral("週間チャート"));
        QCOMPARE(list->property("currentIndex").toInt(), 0);

        ChartViewModel *screen = screenOf(s->root);
        QSignalSpy tracks(s->root, SIGNAL(openTrack(double)));
        QSignalSpy songs(s->root, SIGNAL(openAppleMusic(QString)));
        QTest::keyClick(&s->h.window, Qt::Key_Down);
        QCOMPARE(list->property("currentIndex").toInt(), 1);
        auto *current = list->property("currentItem").value<QQuickItem *>();
        QVERIFY(current);
        QVERIFY(child(current, "focusRing")->isVisible());
        const Track second = screen->entries().at(1).track;
        QQuickItem *row = current->childItems().first();
        QVERIFY(row->hasActiveFocus());
        QAccessibleInterface *named = QAccessible::queryAccessibleInterface(row);
        QVERIFY(named);
        QCOMPARE(named->text(QAccessible::Name), second.title + QStringLiteral("、") + second.creatorName);
        QTest::keyClick(&s->h.window, Qt::Key_Return);
        QCOMPARE(tracks.size(), 1);
        QCOMPARE(tracks.first().first().toDouble(), double(second.id));

        // The third row is a song; the list scrolls to keep the rows it reaches in view.
        QTest::keyClick(&s->h.window, Qt::Key_Down);
        QTest::keyClick(&s->h.window, Qt::Key_Return);
        QCOMPARE(songs.size(), 1);
        QCOMPARE(songs.first().first().toString(), screen->mixed()->items().at(2).entry().catalogId);
        for (int i = 0; i < 20; ++i)
            QTest::keyClick(&s->h.window, Qt::Key_Down);
        current = list->property("currentItem").value<QQuickItem *>();
        QCOMPARE(list->property("currentIndex").toInt(), 22);
        const QPointF top = current->mapToItem(list, QPointF(0, 0));
        QVERIFY(top.y() >= 0 && top.y() + current->height() <= list->height());
        s->h.save(kDiscoveryArea, QStringLiteral("chart_keyboard"));
    }

    // A failed chart shows "エラー" with the reason and nothing to press, even over a chart shown
    // before; showing the page again loads again and brings it back.
    void failedChartShowsTheError()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/chart_entries"), serverFailure());
        auto s = chart();
        QTRY_VERIFY2_WITH_TIMEOUT(shown(s->root, "error"), qPrintable(stateOf(s->root)), kPageWaitMs);
        QVERIFY(!shown(s->root, "chartPage"));
        QQuickItem *state = child(s->root, "errorState");
        QCOMPARE(textOf(state, "title"), QStringLiteral("エラー"));
        QVERIFY(!textOf(state, "message").isEmpty());
        QCOMPARE(controlsUnder(child(s->root, "error")), QStringList());
        QTest::qWait(200);
        s->h.save(kDiscoveryArea, QStringLiteral("chart_error"));

        m_backend.clearRoutes();
        s->root->setVisible(false);
        s->root->setVisible(true);
        WAIT_ROWS(s->root, 30);
        QVERIFY(shown(s->root, "chartPage"));

        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/chart_entries"), serverFailure());
        s->root->setVisible(false);
        s->root->setVisible(true);
        QTRY_VERIFY2_WITH_TIMEOUT(shown(s->root, "error"), qPrintable(stateOf(s->root)), kPageWaitMs);
    }
};

KESTRO_APP_TEST_MAIN(TestChartView)
#include "tst_chartview.moc"
