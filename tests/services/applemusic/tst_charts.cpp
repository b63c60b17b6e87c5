// Apple Music charts from the backend's two cache tables: exactly two queries, the filters, and
// how chart rows and track rows become entries.

#include "AppleMusicFixture.h"
#include "services/applemusic/AmChartsService.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace kestro;
using kestro::localbackend::Reply;
using kestro::test::failureOf;
using kestro::test::run;

namespace {

// fetched_at of every chart row, expected back unchanged in each entry.
const QString kAt = QStringLiteral("2025-03-01T00:00:00+00:00");

// Builds a row of the jp songs "most-played" chart with a null genre; the keys in extra replace
// the defaults, as in the genre "20" and "albums" rows below.
QJsonObject chartRow(qint64 position, const QString &catalogId, QJsonObject extra = {})
{
    QJsonObject row{{"storefront", "jp"}, {"chart_type", "songs"}, {"chart_id", "most-played"}, {"genre_id", QJsonValue::Null},
                    {"position", position}, {"catalog_id", catalogId}, {"chart_name", "Top Songs"}, {"fetched_at", kAt}};
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

} // namespace

class ChartsTest : public QObject {
    Q_OBJECT

    test::AppleMusicFixture m_fx;
    std::unique_ptr<AmChartsService> m_charts;

private slots:
    void init()
    {
        QVERIFY(m_fx.start());
        // The service reads the cache tables through the fixture client alone.
        m_charts = std::make_unique<AmChartsService>(*m_fx.client);
    }

    void cleanup()
    {
        m_charts.reset();
        m_fx.client.reset();
        m_fx.backend.reset();
    }

    void queriesAreExact_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("sent");
        // Limits are clamped into 1..50: 0 asks for 1 and 100 asks for 50.
        QTest::newRow("0 asks for 1") << qint64(0) << "1";
        QTest::newRow("25") << qint64(25) << "25";
        QTest::newRow("100 asks for 50") << qint64(100) << "50";
    }

    void queriesAreExact()
    {
        QFETCH(qint64, limit);
        QFETCH(QString, sent);
        m_fx.backend->tables().insert("am_chart_cache", chartRow(1, "11"));
        m_fx.backend->tables().insert("am_chart_cache", chartRow(2, "22"));

        // The storefront is lowercased but the chart id is not, so no stored row matches.
        run(m_charts->fetchChart("JP", "Most-Played", limit));   // the chart id keeps its case: no rows

        const auto chartReads = m_fx.requests("/rest/v1/am_chart_cache");
        QCOMPARE(chartReads.size(), 1);
        // The query pairs are checked in order: selected columns, storefront, chart type, chart
        // id, genre "is.null", ordering by position and then the limit.
        QCOMPARE(chartReads[0].query, (QList<QPair<QString, QString>>{
                                          {"select", "position,catalog_id,chart_name,fetched_at"},
                                          {"storefront", "eq.jp"}, {"chart_type", "eq.songs"},
                                          {"chart_id", "eq.Most-Played"}, {"genre_id", "is.null"},
                                          {"order", "position.asc"}, {"limit", sent}}));
        // With no chart rows, the track table is never read.
        QVERIFY(m_fx.requests("/rest/v1/am_track_cache").isEmpty());
    }

    void entriesJoinTrackRowsInChartOrder()
    {
        auto &tables = m_fx.backend->tables();
        // Inserted out of order, plus rows of a genre chart and another chart type that must not show.
        tables.insert("am_chart_cache", chartRow(3, "33"));
        tables.insert("am_chart_cache", chartRow(1, "11"));
        tables.insert("am_chart_cache", chartRow(2, "22"));
        tables.insert("am_chart_cache", chartRow(4, "11"));
        tables.insert("am_chart_cache", chartRow(5, "44", {{"genre_id", "20"}}));
        tables.insert("am_chart_cache", chartRow(6, "55", {{"chart_type", "albums"}}));
        tables.insert("am_track_cache", QJsonObject{{"catalog_id", "11"}, {"storefront", "jp"}, {"title", "One"},
                                                    {"artist_name", "A"}, {"bg_color", "112233"},
                                                    {"preview_url", "https://p/11.m4a"}, {"is_available", false},
                                                    {"duration_ms", 200000}, {"rating_avg", 3.9}, {"rating_stars", 4.5}});
        tables.insert("am_track_cache", QJsonObject{{"catalog_id", "22"}, {"storefront", "jp"}, {"title", "Two"},
                                                    {"is_available", QJsonValue::Null}, {"rating_avg", 3.9},
                                                    {"rating_stars", QJsonValue::Null}});

        // Only the four rows of the jp songs chart with a null genre are read; the genre and
        // albums rows are filtered out by the query.
        const QList<AmChartEntry> entries = run(m_charts->fetchChart("jp", "most-played", 25));

        QStringList ids;
        for (const AmChartEntry &entry : entries)
            ids.append(entry.id());
        // id() joins catalog id and position, so "11" at positions 1 and 4 yields two separate
        // entries; they come in position order, whatever the insertion order.
        QCOMPARE(ids, (QStringList{"11-1", "22-2", "33-3", "11-4"}));
        QCOMPARE(entries[0].title, std::optional<QString>("One"));
        // The bg_color keeps its stored form, without a '#' added as catalog search does.
        QCOMPARE(entries[0].bgColor, std::optional<QString>("112233"));   // as stored
        // A stored false availability stays false.
        QCOMPARE(entries[0].isAvailable, false);
        // rating_stars wins over rating_avg when present: 4.5 rather than 3.9.
        QCOMPARE(entries[0].ratingAvg, std::optional<double>(4.5));
        QCOMPARE(entries[0].chartName, std::optional<QString>("Top Songs"));
        QCOMPARE(entries[0].fetchedAt, kAt);
        // A null is_available counts as available.
        QCOMPARE(entries[1].isAvailable, true);
        // With rating_stars null, rating_avg is used.
        QCOMPARE(entries[1].ratingAvg, std::optional<double>(3.9));
        AmChartEntry bare;
        bare.position = 3;
        bare.catalogId = "33";
        bare.isAvailable = true;
        bare.chartName = "Top Songs";
        bare.fetchedAt = kAt;
        // A chart row with no track row gives an entry made only of chart fields, marked
        // available.
        QCOMPARE(entries[2], bare);
        // Both entries for "11" join the same track row.
        QCOMPARE(entries[3].title, entries[0].title);

        QCOMPARE(m_fx.requests("/rest/v1/am_chart_cache").size(), 1);
        const auto trackReads = m_fx.requests("/rest/v1/am_track_cache");
        QCOMPARE(trackReads.size(), 1);
        QCOMPARE(trackReads[0].queryValue("select"),
                 QStringLiteral("catalog_id,title,artist_name,artwork_url_template,bg_color,preview_url,is_available,"
                                "duration_ms,rating_avg,rating_stars"));
        // The catalog ids are sent in chart order, and the duplicate "11" stays in the list.
        QCOMPARE(trackReads[0].queryValue("catalog_id"), QStringLiteral("in.(11,22,33,11)"));
    }

    void failuresReachTheCaller()
    {
        m_fx.backend->tables().insert("am_chart_cache", chartRow(1, "11"));
        // The chart read succeeds but the track read gets a 500, which makes the whole fetch fail.
        m_fx.backend->route("GET", "/rest/v1/am_track_cache", Reply::json(QJsonObject{{"message", "down"}}, 500));
        QVERIFY(failureOf(m_charts->fetchChart("jp", "most-played", 25)));

        // clearRoutes drops the failing track route before the chart read is rerouted.
        m_fx.backend->clearRoutes();
        m_fx.backend->route("GET", "/rest/v1/am_chart_cache", Reply::json(QJsonArray{QJsonObject{{"position", 1}}}));
        // The chart read itself now returns a row without catalog_id, which fails the fetch.
        QVERIFY(failureOf(m_charts->fetchChart("jp", "most-played", 25)));   // a row without catalog id
    }
};

QTEST_MAIN(ChartsTest)

#include "tst_charts.moc"
