// The player bar's heart on the application-wide likes over the local backend: it shows what the
// likes hold for the shown track, a click flips it at once and reaches the table, a bar on fresh
// likes (as after a restart) reads the like back, the likes refresh when the bar shows and follow
// the signed-in profile, and signed out they are emptied without a request.

#include "PlayerBarLikes.h"
#include "PlayerFixture.h"
#include "services/library/LibraryFixture.h"
#include "services/library/LikesService.h"
#include "services/library/LikesViewModel.h"

#include <QJsonArray>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::BarFixture;
using kestro::test::text;

class PlayerBarLikesTest : public QObject
{
    Q_OBJECT

private:
    test::LibraryFixture f;
    std::unique_ptr<LikesService> m_service;
    std::unique_ptr<LikesViewModel> m_likes;
    QUuid m_me;

    void like(const QUuid &profile, qint64 trackID)
    {
        f.insert(QStringLiteral("likes"), QJsonObject{{"profile_id", text(profile)}, {"track_id", trackID}});
    }

    int likeRows(const QUuid &profile, qint64 trackID) const
    {
        int count = 0;
        for (const QJsonObject &row : f.rows(QStringLiteral("likes"))) {
            if (row.value("profile_id").toString() == text(profile) && row.value("track_id").toInteger() == trackID)
                ++count;
        }
        return count;
    }

    int likeRequests(const QString &method) const
    {
        int count = 0;
        for (const RecordedRequest &request : f.requests(QStringLiteral("likes")))
            count += request.method == method ? 1 : 0;
        return count;
    }

private slots:
    void init()
    {
        QVERIFY(f.start());
        m_service = std::make_unique<LikesService>(*f.client);
        m_likes = std::make_unique<LikesViewModel>(*m_service);
        m_me = f.signIn();
        f.clearRequests();
    }

    void cleanup()
    {
        m_likes.reset();
        m_service.reset();
        f.stop();
    }

    void heartShowsAndFlipsTheLike()
    {
        like(m_me, 42);
        BarFixture b;
        QVERIFY(b.load(m_likes.get(), text(m_me)));
        // Nothing shown, nothing read.
        QVERIFY(f.requests(QStringLiteral("likes")).isEmpty());
        b.play({test::ownTrack(42, QStringLiteral("夜明けのテープ"))});
        QTRY_COMPARE(b.icon("likeButton"), QStringLiteral("heart.fill"));
        QCOMPARE(b.tint("likeButton"), test::kBarAccent);
        QCOMPARE(b.tip("likeButton"), QStringLiteral("いいね解除"));
        QCOMPARE(b.item("likeButton")->property("accessibleName").toString(), QStringLiteral("いいね解除"));
        b.render(QStringLiteral("own_track_liked"));

        // The click flips the heart before the backend answers and keeps it off while the toggle
        // runs; every state the heart passes through afterwards is unliked.
        auto *link = b.bar->findChild<PlayerBarLikes *>(QStringLiteral("likesLink"));
        QVERIFY(link);
        QList<QPair<bool, bool>> states;   // (liked, busy)
        const auto recording = connect(link, &PlayerBarLikes::likeStateChanged, this,
                                       [&] { states.append({link->liked(), link->busy()}); });
        b.click("likeButton");
        QTRY_VERIFY(b.clickable("likeButton"));
        disconnect(recording);
        QVERIFY(states.contains(qMakePair(false, true)));
        QVERIFY(!states.contains(qMakePair(true, false)) && !states.contains(qMakePair(true, true)));
        QCOMPARE(b.icon("likeButton"), QStringLiteral("heart"));
        QCOMPARE(b.tint("likeButton"), test::kBarMuted);
        QCOMPARE(b.tip("likeButton"), QStringLiteral("いいね"));
        QCOMPARE(likeRows(m_me, 42), 0);
        QCOMPARE(likeRequests(QStringLiteral("DELETE")), 1);
        b.render(QStringLiteral("own_track_not_liked"));

        // Liked again, then read back by a bar on fresh likes, as after a restart.
        b.click("likeButton");
        QCOMPARE(b.icon("likeButton"), QStringLiteral("heart.fill"));
        QTRY_VERIFY(b.clickable("likeButton"));
        QCOMPARE(likeRows(m_me, 42), 1);
        LikesViewModel restarted(*m_service);
        BarFixture again;
        QVERIFY(again.load(&restarted, text(m_me)));
        again.play({test::ownTrack(42, QStringLiteral("夜明けのテープ"))});
        QTRY_COMPARE(again.icon("likeButton"), QStringLiteral("heart.fill"));
        QVERIFY(restarted.isLoaded());
    }

    // The likes refresh when the bar shows and on each change of the profile; the answer for a
    // profile that was left never lands.
    void refreshFollowsTheProfile()
    {
        const QUuid other = f.addProfile(QStringLiteral("他"), QStringLiteral("other"));
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/likes"), [this](const RecordedRequest &request) {
            const bool mine = request.queryValue(QStringLiteral("profile_id")) == "eq." + text(m_me);
            Reply reply = Reply::json(QJsonArray{QJsonObject{{"track_id", mine ? 2 : 7}}});
            reply.delayMs = mine ? 800 : 0;
            return reply;
        });
        BarFixture b;
        QVERIFY(b.load(m_likes.get(), text(m_me)));
        auto *link = b.bar->findChild<PlayerBarLikes *>(QStringLiteral("likesLink"));
        QCOMPARE(link->refreshCount(), 0);
        b.play({test::ownTrack(2, QStringLiteral("Two"))});
        QCOMPARE(link->refreshCount(), 1);
        QTRY_COMPARE(f.requests(QStringLiteral("likes")).size(), 1);

        b.root->setProperty("profileID", text(other));
        QCOMPARE(link->refreshCount(), 2);
        QTRY_VERIFY(m_likes->isLoaded());
        QCOMPARE(m_likes->likedIDs(), (QSet<qint64>{7}));
        // Past the moment the first profile's answer (which holds track 2) would have come.
        QTest::qWait(1200);
        QCOMPARE(m_likes->likedIDs(), (QSet<qint64>{7}));
        QCOMPARE(b.icon("likeButton"), QStringLiteral("heart"));

        // The same profile in other letters is no change; signing out empties without a request.
        b.root->setProperty("profileID", text(other).toUpper());
        QCOMPARE(link->refreshCount(), 2);
        const qsizetype reads = f.requests(QStringLiteral("likes")).size();
        b.root->setProperty("profileID", QString());
        QCOMPARE(link->refreshCount(), 3);
        QCOMPARE(link->profileKey(), QStringLiteral("out"));
        QTRY_VERIFY(m_likes->likedIDs().isEmpty());
        QVERIFY(!m_likes->isLoaded());
        QCOMPARE(f.requests(QStringLiteral("likes")).size(), reads);
    }

    void signedOutHeartSendsNothing()
    {
        like(m_me, 3);
        test::run(m_likes->refresh(m_me));
        QCOMPARE(m_likes->likedIDs(), (QSet<qint64>{3}));
        f.clearRequests();

        BarFixture b;
        QVERIFY(b.load(m_likes.get(), QString()));
        b.play({test::ownTrack(3, QStringLiteral("Quiet"))});
        // The bar's refresh for nobody empties the liked ids.
        QTRY_VERIFY(m_likes->likedIDs().isEmpty());
        QCOMPARE(b.icon("likeButton"), QStringLiteral("heart"));
        QVERIFY(!b.clickable("likeButton"));
        // A toggle without a user would leave its sign-in message at once.
        b.click("likeButton");
        QVERIFY(!m_likes->lastError().has_value());
        QVERIFY(m_likes->busyIDs().isEmpty());
        QVERIFY(f.requests(QStringLiteral("likes")).isEmpty());
    }
};

QTEST_MAIN(PlayerBarLikesTest)
#include "tst_playerbar_likes.moc"
