// The danmaku of the sample the offline app runs on, through the app's own services: every own
// track and song with sample comments reads back all its visible rows in time order, and the demo
// account posts the next number while a post in another profile's name is refused.

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/danmaku/AmDanmakuService.h"
#include "services/danmaku/DanmakuService.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace kestro;
using kestro::test::failureOf;
using kestro::test::run;

namespace {

// Author profiles for the posts below: posting as kDemoProfile while signed in as the demo account
// succeeds, and posting as kOtherProfile is refused.
const QString kDemoProfile = QStringLiteral("52c96fe0-4c3a-57bd-b3f3-81cfeb792836");
const QString kOtherProfile = QStringLiteral("43bf1c1a-cc86-569b-9f32-110c7b2ec90b");

// The sample fixture's raw danmaku_comments rows, used to build the expected results without going
// through the services.
QList<QJsonObject> sampleComments()
{
    QList<QJsonObject> rows;
    for (const QJsonValue &value : localbackend::sampleFixture().value(QStringLiteral("danmaku_comments")).toArray())
        rows.append(value.toObject());
    return rows;
}

// Times never go back, and comments at one time come in the order they were stored.
bool inTimeOrder(const QList<DanmakuComment> &comments)
{
    // Compares each neighbouring pair: times 1.0 with id 5 followed by 1.0 with id 3 fails, while
    // 1.0 then 2.0 passes whatever the ids.
    for (qsizetype i = 1; i < comments.size(); ++i) {
        const DanmakuComment &a = comments[i - 1];
        const DanmakuComment &b = comments[i];
        if (a.atSeconds > b.atSeconds || (a.atSeconds == b.atSeconds && a.id > b.id))
            return false;
    }
    return true;
}

} // namespace

// One backend is loaded once and shared by both tests; QTest runs slots in declaration order, so
// the read-back runs before the posts add rows.
class DanmakuSampleTest : public QObject {
    Q_OBJECT

    localbackend::LocalBackend m_backend;
    std::unique_ptr<backend::BackendClient> m_client;
    std::unique_ptr<DanmakuService> m_own;
    std::unique_ptr<AmDanmakuService> m_am;

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        m_client = std::make_unique<backend::BackendClient>(m_backend.baseUrl(), m_backend.publishableKey());
        m_own = std::make_unique<DanmakuService>(*m_client);
        m_am = std::make_unique<AmDanmakuService>(*m_client);
    }

    // Services are released before the client they were built on, in reverse order of creation.
    void cleanupTestCase()
    {
        m_am.reset();
        m_own.reset();
        m_client.reset();
    }

    void everySampleCommentReadsBack()
    {
        QHash<qint64, QStringList> ownBodies;
        QHash<QString, QStringList> songBodies;
        int hidden = 0;
        // Groups the visible sample rows by song catalog id for apple_music rows and by track id
        // otherwise; hidden rows are only counted.
        for (const QJsonObject &row : sampleComments()) {
            if (row.value(QStringLiteral("soft_hidden")).toBool()) {
                ++hidden;
                continue;
            }
            const QString body = row.value(QStringLiteral("body")).toString();
            if (row.value(QStringLiteral("source")).toString() == QLatin1String("apple_music"))
                songBodies[row.value(QStringLiteral("am_catalog_id")).toString()].append(body);
            else
                ownBodies[row.value(QStringLiteral("track_id")).toInteger()].append(body);
        }
        // Makes sure the sample covers several tracks, songs and hidden rows, so the loops below
        // cannot pass on too little data.
        QVERIFY(ownBodies.size() >= 3 && songBodies.size() >= 2 && hidden >= 2);

        const auto check = [](const QList<DanmakuComment> &comments, QStringList expected, bool appleMusic) {
            QStringList bodies;
            for (const DanmakuComment &comment : comments) {
                bodies.append(comment.body);
                // Every sample author has a name.
                QVERIFY(!comment.authorName.isEmpty() && comment.authorName != QStringLiteral("匿名"));
                if (appleMusic)
                    QCOMPARE(comment.trackID, qint64(0));
            }
            QVERIFY(inTimeOrder(comments));
            // Sorting both sides compares bodies regardless of order; the order itself is checked
            // separately by inTimeOrder.
            bodies.sort();
            expected.sort();
            QCOMPARE(bodies, expected);
        };
        for (auto it = ownBodies.cbegin(); it != ownBodies.cend(); ++it) {
            check(run(m_own->fetch(it.key())), it.value(), false);
            // A failed QVERIFY or QCOMPARE inside the lambda only returns from the lambda, so the
            // failure is checked here and QFAIL names the track.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("own track %1").arg(it.key())));
        }
        for (auto it = songBodies.cbegin(); it != songBodies.cend(); ++it) {
            check(run(m_am->comments(it.key())), it.value(), true);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("song %1").arg(it.key())));
        }
    }

    void demoAccountPostsInItsOwnNameOnly()
    {
        const auto demo = localbackend::demoAccount(localbackend::sampleFixture());
        run(m_client->auth().signInWithPassword(demo.first, demo.second));

        // Highest sort_order among sample rows whose column equals value, counting hidden rows
        // too; 0 when none match.
        const auto highest = [](const QString &column, const QJsonValue &value) {
            qint64 highest = 0;
            for (const QJsonObject &row : sampleComments())
                if (row.value(column) == value)
                    highest = std::max(highest, row.value(QStringLiteral("sort_order")).toInteger());
            return highest;
        };
        const QList<DanmakuComment> before = run(m_own->fetch(1));
        // The body is sent with surrounding spaces and stored trimmed, as the next comparison
        // checks.
        const DanmakuComment posted = run(m_own->post(1, QStringLiteral("  オフラインでも流れる  "), 2.0, QUuid(kDemoProfile)));
        QCOMPARE(posted.body, QStringLiteral("オフラインでも流れる"));
        QCOMPARE(posted.authorName, QStringLiteral("Kestro デモ"));
        const QList<DanmakuComment> after = run(m_own->fetch(1));
        QCOMPARE(after.size(), before.size() + 1);
        QVERIFY(after.contains(posted));

        const DanmakuComment song = run(m_am->post(QStringLiteral("1700000001"), QStringLiteral("🎶"), 4.0, QUuid(kDemoProfile)));
        QCOMPARE(song.trackID, qint64(0));

        qint64 ownNumber = 0;
        qint64 songNumber = 0;
        for (const QJsonValue &value : m_backend.tables().rows(QStringLiteral("danmaku_comments"))) {
            const QJsonObject row = value.toObject();
            if (row.value(QStringLiteral("id")).toInteger() == posted.id)
                ownNumber = row.value(QStringLiteral("sort_order")).toInteger();
            if (row.value(QStringLiteral("id")).toInteger() == song.id)
                songNumber = row.value(QStringLiteral("sort_order")).toInteger();
        }
        // The new own comment takes one above the highest sample number for track 1, and the song
        // comment one above its catalog id's highest.
        QCOMPARE(ownNumber, highest(QStringLiteral("track_id"), 1) + 1);
        QCOMPARE(songNumber, highest(QStringLiteral("am_catalog_id"), QStringLiteral("1700000001")) + 1);

        // The signed-in user cannot speak for another profile.
        QVERIFY(failureOf(m_own->post(1, QStringLiteral("なりすまし"), 1.0, QUuid(kOtherProfile))));
        // The refused post added no row, so track 1 still reads back the same count.
        QCOMPARE(run(m_own->fetch(1)).size(), after.size());
    }
};

QTEST_MAIN(DanmakuSampleTest)
#include "tst_danmakusample.moc"
