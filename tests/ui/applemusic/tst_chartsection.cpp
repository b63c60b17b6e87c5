// The Apple Music chart section over the sample chart of the local backend (read through the
// charts service, artwork from the Apple Music stand-in): 10 or 5 numbered rows, nothing without
// entries, numbering by place, the title and artist fallbacks, and an unavailable song.

#include "backend/BackendClient.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/applemusic/AmChartsService.h"
#include "services/playback/PlayerViewModel.h"
#include "support/QmlHarness.h"
#include "ui/applemusic/AppleMusicViewTest.h"
#include "support/TestSupport.h"

#include <QTest>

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
    property var full: []
    property var picked: []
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
                player: root.player; entries: []; title: "空"
            }
        }
    }
}
)qml";

QVariantList variants(const QList<AmChartEntry> &entries)
{
    QVariantList list;
    for (const AmChartEntry &entry : entries)
        list.append(QVariant::fromValue(entry));
    return list;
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

        PlayerViewModel player;
        test::QmlHarness h;
        QQuickItem *root = h.create(QString::fromUtf8(kSectionsQml), 760, 840,
                                    {{QStringLiteral("player"), QVariant::fromValue(&player)}});
        QVERIFY(root);
        root->setProperty("full", variants(m_chart));
        root->setProperty("picked", variants(picked));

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

        QTest::qWait(600);   // artwork from the stand-in
        h.save(QStringLiteral("ui_applemusic"), QStringLiteral("chart_sections"));
    }
};

QTEST_MAIN(ChartSectionTest)
#include "tst_chartsection.moc"
