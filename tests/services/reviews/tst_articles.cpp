// ArticlesService against the local backend over loopback (the exact reads of one article and
// of the newest of both kinds, how rows become articles, the merge and its failures), the age
// text of a date and how row timestamps are read.

#include "ReviewsFixture.h"

#include "backend/BackendClient.h"
#include "base/Errors.h"
#include "localbackend/LocalBackend.h"
#include "services/reviews/ArticlesService.h"
#include "services/reviews/ReviewDates.h"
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

// The exact select the service must send, compared verbatim: the author and album are embedded
// through named foreign keys, so reordering a column or renaming a key fails the query checks.
const QString kAlbumSelect = QStringLiteral(
    "id,album_id,author_id,rating,body_text,is_public,created_at,helpful_count,"
    "author:profiles!album_reviews_author_id_fkey(id,display_name,handle,avatar_gradient),"
    "album:albums!album_reviews_album_id_fkey(id,title,cover_art)");
const QString kPlaylistSelect = QStringLiteral(
    "id,playlist_id,author_id,rating,body_text,is_public,created_at,helpful_count,"
    "author:profiles!playlist_reviews_author_id_fkey(id,display_name,handle,avatar_gradient),"
    "playlist:playlists!playlist_reviews_playlist_id_fkey(id,title,art)");
// The author color expected when the author embed is null, and when the profile has no
// avatar_gradient at all, as for Ben.
const QString kDefaultColor = QStringLiteral("linear-gradient(135deg,#8A8F9B,#4A8FFF)");

QDateTime utc(const char *text)
{
    // Expected times are normalised to UTC so they compare equal to the service's parsed times,
    // e.g. 08:30+09:00 becomes 23:30Z the day before.
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

// Turns a result into keys such as "album-12", so ordering checks read as plain string lists.
QStringList keysOf(const QList<FeedArticle> &articles)
{
    QStringList keys;
    for (const FeedArticle &article : articles)
        keys.append(article.uniqueKey());
    return keys;
}

} // namespace

class ArticlesTest : public QObject {
    Q_OBJECT

private:
    ReviewsBackend m_env;
    // Borrows m_env's client, so it must be destroyed before m_env.stop() runs.
    std::unique_ptr<ArticlesService> m_articles;

    // Defaults to album 1, Alice and rating 4; extra overrides any default through merged, e.g.
    // {{"is_public", false}}.
    void insertAlbumArticle(qint64 id, const QString &createdAt, QJsonObject extra = {})
    {
        QJsonObject row{{"id", id}, {"album_id", 1}, {"author_id", uuidText(kAlice)}, {"rating", 4},
                        {"body_text", "album text"}, {"created_at", createdAt}};
        row = merged(row, extra);
        m_env.backend->tables().insert(QStringLiteral("album_reviews"), row);
    }

    void insertPlaylistArticle(qint64 id, const QString &createdAt, QJsonObject extra = {})
    {
        QJsonObject row{{"id", id}, {"playlist_id", "pl-1"}, {"author_id", uuidText(kBen)}, {"rating", 3},
                        {"body_text", "playlist text"}, {"created_at", createdAt}};
        row = merged(row, extra);
        m_env.backend->tables().insert(QStringLiteral("playlist_reviews"), row);
    }

private slots:
    // A fresh backend per test. Album 1 and playlist "pl-1" match the ids the insert helpers
    // default to, so the title and art embeds resolve.
    void init()
    {
        QVERIFY(m_env.start());
        m_env.backend->tables().insert("albums", QJsonObject{{"id", 1}, {"title", "夜の記録"}, {"cover_art", "covers/night.jpg"}});
        m_env.backend->tables().insert("playlists", QJsonObject{{"id", "pl-1"}, {"title", "作業用"}, {"art", "#2e8b57"}});
        m_articles = std::make_unique<ArticlesService>(*m_env.client);
    }

    void cleanup()
    {
        m_articles.reset();
        m_env.stop();
    }

    // ---- one article -----------------------------------------------------------------------

    void oneArticleIsReadByIdWhetherPublicOrNot()
    {
        // The row is hidden and has a helpful count of 9; reading by id must still return it.
        insertAlbumArticle(12, "2024-05-01T12:00:00.123Z", {{"is_public", false}, {"helpful_count", 9}});
        // The +09:00 offset must come back as 2024-05-01T23:30Z.
        insertPlaylistArticle(12, "2024-05-02T08:30:00+09:00");

        const std::optional<FeedArticle> album = run(m_articles->fetchAlbumArticle(12));
        const std::optional<FeedArticle> playlist = run(m_articles->fetchPlaylistArticle(12));

        // A read by id carries no is_public filter, only the id match and a limit of 1.
        QCOMPARE(m_env.requestsOn("album_reviews").first().query,
                 (QueryPairs{P("select", kAlbumSelect), P("id", "eq.12"), P("limit", "1")}));
        QCOMPARE(m_env.requestsOn("playlist_reviews").first().query,
                 (QueryPairs{P("select", kPlaylistSelect), P("id", "eq.12"), P("limit", "1")}));
        QVERIFY(album && playlist);
        // Alice's profile has a name and gradient, so both pass through; an album article carries
        // the album id and no playlist id.
        QCOMPARE(*album, (FeedArticle{ArticleKind::Album, 12, kAlice, "アリス", "#FF6952", 4, "album text",
                                      utc("2024-05-01T12:00:00.123Z"), "夜の記録", QString("covers/night.jpg"),
                                      qint64(1), std::nullopt}));
        // Ben's profile has no avatar_gradient, so the default color appears; a playlist article
        // carries the playlist id instead of an album id.
        QCOMPARE(*playlist, (FeedArticle{ArticleKind::Playlist, 12, kBen, "Ben", kDefaultColor, 3, "playlist text",
                                         utc("2024-05-01T23:30:00Z"), "作業用", QString("#2e8b57"), std::nullopt,
                                         QString("pl-1")}));
        QCOMPARE(album->uniqueKey(), QStringLiteral("album-12"));
        QCOMPARE(playlist->uniqueKey(), QStringLiteral("playlist-12"));

        // An id with no row gives an empty optional, not an error.
        QCOMPARE(run(m_articles->fetchAlbumArticle(99)), std::optional<FeedArticle>());
        QCOMPARE(run(m_articles->fetchPlaylistArticle(99)), std::optional<FeedArticle>());
    }

    void articleRowsFallBackForMissingParts()
    {
        // A canned reply replaces the table read. The null author_id is filled from the embed's
        // id, a missing created_at becomes the distant past, and the unknown column is skipped
        // without failing the decode.
        m_env.backend->route("GET", "/rest/v1/album_reviews", Reply::json(json(R"([
            {'id': 1, 'album_id': 5, 'author_id': null, 'rating': 2,
             'author': {'id': '6a1f2e33-8b44-4d55-a166-77e8f9a0b1c2', 'avatar_gradient': ''}, 'album': null,
             'unknown_column': 'ignored'}])")));
        const FeedArticle article = *run(m_articles->fetchAlbumArticle(1));
        QCOMPARE(article.authorID, std::optional<QUuid>(kBen));   // from the embed
        QCOMPARE(article.authorName, QString());
        QCOMPARE(article.authorColor, QString());                 // an empty gradient stays empty
        QCOMPARE(article.bodyText, QString());
        QCOMPARE(article.title, QString());
        QCOMPARE(article.art, std::optional<QString>());
        QCOMPARE(article.albumID, std::optional<qint64>(5));
        QCOMPARE(article.createdAt, distantPast());

        // A null author embed still takes the id from author_id, but the color falls back to the
        // default, unlike the empty gradient above, which stays empty.
        m_env.backend->route("GET", "/rest/v1/album_reviews", Reply::json(json(R"([
            {'id': 1, 'album_id': 5, 'author_id': '0b7d3c52-5f0e-4c1a-9a43-2f1a6d0e9a01', 'rating': 2, 'author': null}])")));
        const FeedArticle noAuthor = *run(m_articles->fetchAlbumArticle(1));
        QCOMPARE(noAuthor.authorID, std::optional<QUuid>(kAlice));
        QCOMPARE(noAuthor.authorColor, kDefaultColor);
    }

    // Each row breaks one rule: rating missing, album_id as text, an optional field of the wrong
    // type, or an embed id that is not a number.
    void aBadRowFailsTheWholeRead_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::newRow("no rating") << QByteArray("[{'id': 1, 'album_id': 5}]");
        QTest::newRow("album id as text") << QByteArray("[{'id': 1, 'album_id': '5', 'rating': 2}]");
        QTest::newRow("mistyped optional") << QByteArray("[{'id': 1, 'album_id': 5, 'rating': 2, 'is_public': 'yes'}]");
        QTest::newRow("mistyped embed id") << QByteArray("[{'id': 1, 'album_id': 5, 'rating': 2, 'album': {'id': 'x'}}]");
    }

    void aBadRowFailsTheWholeRead()
    {
        QFETCH(QByteArray, rows);
        m_env.backend->route("GET", "/rest/v1/album_reviews", Reply::json(json(rows)));
        // One malformed row throws DecodeError for the whole read; the row is never just skipped.
        QVERIFY_THROWS_EXCEPTION(DecodeError, run(m_articles->fetchAlbumArticle(1)));
    }

    // ---- the newest of both kinds ----------------------------------------------------------

    void latestMergesBothKindsNewestFirst()
    {
        insertAlbumArticle(1, "2024-05-01T10:00:00Z");
        insertAlbumArticle(2, "2024-05-03T10:00:00Z");
        // Hidden, so it must be absent from the merged result.
        insertAlbumArticle(3, "2024-05-05T10:00:00Z", {{"is_public", false}});
        insertAlbumArticle(4, "2024-05-02T10:00:00.000Z");
        // Unparseable, so it sorts as the distant past.
        insertAlbumArticle(5, "not a time");
        insertPlaylistArticle(1, "2024-05-02T10:00:00Z");   // the same instant as album 4
        insertPlaylistArticle(2, "2024-05-04T10:00:00Z");
        insertPlaylistArticle(3, "2024-05-01");               // a bare date: the distant past

        const QList<FeedArticle> latest = run(m_articles->fetchLatest(40));

        // Both tables are asked for the full limit, so the merge can draw all 40 from either side.
        QCOMPARE(m_env.requestsOn("album_reviews").first().query,
                 (QueryPairs{P("select", kAlbumSelect), P("is_public", "eq.true"), P("order", "created_at.desc.nullslast"),
                             P("limit", "40")}));
        QCOMPARE(m_env.requestsOn("playlist_reviews").first().query,
                 (QueryPairs{P("select", kPlaylistSelect), P("is_public", "eq.true"), P("order", "created_at.desc.nullslast"),
                             P("limit", "40")}));
        // Traced: playlist-2 (05-04), album-2 (05-03), then album-4 and playlist-1 on the same
        // instant with the album first, album-1 (05-01), then the two distant-past rows, again
        // album before playlist; album-3 is hidden.
        QCOMPARE(keysOf(latest), (QStringList{"playlist-2", "album-2", "album-4", "playlist-1", "album-1",
                                               "album-5", "playlist-3"}));

        // The merged list is cut to the limit after sorting, not split between the kinds.
        QCOMPARE(keysOf(run(m_articles->fetchLatest(3))), (QStringList{"playlist-2", "album-2", "album-4"}));
        // A limit of 0 yields an empty list.
        QCOMPARE(run(m_articles->fetchLatest(0)), QList<FeedArticle>());
    }

    void latestKeepsTheNewestOfBothFullTables()
    {
        // Albums on even hours, playlists on odd ones: the newest 40 are the hours 89 down to 50.
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        // Album i+1 sits at hour 2i and playlist i+1 at hour 2i+1, so playlist-45 is at hour 89
        // and the 40th newest, hour 50, is album 26 (2×25 = 50).
        for (int i = 0; i < 45; ++i) {
            insertAlbumArticle(i + 1, start.addSecs(2 * i * 3600).toString(Qt::ISODate));
            insertPlaylistArticle(i + 1, start.addSecs((2 * i + 1) * 3600).toString(Qt::ISODate));
        }
        const QList<FeedArticle> latest = run(m_articles->fetchLatest(40));
        QCOMPARE(latest.size(), 40);
        QCOMPARE(latest.first().uniqueKey(), QStringLiteral("playlist-45"));
        QCOMPARE(latest.last().uniqueKey(), QStringLiteral("album-26"));
        // Ties are allowed, so the check is non-increasing order rather than strict.
        for (qsizetype i = 1; i < latest.size(); ++i)
            QVERIFY(latest[i - 1].createdAt >= latest[i].createdAt);
    }

    void latestFailsWithTheFirstFailureInOrder_data()
    {
        QTest::addColumn<bool>("albumsFail");
        QTest::addColumn<bool>("playlistsFail");
        QTest::addColumn<QString>("message");
        QTest::newRow("albums fail") << true << false << "albums down";
        QTest::newRow("playlists fail") << false << true << "playlists down";
        // Both reads fail: the albums' error is reported although its reply arrives 100 ms later.
        // The failure is chosen by call order, not by which one arrives first.
        QTest::newRow("both fail: the albums' error") << true << true << "albums down";
    }

    void latestFailsWithTheFirstFailureInOrder()
    {
        QFETCH(bool, albumsFail);
        QFETCH(bool, playlistsFail);
        QFETCH(QString, message);
        insertAlbumArticle(1, "2024-05-01T10:00:00Z");
        insertPlaylistArticle(1, "2024-05-01T10:00:00Z");
        // The failing album read answers late, so the playlist read is still running or done.
        if (albumsFail) {
            Reply reply = Reply::error(500, QJsonObject{{"message", "albums down"}});
            // The delay makes the album failure land after the playlist reply.
            reply.delayMs = 100;
            m_env.backend->route("GET", "/rest/v1/album_reviews", reply);
        }
        if (playlistsFail)
            m_env.backend->route("GET", "/rest/v1/playlist_reviews", Reply::error(500, QJsonObject{{"message", "playlists down"}}));

        // failureOf yields the exception the call ended with; a null pointer would mean success
        // and fails the check below.
        const std::exception_ptr failure = failureOf(m_articles->fetchLatest(40));
        QVERIFY(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const BackendError &error) {
            QCOMPARE(error.message(), message);
        } catch (...) {
            QFAIL("not the backend's error");
        }
        // Both reads were started together.
        QCOMPARE(m_env.requestsOn("album_reviews").size(), 1);
        QCOMPARE(m_env.requestsOn("playlist_reviews").size(), 1);
    }

    // ---- dates and ages --------------------------------------------------------------------

    void rowDatesAreStrictRfc3339_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date");
        // Strict RFC 3339: a time without a zone or a bare date is rejected, and rejection gives
        // the distant past instead of an error.
        QTest::newRow("fractional seconds") << "2024-05-01T12:00:00.123Z" << utc("2024-05-01T12:00:00.123Z");
        QTest::newRow("whole seconds") << "2024-05-01T12:00:00Z" << utc("2024-05-01T12:00:00Z");
        QTest::newRow("offset") << "2024-05-01T21:00:00+09:00" << utc("2024-05-01T12:00:00Z");
        // Microseconds are cut to milliseconds: .123456 becomes .123.
        QTest::newRow("microseconds as the backend writes them") << "2024-05-01T12:00:00.123456+00:00"
                                                                 << utc("2024-05-01T12:00:00.123Z");
        QTest::newRow("bare date") << "2024-05-01" << distantPast();
        QTest::newRow("no zone") << "2024-05-01T12:00:00" << distantPast();
        QTest::newRow("not a date") << "yesterday" << distantPast();
        QTest::newRow("empty") << "" << distantPast();
    }

    void rowDatesAreStrictRfc3339()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        QCOMPARE(rowDate(text), date);
        // An absent value also maps to the distant past, which is 0001-01-01T00:00Z.
        QCOMPARE(rowDate(std::nullopt), distantPast());
        QCOMPARE(distantPast(), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    }

    void ageTextsAtTheirBoundaries_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        // From the rows: whole minutes from 60 s, hours from 1 h, the day before from 24 h to 47 h
        // 59 min, days from 48 h. After that whole weeks (34 days → 4), 30-day months (35 → 1, 359
        // → 11, 360 → 12) and 365-day years (730 → 2).
        constexpr qint64 minute = 60, hour = 3600, day = 86400;
        QTest::newRow("59 s") << qint64(59) << "たった今";
        QTest::newRow("60 s") << minute << "1分前";
        QTest::newRow("59 min 59 s") << 59 * minute + 59 << "59分前";
        QTest::newRow("60 min") << hour << "1時間前";
        QTest::newRow("23 h 59 min") << 23 * hour + 59 * minute << "23時間前";
        QTest::newRow("24 h") << day << "昨日";
        QTest::newRow("47 h 59 min") << 47 * hour + 59 * minute << "昨日";
        QTest::newRow("48 h") << 2 * day << "2日前";
        QTest::newRow("6 days 23 h") << 6 * day + 23 * hour << "6日前";
        QTest::newRow("7 days") << 7 * day << "1週間前";
        QTest::newRow("34 days 23 h 59 min") << 34 * day + 23 * hour + 59 * minute << "4週間前";
        QTest::newRow("35 days") << 35 * day << "1ヶ月前";
        QTest::newRow("359 days 23 h 59 min") << 359 * day + 23 * hour + 59 * minute << "11ヶ月前";
        QTest::newRow("360 days") << 360 * day << "12ヶ月前";
        QTest::newRow("364 days 23 h 59 min") << 364 * day + 23 * hour + 59 * minute << "12ヶ月前";
        QTest::newRow("365 days") << 365 * day << "1年前";
        QTest::newRow("730 days") << 730 * day << "2年前";
        // A date in the future is treated as just now.
        QTest::newRow("an hour ahead") << -hour << "たった今";
    }

    void ageTextsAtTheirBoundaries()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, text);
        // The half second on now carries into every computed date, so each boundary row lands
        // exactly on its second count.
        const QDateTime now = utc("2024-05-01T12:00:00.500Z");
        QCOMPARE(relativeTime(now.addSecs(-secondsAgo), now), text);
    }

    void theDistantPastIsThousandsOfYearsAgo()
    {
        // The span from year 1 to 2024-05-01 is about 738,900 days, and 738,900 / 365 ≈ 2024.3.
        // The leap days lift the result to 2024 rather than 2023.
        const QString text = relativeTime(distantPast(), utc("2024-05-01T12:00:00Z"));
        QCOMPARE(text, QStringLiteral("2024年前"));
    }

    void articleKindsAreMadeFromTheirRawValuesOnly()
    {
        // Matching is exact: "Album" and the empty string give no kind.
        QCOMPARE(articleKindFromRawValue("album"), std::optional(ArticleKind::Album));
        QCOMPARE(articleKindFromRawValue("playlist"), std::optional(ArticleKind::Playlist));
        QCOMPARE(articleKindFromRawValue("Album"), std::nullopt);
        QCOMPARE(articleKindFromRawValue(""), std::nullopt);
    }
};

// Runs with a QCoreApplication event loop, which the asynchronous requests to the local backend
// need.
QTEST_GUILESS_MAIN(ArticlesTest)
#include "tst_articles.moc"
