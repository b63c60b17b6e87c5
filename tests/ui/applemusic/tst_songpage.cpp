// The Apple Music song page's view model on the composition root over the local backend's sample
// data: the load (the three lists asked for together and applied in order, every failure case, a
// newer load winning), the stage's controls that hide while the song plays, "バズを聴く" with its
// pause, seeks that wait for the song to start, the review editor's lookup, write and reload,
// comment posting, and the banner and posting gate for each state of the music layer; and what the
// page keeps, drops and refills when the account signed in changes under it.

#include "SongPageFixture.h"

#include "DanmakuCommentListModel.h"
#include "DensityBucket.h"
#include "RowListModel.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "services/accounts/AuthViewModel.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "support/AppTestMain.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace kestro;
using namespace std::chrono_literals;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::musickit::AuthorizationStatus;
using Banner = kestro::AppleMusicTrackDetailViewModel::PreviewBanner;

namespace {

constexpr int kWaitMs = 15000;

Reply failure(int status = 500)
{
    return Reply::error(status, QJsonObject{{QStringLiteral("message"), QStringLiteral("boom")}});
}

// A cache-function reply carrying `row` (snake_case, as the backend stores it).
Reply cacheReply(const QJsonObject &row)
{
    return Reply::json(QJsonObject{{QStringLiteral("cached"), true}, {QStringLiteral("track"), row}});
}

QJsonObject cacheRow(const QString &catalogId, const QJsonValue &durationMs, const QString &title = QString())
{
    QJsonObject row{{QStringLiteral("catalog_id"), catalogId},
                    {QStringLiteral("storefront"), QStringLiteral("jp")},
                    {QStringLiteral("is_available"), true}};
    if (!title.isEmpty())
        row.insert(QStringLiteral("title"), title);
    if (!durationMs.isUndefined())
        row.insert(QStringLiteral("duration_ms"), durationMs);
    return row;
}

QJsonArray comments(const QList<double> &times)
{
    QJsonArray rows;
    qint64 id = 9000;
    for (double at : times) {
        rows.append(QJsonObject{{QStringLiteral("id"), ++id},
                                {QStringLiteral("am_catalog_id"), test::kSong},
                                {QStringLiteral("body"), QStringLiteral("c")},
                                {QStringLiteral("at_seconds"), at},
                                {QStringLiteral("author"), QJsonValue::Null}});
    }
    return rows;
}

AppleMusicSong song(const QString &id)
{
    AppleMusicSong song;
    song.id = id;
    song.title = QStringLiteral("曲 ") + id;
    song.artistName = QStringLiteral("誰か");
    song.durationMs = 150000;
    return song;
}

// An Apple Music review as the table holds it.
QJsonObject amReviewRow(qint64 id, const QString &catalogId, const QUuid &author, int rating, const QString &body)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("source"), QStringLiteral("apple_music")},
                       {QStringLiteral("am_catalog_id"), catalogId},
                       {QStringLiteral("author_id"), author.toString(QUuid::WithoutBraces)},
                       {QStringLiteral("rating"), rating},
                       {QStringLiteral("body"), body}};
}

QStringList methods(const QList<RecordedRequest> &requests)
{
    QStringList out;
    for (const RecordedRequest &request : requests)
        out.append(request.method);
    return out;
}

} // namespace

class SongPageTest : public QObject {
    Q_OBJECT

    localbackend::LocalBackend m_backend;

    QStringList requested() const { return test::listRequests(m_backend); }

    // The answers of the page's writes (reviews and comments) wait until released.
    void holdReviewAndCommentWrites()
    {
        m_backend.holdReplies([](const RecordedRequest &request) {
            return request.method != QLatin1String("GET")
                && (request.path == QLatin1String("/rest/v1/reviews")
                    || request.path == QLatin1String("/rest/v1/danmaku_comments"));
        });
    }

    // How many reviews of the song the demo has in the backend.
    qsizetype demoReviewRows(const QString &catalogId)
    {
        const QJsonArray rows = m_backend.tables().rows(QStringLiteral("reviews"));
        return std::count_if(rows.begin(), rows.end(), [&catalogId](const QJsonValue &row) {
            return row[QStringLiteral("am_catalog_id")].toString() == catalogId
                && QUuid(row[QStringLiteral("author_id")].toString()) == test::kDemoProfile;
        });
    }

    // The demo user's review of `catalogId`, stored as another page of the user's would.
    void addMyReview(qint64 id, const QString &catalogId, int rating, const QString &body)
    {
        m_backend.tables().insert(QStringLiteral("reviews"),
                                  amReviewRow(id, catalogId, test::kDemoProfile, rating, body));
    }

    // Takes the song's reviews and comments out of the shared backend when the test ends.
    [[nodiscard]] auto songRowsRemovedAtEnd(const QString &catalogId)
    {
        return qScopeGuard([this, catalogId] {
            m_backend.tables().remove(QStringLiteral("reviews"), QStringLiteral("am_catalog_id"), catalogId);
            m_backend.tables().remove(QStringLiteral("danmaku_comments"), QStringLiteral("am_catalog_id"), catalogId);
        });
    }

private slots:
    void initTestCase() { QVERIFY(test::serveSampleToTheApp(m_backend)); }

    void init()
    {
        m_backend.clearRoutes();
        m_backend.clearRequests();
    }

    void cleanup() { m_backend.clearRoutes(); }

    // The song first, then its reviews, up-next and comments asked for at once; while the reviews
    // are outstanding nothing after them is applied, even when it has arrived.
    void listsLoadTogetherAndApplyInOrder()
    {
        Reply held = Reply::json(QJsonArray());
        held.delayMs = 60000;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/reviews"), held);
        test::SongPage page;
        QCOMPARE(page.vm->state(), AppleMusicTrackDetailViewModel::State::Loading);
        page.vm->startLoad();
        QTRY_COMPARE_WITH_TIMEOUT(requested().size(), 3, kWaitMs);
        QStringList kinds = requested();
        kinds.sort();
        QCOMPARE(kinds, (QStringList{"danmaku", "reviews", "upNext"}));
        QVERIFY(page.vm->hasSong());
        QCOMPARE(page.vm->state(), AppleMusicTrackDetailViewModel::State::Content);
        QCOMPARE(page.vm->song()->title, QStringLiteral("夜の向こうへ"));
        QTest::qWait(200);
        QVERIFY(page.vm->isLoading());
        QVERIFY(page.vm->upNext().isEmpty());
        QVERIFY(page.vm->danmakuModel()->comments().isEmpty());

        // Leaving the page cancels the load: no message (nothing failed), nothing more assigned.
        page.vm->cancelLoad();
        QTRY_VERIFY_WITH_TIMEOUT(!page.vm->isLoading(), kWaitMs);
        QCOMPARE(page.vm->errorMessage(), std::nullopt);
        QVERIFY(page.vm->upNext().isEmpty() && page.vm->danmakuModel()->comments().isEmpty());
        QCOMPARE(page.vm->state(), AppleMusicTrackDetailViewModel::State::Content);

        // Back on display the whole page loads.
        m_backend.clearRoutes();
        page.vm->startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(!page.vm->isLoading(), kWaitMs);
        QCOMPARE(page.vm->errorMessage(), std::nullopt);
        QCOMPARE(page.vm->reviews().size(), 2);
        QCOMPARE(page.vm->upNext().size(), 4);
        QCOMPARE(page.vm->danmakuModel()->comments().size(), 13); // the sample's visible comments on the song
        QVERIFY(std::all_of(page.vm->upNext().cbegin(), page.vm->upNext().cend(),
                            [](const AmUpNextItem &item) { return item.isAppleMusic() && item.entry().catalogId != test::kSong; }));
        QVERIFY(page.vm->hasRating());
        QCOMPARE(page.vm->ratingStars(), 5);
        QCOMPARE(page.vm->ratingText(), QStringLiteral("4.5"));   // the two reviews the sample holds
        QCOMPARE(page.vm->reviewCountText(), QStringLiteral("(2 レビュー)"));
        QCOMPARE(page.vm->reviewsModel()->count(), 2);
        QCOMPARE(page.vm->danmakuModel()->count(), 13);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("catalogId");
        QTest::addColumn<QString>("failingMethod");
        QTest::addColumn<QString>("failingPath");
        QTest::addColumn<bool>("functionGivesNoRow");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("notAsked");
        QTest::addColumn<bool>("hasSong");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("reviews");
        QTest::addColumn<int>("upNext");

        const QStringList lists{"reviews", "upNext", "danmaku"};
        QTest::newRow("the cache call fails") << test::kSong << "POST" << "/functions/v1/cache-am-track" << false
                                              << QStringList{} << (lists + QStringList{"cachedRow"}) << false << "boom"
                                              << 0 << 0;
        QTest::newRow("no row anywhere") << "1799999999" << "" << "" << false << (lists + QStringList{"cachedRow"})
                                         << QStringList{} << false << "楽曲が見つかりません" << 0 << 4;
        QTest::newRow("the table read fails") << test::kSong << "GET" << "/rest/v1/am_track_cache" << true
                                              << QStringList{"cachedRow"} << lists << false << "boom" << 0 << 0;
        QTest::newRow("the reviews fail") << test::kSong << "GET" << "/rest/v1/reviews" << false
                                          << QStringList{"reviews"} << QStringList{"cachedRow"} << true << "boom" << 0 << 0;
        QTest::newRow("up next fails") << test::kSong << "GET" << "/rest/v1/am_track_cache" << false
                                       << QStringList{"reviews", "upNext"} << QStringList{"cachedRow"} << true << "boom"
                                       << 2 << 0;
    }
    void failures()
    {
        QFETCH(QString, catalogId);
        QFETCH(QString, failingMethod);
        QFETCH(QString, failingPath);
        QFETCH(bool, functionGivesNoRow);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, notAsked);
        QFETCH(bool, hasSong);
        QFETCH(QString, message);
        QFETCH(int, reviews);
        QFETCH(int, upNext);

        if (functionGivesNoRow)
            m_backend.route(QStringLiteral("POST"), QStringLiteral("/functions/v1/cache-am-track"), Reply::json(QJsonObject{}));
        if (!failingPath.isEmpty())
            m_backend.route(failingMethod, failingPath, failure());
        test::SongPage page(catalogId);
        page.load();
        QVERIFY(!page.vm->isLoading());
        QCOMPARE(page.vm->errorMessage(), std::optional<QString>(message));
        QCOMPARE(page.vm->hasSong(), hasSong);
        QCOMPARE(page.vm->state(),
                 hasSong ? AppleMusicTrackDetailViewModel::State::Content
                         : AppleMusicTrackDetailViewModel::State::Error);
        const QStringList made = requested();
        for (const QString &kind : asked)
            QVERIFY2(made.contains(kind), qPrintable(kind));
        for (const QString &kind : notAsked)
            QVERIFY2(!made.contains(kind), qPrintable(kind));
        QCOMPARE(page.vm->reviews().size(), reviews);
        QCOMPARE(page.vm->upNext().size(), upNext);
        QVERIFY(page.vm->danmakuModel()->comments().isEmpty());
    }

    // A load for an id the page no longer shows writes nothing, however late it answers.
    void aNewerLoadWins()
    {
        m_backend.route(QStringLiteral("POST"), QStringLiteral("/functions/v1/cache-am-track"), [](const RecordedRequest &r) {
            const QString id = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("catalogId")).toString();
            Reply reply = cacheReply(cacheRow(id, 150000, id == test::kSong ? QStringLiteral("古い曲") : QStringLiteral("新しい曲")));
            if (id == test::kSong)
                reply.delayMs = 600;
            return reply;
        });
        test::SongPage page;
        page.vm->startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(!m_backend.requests(QStringLiteral("POST"), QStringLiteral("/functions/v1/cache-am-track")).isEmpty(), kWaitMs);
        page.vm->setCatalogId(test::kOtherSong);
        QTRY_VERIFY_WITH_TIMEOUT(!page.vm->isLoading(), kWaitMs);
        QCOMPARE(page.vm->song()->title, QStringLiteral("新しい曲"));
        // The old song's answer comes and goes.
        QVERIFY(test::settleRequests(page.environment));
        QTest::qWait(50);
        QCOMPARE(page.vm->song()->title, QStringLiteral("新しい曲"));
        QVERIFY(!page.vm->isLoading());
        QCOMPARE(page.vm->errorMessage(), std::nullopt);
    }

    void stageDuration_data()
    {
        QTest::addColumn<QJsonValue>("durationMs");
        QTest::addColumn<double>("expected");
        QTest::newRow("1999 ms") << QJsonValue(1999) << 1.0;
        QTest::newRow("none") << QJsonValue(QJsonValue::Undefined) << 30.0;
        QTest::newRow("negative") << QJsonValue(-2500) << 0.0;
    }
    void stageDuration()
    {
        QFETCH(QJsonValue, durationMs);
        QFETCH(double, expected);
        m_backend.route(QStringLiteral("POST"), QStringLiteral("/functions/v1/cache-am-track"),
                        cacheReply(cacheRow(test::kSong, durationMs)));
        test::SongPage page;
        page.load();
        QCOMPARE(page.vm->song()->title, test::kSong);   // no title: the id stands in
        QCOMPARE(page.vm->song()->artistName, QString());
        QCOMPARE(page.vm->stage()->duration(), expected);
        QCOMPARE(page.vm->stage()->position(), 0.0);
        QVERIFY(!page.vm->stage()->isCurrent());
    }

    // While the player holds the song the stage reads the player's length, unless it has none.
    void stageFollowsThePlayer()
    {
        test::SongPage page;
        page.load();
        page.engine.length = 200.5;
        page.vm->pressStagePlay();
        QTRY_VERIFY_WITH_TIMEOUT(page.vm->stage()->isPlaying(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(page.vm->stage()->duration(), 200.5, kWaitMs);
        QVERIFY(page.engineAt(12));
        QCOMPARE(page.vm->stage()->position(), 12.0);

        // Another song in the player: this one is not current, its time 0.
        page.player.playAppleMusic(song(test::kOtherSong), {}, true);
        QTRY_VERIFY_WITH_TIMEOUT(!page.vm->stage()->isCurrent(), kWaitMs);
        QCOMPARE(page.vm->stage()->position(), 0.0);
        QCOMPARE(page.vm->stage()->duration(), 150.0);
    }

    // The controls show while the song does not play here, and hide 2.5 s after it starts, after
    // each tap on the stage while it plays; pausing from the big button keeps them.
    void chromeTiming()
    {
        test::SongPage page;
        page.load();
        QVERIFY(page.vm->stage()->chromeVisible());
        page.clock.advance(10s);
        QTest::qWait(30);
        QVERIFY(page.vm->stage()->chromeVisible());

        page.vm->pressStagePlay();
        QTRY_VERIFY_WITH_TIMEOUT(page.vm->stage()->isPlaying(), kWaitMs);
        page.clock.advance(2400ms);
        QTest::qWait(30);
        QVERIFY(page.vm->stage()->chromeVisible());
        page.clock.advance(100ms);
        QTRY_VERIFY_WITH_TIMEOUT(!page.vm->stage()->chromeVisible(), kWaitMs);

        // Two taps: hidden 2.5 s after the second.
        page.vm->stage()->revealChrome();
        QVERIFY(page.vm->stage()->chromeVisible());
        page.clock.advance(2000ms);
        QTest::qWait(30);
        page.vm->stage()->revealChrome();
        page.clock.advance(1000ms);
        QTest::qWait(30);
        QVERIFY(page.vm->stage()->chromeVisible());
        page.clock.advance(1500ms);
        QTRY_VERIFY_WITH_TIMEOUT(!page.vm->stage()->chromeVisible(), kWaitMs);

        // While hidden, the big button pauses: the controls come back and stay.
        page.vm->pressStagePlay();
        QVERIFY(!page.vm->stage()->isPlaying());
        page.clock.advance(5s);
        QTest::qWait(30);
        QVERIFY(page.vm->stage()->chromeVisible());
    }

    // Comments at 40, 41 and 90 s of the 150-s song: the window is 26–56 s. "バズを聴く" starts the
    // song, seeks it to 26 s once it plays, and pauses it at the first time change 30 s later.
    void buzzWindowAndPause()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/danmaku_comments"), Reply::json(comments({40, 41, 90})));
        test::SongPage page;
        page.load();
        QVERIFY(page.vm->stage()->hasBuzzWindow());
        QCOMPARE(*page.vm->stage()->buzzWindow(), std::make_pair(26.0, 56.0));

        page.vm->listenToBuzz();
        QTRY_VERIFY_WITH_TIMEOUT(page.engine.log.contains(QStringLiteral("seek 26 on 1700000001")), kWaitMs);
        QCOMPARE(page.engine.log.first(), QStringLiteral("play 1700000001"));
        QVERIFY(page.vm->stage()->buzzEndAt().has_value());
        QVERIFY(page.engineAt(27));
        page.clock.advance(29s);
        QVERIFY(page.engineAt(28));
        QVERIFY(page.player.isPlaying());
        page.clock.advance(1s);
        QVERIFY(page.engineAt(29));
        QTRY_VERIFY_WITH_TIMEOUT(!page.player.isPlaying(), kWaitMs);
        QCOMPARE(page.engine.log.last(), QStringLiteral("pause"));
        QVERIFY(!page.vm->stage()->buzzEndAt());

        // Paused on the song, the button resumes it at the window's start.
        page.engine.log.clear();
        page.vm->listenToBuzz();
        QCOMPARE(page.engine.log, (QStringList{"resume", "seek 26 on 1700000001"}));
        QVERIFY(page.vm->stage()->buzzEndAt().has_value());
        // Paused elsewhere (the player bar), the buzz is over: resuming later plays on.
        page.player.togglePlayPause();
        QVERIFY(!page.vm->stage()->buzzEndAt());
        page.player.togglePlayPause();
        page.clock.advance(40s);
        QVERIFY(page.engineAt(40));
        QTest::qWait(30);
        QVERIFY(page.player.isPlaying());

        // A heatmap seek ends a running buzz too.
        page.vm->listenToBuzz();
        QVERIFY(page.vm->stage()->buzzEndAt().has_value());
        page.vm->seekFromHeatmap(100);
        QVERIFY(!page.vm->stage()->buzzEndAt());
    }

    void noBuzzWithoutABusyStretch()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/danmaku_comments"), Reply::json(comments({10, 100})));
        test::SongPage page;
        page.load();
        QVERIFY(!page.vm->stage()->hasBuzzWindow());
        page.vm->listenToBuzz();
        QVERIFY(page.engine.log.isEmpty());
    }

    // A seek that has to start the song waits for the player to have started it: the song that
    // played before is never moved, and a start taken over by another item drops the seek.
    void seeksWaitForTheSong()
    {
        test::SongPage page;
        page.load();
        page.player.playAppleMusic(song(test::kOtherSong), {}, true);
        QTRY_COMPARE_WITH_TIMEOUT(page.engine.current, test::kOtherSong, kWaitMs);

        page.engine.log.clear();
        page.engine.held = true;
        page.vm->seekFromHeatmap(50);
        page.vm->seekFromHeatmap(60);   // the newer seek takes the waiting one's place
        QTRY_COMPARE_WITH_TIMEOUT(page.engine.log, QStringList{"play 1700000001"}, kWaitMs);
        QTest::qWait(100);
        QCOMPARE(page.engine.log, QStringList{"play 1700000001"});
        page.engine.held = false;
        QTRY_COMPARE_WITH_TIMEOUT(page.engine.log, (QStringList{"play 1700000001", "seek 60 on 1700000001"}), kWaitMs);
        QCOMPARE(page.player.currentTime(), 60.0);

        // Another song takes the player while this one starts: nothing is sought.
        page.player.playAppleMusic(song(test::kOtherSong), {}, true);
        QTRY_COMPARE_WITH_TIMEOUT(page.engine.current, test::kOtherSong, kWaitMs);
        page.engine.log.clear();
        page.engine.held = true;
        page.vm->seekFromHeatmap(70);
        QTRY_COMPARE_WITH_TIMEOUT(page.engine.log, QStringList{"play 1700000001"}, kWaitMs);
        page.player.playAppleMusic(song(QStringLiteral("1700000003")), {}, true);
        page.engine.held = false;
        QTRY_COMPARE_WITH_TIMEOUT(page.engine.current, QStringLiteral("1700000003"), kWaitMs);
        QTest::qWait(50);
        QVERIFY(!page.engine.log.join(' ').contains(QStringLiteral("seek")));
    }

    // Save looks the user's review up, inserts it (updates it the next time) and reloads the list;
    // the editor then edits that review. A delete runs once however often it is tapped.
    void reviewEditorWritesAndReloads()
    {
        test::SongPage page(QStringLiteral("1700000004"));
        QVERIFY(page.signIn());
        page.load();
        QVERIFY(page.vm->reviews().isEmpty());
        QVERIFY(!page.vm->isUpdatingReview() && !page.vm->canDeleteReview() && !page.vm->reviewDraft()->canSubmit());

        page.vm->reviewDraft()->setRating(4);
        page.vm->reviewDraft()->setBody(QStringLiteral("  夜に聴きたい一曲  "));
        QVERIFY(page.vm->reviewDraft()->canSubmit());
        m_backend.clearRequests();
        test::run(page.vm->submitReviewTask());
        QCOMPARE(methods(m_backend.requests(QString(), QStringLiteral("/rest/v1/reviews"))),
                 (QStringList{"GET", "POST", "GET"}));
        QCOMPARE(page.vm->actionError(), std::nullopt);
        QVERIFY(!page.vm->isSavingReview());
        QCOMPARE(page.vm->reviews().size(), 1);
        QCOMPARE(page.vm->reviews().first().body, QStringLiteral("夜に聴きたい一曲"));
        QCOMPARE(page.vm->editingReviewID(), std::optional<qint64>(page.vm->reviews().first().id));
        QVERIFY(page.vm->isUpdatingReview() && page.vm->canDeleteReview());
        QCOMPARE(page.vm->reviewDraft()->body(), QStringLiteral("  夜に聴きたい一曲  ")); // kept as typed

        page.vm->reviewDraft()->setBody(QStringLiteral("書き直した"));
        m_backend.clearRequests();
        test::run(page.vm->submitReviewTask());
        QCOMPARE(methods(m_backend.requests(QString(), QStringLiteral("/rest/v1/reviews"))),
                 (QStringList{"GET", "PATCH", "GET"}));
        QCOMPARE(page.vm->reviews().first().body, QStringLiteral("書き直した"));

        // Another page of the song fills its empty editor from the review, but never over text
        // typed before the reviews came.
        {
            const auto again = test::songPageModel(page.environment, QStringLiteral("1700000004"));
            test::run(again->load());
            QCOMPARE(again->reviewDraft()->rating(), 4);
            QCOMPARE(again->reviewDraft()->body(), QStringLiteral("書き直した"));
            QVERIFY(again->editingReviewID().has_value());
        }
        {
            const auto typed = test::songPageModel(page.environment, QStringLiteral("1700000004"));
            typed->reviewDraft()->setBody(QStringLiteral("下書き"));
            test::run(typed->load());
            QCOMPARE(typed->reviewDraft()->body(), QStringLiteral("下書き"));
            QVERIFY(!typed->editingReviewID());
            QVERIFY(typed->isUpdatingReview() && typed->canDeleteReview());
        }

        m_backend.clearRequests();
        page.vm->deleteMyReview();
        page.vm->deleteMyReview();
        QTRY_VERIFY_WITH_TIMEOUT(page.vm->reviews().isEmpty(), kWaitMs);
        QCOMPARE(m_backend.requests(QStringLiteral("DELETE"), QStringLiteral("/rest/v1/reviews")).size(), 1);
        QCOMPARE(page.vm->reviewDraft()->body(), QString());
        QCOMPARE(page.vm->reviewDraft()->rating(), 0);
        QVERIFY(!page.vm->editingReviewID() && !page.vm->isUpdatingReview());
        QCOMPARE(page.vm->actionError(), std::nullopt);
    }

    // A review is the person's, not the page's: leaving the page while the backend holds the save
    // (here its lookup, before the write) still stores the review, and the gone page is not touched.
    void reviewSaveOutlivesThePage()
    {
        const QString catalogId = QStringLiteral("1700000005");
        test::SongPage page(catalogId);
        QVERIFY(page.signIn());
        page.load();
        page.vm->reviewDraft()->setRating(5);
        page.vm->reviewDraft()->setBody(QStringLiteral("帰り道に聴いた"));
        Reply held = Reply::json(QJsonArray());
        held.delayMs = 500;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/reviews"), held);
        m_backend.clearRequests();
        page.vm->submitReview();
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/reviews")).size(), 1,
                                  kWaitMs);
        page.vm.reset();

        QTRY_COMPARE_WITH_TIMEOUT(m_backend.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/reviews")).size(), 1,
                                  kWaitMs);
        QVERIFY(test::settleRequests(page.environment));
        m_backend.clearRoutes();
        const QList<AmReview> stored = test::run(page.environment.amReviewsService().fetchReviews(catalogId, 40));
        const auto mine = std::find_if(stored.cbegin(), stored.cend(),
                                       [](const AmReview &review) { return review.authorID == test::kDemoProfile; });
        QVERIFY(mine != stored.cend());
        QCOMPARE(mine->body, QStringLiteral("帰り道に聴いた"));
        QCOMPARE(mine->rating, 5);
        test::run(page.environment.amReviewsService().deleteReview(mine->id, catalogId, test::kDemoProfile));
    }

    void reviewEditorLimits()
    {
        test::SongPage page;
        page.load();
        page.vm->reviewDraft()->setRating(3);
        page.vm->reviewDraft()->setBody(QString(280, QLatin1Char('a')));
        QCOMPARE(page.vm->reviewDraft()->counterText(), QStringLiteral("280/280"));
        QVERIFY(!page.vm->reviewDraft()->tooLong() && page.vm->reviewDraft()->canSubmit());
        page.vm->reviewDraft()->setBody(QString(281, QLatin1Char('a')));
        QVERIFY(page.vm->reviewDraft()->tooLong() && !page.vm->reviewDraft()->canSubmit());
        page.vm->reviewDraft()->setBody(QStringLiteral("  \n "));
        QVERIFY(!page.vm->reviewDraft()->canSubmit());
        page.vm->reviewDraft()->setBody(QStringLiteral("いい"));
        page.vm->reviewDraft()->setRating(0);
        QVERIFY(!page.vm->reviewDraft()->canSubmit());

        // Signed out: the button is there, the tap only asks for a sign-in.
        page.vm->reviewDraft()->setRating(5);
        QVERIFY(page.vm->reviewDraft()->canSubmit());
        m_backend.clearRequests();
        test::run(page.vm->submitReviewTask());
        QCOMPARE(page.vm->actionError(), std::optional<QString>(QStringLiteral("ログインが必要です")));
        QVERIFY(m_backend.requests(QString(), QStringLiteral("/rest/v1/reviews")).isEmpty());
        QVERIFY(!page.vm->canDeleteReview());
    }

    // "編集" hands that review to the editor, whatever was typed.
    void editingAReview()
    {
        test::SongPage page;
        page.load();
        const AmReview first = page.vm->reviews().first();
        page.vm->reviewDraft()->setBody(QStringLiteral("途中"));
        page.vm->startEditing(double(first.id));
        QCOMPARE(page.vm->reviewDraft()->body(), first.body);
        QCOMPARE(page.vm->reviewDraft()->rating(), first.rating);
        QCOMPARE(page.vm->editingReviewID(), std::optional<qint64>(first.id));
        QVERIFY(page.vm->isUpdatingReview());
        // Signed out, no row is the user's.
        QVERIFY(!page.vm->reviewsModel()->rows().first().value("isMine").toBool());
    }

    void postingComments()
    {
        test::SongPage page;
        page.load();
        const int loaded = page.vm->danmakuModel()->comments().size();

        // Signed out: every way of posting asks for a sign-in and sends nothing.
        m_backend.clearRequests();
        test::run(page.vm->postDanmakuTask(QStringLiteral("🔥")));
        QCOMPARE(page.vm->actionError(), std::optional<QString>(QStringLiteral("ログインが必要です")));
        QCOMPARE(page.vm->danmakuModel()->comments().size(), loaded);
        QVERIFY(m_backend.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/danmaku_comments")).isEmpty());

        QVERIFY(page.signIn());
        page.vm->setDanmakuBody(QStringLiteral("最高"));
        test::run(page.vm->postDanmakuTask(page.vm->danmakuBody()));
        QCOMPARE(page.vm->danmakuModel()->comments().size(), loaded + 1);
        QCOMPARE(page.vm->danmakuModel()->comments().last().body, QStringLiteral("最高"));
        QCOMPARE(page.vm->danmakuModel()->comments().last().atSeconds, 0.0); // not the player's song: 0 s
        QCOMPARE(page.vm->danmakuBody(), QString());
        const QJsonDocument posted = QJsonDocument::fromJson(
            m_backend.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/danmaku_comments")).last().body);
        const QJsonObject sent = posted.isArray() ? posted.array().first().toObject() : posted.object();
        QStringList keys = sent.keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"am_catalog_id", "at_seconds", "author_id", "body", "sort_order", "source"}));

        // An emoji beside typed text, and text typed while a post runs, stay in the composer.
        page.vm->setDanmakuBody(QStringLiteral("下書き"));
        test::run(page.vm->postDanmakuTask(QStringLiteral("👍")));
        QCOMPARE(page.vm->danmakuModel()->comments().last().body, QStringLiteral("👍"));
        QCOMPARE(page.vm->danmakuBody(), QStringLiteral("下書き"));
        page.vm->postDraft();
        page.vm->setDanmakuBody(QStringLiteral("下書きの続き"));
        QTRY_COMPARE_WITH_TIMEOUT(page.vm->danmakuModel()->comments().last().body, QStringLiteral("下書き"), kWaitMs);
        QCOMPARE(page.vm->danmakuBody(), QStringLiteral("下書きの続き"));

        // Refused by the service: its message, the text kept.
        page.vm->setDanmakuBody(QString(101, QLatin1Char('x')));
        test::run(page.vm->postDanmakuTask(page.vm->danmakuBody()));
        QCOMPARE(page.vm->actionError(), std::optional<QString>(QStringLiteral("コメントは100文字以内です")));
        QCOMPARE(page.vm->danmakuBody().size(), 101);
        test::run(page.vm->postDanmakuTask(QStringLiteral("   ")));
        QCOMPARE(page.vm->actionError(), std::optional<QString>(QStringLiteral("コメントを入力してください")));

        // On the playing song the comment takes the player's time and joins the end of the list;
        // a success leaves an earlier error line alone.
        page.vm->pressStagePlay();
        QTRY_VERIFY_WITH_TIMEOUT(page.vm->stage()->isPlaying(), kWaitMs);
        QVERIFY(page.engineAt(3.25));
        test::run(page.vm->postDanmakuTask(QStringLiteral("ここ")));
        QCOMPARE(page.vm->danmakuModel()->comments().last().atSeconds, 3.25);
        QCOMPARE(page.vm->actionError(), std::optional<QString>(QStringLiteral("コメントを入力してください")));
    }

    // "ログインが必要です" asked for a sign-in: one on the page answers it, the first account's
    // as well as the same account's return. The draft it was tapped for stays to be sent.
    void aSignInEndsTheLineThatAskedForIt_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("signedInBefore");
        QTest::newRow("a review, the first sign-in") << QStringLiteral("review") << false;
        QTest::newRow("a comment, the first sign-in") << QStringLiteral("comment") << false;
        QTest::newRow("a review, the same account back") << QStringLiteral("review") << true;
    }
    void aSignInEndsTheLineThatAskedForIt()
    {
        QFETCH(QString, action);
        QFETCH(bool, signedInBefore);
        test::SongPage page;
        if (signedInBefore) {
            QVERIFY(page.signIn());
            test::run(page.environment.authViewModel().signOut());
        }
        page.load();
        AppleMusicTrackDetailViewModel &vm = *page.vm;
        vm.reviewDraft()->setRating(4);
        vm.reviewDraft()->setBody(QStringLiteral("送れなかった感想"));
        if (action == QLatin1String("review"))
            test::run(vm.submitReviewTask());
        else
            test::run(vm.postDanmakuTask(QStringLiteral("🔥")));
        QCOMPARE(vm.actionError(), std::optional<QString>(QStringLiteral("ログインが必要です")));

        QVERIFY(page.signIn());
        QCOMPARE(vm.actionError(), std::nullopt);
        QCOMPARE(vm.reviewDraft()->body(), QStringLiteral("送れなかった感想"));
        QVERIFY(vm.reviewDraft()->canSubmit());
    }

    // A page left open through a sign-out, as on a shared computer: the same account signing in
    // again finds its unsaved rating and text, the review it edits, its comment and its message as
    // it left them; another account finds them gone, and the editor filled from its own review
    // when the song has one.
    void nextAccountOnTheSamePage_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("nextHasReview");
        QTest::newRow("the same account again") << test::kDemoEmail << test::kDemoPassword << false;
        QTest::newRow("another account with its own review") << test::kNextEmail << test::kNextPassword << true;
        QTest::newRow("another account without one") << test::kNextEmail << test::kNextPassword << false;
    }

    void nextAccountOnTheSamePage()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, nextHasReview);
        const QString catalogId = QStringLiteral("1700000009");
        constexpr qint64 demoReview = 99001;
        constexpr qint64 nextReview = 99002;
        addMyReview(demoReview, catalogId, 4, QStringLiteral("デモの感想"));
        if (nextHasReview)
            m_backend.tables().insert(
                QStringLiteral("reviews"),
                amReviewRow(nextReview, catalogId, test::kNextProfile, 2, QStringLiteral("次の人の感想")));
        const auto removeReviews = songRowsRemovedAtEnd(catalogId);

        test::SongPage page(catalogId);
        QVERIFY(page.signIn());
        page.load();
        AppleMusicTrackDetailViewModel &vm = *page.vm;
        QCOMPARE(vm.editingReviewID(), std::optional<qint64>(demoReview));
        // Rewritten but not saved, a comment not sent, and a refused post's message.
        vm.reviewDraft()->setRating(1);
        vm.reviewDraft()->setBody(QStringLiteral("保存していない書き直し"));
        vm.setDanmakuBody(QString(101, QLatin1Char('x')));
        test::run(vm.postDanmakuTask(vm.danmakuBody()));
        const std::optional<QString> message(QStringLiteral("コメントは100文字以内です"));
        QCOMPARE(vm.actionError(), message);

        QVERIFY(test::signOutAndIn(page.environment, email, password));
        if (email == test::kDemoEmail) {
            QCOMPARE(vm.reviewDraft()->rating(), 1);
            QCOMPARE(vm.reviewDraft()->body(), QStringLiteral("保存していない書き直し"));
            QCOMPARE(vm.editingReviewID(), std::optional<qint64>(demoReview));
            QCOMPARE(vm.danmakuBody().size(), 101);
            QCOMPARE(vm.actionError(), message);
            QVERIFY(vm.isUpdatingReview() && vm.canDeleteReview());
            return;
        }
        QCOMPARE(vm.danmakuBody(), QString());
        QCOMPARE(vm.actionError(), std::nullopt);
        const QList<RowListModel::Row> rows = vm.reviewsModel()->rows();
        for (const RowListModel::Row &row : rows)
            QCOMPARE(row.value("isMine").toBool(), qint64(row.value("reviewId").toDouble()) == nextReview);
        if (nextHasReview) {
            QCOMPARE(vm.reviewDraft()->rating(), 2);
            QCOMPARE(vm.reviewDraft()->body(), QStringLiteral("次の人の感想"));
            QCOMPARE(vm.editingReviewID(), std::optional<qint64>(nextReview));
            QVERIFY(vm.isUpdatingReview() && vm.canDeleteReview());
        } else {
            QCOMPARE(vm.reviewDraft()->rating(), 0);
            QCOMPARE(vm.reviewDraft()->body(), QString());
            QCOMPARE(vm.editingReviewID(), std::nullopt);
            QVERIFY(!vm.isUpdatingReview() && !vm.canDeleteReview());
        }
    }

    // The demo's save, delete or comment is still on its way back when it signs out and the next
    // account signs in: a write stands all the same, but its answer (a success or a refusal)
    // leaves the next account's editor, its busy state and its message line alone.
    void answerAfterTheSwitch_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("a review save") << QStringLiteral("save");
        QTest::newRow("a review delete") << QStringLiteral("delete");
        QTest::newRow("a refused comment") << QStringLiteral("comment");
    }

    void answerAfterTheSwitch()
    {
        QFETCH(QString, action);
        const QString catalogId = QStringLiteral("1700000010");
        constexpr qint64 demoReview = 99011;
        if (action == QLatin1String("delete"))
            addMyReview(demoReview, catalogId, 4, QStringLiteral("消す感想"));
        const auto removeReviews = songRowsRemovedAtEnd(catalogId);
        const auto demoRows = [this, catalogId] { return demoReviewRows(catalogId); };

        test::SongPage page(catalogId);
        QVERIFY(page.signIn());
        page.load();
        AppleMusicTrackDetailViewModel &vm = *page.vm;
        const int comments = vm.danmakuModel()->comments().size();
        holdReviewAndCommentWrites();
        if (action == QLatin1String("save")) {
            vm.reviewDraft()->setRating(5);
            vm.reviewDraft()->setBody(QStringLiteral("送る途中の感想"));
            vm.submitReview();
        } else if (action == QLatin1String("delete")) {
            QVERIFY(vm.canDeleteReview());
            vm.deleteMyReview();
        } else {
            m_backend.route(QStringLiteral("POST"), QStringLiteral("/rest/v1/danmaku_comments"), failure());
            vm.postDanmaku(QStringLiteral("🔥"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.heldReplyCount(), 1, kWaitMs);
        m_backend.holdReplies({});

        QVERIFY(test::signOutAndIn(page.environment, test::kNextEmail, test::kNextPassword));
        QVERIFY(!vm.isSavingReview());
        // The next account writes its own review and has a message of its own.
        vm.reviewDraft()->setRating(3);
        vm.reviewDraft()->setBody(QStringLiteral("次の人の下書き"));
        QVERIFY(vm.reviewDraft()->canSubmit());
        vm.setDanmakuBody(QString(101, QLatin1Char('x')));
        test::run(vm.postDanmakuTask(vm.danmakuBody()));
        const std::optional<QString> message(QStringLiteral("コメントは100文字以内です"));
        QCOMPARE(vm.actionError(), message);

        QCOMPARE(m_backend.releaseHeldReplies(), 1);
        QVERIFY(test::settleRequests(page.environment));
        QCOMPARE(vm.reviewDraft()->rating(), 3);
        QCOMPARE(vm.reviewDraft()->body(), QStringLiteral("次の人の下書き"));
        QCOMPARE(vm.editingReviewID(), std::nullopt);
        QCOMPARE(vm.actionError(), message);
        QVERIFY(!vm.isSavingReview() && vm.reviewDraft()->canSubmit());
        QCOMPARE(vm.danmakuModel()->comments().size(), comments);
        // A review write was the demo's, and it stands.
        QCOMPARE(demoRows(), action == QLatin1String("save") ? 1 : 0);
    }

    // The demo's save, delete or comment is still on its way back while the demo signs out and in
    // again on the page left open (which reads itself again at each change while on display).
    // Whether the answer lands signed out or after the return, it is the demo's: the deleted review
    // is offered no more and "更新" cannot put it back, also from a list read before the delete; the
    // saved review goes out once; the sent comment leaves the composer and is listed once.
    void answerAcrossTheSameAccountsReturn_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("answeredSignedOut");
        QTest::addColumn<bool>("onDisplay");
        for (const char *action : {"save", "delete", "comment"}) {
            QTest::addRow("a %s answered after the return", action) << QString::fromLatin1(action) << false << true;
            QTest::addRow("a %s answered signed out", action) << QString::fromLatin1(action) << true << true;
        }
        QTest::newRow("a delete answered signed out, the page off display") << "delete" << true << false;
    }

    void answerAcrossTheSameAccountsReturn()
    {
        QFETCH(QString, action);
        QFETCH(bool, answeredSignedOut);
        QFETCH(bool, onDisplay);
        const QString catalogId = QStringLiteral("1700000011");
        constexpr qint64 demoReview = 99021;
        if (action == QLatin1String("delete"))
            addMyReview(demoReview, catalogId, 4, QStringLiteral("消す感想"));
        const auto removeRows = songRowsRemovedAtEnd(catalogId);
        const auto demoRows = [this, catalogId] { return demoReviewRows(catalogId); };
        const auto writes = [this](const char *method, const char *table) {
            return m_backend.requests(QLatin1String(method), QStringLiteral("/rest/v1/") + QLatin1String(table)).size();
        };

        test::SongPage page(catalogId);
        QVERIFY(page.signIn());
        AppleMusicTrackDetailViewModel &vm = *page.vm;
        if (onDisplay) {
            vm.startLoad();
            QTRY_VERIFY_WITH_TIMEOUT(vm.hasSong() && !vm.isLoading(), kWaitMs);
        } else {
            page.load();
        }
        const int comments = vm.danmakuModel()->comments().size();
        m_backend.clearRequests();
        holdReviewAndCommentWrites();
        if (action == QLatin1String("save")) {
            vm.reviewDraft()->setRating(5);
            vm.reviewDraft()->setBody(QStringLiteral("届く途中の感想"));
            vm.submitReview();
        } else if (action == QLatin1String("delete")) {
            QCOMPARE(vm.editingReviewID(), std::optional<qint64>(demoReview));
            vm.deleteMyReview();
        } else {
            vm.setDanmakuBody(QStringLiteral("最高"));
            vm.postDraft();
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.heldReplyCount(), 1, kWaitMs);
        m_backend.holdReplies({});

        test::run(page.environment.authViewModel().signOut());
        if (answeredSignedOut) {
            QCOMPARE(m_backend.releaseHeldReplies(), 1);
            QVERIFY(test::settleRequests(page.environment));
        }
        QVERIFY(page.signIn());
        // Still on its way, the save keeps the editor from sending it a second time.
        if (!answeredSignedOut && action == QLatin1String("save"))
            QVERIFY(vm.isSavingReview() && !vm.reviewDraft()->canSubmit());
        if (!answeredSignedOut) {
            // The page's read after the sign-in comes first, the answer after it.
            QTRY_VERIFY_WITH_TIMEOUT(!vm.isLoading(), kWaitMs);
            QCOMPARE(m_backend.releaseHeldReplies(), 1);
        }
        QVERIFY(test::settleRequests(page.environment));
        QTRY_VERIFY_WITH_TIMEOUT(!vm.isLoading(), kWaitMs);
        QCOMPARE(vm.actionError(), std::nullopt);
        // Off display the page still holds the list read before the delete; it reads again once
        // shown, but the editor must not have taken the gone review up meanwhile.
        const auto showAgain = [&] {
            if (onDisplay)
                return;
            vm.startLoad();
            QTRY_VERIFY_WITH_TIMEOUT(!vm.isLoading(), kWaitMs);
        };

        if (action == QLatin1String("save")) {
            QVERIFY(!vm.isSavingReview());
            QCOMPARE(demoRows(), 1);
            QVERIFY(vm.myReview() && vm.isUpdatingReview() && vm.canDeleteReview());
            // Sent again, it updates the one review.
            test::run(vm.submitReviewTask());
            QCOMPARE(demoRows(), 1);
            QCOMPARE(writes("POST", "reviews"), 1);
        } else if (action == QLatin1String("delete")) {
            QCOMPARE(demoRows(), 0);
            QCOMPARE(writes("DELETE", "reviews"), 1);
            for (const RowListModel::Row &row : vm.reviewsModel()->rows())
                QVERIFY(!row.value("isMine").toBool());
            QVERIFY(!vm.isUpdatingReview() && !vm.canDeleteReview());
            QCOMPARE(vm.editingReviewID(), std::nullopt);
            QCOMPARE(vm.reviewDraft()->rating(), 0);
            QCOMPARE(vm.reviewDraft()->body(), QString());
            QVERIFY(!vm.reviewDraft()->canSubmit());
            showAgain();
            QVERIFY(!vm.isUpdatingReview() && !vm.canDeleteReview());
            test::run(vm.submitReviewTask());
            QCOMPARE(demoRows(), 0);
            QCOMPARE(writes("POST", "reviews") + writes("PATCH", "reviews"), 0);
        } else {
            QCOMPARE(vm.danmakuBody(), QString());
            QCOMPARE(writes("POST", "danmaku_comments"), 1);
            const QList<DanmakuComment> listed = vm.danmakuModel()->comments();
            QCOMPARE(listed.size(), comments + 1);
            QCOMPARE(listed.last().body, QStringLiteral("最高"));
        }
    }

    // A list read that began before a delete answered may still hold the review. Landing after
    // the delete's own reload, it neither hands the gone review back to the emptied editor nor
    // lets "更新" put it back.
    void aListReadBeforeTheDeleteKeepsItGone()
    {
        const QString catalogId = QStringLiteral("1700000012");
        constexpr qint64 demoReview = 99031;
        addMyReview(demoReview, catalogId, 4, QStringLiteral("消す感想"));
        const auto removeReviews = songRowsRemovedAtEnd(catalogId);
        const auto writes = [this](const char *method) {
            return m_backend.requests(QLatin1String(method), QStringLiteral("/rest/v1/reviews")).size();
        };

        test::SongPage page(catalogId);
        QVERIFY(page.signIn());
        AppleMusicTrackDetailViewModel &vm = *page.vm;
        vm.startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(vm.hasSong() && !vm.isLoading(), kWaitMs);
        QCOMPARE(vm.editingReviewID(), std::optional<qint64>(demoReview));

        // The page reads itself again; its list, read with the review in it, is on its way back
        // while the delete and the delete's own reload run.
        m_backend.holdReplies([](const RecordedRequest &request) {
            return request.method == QLatin1String("GET") && request.path == QLatin1String("/rest/v1/reviews");
        });
        vm.startLoad();
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.heldReplyCount(), 1, kWaitMs);
        m_backend.holdReplies({});
        m_backend.clearRequests();
        test::run(vm.deleteMyReviewTask());
        QCOMPARE(demoReviewRows(catalogId), 0);
        QVERIFY(!vm.canDeleteReview());
        QCOMPARE(vm.reviewDraft()->body(), QString());

        QCOMPARE(m_backend.releaseHeldReplies(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!vm.isLoading(), kWaitMs);
        for (const RowListModel::Row &row : vm.reviewsModel()->rows())
            QVERIFY(!row.value("isMine").toBool());
        QVERIFY(!vm.isUpdatingReview() && !vm.canDeleteReview());
        QCOMPARE(vm.editingReviewID(), std::nullopt);
        QCOMPARE(vm.reviewDraft()->rating(), 0);
        QCOMPARE(vm.reviewDraft()->body(), QString());
        test::run(vm.submitReviewTask());
        QCOMPARE(demoReviewRows(catalogId), 0);
        QCOMPARE(writes("POST") + writes("PATCH"), 0);
        QCOMPARE(writes("DELETE"), 1);
    }

    // A list read that began before a write answered may land after the write's answer (the save's
    // own reload, the sent comment joining the list); the written item stays listed, the saved
    // review the user's.
    void aListReadBeforeTheWriteKeepsItListed_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("a review save") << QStringLiteral("save");
        QTest::newRow("a comment") << QStringLiteral("comment");
    }

    void aListReadBeforeTheWriteKeepsItListed()
    {
        QFETCH(QString, action);
        const bool save = action == QLatin1String("save");
        const QString catalogId = QStringLiteral("1700000015");
        const auto removeRows = songRowsRemovedAtEnd(catalogId);

        test::SongPage page(catalogId);
        QVERIFY(page.signIn());
        AppleMusicTrackDetailViewModel &vm = *page.vm;
        vm.startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(vm.hasSong() && !vm.isLoading(), kWaitMs);
        QVERIFY(vm.reviews().isEmpty());
        const int comments = vm.danmakuModel()->comments().size();

        const QString list = save ? QStringLiteral("/rest/v1/reviews") : QStringLiteral("/rest/v1/danmaku_comments");
        m_backend.holdReplies([list](const RecordedRequest &request) {
            return request.method == QLatin1String("GET") && request.path == list;
        });
        vm.startLoad();
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.heldReplyCount(), 1, kWaitMs);
        m_backend.holdReplies({});
        if (save) {
            vm.reviewDraft()->setRating(4);
            vm.reviewDraft()->setBody(QStringLiteral("先に届く感想"));
            test::run(vm.submitReviewTask());
            QCOMPARE(vm.reviews().size(), 1);
        } else {
            test::run(vm.postDanmakuTask(QStringLiteral("先に届く弾幕")));
            QCOMPARE(vm.danmakuModel()->comments().size(), comments + 1);
        }

        QCOMPARE(m_backend.releaseHeldReplies(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!vm.isLoading(), kWaitMs);
        if (save) {
            QCOMPARE(vm.reviews().size(), 1);
            QVERIFY(vm.reviewsModel()->rows().first().value("isMine").toBool());
            QCOMPARE(vm.editingReviewID(), std::optional<qint64>(vm.reviews().first().id));
            QVERIFY(vm.isUpdatingReview() && vm.canDeleteReview());
        } else {
            const QList<DanmakuComment> listed = vm.danmakuModel()->comments();
            QCOMPARE(listed.size(), comments + 1);
            QCOMPARE(listed.last().body, QStringLiteral("先に届く弾幕"));
            // The next read, begun after the post, lists it of its own.
            vm.startLoad();
            QTRY_VERIFY_WITH_TIMEOUT(!vm.isLoading(), kWaitMs);
            QCOMPARE(vm.danmakuModel()->comments().size(), comments + 1);
        }
    }

    // The page moved on to another song while a review save or delete, or a comment, was on its
    // way: the write stands, and the lists the page shows stay the new song's.
    void aWriteAnsweredAfterAnotherSongShowsLeavesItsList_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("a review save") << QStringLiteral("save");
        QTest::newRow("a review delete") << QStringLiteral("delete");
        QTest::newRow("a comment") << QStringLiteral("comment");
    }

    void aWriteAnsweredAfterAnotherSongShowsLeavesItsList()
    {
        QFETCH(QString, action);
        const QString catalogId = QStringLiteral("1700000016");
        constexpr qint64 demoReview = 99061;
        if (action == QLatin1String("delete"))
            addMyReview(demoReview, catalogId, 3, QStringLiteral("消す感想"));
        const auto removeRows = songRowsRemovedAtEnd(catalogId);

        test::SongPage page(catalogId);
        QVERIFY(page.signIn());
        AppleMusicTrackDetailViewModel &vm = *page.vm;
        vm.startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(vm.hasSong() && !vm.isLoading(), kWaitMs);
        holdReviewAndCommentWrites();
        QCoro::Task<void> writing = [&]() {
            if (action == QLatin1String("delete"))
                return vm.deleteMyReviewTask();
            if (action == QLatin1String("comment"))
                return vm.postDanmakuTask(QStringLiteral("前の曲へ"));
            vm.reviewDraft()->setRating(5);
            vm.reviewDraft()->setBody(QStringLiteral("前の曲の感想"));
            return vm.submitReviewTask();
        }();
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.heldReplyCount(), 1, kWaitMs);
        m_backend.holdReplies({});

        vm.setCatalogId(test::kSong);
        QTRY_VERIFY_WITH_TIMEOUT(vm.song() && vm.song()->id == test::kSong && !vm.isLoading(), kWaitMs);
        const QList<AmReview> shown = vm.reviews();
        const QList<DanmakuComment> comments = vm.danmakuModel()->comments();
        QVERIFY(!shown.isEmpty() && !comments.isEmpty());
        QCOMPARE(m_backend.releaseHeldReplies(), 1);
        test::run(std::move(writing));
        QVERIFY(test::settleRequests(page.environment));

        QCOMPARE(demoReviewRows(catalogId), action == QLatin1String("save") ? 1 : 0);
        if (action == QLatin1String("comment")) {
            const QJsonArray stored = m_backend.tables().rows(QStringLiteral("danmaku_comments"));
            QCOMPARE(std::count_if(stored.begin(), stored.end(),
                                   [&catalogId](const QJsonValue &row) {
                                       return row[QStringLiteral("am_catalog_id")].toString() == catalogId;
                                   }),
                     1);
        }
        QCOMPARE(vm.reviews(), shown);
        QCOMPARE(vm.danmakuModel()->comments(), comments);
        QVERIFY(!vm.isSavingReview());
    }

    // A delete that removes nothing leaves the review the user's: the editor keeps it with "削除",
    // the line says so, and the next tap sends the delete again.
    void aRefusedDeleteKeepsTheReview_data()
    {
        QTest::addColumn<bool>("goneElsewhere");
        QTest::newRow("the backend deletes no row") << false;
        QTest::newRow("the review went from another page") << true;
    }

    void aRefusedDeleteKeepsTheReview()
    {
        QFETCH(bool, goneElsewhere);
        const QString catalogId = QStringLiteral("1700000013");
        constexpr qint64 demoReview = 99041;
        addMyReview(demoReview, catalogId, 4, QStringLiteral("残る感想"));
        const auto removeReviews = songRowsRemovedAtEnd(catalogId);

        test::SongPage page(catalogId);
        QVERIFY(page.signIn());
        page.load();
        AppleMusicTrackDetailViewModel &vm = *page.vm;
        QCOMPARE(vm.editingReviewID(), std::optional<qint64>(demoReview));
        vm.reviewDraft()->setBody(QStringLiteral("残る感想、書き足し"));
        if (goneElsewhere)
            test::run(page.environment.amReviewsService().deleteReview(demoReview, catalogId, test::kDemoProfile));
        else
            m_backend.route(QStringLiteral("DELETE"), QStringLiteral("/rest/v1/reviews"), Reply::json(QJsonArray()));
        m_backend.clearRequests();

        test::run(vm.deleteMyReviewTask());
        QCOMPARE(vm.actionError(), std::optional<QString>(QStringLiteral("レビューを削除できませんでした")));
        QVERIFY(vm.myReview() && vm.canDeleteReview() && vm.isUpdatingReview());
        QCOMPARE(vm.editingReviewID(), std::optional<qint64>(demoReview));
        QCOMPARE(vm.reviewDraft()->rating(), 4);
        QCOMPARE(vm.reviewDraft()->body(), QStringLiteral("残る感想、書き足し"));
        QVERIFY(vm.reviewsModel()->rows().first().value("isMine").toBool());

        test::run(vm.deleteMyReviewTask());
        QCOMPARE(m_backend.requests(QStringLiteral("DELETE"), QStringLiteral("/rest/v1/reviews")).size(), 2);
        QVERIFY(vm.canDeleteReview());
    }

    // After a delete, the review saved next is a new one and the user's: listed as theirs, taken up
    // by the editor and offered for the next delete. Also when it was sent while the delete was on
    // its way, whichever of the two reloads answers last: the delete's, read before the save, is
    // older than what the save's reload showed.
    void aSaveAfterADeleteIsTheUsers_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("saved after the delete") << QStringLiteral("after");
        QTest::newRow("saved during the delete") << QStringLiteral("during");
        QTest::newRow("saved during the delete, its reload answering last") << QStringLiteral("deleteReloadLast");
    }

    void aSaveAfterADeleteIsTheUsers()
    {
        QFETCH(QString, order);
        const QString catalogId = QStringLiteral("1700000014");
        constexpr qint64 demoReview = 99051;
        addMyReview(demoReview, catalogId, 2, QStringLiteral("消す感想"));
        const auto removeReviews = songRowsRemovedAtEnd(catalogId);

        test::SongPage page(catalogId);
        QVERIFY(page.signIn());
        page.load();
        AppleMusicTrackDetailViewModel &vm = *page.vm;
        QCOMPARE(vm.editingReviewID(), std::optional<qint64>(demoReview));
        const auto typeNew = [&vm] {
            vm.reviewDraft()->setRating(5);
            vm.reviewDraft()->setBody(QStringLiteral("新しい感想"));
        };
        if (order == QLatin1String("after")) {
            test::run(vm.deleteMyReviewTask());
            QCOMPARE(demoReviewRows(catalogId), 0);
            typeNew();
            test::run(vm.submitReviewTask());
        } else {
            holdReviewAndCommentWrites();
            QCoro::Task<void> deleting = vm.deleteMyReviewTask();
            QTRY_COMPARE_WITH_TIMEOUT(m_backend.heldReplyCount(), 1, kWaitMs);
            const bool reloadLast = order == QLatin1String("deleteReloadLast");
            // The delete's own reload is the first list read after it (the save's lookup reads ids
            // only).
            auto listReads = std::make_shared<int>(0);
            m_backend.holdReplies([reloadLast, listReads](const RecordedRequest &request) {
                return reloadLast && request.method == QLatin1String("GET")
                    && request.path == QLatin1String("/rest/v1/reviews")
                    && request.queryValue(QStringLiteral("select")).contains(QLatin1String("author"))
                    && ++*listReads == 1;
            });
            typeNew();
            QCoro::Task<void> saving = vm.submitReviewTask();
            QCOMPARE(m_backend.releaseHeldReplies(), 1);
            test::run(std::move(saving));
            if (reloadLast) {
                QCOMPARE(m_backend.heldReplyCount(), 1);
                m_backend.holdReplies({});
                QCOMPARE(m_backend.releaseHeldReplies(), 1);
            }
            test::run(std::move(deleting));
        }

        QCOMPARE(demoReviewRows(catalogId), 1);
        QCOMPARE(vm.reviews().size(), 1);
        const AmReview saved = vm.reviews().first();
        QVERIFY(saved.id != demoReview);
        QCOMPARE(saved.body, QStringLiteral("新しい感想"));
        QVERIFY(vm.reviewsModel()->rows().first().value("isMine").toBool());
        QCOMPARE(vm.myReview(), std::optional<AmReview>(saved));
        QCOMPARE(vm.editingReviewID(), std::optional<qint64>(saved.id));
        QVERIFY(vm.isUpdatingReview() && vm.canDeleteReview());
        QCOMPARE(vm.reviewDraft()->rating(), 5);
        QCOMPARE(vm.reviewDraft()->body(), QStringLiteral("新しい感想"));
        QCOMPARE(vm.actionError(), std::nullopt);

        // The next delete takes the new review.
        test::run(vm.deleteMyReviewTask());
        QCOMPARE(demoReviewRows(catalogId), 0);
        QVERIFY(vm.reviews().isEmpty() && !vm.canDeleteReview());
    }

    void bannerAndGate_data()
    {
        QTest::addColumn<AuthorizationStatus>("status");
        QTest::addColumn<bool>("canPlayCatalog");
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<bool>("canPost");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<Banner>("variant");
        QTest::newRow("not connected") << AuthorizationStatus::NotDetermined << true << false << false << true << Banner::Connect;
        QTest::newRow("denied") << AuthorizationStatus::Denied << true << false << false << true << Banner::Connect;
        QTest::newRow("no subscription") << AuthorizationStatus::Authorized << false << true << false << true << Banner::Subscribe;
        QTest::newRow("full") << AuthorizationStatus::Authorized << true << true << true << false << Banner::Subscribe;
    }
    void bannerAndGate()
    {
        QFETCH(AuthorizationStatus, status);
        QFETCH(bool, canPlayCatalog);
        QFETCH(bool, authorized);
        QFETCH(bool, canPost);
        QFETCH(bool, banner);
        QFETCH(Banner, variant);
        test::SongPage page(test::kSong, test::MusicLayer::Scripted);
        page.scriptAppleMusic(status, canPlayCatalog);
        page.load();
        QCOMPARE(page.vm->isAuthorized(), authorized);
        QCOMPARE(page.vm->canPostDanmaku(), canPost);
        QCOMPARE(page.vm->showsPreviewBanner(), banner);
        if (banner)
            QCOMPARE(page.vm->previewBanner(), variant);

        // Playing here as a preview or in full: full capability never shows the banner, otherwise
        // only full playback of this song hides it.
        page.engine.mode = AmEngineMode::Full;
        page.vm->pressStagePlay();
        QTRY_VERIFY_WITH_TIMEOUT(page.vm->stage()->isPlaying(), kWaitMs);
        QVERIFY(!page.vm->showsPreviewBanner());
        page.engine.mode = AmEngineMode::Preview;
        page.player.playAppleMusic(*page.vm->song(), {}, true);
        QTRY_COMPARE_WITH_TIMEOUT(page.vm->showsPreviewBanner(), banner, kWaitMs);
    }

    // On the Linux music layer: not connected, then connected as a preview-only subscription.
    void connectingOnThisPlatform()
    {
        test::SongPage page;
        page.load();
        QVERIFY(!page.vm->isAuthorized());
        QCOMPARE(page.vm->previewBanner(), Banner::Connect);
        QSignalSpy authorizing(page.vm.get(), &AppleMusicTrackDetailViewModel::authorizingChanged);
        page.vm->connectAppleMusic();
        QTRY_COMPARE_WITH_TIMEOUT(authorizing.size(), 2, kWaitMs);
        QVERIFY(!page.vm->authorizing());
        QVERIFY(page.vm->isAuthorized());
        QVERIFY(!page.vm->canPostDanmaku());
        QVERIFY(page.vm->showsPreviewBanner());
        QCOMPARE(page.vm->previewBanner(), Banner::Subscribe);
        // Leave the next test a disconnected layer.
        test::run(page.environment.appleMusicAuthService().disconnect());
    }

    // The banner's "フルを聴く": once connected with a subscription, the song plays in full.
    void connectAndPlayFull()
    {
        test::SongPage page(test::kSong, test::MusicLayer::Scripted);
        page.scriptAppleMusic(AuthorizationStatus::NotDetermined, true);
        page.load();
        page.kit.requestAnswer = AuthorizationStatus::Authorized;
        test::run(page.vm->connectAndPlayFullTask());
        QVERIFY(!page.vm->authorizing());
        QVERIFY(page.vm->canPostDanmaku());
        QTRY_COMPARE_WITH_TIMEOUT(page.engine.log, QStringList{"play 1700000001"}, kWaitMs);

        // Refused: nothing plays.
        test::SongPage refused(test::kSong, test::MusicLayer::Scripted);
        refused.scriptAppleMusic(AuthorizationStatus::NotDetermined, true);
        refused.load();
        refused.kit.requestAnswer = AuthorizationStatus::Denied;
        test::run(refused.vm->connectAndPlayFullTask());
        QTest::qWait(30);
        QVERIFY(refused.engine.log.isEmpty());
    }
};

KESTRO_APP_TEST_MAIN(SongPageTest)
#include "tst_songpage.moc"
