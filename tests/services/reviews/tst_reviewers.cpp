// The reviewer ranking: which reviews count, how authors are ordered and badged (on fixture
// rows, through the pure ranking), the paged ranking read and the other reads against the local
// backend, the handle lookup, a reviewer's own reviews, the review models and compactCount.

#include "ReviewsFixture.h"

#include "backend/BackendClient.h"
#include "localbackend/LocalBackend.h"
#include "services/reviews/ReviewDates.h"
#include "services/reviews/ReviewersService.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QTest>

using namespace kestro;
using namespace kestro::test;
using kestro::localbackend::LocalBackend;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;

namespace {

using P = QPair<QString, QString>;
// Per author: how many reviews, and the helpful votes of each.
using Authors = QList<QPair<int, int>>;

// The select the ranking read must send, compared verbatim below. Besides the review's own fields
// it embeds the author profile and the own track through their foreign keys, each with its
// soft_hidden flag, so rankReviewers can drop reviews whose author or track is hidden.
const QString kRankingSelect = QStringLiteral(
    "author_id,rating,helpful_count,body,created_at,track_id,am_catalog_id,source,"
    "author:profiles!reviews_author_id_fkey(id,display_name,handle,avatar_gradient,soft_hidden),"
    "track:tracks!reviews_track_id_fkey(id,title,genre,soft_hidden)");

// A row of the ranking read as the backend sends it.
QJsonObject aggRow(const QUuid &author, int helpful, const QString &body, QJsonObject extra = {})
{
    // Every row defaults to rating 4 and to an author embed whose name and handle come from the
    // first four characters of the id text. A key in extra takes the place of the default one
    // whole: Ben's author object below carries only id and handle, and his expected reviewer has
    // no name.
    QJsonObject row{{"author_id", uuidText(author)}, {"rating", 4}, {"helpful_count", helpful}, {"body", body},
                    {"author", QJsonObject{{"id", uuidText(author)}, {"display_name", "name " + uuidText(author).left(4)},
                                           {"handle", "h" + uuidText(author).left(4)}}}};
    return merged(row, extra);
}

// A track embed as the ranking read returns it. The hidden flag marks a track hidden by
// moderation, whose reviews do not count.
QJsonObject ownTrack(qint64 id, const QString &title, const QString &genre, bool hidden = false)
{
    return QJsonObject{{"id", id}, {"title", title}, {"genre", genre}, {"soft_hidden", hidden}};
}

// Handles in ranking order, so a data row can state the expected order as plain strings.
QStringList handlesOf(const QList<Reviewer> &ranking)
{
    QStringList out;
    for (const Reviewer &reviewer : ranking)
        out.append(reviewer.handle);
    return out;
}

} // namespace

// Qt Test calls init before and cleanup after each test function and each data row, so each case
// starts and stops the backend it uses.
class ReviewersTest : public QObject {
    Q_OBJECT

private:
    ReviewsBackend m_env;

    // Writes the row straight into the local backend's table, not through a service. The handle
    // test shows these inserts record no request, so the requests seen on "reviews" are the
    // service's own.
    void insertReview(QJsonObject row) { m_env.backend->tables().insert(QStringLiteral("reviews"), row); }

private slots:
    void init()
    {
        // QVERIFY ends the case at once if the backend cannot start.
        QVERIFY(m_env.start());
    }

    void cleanup()
    {
        m_env.stop();
    }

    // ---- the ranking of fixture rows -------------------------------------------------------

    void rankingCountsOnlyVisibleReviewsWithText()
    {
        const QUuid hiddenAuthor(QStringLiteral("11111111-2222-4333-8444-555555555555"));
        const QUuid blankOnly(QStringLiteral("22222222-2222-4333-8444-555555555555"));
        const QJsonArray rows{
            // Alice, newest first: an Apple Music song, then two Lo-Fi tracks and one Ambient.
            aggRow(kAlice, 5, "  新しい  ", {{"am_catalog_id", "100"}, {"source", "apple_music"}, {"rating", 5},
                                          {"author", QJsonObject{{"display_name", "アリス"}, {"handle", "alice"},
                                                                 {"avatar_gradient", "#FF6952"}}}}),
            aggRow(kAlice, 2, "lofi 1", {{"track_id", 1}, {"track", ownTrack(1, "雨の街角", "Lo-Fi")},
                                        {"author", QJsonObject{{"display_name", "older name"}}}}),
            aggRow(kAlice, 0, "ambient", {{"track_id", 2}, {"track", ownTrack(2, "静かな湖", "Ambient")}}),
            aggRow(kAlice, 1, "lofi 2", {{"track_id", 3}, {"track", ownTrack(3, "Midnight Loop", "Lo-Fi")}}),
            // Skipped: a blank body, an absent body, a hidden track, a hidden author, no author,
            // no author id anywhere.
            aggRow(kAlice, 100, " \n ", {{"track_id", 1}, {"track", ownTrack(1, "雨の街角", "Lo-Fi")}}),
            aggRow(kAlice, 100, "x", {{"body", QJsonValue::Null}}),
            aggRow(kAlice, 100, "hidden track", {{"track_id", 4}, {"track", ownTrack(4, "消えた曲", "Pop", true)}}),
            aggRow(hiddenAuthor, 100, "hidden author", {{"author", QJsonObject{{"soft_hidden", true}, {"handle", "ghost"}}}}),
            aggRow(blankOnly, 100, "no author", {{"author", QJsonValue::Null}}),
            aggRow(blankOnly, 100, "no id", {{"author_id", QJsonValue::Null}, {"author", QJsonObject{{"handle", "noid"}}}}),
            // Ben: his id only in the embed, no gradient; a track without a genre.
            aggRow(kBen, 1, "Ben's", {{"author_id", QJsonValue::Null}, {"track_id", 5}, {"track", ownTrack(5, "", "")},
                                      {"author", QJsonObject{{"id", uuidText(kBen)}, {"handle", "Ben_K"}}}}),
        };

        // rankReviewers is static and works on the rows alone, with no request, which is what lets
        // these cases feed it hand-made rows.
        const QList<Reviewer> ranking = ReviewersService::rankReviewers(rows);

        // Six of the eleven rows are skipped, and hiddenAuthor and blankOnly have nothing left, so
        // only Alice and Ben are ranked.
        QCOMPARE(ranking.size(), 2);
        // Alice's four counted reviews are the first four rows: 5 + 2 + 0 + 1 = 8 helpful votes.
        // Name, handle and colour come from the newest row, not from the "older name" of the
        // second. Her genres are Lo-Fi (two tracks) then Ambient (one), and the song review adds
        // no genre. Her score of 4 × 10 + 8 = 48 is under 500, so Bronze. The last review is kept
        // untrimmed, even though a body's blankness is judged after trimming.
        Reviewer alice;
        alice.rank = 1;
        alice.profileID = kAlice;
        alice.name = "アリス";
        alice.handle = "alice";
        alice.color = "#FF6952";
        alice.reviewCount = 4;
        alice.helpfulTotal = 8;
        alice.genres = "Lo-Fi / Ambient";
        alice.badge = ReviewerBadge::Bronze;
        alice.lastRating = 5;
        alice.lastReview = "  新しい  ";
        // A song review has no own track, so its title reads "Apple Music" and lastTrackID stays
        // empty.
        alice.lastTrackTitle = "Apple Music";
        alice.lastTrackID = std::nullopt;
        QCOMPARE(ranking[0], alice);

        // Ben's id is only in the author embed, so it is taken from there when author_id is null.
        // With no avatar_gradient he gets the fallback gradient, and a track with an empty genre
        // adds none. His 1 helpful vote against Alice's 8 puts him second. His score is 1 × 10 + 1
        // = 11, Bronze. The rating of 4 is aggRow's default.
        Reviewer ben;
        ben.rank = 2;
        ben.profileID = kBen;
        ben.handle = "Ben_K";
        ben.color = "linear-gradient(135deg,#8A8F9B,#4A8FFF)";
        ben.reviewCount = 1;
        ben.helpfulTotal = 1;
        ben.badge = ReviewerBadge::Bronze;
        ben.lastRating = 4;
        ben.lastReview = "Ben's";
        ben.lastTrackID = 5;
        QCOMPARE(ranking[1], ben);
    }

    // Each pair gives an author's number of reviews and the helpful votes on each, so {2, 3} means
    // two reviews of 3 votes, 6 in all. Order is by total helpful votes, then by review count. In
    // the second row all three totals are 6, and counts of 2, 3 and 6 give c, b, a. The third row
    // shows the badge score plays no part: 40 reviews score 400 and one voted review scores 11,
    // yet the vote wins.
    void rankingOrdersByHelpfulThenCount_data()
    {
        QTest::addColumn<Authors>("authors");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("more helpful first") << Authors{{1, 1}, {1, 5}, {1, 3}} << QStringList{"b", "c", "a"};
        QTest::newRow("equal helpful: more reviews first") << Authors{{2, 3}, {3, 2}, {6, 1}}
                                                           << QStringList{"c", "b", "a"};
        QTest::newRow("one helpful vote beats forty reviews without")
            << Authors{{40, 0}, {1, 1}} << QStringList{"b", "a"};
        QTest::newRow("no rows") << Authors{} << QStringList{};
    }

    void rankingOrdersByHelpfulThenCount()
    {
        QFETCH(Authors, authors);
        QFETCH(QStringList, order);
        QJsonArray rows;
        // Author a gets handle "a", b gets "b" and so on from its index. Each gets a fresh id, so
        // no two authors merge.
        for (qsizetype a = 0; a < authors.size(); ++a) {
            const QUuid id = QUuid::createUuid();
            for (int r = 0; r < authors[a].first; ++r) {
                rows.append(aggRow(id, authors[a].second, "text",
                                   {{"author", QJsonObject{{"handle", QString(QChar(char16_t(u'a' + a)))}}}}));
            }
        }
        const QList<Reviewer> ranking = ReviewersService::rankReviewers(rows);
        QCOMPARE(handlesOf(ranking), order);
        // Ranks are 1-based and follow the list position without gaps.
        for (qsizetype i = 0; i < ranking.size(); ++i)
            QCOMPARE(ranking[i].rank, int(i + 1));
    }

    // The badge follows the score of 10 × reviews + helpful votes, with limits at 2000, 1000 and
    // 500. The "150 reviews, 500 helpful" row scores 1500 + 500 = 2000, the "499" row scores 490 +
    // 9, and one review with no votes scores 10, still Bronze. Each pair of rows sits on either
    // side of a limit.
    void badgesFollowTheScore_data()
    {
        QTest::addColumn<int>("reviews");
        QTest::addColumn<int>("helpful");
        QTest::addColumn<QString>("badge");
        QTest::newRow("2000") << 1 << 1990 << "殿堂入り";
        QTest::newRow("150 reviews, 500 helpful") << 150 << 500 << "殿堂入り";
        QTest::newRow("1999") << 1 << 1989 << "ゴールド";
        QTest::newRow("1000") << 10 << 900 << "ゴールド";
        QTest::newRow("999") << 1 << 989 << "シルバー";
        QTest::newRow("500") << 50 << 0 << "シルバー";
        QTest::newRow("499") << 49 << 9 << "ブロンズ";
        QTest::newRow("10") << 1 << 0 << "ブロンズ";
    }

    void badgesFollowTheScore()
    {
        QFETCH(int, reviews);
        QFETCH(int, helpful);
        QFETCH(QString, badge);
        QJsonArray rows;
        // Only the first row carries the helpful votes, so the author's total equals helpful and
        // the count equals reviews.
        for (int i = 0; i < reviews; ++i)
            rows.append(aggRow(kAlice, i == 0 ? helpful : 0, "text"));
        const QList<Reviewer> ranking = ReviewersService::rankReviewers(rows);
        QCOMPARE(ranking.size(), 1);
        QCOMPARE(rawValue(ranking.first().badge), badge);
    }

    void genresAreTheTwoMostReviewed()
    {
        QJsonArray rows;
        // Rows are appended Pop first, but the two genres are picked by count, not by first
        // appearance: Jazz 3, Pop 2, Rock 1 gives "Jazz / Pop".
        const QList<QPair<QString, int>> genres = {{"Pop", 2}, {"Jazz", 3}, {"Rock", 1}};
        for (const auto &[genre, count] : genres) {
            for (int i = 0; i < count; ++i)
                rows.append(aggRow(kAlice, 0, "t", {{"track_id", 1}, {"track", ownTrack(1, "t", genre)}}));
        }
        QCOMPARE(ReviewersService::rankReviewers(rows).first().genres, QStringLiteral("Jazz / Pop"));
        // With a single genre there is no separator.
        QCOMPARE(ReviewersService::rankReviewers({rows.first()}).first().genres, QStringLiteral("Pop"));
    }

    // Rating is required. One row without it makes the whole ranking throw DecodeError instead of
    // skipping that row.
    void aRankingRowWithoutRatingFailsTheRead()
    {
        QJsonObject row = aggRow(kAlice, 0, "t");
        row.remove("rating");
        QVERIFY_THROWS_EXCEPTION(DecodeError, ReviewersService::rankReviewers({row}));
    }

    // ---- reads -----------------------------------------------------------------------------

    // The server caps each response, so the ranking pages until a short page: every review
    // counts, however many there are.
    void rankingReadPagesUntilAShortPage_data()
    {
        // With pages of 3, a page shorter than 3 ends the read. 7 rows give pages of 3, 3 and 1 at
        // offsets 0, 3 and 6. With 6 rows the page at 3 is still full, so one more request at 6
        // comes back empty. With no rows the first page is already short.
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("offsets");
        QTest::newRow("7 rows, pages of 3") << 7 << QStringList{"0", "3", "6"};
        QTest::newRow("6 rows: an empty last page") << 6 << QStringList{"0", "3", "6"};
        QTest::newRow("none") << 0 << QStringList{"0"};
    }

    void rankingReadPagesUntilAShortPage()
    {
        QFETCH(int, rows);
        QFETCH(QStringList, offsets);
        // Odd ids go to Alice and even ones to Ben. All rows share one created_at, so the id.desc
        // tie-break in the order is what keeps the offsets from repeating or skipping rows.
        for (int i = 1; i <= rows; ++i) {
            // Equal times: only the id keeps the pages apart.
            insertReview(QJsonObject{{"id", i}, {"author_id", uuidText(i % 2 ? kAlice : kBen)}, {"rating", 3},
                                     {"body", "r"}, {"helpful_count", 1}, {"created_at", "2025-01-01T00:00:00Z"}});
        }
        // A hidden review, left out by the soft_hidden=eq.false filter on the server; it must not
        // appear in the counts.
        insertReview(QJsonObject{{"id", 100}, {"author_id", uuidText(kCora)}, {"rating", 3}, {"body", "hidden"},
                                 {"soft_hidden", true}});

        // The second argument is the page size, matched by limit=3 in each request.
        const ReviewersService service(*m_env.client, 3);
        const QList<Reviewer> ranking = run(service.fetchReviewers());

        QStringList sent;
        for (const RecordedRequest &request : m_env.requestsOn("reviews")) {
            // Each page sends the same query apart from the offset. The offset is compared with
            // itself here, and its sequence is checked through sent.
            QCOMPARE(request.query, (QueryPairs{P("select", kRankingSelect), P("soft_hidden", "eq.false"),
                                                P("order", "created_at.desc.nullslast,id.desc"),
                                                P("offset", request.queryValue("offset")), P("limit", "3")}));
            sent.append(request.queryValue("offset"));
        }
        QCOMPARE(sent, offsets);
        qint64 counted = 0;
        for (const Reviewer &reviewer : ranking)
            counted += reviewer.reviewCount;
        // The review counts of all reviewers add up to the rows inserted, so no row was lost or
        // counted twice across the pages.
        QCOMPARE(counted, qint64(rows));
    }

    void rankingReadFailsWhole()
    {
        // A failing page makes fetchReviewers throw BackendError instead of returning a partial
        // ranking.
        m_env.backend->route("GET", "/rest/v1/reviews", Reply::error(500, QJsonObject{{"message", "ranking down"}}));
        QVERIFY_THROWS_EXCEPTION(BackendError, run(ReviewersService(*m_env.client).fetchReviewers()));
    }

    // The handle is trimmed, one leading at sign is dropped, and the rest is matched without
    // regard to case, so "  @Alice \n" becomes "@Alice" and finds alice. A handle that is empty
    // after this sends no request. "@ alice" becomes " alice", which is not trimmed again and
    // matches no one, and "@@alice" keeps one at sign; both still read.
    void reviewerIsFoundByHandle_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<QString>("found");    // handle of the reviewer found, empty for none
        QTest::addColumn<bool>("reads");
        QTest::newRow("at sign, blanks and case") << "  @Alice \n" << "alice" << true;
        QTest::newRow("stored in mixed case") << "ben_k" << "Ben_K" << true;
        QTest::newRow("at sign alone") << "@" << "" << false;
        QTest::newRow("blanks") << " \t " << "" << false;
        QTest::newRow("a blank after the at sign stays") << "@ alice" << "" << true;
        QTest::newRow("only one at sign goes") << "@@alice" << "" << true;
        QTest::newRow("unknown") << "nobody" << "" << true;
    }

    void reviewerIsFoundByHandle()
    {
        QFETCH(QString, handle);
        QFETCH(QString, found);
        QFETCH(bool, reads);
        insertReview(QJsonObject{{"id", 1}, {"author_id", uuidText(kAlice)}, {"rating", 5}, {"body", "a"}, {"helpful_count", 1}});
        // Ben's one review with 700 votes scores 710, which is Silver and first. Alice's scores
        // 11, which is Bronze and second. These are the places the lookup must report.
        insertReview(QJsonObject{{"id", 2}, {"author_id", uuidText(kBen)}, {"rating", 5}, {"body", "b"}, {"helpful_count", 700}});

        const std::optional<Reviewer> reviewer = run(ReviewersService(*m_env.client).reviewer(handle));

        QCOMPARE(reviewer ? reviewer->handle : QString(), found);
        // reads tells whether any request reached the reviews table.
        QCOMPARE(!m_env.requestsOn("reviews").isEmpty(), reads);
        // The reviewer keeps its place and badge in the whole ranking.
        if (found == QStringLiteral("alice")) {
            QCOMPARE(reviewer->rank, 2);
            QCOMPARE(reviewer->badge, ReviewerBadge::Bronze);
        } else if (reviewer) {
            QCOMPARE(reviewer->rank, 1);
            QCOMPARE(reviewer->badge, ReviewerBadge::Silver);
        }
    }

    void authoredReviewsListOwnTrackReviewsWithTheirAge()
    {
        // Track 8 has no title, so its review shows an empty title.
        m_env.backend->tables().insert("tracks", QJsonObject{{"id", 7}, {"title", "雨の街角"}, {"genre", "Lo-Fi"}});
        m_env.backend->tables().insert("tracks", QJsonObject{{"id", 8}, {"genre", "Lo-Fi"}});
        // Of Alice's six reviews, the server filter drops the hidden id 4, and limit 3 keeps the
        // three newest visible ones, ids 1, 2 and 3. Id 6, three days old, falls past the limit,
        // and Ben's id 5 fails the author filter.
        insertReview(QJsonObject{{"id", 1}, {"author_id", uuidText(kAlice)}, {"track_id", 7}, {"rating", 5}, {"body", "labelled"},
                                 {"time_label", "たった今"}, {"created_at", minutesAgo(1)}});
        insertReview(QJsonObject{{"id", 2}, {"author_id", uuidText(kAlice)}, {"source", "apple_music"}, {"am_catalog_id", "100"},
                                 {"rating", 4}, {"body", "song"}, {"created_at", minutesAgo(2)}});
        // An empty time_label falls back to the age from created_at, five minutes here, while a
        // non-empty label, as on id 1, is kept.
        insertReview(QJsonObject{{"id", 3}, {"author_id", uuidText(kAlice)}, {"track_id", 8}, {"rating", 3}, {"body", "aged"},
                                 {"time_label", ""}, {"created_at", minutesAgo(5)}});
        insertReview(QJsonObject{{"id", 4}, {"author_id", uuidText(kAlice)}, {"track_id", 9}, {"rating", 2}, {"body", "hidden"},
                                 {"soft_hidden", true}, {"created_at", minutesAgo(3)}});
        insertReview(QJsonObject{{"id", 5}, {"author_id", uuidText(kBen)}, {"track_id", 7}, {"rating", 1}, {"body", "Ben's"}});
        insertReview(QJsonObject{{"id", 6}, {"author_id", uuidText(kAlice)}, {"track_id", 10}, {"rating", 1}, {"body", "oldest"},
                                 {"created_at", minutesAgo(60 * 24 * 3)}});

        const ReviewersService service(*m_env.client);
        // The second argument becomes the request's limit.
        const QList<ReviewerAuthoredReview> reviews = run(service.authoredReviews(kAlice, 3));

        QCOMPARE(m_env.requestsOn("reviews").first().query,
                 (QueryPairs{P("select", "id,track_id,rating,body,time_label,created_at,track:tracks!reviews_track_id_fkey(id,title)"),
                             P("author_id", "eq." + uuidText(kAlice)), P("soft_hidden", "eq.false"),
                             P("order", "created_at.desc.nullslast"), P("limit", "3")}));
        // The song review takes one of the three places and is left out.
        QCOMPARE(reviews, (QList<ReviewerAuthoredReview>{{1, 7, "雨の街角", 5, "labelled", "たった今"},
                                                         {3, 8, "", 3, "aged", "5分前"}}));
    }

    void authoredReviewsTakeTheTrackIdFromTheEmbedAndDateTheUnreadable()
    {
        // Fixed rows stand in for the table. Row 1 has no track_id, but its embed's id 9 is used.
        // Row 2 has neither, so it is dropped. Row 3 has a track_id and a null embed, so it keeps
        // 4 and has no title.
        m_env.backend->route("GET", "/rest/v1/reviews", Reply::json(json(R"([
            {'id': 1, 'rating': 4, 'body': 'a', 'track': {'id': 9, 'title': 'T'}, 'created_at': '2024-05-01'},
            {'id': 2, 'rating': 4, 'body': 'b', 'track': {'title': 'no id'}},
            {'id': 3, 'track_id': 4, 'rating': 4, 'body': 'c', 'track': null}])")));
        const QList<ReviewerAuthoredReview> reviews = run(ReviewersService(*m_env.client).authoredReviews(kAlice, 30));
        // The row without any track id is left out, so two of the three remain.
        QCOMPARE(reviews.size(), 2);
        QCOMPARE(reviews[0].trackID, 9);
        QCOMPARE(reviews[0].trackTitle, QStringLiteral("T"));
        // A bare date is no timestamp: the distant past, thousands of years ago.
        QCOMPARE(reviews[0].createdAtLabel, relativeTime(distantPast(), QDateTime::currentDateTimeUtc()));
        QVERIFY(reviews[0].createdAtLabel.endsWith(QStringLiteral("年前")));
        QCOMPARE(reviews[1].trackID, 4);
        QCOMPARE(reviews[1].trackTitle, QString());
    }

    // ---- models and formatting -------------------------------------------------------------

    void reviewersKeepTheirIdentityAcrossRanks()
    {
        // identity is the upper-case id text and does not change with rank, but equality and qHash
        // take the rank into account. a and b differ only in rank: they share one identity yet
        // compare and hash apart.
        Reviewer a;
        a.profileID = kAlice;
        a.rank = 1;
        Reviewer b = a;
        b.rank = 2;
        QCOMPARE(a.identity(), b.identity());
        QCOMPARE(a.identity(), uuidText(kAlice).toUpper());
        QVERIFY(a != b);
        QVERIFY(qHash(a) != qHash(b));

        // The two differ in lastTrackID alone, and equality still tells them apart.
        Reviewer songLast = a;
        songLast.lastTrackTitle = "Apple Music";
        Reviewer trackLast = songLast;
        trackLast.lastTrackID = 7;
        QVERIFY(songLast != trackLast);
    }

    void badgesAreMadeFromTheirLabelsOnly()
    {
        // A badge is made only from its exact label; an English name or an empty string gives no
        // badge.
        QCOMPARE(reviewerBadgeFromRawValue("ゴールド"), std::optional(ReviewerBadge::Gold));
        QCOMPARE(reviewerBadgeFromRawValue("殿堂入り"), std::optional(ReviewerBadge::HallOfFame));
        QCOMPARE(reviewerBadgeFromRawValue("シルバー"), std::optional(ReviewerBadge::Silver));
        QCOMPARE(reviewerBadgeFromRawValue("ブロンズ"), std::optional(ReviewerBadge::Bronze));
        QCOMPARE(reviewerBadgeFromRawValue("gold"), std::nullopt);
        QCOMPARE(reviewerBadgeFromRawValue(""), std::nullopt);
        // A badge hashes the same as its label string.
        QCOMPARE(qHash(ReviewerBadge::Gold), qHash(QStringLiteral("ゴールド")));
    }

    // Numbers under 1000, and negative ones such as -3000, stay plain integers. From 1000 up the
    // value is shown in thousands or millions with one decimal, and a trailing ".0" is dropped:
    // 1000 gives "1K" and 12345 gives "12.3K". An exact tie goes to the even digit (1250 gives
    // "1.2K", 2250000 gives "2.2M"), while 1050 gives "1.1K". 999999 rounds to "1000K" and does
    // not move on to M.
    void compactCountShortensLargeNumbers_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("-5") << qint64(-5) << "-5";
        QTest::newRow("-3000 stays") << qint64(-3000) << "-3000";
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1K";
        QTest::newRow("1050 rounds up") << qint64(1050) << "1.1K";
        QTest::newRow("1200") << qint64(1200) << "1.2K";
        QTest::newRow("1250, an exact tie, rounds to even") << qint64(1250) << "1.2K";
        QTest::newRow("1350 lies just above the tie") << qint64(1350) << "1.4K";
        QTest::newRow("12345") << qint64(12345) << "12.3K";
        QTest::newRow("999999") << qint64(999999) << "1000K";
        QTest::newRow("1000000") << qint64(1000000) << "1M";
        QTest::newRow("2500000") << qint64(2500000) << "2.5M";
        QTest::newRow("2250000") << qint64(2250000) << "2.2M";
    }

    void compactCountShortensLargeNumbers()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(compactCount(n), text);
    }

    void compactCountIgnoresTheLocale()
    {
        // German uses a comma as its decimal separator, so a locale-aware format would give
        // "1,2K".
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German));
        const QString text = compactCount(1200);
        // The default is restored before the comparison, because a failing QCOMPARE returns from
        // the function and would leave German set for the cases that follow.
        QLocale::setDefault(previous);
        QCOMPARE(text, QStringLiteral("1.2K"));
    }
};

// Runs the cases in a QCoreApplication, whose event loop carries the asynchronous requests.
QTEST_GUILESS_MAIN(ReviewersTest)
#include "tst_reviewers.moc"
