// The sample fixture's reviews and articles as the app reads them offline: an own track's and a
// song's reviews, the reviewer ranking with every badge, the latest articles, and the demo
// account writing beside the fixture's rows.

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/reviews/AmReviewsService.h"
#include "services/reviews/ArticlesService.h"
#include "services/reviews/ReviewersService.h"
#include "services/reviews/ReviewsService.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QTest>

using namespace kestro;
using kestro::test::run;

// Every slot shares one in-process backend loaded with the sample fixture and one client signed in
// as the demo account. QtTest runs slots in declaration order, so the writing test at the end
// cannot change the counts and rankings checked before it.
class SampleReviewsTest : public QObject {
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;
    std::unique_ptr<backend::BackendClient> m_client;
    QUuid m_demo;

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        // The client talks only to the local backend's address and key, so these tests never reach
        // a network service.
        m_client = std::make_unique<backend::BackendClient>(m_backend.baseUrl(), m_backend.publishableKey());
        const auto [email, password] = localbackend::demoAccount(localbackend::sampleFixture());
        // After this sign-in, every later service call acts as the demo account. That is why the
        // demo's private draft can be read by id further down.
        run(m_client->auth().signInWithPassword(email, password));
        // The demo's id is read straight from the profiles table by handle. If no row matches,
        // m_demo stays null and the QVERIFY below fails the whole case.
        for (const QJsonValue &row : m_backend.tables().rows(QStringLiteral("profiles"))) {
            if (row.toObject().value("handle").toString() == QLatin1String("kestro_demo"))
                m_demo = QUuid(row.toObject().value("id").toString());
        }
        QVERIFY(!m_demo.isNull());
    }

    void ownTrackAndSongReviewsReadNewestFirst()
    {
        ReviewsService reviews(*m_client);
        QStringList track, labels;
        // Track 4's reviews come back newest first. Each entry becomes "rating author", so both
        // order and content are checked at once.
        for (const Review &review : run(reviews.fetchReviews(4))) {
            track.append(QString::number(review.rating) + ' ' + review.authorName);
            labels.append(review.createdAtLabel);
        }
        QCOMPARE(track, (QStringList{"5 KAITO", "5 Groove Kitchen", "3 空野 そら"}));
        // Only stored labels show here.
        QCOMPARE(labels, (QStringList{"昨日", "", ""}));

        AmReviewsService songs(*m_client);
        QStringList song;
        for (const AmReview &review : run(songs.fetchReviews(QStringLiteral("1700000001"), 40)))
            song.append(review.authorName + ' ' + review.authorHandle.value_or(QString()));
        QCOMPARE(song, (QStringList{"KAITO kaito_beats", "水城 ハル mizuki_haru"}));
    }

    // The fixture's rich-text documents are the ones the app itself writes for their text.
    void songReviewDocumentsMatchTheirText()
    {
        int songReviews = 0;
        for (const QJsonValue &value : m_backend.tables().rows(QStringLiteral("reviews"))) {
            const QJsonObject row = value.toObject();
            if (row.value("source").toString() != QLatin1String("apple_music"))
                continue;
            ++songReviews;
            // Song reviews carry no track id. The check accepts the key being either JSON null or
            // absent.
            QVERIFY(row.value("track_id").isNull() || row.value("track_id").isUndefined());
            QCOMPARE(row.value("body_json").toObject(), AmReviewsService::richTextDocument(row.value("body").toString()));
        }
        // Requiring at least five rows stops the loop from passing vacuously if the source filter
        // matched nothing.
        QVERIFY(songReviews >= 5);
    }

    void rankingShowsEveryBadge()
    {
        ReviewersService reviewers(*m_client);
        QStringList ranking;
        for (const Reviewer &reviewer : run(reviewers.fetchReviewers()))
            ranking.append(QString::number(reviewer.rank) + ' ' + reviewer.handle + ' ' + rawValue(reviewer.badge));
        QCOMPARE(ranking, (QStringList{"1 kaito_beats 殿堂入り", "2 sora_no ゴールド", "3 mizuki_haru シルバー",
                                       "4 groove_kitchen ブロンズ", "5 lumen_orch ブロンズ", "6 neon_street ブロンズ",
                                       "7 kestro_demo ブロンズ"}));
        const auto kaito = run(reviewers.reviewer(QStringLiteral("kaito_beats")));
        QVERIFY(kaito.has_value());
        // The count here is five, while the own-track list below holds four titles. The list
        // filters to own tracks and the count does not come from that list.
        QCOMPARE(kaito->reviewCount, qint64(5));
        QCOMPARE(kaito->lastTrackTitle, QStringLiteral("はじまりの音"));
        // Own-track reviews only, newest first.
        QStringList own;
        for (const ReviewerAuthoredReview &review : run(reviewers.authoredReviews(kaito->profileID, 20)))
            own.append(review.trackTitle);
        QCOMPARE(own, (QStringList{"はじまりの音", "雨の街角", "朝焼けのテーマ", "Paper Planes"}));
    }

    void latestArticlesMixAlbumsAndPlaylists()
    {
        ArticlesService articles(*m_client);
        QStringList latest;
        // uniqueKey joins kind and id, for example "album-1". album-4 is missing from the expected
        // list because it is the demo's private draft.
        for (const FeedArticle &article : run(articles.fetchLatest(20)))
            latest.append(article.uniqueKey() + ' ' + article.title + ' ' + article.authorName);
        // The demo account's private draft stays out of the feed.
        QCOMPARE(latest, (QStringList{"album-1 雨音アーカイブ KAITO", "playlist-1 夜のドライブ ネオン通り",
                                      "album-2 Neon Nights EP 空野 そら", "playlist-2 雨の日のローファイ 空野 そら",
                                      "album-3 朝の弦楽 水城 ハル", "playlist-3 シティポップ名曲集 Groove Kitchen",
                                      "playlist-4 Morning Strings KAITO", "album-5 Tokyo Rain Stories Lumen Orchestra",
                                      "album-6 Paper Planes Groove Kitchen"}));
        // Playlist 1 is the "playlist-1" entry from the feed above, and it must carry both a
        // playlist id and artwork.
        const auto playlist = run(articles.fetchPlaylistArticle(1));
        QVERIFY(playlist.has_value());
        QCOMPARE(playlist->playlistID, std::optional<QString>(QStringLiteral("pl-demo-night-drive")));
        QVERIFY(playlist->art.has_value());
        // Its author reads the private draft by id.
        const auto draft = run(articles.fetchAlbumArticle(4));
        QVERIFY(draft.has_value());
        QCOMPARE(draft->authorID, std::optional<QUuid>(m_demo));
    }

    // New rows take ids after the fixture's, so the demo account can review offline.
    void demoAccountWritesBesideTheSample()
    {
        ReviewsService reviews(*m_client);
        // Track 9 already has one fixture review. The new row must take a fresh id after the
        // fixture's, so it adds to that review instead of clashing with it.
        run(reviews.saveReview(9, m_demo, 5, QStringLiteral("オフラインで書いたレビュー")));
        const QList<Review> track = run(reviews.fetchReviews(9));
        QCOMPARE(track.size(), 2);
        // Newest first puts the just-saved review ahead of the fixture's.
        QCOMPARE(track.first().body, QStringLiteral("オフラインで書いたレビュー"));

        AmReviewsService songs(*m_client);
        run(songs.saveReview(QStringLiteral("1700000005"), m_demo, 4, QStringLiteral("いい曲")));
        QList<AmReview> song = run(songs.fetchReviews(QStringLiteral("1700000005"), 40));
        QCOMPARE(song.size(), 2);
        QCOMPARE(song.first().authorID, std::optional<QUuid>(m_demo));
        // Deleting by id, song and author brings the song back to its single fixture review.
        run(songs.deleteReview(song.first().id, QStringLiteral("1700000005"), m_demo));
        QCOMPARE(run(songs.fetchReviews(QStringLiteral("1700000005"), 40)).size(), 1);
    }
};

// This runs the tests without a GUI application. The moc include that follows is needed because
// the Q_OBJECT class lives in this .cpp file.
QTEST_GUILESS_MAIN(SampleReviewsTest)
#include "tst_samplereviews.moc"
