// The Apple Music chart section over the sample chart of the local backend (read through the
// charts service, artwork from the Apple Music stand-in): 10 or 5 numbered rows, nothing without
// entries, numbering by place, the title and artist fallbacks, and an unavailable song; and how
// its rows follow a page's chart as it changes.

#include "AmChartRowsModel.h"
#include "RowListModel.h"

#include "backend/BackendClient.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/applemusic/AmChartsService.h"
#include "services/playback/PlayerViewModel.h"
#include "support/QmlHarness.h"
#include "ui/applemusic/AppleMusicViewTest.h"
#include "support/TestSupport.h"
#include "support/ViewChecks.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace kestro;
using kestro::test::child;
using kestro::test::textOf;

namespace {

const char *const kSectionsQml = R"qml(
import Kestro.App
import Kestro.AppleMusic
Item {
    id: root
    required property PlayerViewModel player
    property RowListModel full
    property RowListModel picked
    property RowListModel none
    property var opened: []
    Row {
        x: 24; y: 24
        spacing: 32
        AppleMusicChartSection {
            objectName: "fullSection"; width: 360
            player: root.player; entries: root.full; title: "Apple Music トップ"
            onOpenSong: id => root.opened = root.opened.concat([id])
        }
        Column {
            spacing: 16
            AppleMusicChartSection {
                objectName: "compactSection"; width: 300
                player: root.player; entries: root.full; title: "Apple Music トップ"; compact: true
            }
            AppleMusicChartSection {
                objectName: "shortSection"; width: 300
                player: root.player; entries: root.picked; title: "抜粋"; compact: true
                onOpenSong: id => root.opened = root.opened.concat([id])
            }
            AppleMusicChartSection {
                objectName: "emptySection"; width: 300
                player: root.player; entries: root.none; title: "空"
            }
        }
    }
}
)qml";

// A page's chart rows holding `entries`.
std::unique_ptr<RowListModel> chartRows(const QList<AmChartEntry> &entries)
{
    std::unique_ptr<RowListModel> rows = AmChartRowsModel::chartRows();
    AmChartRowsModel::setChartRows(*rows, entries);
    return rows;
}

// The entry ids a section's rows show, in order, each with the rank it shows.
QStringList shownRows(const AmChartRowsModel &rows)
{
    QStringList shown;
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QModelIndex index = rows.index(row);
        shown.append(QStringLiteral("%1 %2").arg(index.data(AmChartRowsModel::RankRole).toInt())
                         .arg(index.data(AmChartRowsModel::EntryIdRole).toString()));
    }
    return shown;
}

QStringList ranked(const QList<AmChartEntry> &entries)
{
    QStringList shown;
    for (int i = 0; i < entries.size(); ++i)
        shown.append(QStringLiteral("%1 %2").arg(i + 1).arg(entries.at(i).id()));
    return shown;
}


} // namespace

class ChartSectionTest : public QObject
{
    Q_OBJECT

    localbackend::LocalBackend m_backend;
    QList<AmChartEntry> m_chart;

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        QVERIFY(m_backend.start());
        // Its artwork is the configured backend's, which the rows may load.
        test::pointAppAt(m_backend);
        backend::BackendClient client(m_backend.baseUrl(), m_backend.publishableKey());
        m_chart = test::run(AmChartsService(client).fetchChart(QStringLiteral("jp"), QStringLiteral("most-played"), 12));
        QCOMPARE(m_chart.size(), 12);
    }

    void rowsNumberedByPlace()
    {
        // Positions 3, 7 and 9 of the chart; one without a title or artist, one unavailable.
        AmChartEntry untitled = m_chart.at(6);
        untitled.title.reset();
        untitled.artistName.reset();
        AmChartEntry unavailable = m_chart.at(8);
        unavailable.isAvailable = false;
        const QList<AmChartEntry> picked{m_chart.at(2), untitled, unavailable};
        // The pages' chart rows, made before the window that shows them, as a page's view model is.
        const std::unique_ptr<RowListModel> fullRows = chartRows(m_chart);
        const std::unique_ptr<RowListModel> pickedRows = chartRows(picked);
        const std::unique_ptr<RowListModel> noRows = chartRows({});

        PlayerViewModel player;
        test::QmlHarness h;
        QQuickItem *root = h.create(QString::fromUtf8(kSectionsQml), 760, 840,
                                    {{QStringLiteral("player"), QVariant::fromValue(&player)}});
        QVERIFY(root);
        root->setProperty("full", QVariant::fromValue(fullRows.get()));
        root->setProperty("picked", QVariant::fromValue(pickedRows.get()));
        root->setProperty("none", QVariant::fromValue(noRows.get()));

        // Twelve entries: ten rows numbered 1 to 10, or five when compact.
        QQuickItem *full = child(root, "fullSection");
        QQuickItem *compact = child(root, "compactSection");
        for (int rank = 1; rank <= 10; ++rank) {
            QQuickItem *row = child(full, QStringLiteral("chartRow%1").arg(rank));
            QVERIFY2(row, qPrintable(QString::number(rank)));
            QCOMPARE(textOf(row, "rank"), QString::number(rank));
            QCOMPARE(textOf(row, "title"), *m_chart.at(rank - 1).title);
            QCOMPARE(child(row, "amMixRow")->property("variant").toInt(), 2);   // compact rows
            QVERIFY(child(row, "appleMusicBadge")->isVisible());
        }
        QVERIFY(!child(full, "chartRow11"));
        QVERIFY(child(compact, "chartRow5"));
        QVERIFY(!child(compact, "chartRow6"));
        QCOMPARE(textOf(full, "chartTitle"), QStringLiteral("Apple Music トップ"));
        QCOMPARE(child(full, "chartTitle")->property("font").value<QFont>().pixelSize(), 15);
        QCOMPARE(child(compact, "chartTitle")->property("font").value<QFont>().pixelSize(), 13);

        // Numbered by place, not position; the fallbacks; the unavailable song dimmed.
        QQuickItem *shortSection = child(root, "shortSection");
        QCOMPARE(textOf(child(shortSection, "chartRow1"), "rank"), QStringLiteral("1"));
        QQuickItem *second = child(shortSection, "chartRow2");
        QCOMPARE(textOf(second, "rank"), QStringLiteral("2"));
        QCOMPARE(textOf(second, "title"), untitled.catalogId);
        QCOMPARE(textOf(second, "artist"), QStringLiteral("—"));
        QQuickItem *third = child(shortSection, "chartRow3");
        QCOMPARE(textOf(third, "rank"), QStringLiteral("3"));
        QCOMPARE(child(third, "amMixRow")->opacity(), 0.45);
        QVERIFY(!child(third, "playButton")->isEnabled());
        h.click(child(third, "openButton"));
        QCOMPARE(root->property("opened").toStringList(), QStringList{unavailable.catalogId});

        // No entries: neither header nor rows, and no room taken.
        QQuickItem *empty = child(root, "emptySection");
        QVERIFY(!empty->isVisible());
        QCOMPARE(empty->implicitHeight(), 0.0);

        KESTRO_WAIT_SETTLED(root, 15000);   // artwork from the stand-in
        h.save(QStringLiteral("ui_applemusic"), QStringLiteral("chart_sections"));

        // A page's chart read again: the section shows the new order at once.
        AmChartRowsModel::setChartRows(*fullRows, {m_chart.at(11), m_chart.at(0)});
        QCOMPARE(textOf(child(full, "chartRow1"), "title"), *m_chart.at(11).title);
        QCOMPARE(textOf(child(full, "chartRow2"), "rank"), QStringLiteral("2"));
        QCOMPARE(textOf(child(full, "chartRow2"), "title"), *m_chart.at(0).title);
        // A row that went is let go once the event loop runs.
        QTRY_VERIFY(!child(full, "chartRow3"));
    }

    // The rows follow the page's chart step by step: a row that stays keeps its place in the
    // views (never a reset that would rebuild every row), ranks follow the places, at most 10 or
    // 5 show, and a chart that goes leaves no rows.
    void rowsFollowTheirChart()
    {
        auto source = AmChartRowsModel::chartRows();
        AmChartRowsModel rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy counts(&rows, &AmChartRowsModel::countChanged);
        rows.setSource(source.get());
        QCOMPARE(rows.count(), 0);

        AmChartRowsModel::setChartRows(*source, m_chart);
        QCOMPARE(shownRows(rows), ranked(m_chart.first(10)));
        QCOMPARE(counts.size(), 10);   // row by row as the page's rows arrive

        // A new first entry and the third gone: the others move a place, their ranks with them.
        const QPersistentModelIndex second = rows.index(1);
        const QPersistentModelIndex tenth = rows.index(9);
        AmChartEntry newcomer = m_chart.at(11);
        newcomer.position = 0;
        QList<AmChartEntry> next = m_chart;
        next.removeAt(2);
        next.prepend(newcomer);
        AmChartRowsModel::setChartRows(*source, next);
        QCOMPARE(shownRows(rows), ranked(next.first(10)));
        QCOMPARE(second.row(), 2);
        QCOMPARE(second.data(AmChartRowsModel::RankRole).toInt(), 3);
        QCOMPARE(tenth.row(), 9);
        QCOMPARE(tenth.data(AmChartRowsModel::EntryIdRole).toString(), m_chart.at(9).id());

        // A rating read again changes that row alone.
        next[1].ratingAvg = next[1].ratingAvg.value_or(0) + 0.25;
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        AmChartRowsModel::setChartRows(*source, next);
        QCOMPARE(rows.index(1).data(AmChartRowsModel::RatingAvgRole).toDouble(), *next[1].ratingAvg);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(second.row(), 2);

        // Compact: the first five stay, the rest go.
        rows.setCompact(true);
        QCOMPARE(shownRows(rows), ranked(next.first(5)));
        QCOMPARE(second.row(), 2);
        QVERIFY(!tenth.isValid());
        QCOMPARE(resets.size(), 0);

        // The same song twice cannot be told apart by id: the rows are replaced as a whole.
        AmChartRowsModel::setChartRows(*source, {m_chart.at(0), m_chart.at(0)});
        QCOMPARE(shownRows(rows), (QStringList{"1 " + m_chart.at(0).id(), "2 " + m_chart.at(0).id()}));

        // The chart emptied, then the page's view model gone.
        AmChartRowsModel::setChartRows(*source, m_chart);
        AmChartRowsModel::setChartRows(*source, {});
        QCOMPARE(rows.count(), 0);
        AmChartRowsModel::setChartRows(*source, m_chart);
        QCOMPARE(rows.count(), 5);
        source.reset();
        QCOMPARE(rows.count(), 0);
        QCOMPARE(rows.source(), nullptr);
    }
};

QTEST_MAIN(ChartSectionTest)
#include "tst_chartsection.moc"
