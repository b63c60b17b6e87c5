// ReviewsService and AmReviewsService against the local backend over loopback: the exact
// requests of every read and write, how rows become reviews, the input checks of both services,
// and the Apple Music save's lookup, update or insert, its fallback and its ordering.

#include "ReviewsFixture.h"

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "backend/auth/SessionStorage.h"
#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "localbackend/LocalBackend.h"
#include "services/catalog/CatalogService.h"
#include "services/reviews/AmReviewsService.h"
#include "services/reviews/ReviewsService.h"
#include "support/StoreGate.h"
#include "support/TestSupport.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace kestro;
using namespace kestro::test;
using kestro::localbackend::LocalBackend;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;

namespace {

using P = QPair<QString, QString>;

// The case a failure is, "" for success, or the type for other failures.
QString outcome(std::exception_ptr failure)
{
    // An empty result means success, so the data rows can expect "" for accepted input.
    if (!failure)
        return QString();
    try {
        std::rethrow_exception(failure);
    } catch (const UserFacingError &error) {
        // User-facing errors come out as domain.case:description, the form of expected strings
        // such as the badRating one. Any other std::exception gives its what() text.
        return error.domain() + QLatin1Char('.') + error.caseName() + QLatin1Char(':') + error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

// Builds bodies of an exact length from repeated units, such as 280 or 281 characters.
QString repeated(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

QJsonObject bodyOf(const RecordedRequest &request)
{
    // A body that is not a JSON object gives an empty object, so the comparisons fail instead of
    // crashing.
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

class ReviewsTest : public QObject {
    Q_OBJECT

private:
    ReviewsBackend m_env;
    // The catalog is handed to AmReviewsService as a raw pointer, so it must outlive that service;
    // cleanup resets them in reverse order for that reason.
    std::unique_ptr<CatalogService> m_catalog;
    std::unique_ptr<ReviewsService> m_reviews;
    std::unique_ptr<AmReviewsService> m_amReviews;

    // The HTTP methods sent to one table, in order, so a case can tell which writes went out and
    // which did not.
    QStringList methods(const QString &table) const
    {
        QStringList out;
        for (const RecordedRequest &request : m_env.requestsOn(table))
            out.append(request.method);
        return out;
    }

    // Reads the stored table directly, so it also sees rows hidden by moderation, which the
    // services' reads leave out.
    QJsonArray reviewRows() const { return m_env.backend->tables().rows(QStringLiteral("reviews")); }

    void insertReview(QJsonObject row) { m_env.backend->tables().insert(QStringLiteral("reviews"), row); }

    // Tracks are Pop, made by Alice, and carry the given play count, which sets the order of the
    // up-next top-up.
    void insertTrack(qint64 id, const QString &title, qint64 plays)
    {
        m_env.backend->tables().insert(QStringLiteral("tracks"),
                                   QJsonObject{{"id", id}, {"title", title}, {"genre", "Pop"}, {"play_count", plays},
                                               {"creator_id", uuidText(kAlice)}});
    }

    // fetched_at lies minutesOld in the past, so a larger value sorts later under fetched_at.desc.
    // extra overrides or adds columns.
    void insertCachedSong(const QString &id, qint64 minutesOld, bool available = true, QJsonObject extra = {})
    {
        QJsonObject row{{"catalog_id", id}, {"storefront", "jp"}, {"is_available", available},
                        {"title", "Song " + id}, {"fetched_at", minutesAgo(minutesOld)}};
        row = merged(row, extra);
        m_env.backend->tables().insert(QStringLiteral("am_track_cache"), row);
    }

private slots:
    void init()
    {
        QVERIFY(m_env.start());
        m_catalog = std::make_unique<CatalogService>(*m_env.client);
        m_reviews = std::make_unique<ReviewsService>(*m_env.client);
        // The catalog is optional for AmReviewsService; the up-next cases also build one without
        // it.
        m_amReviews = std::make_unique<AmReviewsService>(*m_env.client, m_catalog.get());
    }

    void cleanup()
    {
        // The services go first, then the catalog they point to, then the backend their client
        // talks to.
        m_amReviews.reset();
        m_reviews.reset();
        m_catalog.reset();
        m_env.stop();
    }

    // ---- own tracks ------------------------------------------------------------------------

    void trackReviewsAreTheNewestVisibleForty()
    {
        insertTrack(7, "はじまりの音", 10);
        insertTrack(8, "Other", 10);
        // Review i is created 100 − i minutes ago, so id 41 is the newest and id 1 the oldest.
        // With limit 40, id 1 is the one cut, and the list ends at id 2.
        for (int i = 1; i <= 41; ++i) {
            // One review per author and track: the newest is Alice's, the others' authors have no profile.
            const QUuid author = i == 41 ? kAlice : QUuid::createUuid();
            insertReview(QJsonObject{{"id", i}, {"track_id", 7}, {"author_id", uuidText(author)},
                                     {"rating", 4}, {"body", QStringLiteral("review %1").arg(i)},
                                     {"created_at", minutesAgo(100 - i)}, {"time_label", "たった今"}});
        }
        // Newer than all the others but hidden, so the soft_hidden filter drops it. The next row
        // is on another track.
        insertReview(QJsonObject{{"id", 50}, {"track_id", 7}, {"author_id", uuidText(kCora)}, {"rating", 1},
                                 {"body", "hidden"}, {"soft_hidden", true}, {"created_at", minutesAgo(0)}});
        insertReview(QJsonObject{{"id", 51}, {"track_id", 8}, {"author_id", uuidText(kCora)}, {"rating", 2},
                                 {"body", "other track"}, {"created_at", minutesAgo(0)}});

        const QList<Review> reviews = run(m_reviews->fetchReviews(7));

        const auto requests = m_env.requestsOn("reviews");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QStringLiteral("GET"));
        QCOMPARE(requests.first().query,
                 (QueryPairs{P("select", "id,track_id,rating,body,time_label,author:profiles!reviews_author_id_fkey(display_name)"),
                             P("track_id", "eq.7"), P("soft_hidden", "eq.false"),
                             P("order", "created_at.desc.nullslast"), P("limit", "40")}));
        QCOMPARE(reviews.size(), 40);
        // Alice's name comes from her profile through the author embed. The other authors have no
        // profile and get an empty name.
        QCOMPARE(reviews.first(), (Review{41, 7, 4, "review 41", "アリス", "たった今"}));
        QCOMPARE(reviews.last().id, 2);
    }

    void trackReviewRowsMapAuthorAndLabelDefaults()
    {
        // A null author or a null display_name gives an empty name, and a missing time_label gives
        // an empty label.
        m_env.backend->route("GET", "/rest/v1/reviews", Reply::json(json(R"([
            {'id': 1, 'track_id': 7, 'rating': 5, 'body': 'a', 'time_label': '3日前', 'author': {'display_name': 'Mika'}},
            {'id': 2, 'track_id': 7, 'rating': 3, 'body': 'b', 'author': {'display_name': null}},
            {'id': 3, 'track_id': 7, 'rating': 1, 'body': 'c', 'author': null}])")));
        const QList<Review> reviews = run(m_reviews->fetchReviews(7));
        QCOMPARE(reviews, (QList<Review>{{1, 7, 5, "a", "Mika", "3日前"}, {2, 7, 3, "b", "", ""}, {3, 7, 1, "c", "", ""}}));

        // One row without a required field fails the whole list.
        m_env.backend->route("GET", "/rest/v1/reviews", Reply::json(json(R"([
            {'id': 1, 'track_id': 7, 'rating': 5, 'body': 'a'}, {'id': 2, 'track_id': 7, 'body': 'no rating'}])")));
        // The error names the missing field, and no partial list comes back.
        QVERIFY(outcome(failureOf(m_reviews->fetchReviews(7))).contains("rating"));
    }

    void trackReviewSaveUpsertsOneRowPerAuthorAndTrack()
    {
        insertTrack(7, "はじまりの音", 10);
        // The body is trimmed of its surrounding blanks and line breaks, and the inner space is
        // kept.
        run(m_reviews->saveReview(7, kAlice, 4, QStringLiteral("  \n最高の 一曲 \n ")));

        const RecordedRequest request = m_env.requestsOn("reviews").last();
        QCOMPARE(request.method, QStringLiteral("POST"));
        // One POST upserts. on_conflict names the pair track_id, author_id, and merge-duplicates
        // turns a second save of the same pair into an update of that row.
        QCOMPARE(request.query, (QueryPairs{P("on_conflict", "track_id,author_id")}));
        QCOMPARE(request.header("prefer"), QByteArray("resolution=merge-duplicates,return=representation"));
        // The save sets time_label, and the body carries no soft_hidden.
        QCOMPARE(bodyOf(request), (QJsonObject{{"track_id", 7}, {"author_id", uuidText(kAlice)}, {"rating", 4},
                                               {"body", "最高の 一曲"}, {"time_label", "たった今"}}));
        const QJsonObject first = reviewRows().first().toObject();

        // Moderation hides it; a second save replaces rating and text in place, still hidden.
        QJsonArray rows = reviewRows();
        // The table is refilled with the same row, now hidden and relabelled, as moderation would
        // leave it.
        m_env.backend->tables().clear("reviews");
        QJsonObject hidden = rows.first().toObject();
        hidden.insert("soft_hidden", true);
        hidden.insert("time_label", "昨日");
        insertReview(hidden);
        run(m_reviews->saveReview(7, kAlice, 2, QStringLiteral("やっぱり普通")));

        // Still one row with its id and created_at, so the upsert updated it in place. Rating,
        // body and label take the new values. soft_hidden stays true because the save does not
        // send it, so the read that follows finds nothing.
        QCOMPARE(reviewRows().size(), 1);
        const QJsonObject second = reviewRows().first().toObject();
        QCOMPARE(second.value("id"), first.value("id"));
        QCOMPARE(second.value("created_at"), first.value("created_at"));
        QCOMPARE(second.value("rating").toInt(), 2);
        QCOMPARE(second.value("body").toString(), QStringLiteral("やっぱり普通"));
        QCOMPARE(second.value("time_label").toString(), QStringLiteral("たった今"));
        QCOMPARE(second.value("soft_hidden").toBool(), true);
        QVERIFY(run(m_reviews->fetchReviews(7)).isEmpty());
    }

    // ---- input checks of both services -----------------------------------------------------

    void inputIsCheckedBeforeAnyRequest_data()
    {
        QTest::addColumn<int>("rating");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("trackOutcome");
        QTest::addColumn<QString>("songOutcome");

        // Both services report the rating and empty-body checks under ReviewsError; only the song
        // review has a length limit, under AmReviewsError.
        const QString badRating = "ReviewsError.badRating:評価は1〜5です";
        const QString emptyBody = "ReviewsError.emptyBody:本文を入力してください";
        const QString tooLong = "AmReviewsError.tooLong:曲のレビューは280文字以内です";
        // A family emoji is five code points (three people joined by two ZWJs) and one character.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        const QString flag = QStringLiteral("\U0001F1EF\U0001F1F5");

        // The rating is checked first: 0 with an empty body and 9 with an overlong body both
        // report badRating.
        QTest::newRow("rating 0, empty body: the rating is reported") << 0 << "" << badRating << badRating;
        QTest::newRow("rating 6") << 6 << "良い" << badRating << badRating;
        QTest::newRow("rating 9, overlong: the rating is reported") << 9 << repeated("あ", 300) << badRating << badRating;
        // The blanks include an ideographic space, which trimming removes too, so the body is
        // empty.
        QTest::newRow("blanks only") << 3 << " \n\t\u3000 " << emptyBody << emptyBody;
        QTest::newRow("rating 1, one character") << 1 << "x" << "" << "";
        QTest::newRow("280 characters") << 5 << repeated("あ", 280) << "" << "";
        // Own-track reviews have no length limit, so 281 characters pass for them and fail only
        // the song review.
        QTest::newRow("281 characters") << 5 << repeated("あ", 281) << "" << tooLong;
        // Length is counted after trimming, so 280 letters wrapped in blanks pass.
        QTest::newRow("280 characters inside blanks") << 5 << "\n  " + repeated("a", 280) + "  \n" << "" << "";
        // Length counts user-perceived characters. 280 family emoji are 1400 code points and 2240
        // UTF-16 units, yet they pass, and 281 fail. A flag made of two regional indicators also
        // counts as one.
        QTest::newRow("280 ZWJ emoji") << 4 << repeated(family, 280) << "" << "";
        QTest::newRow("281 ZWJ emoji") << 4 << repeated(family, 281) << "" << tooLong;
        QTest::newRow("280 flags") << 4 << repeated(flag, 280) << "" << "";
        QTest::newRow("279 letters and an emoji") << 4 << repeated("a", 279) + family << "" << "";
    }

    void inputIsCheckedBeforeAnyRequest()
    {
        QFETCH(int, rating);
        QFETCH(QString, body);
        QFETCH(QString, trackOutcome);
        QFETCH(QString, songOutcome);
        insertTrack(7, "はじまりの音", 10);

        QCOMPARE(outcome(failureOf(m_reviews->saveReview(7, kAlice, rating, body))), trackOutcome);
        QCOMPARE(outcome(failureOf(m_amReviews->saveReview("1440857781", kAlice, rating, body))), songOutcome);
        // A refused save sends nothing; an accepted one writes the trimmed text.
        const int expectedRows = int(trackOutcome.isEmpty()) + int(songOutcome.isEmpty());
        QCOMPARE(reviewRows().size(), expectedRows);
        // The stored body is the trimmed input, checked on the last row written. With both saves
        // refused, not even the song save's lookup was sent.
        if (trackOutcome.isEmpty() || songOutcome.isEmpty())
            QCOMPARE(reviewRows().last().toObject().value("body").toString(), body.trimmed());
        else
            QVERIFY(m_env.requestsOn("reviews").isEmpty());
    }

    // ---- Apple Music reviews ---------------------------------------------------------------

    void songReviewsAreReadWithTheirAuthors()
    {
        // Of the four rows, id 3 is hidden and id 4 belongs to another song, so only ids 1 and 2
        // return, newest first: Cora's (10 minutes old) before Alice's (30).
        insertReview(QJsonObject{{"id", 1}, {"source", "apple_music"}, {"am_catalog_id", "100"}, {"author_id", uuidText(kAlice)},
                                 {"rating", 5}, {"body", "神曲"}, {"time_label", "昨日"}, {"created_at", minutesAgo(30)}});
        insertReview(QJsonObject{{"id", 2}, {"source", "apple_music"}, {"am_catalog_id", "100"}, {"author_id", uuidText(kCora)},
                                 {"rating", 3}, {"body", "まあまあ"}, {"created_at", minutesAgo(10)}});
        insertReview(QJsonObject{{"id", 3}, {"source", "apple_music"}, {"am_catalog_id", "100"}, {"author_id", uuidText(kBen)},
                                 {"rating", 1}, {"body", "hidden"}, {"soft_hidden", true}, {"created_at", minutesAgo(1)}});
        insertReview(QJsonObject{{"id", 4}, {"source", "apple_music"}, {"am_catalog_id", "200"}, {"author_id", uuidText(kBen)},
                                 {"rating", 4}, {"body", "other song"}, {"created_at", minutesAgo(1)}});

        // The second argument becomes the request's limit.
        const QList<AmReview> reviews = run(m_amReviews->fetchReviews("100", 40));

        QCOMPARE(m_env.requestsOn("reviews").size(), 1);
        QCOMPARE(m_env.requestsOn("reviews").first().query,
                 (QueryPairs{P("select", "id,am_catalog_id,author_id,rating,body,body_json,time_label,created_at,"
                                         "author:profiles!reviews_author_id_fkey(display_name,handle,avatar_gradient)"),
                             P("source", "eq.apple_music"), P("am_catalog_id", "eq.100"), P("soft_hidden", "eq.false"),
                             P("order", "created_at.desc.nullslast"), P("limit", "40")}));
        // Cora has no name and an empty gradient, which stays empty.
        QCOMPARE(reviews, (QList<AmReview>{
                              {2, "100", kCora, 3, "まあまあ", "", QString("cora"), "", ""},
                              {1, "100", kAlice, 5, "神曲", "アリス", QString("alice"), "#FF6952", "昨日"}}));
    }

    void songReviewRowsWithoutAuthorGetTheDefaults()
    {
        // With no author embed, or one without a gradient, the review gets the fallback gradient,
        // and handle and author id stay empty; Cora's empty gradient above is kept as it is. A
        // missing am_catalog_id reads as "".
        m_env.backend->route("GET", "/rest/v1/reviews", Reply::json(json(R"([
            {'id': 9, 'rating': 2, 'body': 'x', 'author': null},
            {'id': 8, 'am_catalog_id': '100', 'author_id': null, 'rating': 4, 'body': 'y', 'author': {'display_name': 'N'}}])")));
        const QList<AmReview> reviews = run(m_amReviews->fetchReviews("100", 2));
        const QString fallback = "linear-gradient(135deg,#f94f70,#7c3aed)";
        QCOMPARE(reviews, (QList<AmReview>{{9, "", std::nullopt, 2, "x", "", std::nullopt, fallback, ""},
                                           {8, "100", std::nullopt, 4, "y", "N", std::nullopt, fallback, ""}}));
    }

    // A save whose session ends while it looks its row up writes nothing: not without a session,
    // not under the next account's.
    void songReviewSaveEndsWithItsSession_data()
    {
        // Picks whether another account signs in after the sign-out.
        QTest::addColumn<bool>("nextSignsIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("another account") << true;
    }
    void songReviewSaveEndsWithItsSession()
    {
        QFETCH(bool, nextSignsIn);
        const QString password = QStringLiteral("pass-word-1");
        m_env.backend->createUser(QStringLiteral("first@example.com"), password);
        m_env.backend->createUser(QStringLiteral("next@example.com"), password);
        // The save runs under the first account's session.
        run(m_env.client->auth().signInWithPassword(QStringLiteral("first@example.com"), password));
        // Holding the lookup's reply keeps the save suspended between its lookup and its write
        // while the session changes.
        m_env.backend->holdReplies([](const RecordedRequest &request) {
            return request.method == QLatin1String("GET") && request.path == QLatin1String("/rest/v1/reviews");
        });
        // The task is not awaited yet, but it runs up to its lookup, as the held reply shows.
        auto saving = m_amReviews->saveReview("1440857781", kAlice, 4, QStringLiteral("朝の一曲"));
        QTRY_COMPARE(m_env.backend->heldReplyCount(), 1);
        run(m_env.client->auth().signOut());
        if (nextSignsIn)
            run(m_env.client->auth().signInWithPassword(QStringLiteral("next@example.com"), password));
        // Holding stops before the release, so nothing sent after it is held again.
        m_env.backend->holdReplies({});
        m_env.backend->releaseHeldReplies();
        // The save fails after sending only its lookup, and no row exists, whether the session
        // ended or another began.
        QVERIFY(failureOf(std::move(saving)));
        QCOMPARE(methods("reviews"), QStringList{"GET"});
        QVERIFY(reviewRows().isEmpty());
    }

    // A write waiting its turn behind another of the same review goes out only under the session
    // it was asked under: after a sign-out or another account's sign-in it throws and sends
    // nothing; the same account back carries it.
    void songReviewWriteWaitingItsTurnKeepsItsSession_data()
    {
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("sent");
        QTest::newRow("a save behind a delete, signed out") << "save"
                                                            << "" << false;
        QTest::newRow("a save behind a delete, another account") << "save"
                                                                 << "next@example.com" << false;
        QTest::newRow("a delete behind a save, another account") << "delete"
                                                                 << "next@example.com" << false;
        QTest::newRow("a save behind a delete, the same account back") << "save"
                                                                       << "first@example.com" << true;
    }
    void songReviewWriteWaitingItsTurnKeepsItsSession()
    {
        QFETCH(QString, waiting);
        QFETCH(QString, next);
        QFETCH(bool, sent);
        const QString password = QStringLiteral("pass-word-1");
        m_env.backend->createUser(QStringLiteral("first@example.com"), password);
        m_env.backend->createUser(QStringLiteral("next@example.com"), password);
        run(m_env.client->auth().signInWithPassword(QStringLiteral("first@example.com"), password));
        // Row 1 of song 100 exists. In the "save" rows the delete removes it, so a save that goes
        // out must look up and then insert; in the "delete" row the first save finds it and
        // updates it.
        insertReview(QJsonObject{{"id", 1},
                                 {"source", "apple_music"},
                                 {"am_catalog_id", "100"},
                                 {"author_id", uuidText(kAlice)},
                                 {"rating", 2},
                                 {"body", "old"}});
        // The first write is done on the backend; only its answer waits, and the second its turn.
        m_env.backend->holdReplies([](const RecordedRequest &request) {
            // Only writes are held, so lookups pass. The first write reaches the table and only
            // its answer waits, while the second waits for its turn on the same song and author.
            return request.method != QLatin1String("GET") && request.path == QLatin1String("/rest/v1/reviews");
        });
        // In the "save" rows the delete goes first and the save waits behind it; in the "delete"
        // row the save goes first.
        QCoro::Task<void> first = waiting == "save"
            ? m_amReviews->deleteReview(1, "100", kAlice)
            : m_amReviews->saveReview("100", kAlice, 4, QStringLiteral("first"));
        QCoro::Task<void> second = waiting == "save"
            ? m_amReviews->saveReview("100", kAlice, 5, QStringLiteral("書き直し"))
            : m_amReviews->deleteReview(1, "100", kAlice);
        // One held reply means the first write went out and the second has sent nothing yet.
        QTRY_COMPARE(m_env.backend->heldReplyCount(), 1);
        const QStringList before = methods("reviews");
        run(m_env.client->auth().signOut());
        if (!next.isEmpty())
            run(m_env.client->auth().signInWithPassword(next, password));
        m_env.backend->holdReplies({});
        // Releasing the one held answer lets the first write finish under the session it was asked
        // under.
        QCOMPARE(m_env.backend->releaseHeldReplies(), 1);
        QVERIFY(!failureOf(std::move(first)));

        // When its turn comes, the second write checks the session it was asked under. A sign-out
        // or another account fails it with no request, and the same account back lets its lookup
        // and insert through.
        const std::exception_ptr failure = failureOf(std::move(second));
        if (!sent) {
            QVERIFY(failure);
            QCOMPARE(methods("reviews"), before);
        } else {
            QVERIFY(!failure);
            QCOMPARE(methods("reviews"), before + QStringList({"GET", "POST"}));
        }
        const QJsonArray rows = reviewRows();
        if (waiting == "save") {
            // The delete removed row 1, so a new row exists only if the waiting save was sent.
            QCOMPARE(rows.size(), sent ? 1 : 0);
        } else {
            QCOMPARE(rows.size(), 1); // the save stood; the delete never went
            QCOMPARE(rows.first().toObject().value("body").toString(), QStringLiteral("first"));
        }
    }

    void songReviewSaveInsertsThenUpdatesTheOneRow()
    {
        run(m_amReviews->saveReview("1440857781", kAlice, 4, QStringLiteral("  夜に聴きたい\n二行目  ")));

        auto requests = m_env.requestsOn("reviews");
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QStringLiteral("GET"));
        // The lookup asks for at most one id of this author's review of this song.
        QCOMPARE(requests[0].query, (QueryPairs{P("select", "id"), P("source", "eq.apple_music"),
                                                P("am_catalog_id", "eq.1440857781"),
                                                P("author_id", "eq." + uuidText(kAlice)), P("limit", "1")}));
        // No row was found, so a plain insert follows, with no on_conflict and with
        // return=minimal.
        QCOMPARE(requests[1].method, QStringLiteral("POST"));
        QVERIFY(requests[1].query.isEmpty());
        QCOMPARE(requests[1].header("prefer"), QByteArray("return=minimal"));
        // body_json holds one paragraph with a single text node, whose text keeps the line break.
        // The insert carries no time_label.
        const QJsonObject expectedBody = json(R"({
            'source': 'apple_music', 'am_catalog_id': '1440857781', 'author_id': 'AUTHOR', 'rating': 4,
            'body': '夜に聴きたい\n二行目',
            'body_json': {'root': {'children': [{'children': [{'detail': 0, 'format': 0, 'mode': 'normal', 'style': '',
                                                              'text': '夜に聴きたい\n二行目', 'type': 'text', 'version': 1}],
                                                 'direction': 'ltr', 'format': '', 'indent': 0, 'type': 'paragraph', 'version': 1}],
                                   'direction': 'ltr', 'format': '', 'indent': 0, 'type': 'root', 'version': 1}}})")
                                           .toObject();
        QJsonObject expected = expectedBody;
        expected.insert("author_id", uuidText(kAlice));
        QCOMPARE(bodyOf(requests[1]), expected);

        // Hidden by moderation and labelled elsewhere: the second save updates that row in place.
        QJsonObject stored = reviewRows().first().toObject();
        // The row is put back hidden and with a label set elsewhere, as moderation would leave it.
        m_env.backend->tables().clear("reviews");
        stored.insert("soft_hidden", true);
        stored.insert("time_label", "2日前");
        insertReview(stored);
        // Clearing the log leaves only the second save's requests for the checks below.
        m_env.backend->clearRequests();
        run(m_amReviews->saveReview("1440857781", kAlice, 2, QStringLiteral("やっぱり朝")));

        requests = m_env.requestsOn("reviews");
        // The lookup finds the row, so the save patches it by id instead of inserting.
        QCOMPARE(methods("reviews"), (QStringList{"GET", "PATCH"}));
        QCOMPARE(requests[1].query, (QueryPairs{P("id", "eq." + QString::number(stored.value("id").toInteger()))}));
        // The patch asks for the changed rows back; the fallback case below has it answer with an
        // empty array.
        QCOMPARE(requests[1].header("prefer"), QByteArray("return=representation"));
        // The update sends no track_id and no time_label, so the row keeps its label, its
        // created_at and its hidden flag.
        QVERIFY(!bodyOf(requests[1]).contains("track_id"));
        QVERIFY(!bodyOf(requests[1]).contains("time_label"));
        QCOMPARE(reviewRows().size(), 1);
        const QJsonObject updated = reviewRows().first().toObject();
        QCOMPARE(updated.value("id"), stored.value("id"));
        QCOMPARE(updated.value("created_at"), stored.value("created_at"));
        QCOMPARE(updated.value("time_label").toString(), QStringLiteral("2日前"));
        QCOMPARE(updated.value("soft_hidden").toBool(), true);
        QCOMPARE(updated.value("body").toString(), QStringLiteral("やっぱり朝"));
        // body_json is rebuilt from the new text, matching what richTextDocument makes of it.
        QCOMPARE(updated.value("body_json").toObject(), AmReviewsService::richTextDocument("やっぱり朝"));

        // A review saved here has no label.
        run(m_amReviews->saveReview("1440857781", kBen, 5, "good"));
        // Ben's save is a new insert and so the newest visible row. It has no label, since inserts
        // send none.
        QCOMPARE(run(m_amReviews->fetchReviews("1440857781", 40)).first().createdAtLabel, QString());
    }

    // The update found the row but changed nothing (it went away, or the backend refused it
    // silently): the review is written afresh rather than reported as saved.
    void songReviewUpdateThatChangesNothingFallsBackToInsert()
    {
        insertReview(QJsonObject{{"id", 5}, {"source", "apple_music"}, {"am_catalog_id", "100"},
                                 {"author_id", uuidText(kAlice)}, {"rating", 1}, {"body", "old"}});
        // Every PATCH now answers with an empty array, as if no row matched.
        m_env.backend->route("PATCH", "/rest/v1/reviews", Reply::json(QJsonArray()));

        run(m_amReviews->saveReview("100", kAlice, 5, "new"));

        // The lookup found row 5 and the patch changed nothing, so the save inserted a fresh row
        // with the new rating and text.
        QCOMPARE(methods("reviews"), (QStringList{"GET", "PATCH", "POST"}));
        const QJsonObject inserted = bodyOf(m_env.requestsOn("reviews").last());
        QCOMPARE(inserted.value("body").toString(), QStringLiteral("new"));
        QCOMPARE(inserted.value("rating").toInt(), 5);
    }

    void songReviewWriteFailuresPassThrough()
    {
        // The lookup itself fails. Its server message reaches the caller, and no write follows.
        m_env.backend->route("GET", "/rest/v1/reviews",
                         Reply::error(500, QJsonObject{{"code", "XX000"}, {"message", "lookup broke"}}));
        QVERIFY(outcome(failureOf(m_amReviews->saveReview("100", kAlice, 5, "new"))).contains("lookup broke"));
        QCOMPARE(methods("reviews"), (QStringList{"GET"}));
    }

    void turnsOrderOneKeyAndLeaveOthersFree()
    {
        // SerialTurns grants one turn per key at a time, in the order asked, and different keys do
        // not wait on each other.
        SerialTurns turns;
        auto firstA = turns.take("a");
        // A free key is granted at once.
        QVERIFY(firstA.isReady());
        SerialTurns::Turn holder = run(std::move(firstA));
        // Two more requests for "a" queue behind the held turn, while "b" is granted at once.
        auto secondA = turns.take("a");
        auto thirdA = turns.take("a");
        auto firstB = turns.take("b");
        QVERIFY(firstB.isReady());
        // Waiting lets pending events run, so an unready secondA shows it is really queued and not
        // merely unscheduled.
        QTest::qWait(20);
        QVERIFY(!secondA.isReady());

        // Dropping the held turn passes "a" to secondA, the next in line, but not yet to thirdA.
        holder.reset();
        SerialTurns::Turn second = run(std::move(secondA));
        QVERIFY(!thirdA.isReady());
        // Assigning an empty Turn releases the turn just as reset did.
        second = SerialTurns::Turn();
        // The Turn returned here is a temporary, destroyed at the end of the statement, which
        // frees "a" for good.
        run(std::move(thirdA));
        run(std::move(firstB));
        // No key stays busy once all its turns are released.
        QCOMPARE(turns.busyKeys(), 0);
    }

    // Two saves of one author and song, started together, run one after the other: the second
    // finds the first's row instead of inserting a duplicate.
    void songReviewWritesOfOneAuthorAndSongRunInTurn()
    {
        // The two saves of song 100 share one turn, and the save of song 200 does not wait on
        // them.
        auto first = m_amReviews->saveReview("100", kAlice, 3, "first");
        auto second = m_amReviews->saveReview("100", kAlice, 4, "second");
        auto other = m_amReviews->saveReview("200", kAlice, 5, "other song");
        run(std::move(first));
        run(std::move(second));
        run(std::move(other));

        QCOMPARE(reviewRows().size(), 2);
        // Picks out song 100's requests: its lookups by query, its insert by body, and the patch,
        // which only song 100 sends.
        QStringList song100;
        for (const RecordedRequest &request : m_env.requestsOn("reviews")) {
            if (request.rawQuery.contains("eq.100") || bodyOf(request).value("am_catalog_id") == QStringLiteral("100")
                || request.method == QStringLiteral("PATCH"))
                song100.append(request.method);
        }
        // The first save looks up and inserts. The second then looks up, finds that row and
        // patches it.
        QCOMPARE(song100, (QStringList{"GET", "POST", "GET", "PATCH"}));

        // A delete waits for a running save of the same review; then it removes it.
        const qint64 id = reviewRows().first().toObject().value("id").toInteger();
        // The delete is asked for while the save of the same review holds the turn, so it runs
        // after the save and removes that row.
        auto save = m_amReviews->saveReview("100", kAlice, 1, "third");
        auto remove = m_amReviews->deleteReview(id, "100", kAlice);
        run(std::move(save));
        run(std::move(remove));
        QCOMPARE(reviewRows().size(), 1);
    }

    void songReviewWriteWaitingInLineCanBeCancelled()
    {
        CancellationSource cancel;
        auto first = m_amReviews->saveReview("100", kAlice, 3, "first");
        // Only the second save has a token, and it is cancelled while that save waits behind the
        // first.
        auto second = m_amReviews->saveReview("100", kAlice, 4, "second", cancel.token());
        auto third = m_amReviews->saveReview("100", kAlice, 5, "third");
        cancel.cancel();
        run(std::move(first));
        // The cancelled save ends with a cancellation error and writes nothing. The third takes
        // its turn after the first, so the single row holds "third".
        QVERIFY(isCancellationError(failureOf(std::move(second))));
        run(std::move(third));
        QCOMPARE(reviewRows().size(), 1);
        QCOMPARE(reviewRows().first().toObject().value("body").toString(), QStringLiteral("third"));
    }

    void songReviewWriteWaitingItsTurnWhenTheServiceGoesTouchesNothing_data()
    {
        QTest::addColumn<bool>("deletes");
        QTest::newRow("a save") << false;
        QTest::newRow("a delete") << true;
    }

    // The environment is torn down (the service and its client with it) while the first write
    // waits for the stored session and a second waits its turn; the store answers afterwards, the
    // first write ends as called off and the second's turn comes. Under AddressSanitizer a touch
    // of the gone client aborts the run.
    void songReviewWriteWaitingItsTurnWhenTheServiceGoesTouchesNothing()
    {
        QFETCH(bool, deletes);
        // The gate holds back the session store's answer, so the first write waits on the stored
        // session while the second waits for its turn.
        StoreGate gate;
        SlowSessionStore store(gate);
        backend::BackendClientOptions options;
        options.auth.storage = &store;
        auto client = std::make_unique<backend::BackendClient>(m_env.backend->baseUrl(),
                                                               m_env.backend->publishableKey(), options);
        // This client and service are built apart from the fixture's, so the case can destroy them
        // in the middle of a call.
        auto reviews = std::make_unique<AmReviewsService>(*client);
        // RunState is shared with the capture, so the done flag and failure stay readable after
        // the service and client are gone.
        auto first = std::make_shared<test::detail::RunState>();
        auto firstRunning = test::detail::captureVoid(reviews->saveReview("100", kAlice, 3, "first"), first);
        auto second = std::make_shared<test::detail::RunState>();
        auto secondRunning = test::detail::captureVoid(deletes ? reviews->deleteReview(1, "100", kAlice)
                                                               : reviews->saveReview("100", kAlice, 4, "second"),
                                                       second);
        // One read waiting at the gate means the first write is stopped there.
        QTRY_COMPARE(gate.waiting, 1);

        // The service goes before the client it refers to.
        reviews.reset();
        client.reset();
        // The store now answers on behalf of a client that no longer exists.
        emit gate.opened();
        QTRY_VERIFY(first->done && second->done);
        // Both writes end as cancelled, and no request reached the reviews table.
        QVERIFY(isCancellationError(first->failure));
        QVERIFY(isCancellationError(second->failure));
        QVERIFY(m_env.requestsOn(QStringLiteral("reviews")).isEmpty());
    }

    void songReviewDeleteRemovesOnlyTheAuthorsOwnReviewOfThatSong()
    {
        insertTrack(7, "はじまりの音", 10);
        // Three rows: Alice's review of song 100, Ben's review of the same song, and Alice's
        // own-track review.
        insertReview(QJsonObject{{"id", 1}, {"source", "apple_music"}, {"am_catalog_id", "100"}, {"author_id", uuidText(kAlice)},
                                 {"rating", 5}, {"body", "mine"}});
        insertReview(QJsonObject{{"id", 2}, {"source", "apple_music"}, {"am_catalog_id", "100"}, {"author_id", uuidText(kBen)},
                                 {"rating", 2}, {"body", "Ben's"}});
        insertReview(QJsonObject{{"id", 3}, {"track_id", 7}, {"author_id", uuidText(kAlice)}, {"rating", 4}, {"body", "own track"}});

        const QString failed = "AmReviewsError.deleteFailed:レビューを削除できませんでした";
        // Each miss ends in deleteFailed and removes nothing: another author's review, a different
        // song, an own-track review under the song filters, and an unknown id.
        QCOMPARE(outcome(failureOf(m_amReviews->deleteReview(2, "100", kAlice))), failed);   // another author's
        QCOMPARE(outcome(failureOf(m_amReviews->deleteReview(1, "200", kAlice))), failed);   // another song
        QCOMPARE(outcome(failureOf(m_amReviews->deleteReview(3, "100", kAlice))), failed);   // an own-track review
        QCOMPARE(outcome(failureOf(m_amReviews->deleteReview(99, "100", kAlice))), failed);  // no such id
        QCOMPARE(reviewRows().size(), 3);

        m_env.backend->clearRequests();
        run(m_amReviews->deleteReview(1, "100", kAlice));
        const RecordedRequest request = m_env.requestsOn("reviews").first();
        QCOMPARE(request.method, QStringLiteral("DELETE"));
        // The delete filters on id, author, source and catalog id together, and select=id with
        // return=representation asks for the deleted rows back.
        QCOMPARE(request.query, (QueryPairs{P("select", "id"), P("id", "eq.1"), P("author_id", "eq." + uuidText(kAlice)),
                                            P("source", "eq.apple_music"), P("am_catalog_id", "eq.100")}));
        QCOMPARE(request.header("prefer"), QByteArray("return=representation"));
        QCOMPARE(reviewRows().size(), 2);
    }

    // ---- up-next ---------------------------------------------------------------------------

    void upNextTakesRecentCachedSongsThenTopsUpWithPopularTracks_data()
    {
        // cachedSongs is the number of cache rows c1, c2 and so on, besides "shown" and "gone".
        QTest::addColumn<int>("cachedSongs");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("withCatalog");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("trackLimit");   // the own-track request's limit; empty: none sent

        // Cache rows come newest-fetched first, and with enough of them no tracks request is sent.
        // With one of four, the shortfall is 3, and the tracks request asks for 2 × 3 = 6, ordered
        // by play count. Nothing cached and no catalog sends no tracks request. A limit of 0 still
        // sends the cache request, with limit 0, and returns nothing.
        QTest::newRow("five cached, limit 4: the four newest, no tracks")
            << 5 << qint64(4) << true << QStringList{"am:c1", "am:c2", "am:c3", "am:c4"} << "";
        QTest::newRow("one cached, limit 4: topped up, asking for twice the shortfall")
            << 1 << qint64(4) << true << QStringList{"am:c1", "s:1", "s:2"} << "6";
        QTest::newRow("nothing cached, no catalog") << 0 << qint64(4) << false << QStringList{} << "";
        QTest::newRow("limit 0") << 3 << qint64(0) << true << QStringList{} << "";
    }

    void upNextTakesRecentCachedSongsThenTopsUpWithPopularTracks()
    {
        QFETCH(int, cachedSongs);
        QFETCH(qint64, limit);
        QFETCH(bool, withCatalog);
        QFETCH(QStringList, expected);
        QFETCH(QString, trackLimit);

        // c1 was fetched 10 minutes ago, c2 20 and so on, so c1 is the newest.
        for (int i = 1; i <= cachedSongs; ++i)
            insertCachedSong(QStringLiteral("c%1").arg(i), i * 10);
        // "shown" is the newest row but is excluded by catalog_id=neq.shown. "gone" is unavailable
        // and fails is_available=eq.true.
        insertCachedSong("shown", 0);
        insertCachedSong("gone", 1, false);
        // Play counts fall as the id rises, so the play_count order lists track 1 first.
        const QList<qint64> plays = {900, 800, 700, 600, 500, 400};
        for (qsizetype i = 0; i < plays.size(); ++i)
            insertTrack(i + 1, QStringLiteral("Track %1").arg(i + 1), plays[i]);

        const AmReviewsService service(*m_env.client, withCatalog ? m_catalog.get() : nullptr);
        const QList<AmUpNextItem> items = run(service.upNext("shown", limit));

        QStringList ids;
        for (const AmUpNextItem &item : items)
            ids.append(item.id());
        QCOMPARE(ids, expected);
        // The cache request is sent in every row, limit 0 included, with the asked limit.
        QCOMPARE(m_env.requestsOn("am_track_cache").first().query,
                 (QueryPairs{P("select", "*"), P("is_available", "eq.true"), P("catalog_id", "neq.shown"),
                             P("order", "fetched_at.desc.nullslast"), P("limit", QString::number(limit))}));
        const auto trackRequests = m_env.requestsOn("tracks");
        QCOMPARE(trackRequests.isEmpty(), trackLimit.isEmpty());
        if (!trackLimit.isEmpty()) {
            QCOMPARE(trackRequests.first().queryValue("order"), QStringLiteral("play_count.desc.nullslast"));
            QCOMPARE(trackRequests.first().queryValue("limit"), trackLimit);
        }
    }

    void upNextEntriesCarryTheCacheRow()
    {
        // c1 carries every optional column, while c2 has only an average and a null fetched_at.
        insertCachedSong("c1", 5, true, QJsonObject{{"artist_name", "Aimer"}, {"duration_ms", 215000}, {"rating_avg", 3.5},
                                                    {"rating_stars", 4.5}, {"bg_color", "#102030"}, {"preview_url", "https://p/1.m4a"},
                                                    {"artwork_url_template", "https://a/{w}x{h}.jpg"}});
        insertCachedSong("c2", 6, true, QJsonObject{{"rating_avg", 3.0}, {"fetched_at", QJsonValue::Null}});

        const QList<AmUpNextItem> items = run(m_amReviews->upNext("x", 2));
        QCOMPARE(items.size(), 2);
        QVERIFY(items[0].isAppleMusic());
        const AmChartEntry &first = items[0].entry();
        // Entries taken from the cache carry position 0 and no chart name.
        QCOMPARE(first.position, 0);
        QCOMPARE(first.title, std::optional<QString>("Song c1"));
        QCOMPARE(first.artistName, std::optional<QString>("Aimer"));
        QCOMPARE(first.durationMs, std::optional<qint64>(215000));
        QCOMPARE(first.ratingAvg, std::optional<double>(4.5));   // the stars win over the average
        QCOMPARE(first.bgColor, std::optional<QString>("#102030"));
        QCOMPARE(first.previewUrl, std::optional<QString>("https://p/1.m4a"));
        QCOMPARE(first.artworkUrlTemplate, std::optional<QString>("https://a/{w}x{h}.jpg"));
        QCOMPARE(first.chartName, std::optional<QString>());
        QVERIFY(!first.fetchedAt.isEmpty());
        QCOMPARE(items[1].entry().ratingAvg, std::optional<double>(3.0));
        // A null fetched_at becomes an empty string.
        QCOMPARE(items[1].entry().fetchedAt, QString());
    }

    void upNextFailsWholeWhenTheTopUpFails()
    {
        insertCachedSong("c1", 5);
        // One cached song against a limit of 4 forces a top-up, and its failure fails the whole
        // read.
        m_env.backend->route("GET", "/rest/v1/tracks", Reply::error(503, QJsonObject{{"message", "tracks down"}}));
        QVERIFY(outcome(failureOf(m_amReviews->upNext("x", 4))).contains("tracks down"));
    }

    void upNextItemsAreIdentifiedByKindAndId()
    {
        AmChartEntry entry;
        entry.catalogId = "42";
        Track track;
        track.id = 42;
        const AmUpNextItem song = AmUpNextItem::appleMusic(entry);
        const AmUpNextItem own = AmUpNextItem::kestro(track);
        // The kind prefix keeps a song and an own track with the same id 42 apart in id, in
        // equality and in hash.
        QCOMPARE(song.id(), QStringLiteral("am:42"));
        QCOMPARE(own.id(), QStringLiteral("s:42"));
        QVERIFY(song != own);
        QCOMPARE(song, AmUpNextItem::appleMusic(entry));
        QVERIFY(qHash(song) != qHash(own));
    }
};

// The cases run in a QCoreApplication, whose event loop carries the requests and the coroutines.
QTEST_GUILESS_MAIN(ReviewsTest)
#include "tst_reviews.moc"
