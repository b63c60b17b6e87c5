// The shared track cache: "cache-am-track" calls, single and batched reads with their backfill,
// and the profile's connection flag.

#include "AppleMusicFixture.h"
#include "services/applemusic/AppleMusicCacheService.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::cacheRow;
using kestro::test::failureOf;
using kestro::test::objectOf;
using kestro::test::run;

namespace {
// Paths used to pick the function calls and table reads out of the recorded requests.
const QString kFunctionPath = QStringLiteral("/functions/v1/cache-am-track");
const QString kTablePath = QStringLiteral("/rest/v1/am_track_cache");
}

class CacheServiceTest : public QObject {
    Q_OBJECT

    test::AppleMusicFixture m_fx;
    std::unique_ptr<AppleMusicCacheService> m_cache;
    // What the function answers for a catalog id; absent ids answer {"error": "not found"}.
    QHash<QString, Reply> m_answers;

    // Bodies in the order the calls were recorded, so index 0 and last() refer to the first and
    // latest call.
    QList<QJsonObject> functionBodies() const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : m_fx.requests(kFunctionPath))
            bodies.append(QJsonDocument::fromJson(request.body).object());
        return bodies;
    }

private slots:
    void init()
    {
        QVERIFY(m_fx.start());
        m_answers.clear();
        // The handler answers each call from m_answers by the body's catalogId; ids with no script
        // get an error reply. It captures this, and m_answers is cleared in each init.
        m_fx.backend->setFunction(QStringLiteral("cache-am-track"), [this](const RecordedRequest &request) {
            const QString id = QJsonDocument::fromJson(request.body).object().value("catalogId").toString();
            return m_answers.value(id, Reply::json(QJsonObject{{"error", "not found"}}));
        });
        m_cache = std::make_unique<AppleMusicCacheService>(*m_fx.client);
    }

    void cleanup()
    {
        m_cache.reset();
        m_fx.client.reset();
        m_fx.backend.reset();
    }

    // "cached" and "unavailable" replies both yield the row; any "error" key, even an empty one,
    // means no row; an empty reply gives nothing.
    void fetchTrackSendsTrimmedIdAndReadsReply_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<bool>("hasRow");
        const QJsonObject track = cacheRow("55");
        QTest::newRow("cached") << QJsonObject{{"cached", true}, {"track", track}} << true;
        QTest::newRow("unavailable still yields the row") << QJsonObject{{"unavailable", true}, {"track", track}} << true;
        QTest::newRow("empty error text means no row") << QJsonObject{{"error", ""}, {"track", track}} << false;
        QTest::newRow("nothing") << QJsonObject{} << false;
    }

    void fetchTrackSendsTrimmedIdAndReadsReply()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(bool, hasRow);
        m_answers.insert("55", Reply::json(reply));

        // The id is trimmed to "55", while the storefront "JP" and force=true are forwarded as
        // given.
        const auto row = run(m_cache->fetchTrack(QStringLiteral("  55\n"), QStringLiteral("JP"), true));

        QCOMPARE(row.has_value(), hasRow);
        if (hasRow)
            QCOMPARE(row->catalogId, QStringLiteral("55"));
        const auto requests = m_fx.requests(kFunctionPath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QStringLiteral("POST"));
        QVERIFY(requests[0].header("content-type").startsWith("application/json"));
        QCOMPARE(functionBodies()[0], (QJsonObject{{"catalogId", "55"}, {"storefront", "JP"}, {"force", true}}));
    }

    void blankIdsSendNothing()
    {
        // Empty or whitespace ids, an empty list, and a list of blanks must all return empty
        // without sending any request.
        QCOMPARE(run(m_cache->fetchTrack(QString(), "jp", false)), std::nullopt);
        QCOMPARE(run(m_cache->fetchTrack(QStringLiteral(" \t\n"), "jp", false)), std::nullopt);
        QVERIFY(run(m_cache->cachedRows({}, "jp")).isEmpty());
        QVERIFY(run(m_cache->cachedRows({" ", ""}, "jp")).isEmpty());
        QVERIFY(m_fx.backend->requests().isEmpty());
    }

    void failedCallThrowsButWarmUpStaysSilent()
    {
        // A 500 reply makes fetchTrack fail, and so does a track object that has no catalog_id.
        m_answers.insert("9", Reply::json(QJsonObject{{"message", "boom"}}, 500));
        QVERIFY(failureOf(m_cache->fetchTrack("9", "jp", false)));
        // A track that is not a valid row fails the call too.
        m_answers.insert("8", Reply::json(QJsonObject{{"track", QJsonObject{{"title", "no id"}}}}));
        QVERIFY(failureOf(m_cache->fetchTrack("8", "jp", false)));

        // The prefetch reports no failure and is not awaited, so QTRY waits for it to become the
        // third call; its storefront is "jp" and force is false.
        m_cache->prefetchTrack(QStringLiteral("9"));
        QTRY_COMPARE(m_fx.requests(kFunctionPath).size(), 3);
        QCOMPARE(functionBodies().last(), (QJsonObject{{"catalogId", "9"}, {"storefront", "jp"}, {"force", false}}));
    }

    void cachedRowsReadOnceAndBackfillMissingOneByOne()
    {
        m_fx.backend->tables().insert("am_track_cache", cacheRow("100"));
        // The backfilled row names another id: it is kept under the id asked for.
        m_answers.insert("200", Reply::json(QJsonObject{{"cached", false}, {"track", cacheRow("999")}}));

        // After trimming and removing duplicates the ids are "100" and "200": one table read for
        // both, then one function call for "200" only, since "100" is already in the table.
        const auto rows = run(m_cache->cachedRows({"100", " 200 ", "200", "100"}, "us"));

        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.value("100").title, std::optional<QString>("Song 100"));
        // Keyed by the requested id "200", although the backfilled row says "999".
        QCOMPARE(rows.value("200").catalogId, QStringLiteral("999"));
        const auto reads = m_fx.requests(kTablePath);
        QCOMPARE(reads.size(), 1);
        QCOMPARE(reads[0].queryValue("select"), QStringLiteral("*"));
        const QString filter = reads[0].queryValue("catalog_id");
        // The order of ids in the in-filter is not fixed, so either order passes.
        QVERIFY2(filter == "in.(100,200)" || filter == "in.(200,100)", qPrintable(filter));
        QCOMPARE(functionBodies(), (QList<QJsonObject>{{{"catalogId", "200"}, {"storefront", "us"}, {"force", false}}}));
    }

    void cachedRowsLeaveOutUnfillableIdsAndFailOnFailedBackfill()
    {
        m_answers.insert("2", Reply::json(QJsonObject{{"cached", true}}));
        // Both missing ids are backfilled one call each, and both end up left out of the result.
        QVERIFY(run(m_cache->cachedRows({"1", "2"}, "jp")).isEmpty());   // "1": error; "2": no track
        QCOMPARE(m_fx.requests(kFunctionPath).size(), 2);

        m_answers.insert("3", Reply::json(QJsonObject{{"message", "down"}}, 503));
        // A 503 backfill fails the whole batch rather than leaving the id out.
        QVERIFY(failureOf(m_cache->cachedRows({"3"}, "jp")));
    }

    void cachedRowsKeepOneRowPerSong()
    {
        // Same catalog_id under two storefronts; a "jp" read gives one entry and makes no backfill
        // call.
        m_fx.backend->tables().insert("am_track_cache", cacheRow("5", QJsonObject{{"storefront", "jp"}}));
        m_fx.backend->tables().insert("am_track_cache", cacheRow("5", QJsonObject{{"storefront", "us"}}));
        const auto rows = run(m_cache->cachedRows({"5"}, "jp"));
        QCOMPARE(rows.size(), 1);
        QVERIFY(m_fx.requests(kFunctionPath).isEmpty());
    }

    void cachedRowFiltersOnTheIdAsGiven()
    {
        m_fx.backend->tables().insert("am_track_cache", cacheRow("77"));
        QCOMPARE(run(m_cache->cachedRow("77"))->catalogId, QStringLiteral("77"));
        // cachedRow does not trim: " 77 " goes into the filter as given and matches nothing.
        QCOMPARE(run(m_cache->cachedRow(" 77 ")), std::nullopt);
        const auto reads = m_fx.requests(kTablePath);
        QCOMPARE(reads.size(), 2);
        // Exactly select, eq filter and limit 1, in that order.
        QCOMPARE(reads[0].query, (QList<QPair<QString, QString>>{{"select", "*"}, {"catalog_id", "eq.77"}, {"limit", "1"}}));
        QCOMPARE(reads[1].queryValue("catalog_id"), QStringLiteral("eq. 77 "));
    }

    void connectionFlagFollowsTheSignedInUser()
    {
        // While signed out, no profile request is sent.
        run(m_cache->setAmConnected(true));   // signed out: nothing
        QVERIFY(m_fx.requests("/rest/v1/profiles").isEmpty());

        const QString userId = m_fx.signIn();
        m_fx.backend->tables().insert("profiles", QJsonObject{{"user_id", userId}, {"handle", "me"}, {"display_name", "Me"}});
        run(m_cache->setAmConnected(true));

        const auto updates = m_fx.requests("/rest/v1/profiles");
        QCOMPARE(updates.size(), 1);
        QCOMPARE(updates[0].method, QStringLiteral("PATCH"));
        // The PATCH is filtered on the signed-in user's id, and the table row is updated as well.
        QCOMPARE(updates[0].queryValue("user_id"), "eq." + userId);
        QCOMPARE(QJsonDocument::fromJson(updates[0].body).object(), (QJsonObject{{"am_connected", true}}));
        QCOMPARE(m_fx.backend->tables().rows("profiles")[0].toObject().value("am_connected"), QJsonValue(true));
    }
};

QTEST_MAIN(CacheServiceTest)

#include "tst_cacheservice.moc"
