// The real player over the local backend's storage, as own tracks and previews reach it: seeks
// while the item loads and after, a change of item and the player's end while one streams, and
// the limits of a fetch.
#include "LoopbackHttpServer.h"
#include "localbackend/LocalBackend.h"
#include "platform/media/MediaPlayer.h"
#include "support/Wav.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace kestro;
using namespace std::chrono_literals;
using localbackend::LocalBackend;
using localbackend::Reply;

namespace {

// Hang guard only; the items last one to three seconds.
constexpr int kWaitMs = 15000;

struct SeekResult {
    int calls = 0;
    bool finished = false;
    double positionAtCompletion = -1;
};

MediaPlayer::SeekCompletion recordInto(SeekResult &result, MediaPlayer *player)
{
    return [&result, player](bool finished) {
        ++result.calls;
        result.finished = finished;
        result.positionAtCompletion = player->position();
    };
}

std::unique_ptr<MediaPlayer> makePlayer()
{
    auto player = defaultMediaPlayerFactory()();
    player->setVolume(0.0);
    return player;
}

} // namespace

class MediaStorageTest : public QObject {
    Q_OBJECT

private:
    LocalBackend m_backend;
    test::LoopbackHttpServer m_plain;

    QUrl objectUrl(const QString &path) const
    {
        return QUrl(m_backend.baseUrl().toString() + QStringLiteral("/storage/v1/object/public/tracks/") + path);
    }

    qsizetype fetchesOf(const QUrl &url) const
    {
        return m_backend.requests(QStringLiteral("GET"), url.path()).size();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        m_backend.setBucketPublic(QStringLiteral("tracks"), true);
        m_backend.putObject(QStringLiteral("tracks"), QStringLiteral("u/long.wav"),
                            test::makeWav({.seconds = 3.0, .frequency = 330.0}), QStringLiteral("audio/wav"));
        m_backend.putObject(QStringLiteral("tracks"), QStringLiteral("u/short.wav"), test::makeWav({.seconds = 1.0}),
                            QStringLiteral("audio/wav"));
        // A preview's address redirects to the storage, as the catalogue's do.
        Reply redirect;
        redirect.status = 302;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/previews/long.wav"),
                        redirect.withHeader("Location", objectUrl(QStringLiteral("u/long.wav")).toEncoded()));
        // Answers only after a while, so the item is still arriving when the test acts.
        Reply slow;
        slow.body = test::makeWav({.seconds = 3.0, .frequency = 330.0});
        slow.delayMs = 400;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/slow/long.wav"),
                        slow.withHeader("Content-Type", "audio/wav").withHeader("Accept-Ranges", "bytes"));
        Reply dropped;
        dropped.drop = true;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/dropped.wav"), dropped);
        // Held far beyond any wait of these tests.
        Reply held;
        held.body = test::makeWav({.seconds = 1.0});
        held.delayMs = 120'000;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/held.wav"),
                        held.withHeader("Content-Type", "audio/wav"));
        // Says it holds one byte more than 200 MiB, and sends only a little of it.
        Reply huge;
        huge.body = test::makeWav({.seconds = 1.0});
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/huge.wav"),
                        huge.withHeader("Content-Type", "audio/wav").withHeader("Content-Length", "209715201"));
        // A server that does not say how long the body is: it ends with the connection.
        QVERIFY(m_plain.listen());
        m_plain.setRoute(
            QStringLiteral("/unsized.wav"),
            {200, "audio/wav", test::makeWav({.seconds = 1.0}), /*ranges=*/false, /*declaresLength=*/false});
    }

    void seeksWhileLoadingAndAfter_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("storage") << QStringLiteral("/storage/v1/object/public/tracks/u/long.wav");
        QTest::newRow("redirected preview") << QStringLiteral("/previews/long.wav");
        QTest::newRow("slow answer") << QStringLiteral("/slow/long.wav");
    }

    // Seeks asked for while the item arrives are kept, the newest applied once it has loaded; a
    // seek after that moves it at once; the item plays to its end once, fetched once.
    void seeksWhileLoadingAndAfter()
    {
        QFETCH(QString, path);
        const QUrl url(m_backend.baseUrl().toString() + path);
        const qsizetype fetchesBefore = fetchesOf(url);
        auto player = makePlayer();
        QSignalSpy ended(player.get(), &MediaPlayer::ended);
        QSignalSpy failed(player.get(), &MediaPlayer::failed);
        SeekResult overtaken;
        SeekResult kept;
        player->setSource(url);
        player->play();
        QVERIFY(player->isPlaying());
        player->seek(0.5, recordInto(overtaken, player.get()));
        player->seek(1.0, recordInto(kept, player.get()));
        QCOMPARE(kept.calls, 0); // never from inside seek()

        QTRY_VERIFY_WITH_TIMEOUT(kept.calls == 1, kWaitMs);
        QCOMPARE(overtaken.calls, 1);
        QVERIFY(!overtaken.finished);
        QVERIFY(kept.finished);
        QVERIFY2(kept.positionAtCompletion >= 0.95, qPrintable(QString::number(kept.positionAtCompletion)));
        QVERIFY(player->isSeekable());

        SeekResult later;
        player->seek(2.4, recordInto(later, player.get()));
        QTRY_VERIFY_WITH_TIMEOUT(later.calls == 1, kWaitMs);
        QVERIFY(later.finished);
        QVERIFY2(later.positionAtCompletion >= 2.35, qPrintable(QString::number(later.positionAtCompletion)));

        QVERIFY(ended.wait(kWaitMs));
        QVERIFY(failed.isEmpty());
        QVERIFY(std::abs(player->duration() - 3.0) < 0.1);
        QVERIFY(!player->isPlaying());
        QCOMPARE(ended.size(), 1);
        if (!path.startsWith(QLatin1String("/previews")))
            QCOMPARE(fetchesOf(url) - fetchesBefore, 1);
    }

    // A new item while the first streams: the first's kept seek completes unfinished, nothing of
    // it is reported again, and the new one plays to its own end.
    void changesItemWhileStreaming()
    {
        auto player = makePlayer();
        QSignalSpy ended(player.get(), &MediaPlayer::ended);
        QSignalSpy failed(player.get(), &MediaPlayer::failed);
        double lastDuration = 0;
        connect(player.get(), &MediaPlayer::progress, this, [&](double, double duration) { lastDuration = duration; });
        player->setSource(objectUrl(QStringLiteral("u/long.wav")));
        player->play();
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > 0.3, kWaitMs);

        SeekResult onFirst;
        player->seek(2.5, recordInto(onFirst, player.get()));
        player->setSource(objectUrl(QStringLiteral("u/short.wav")));
        player->play();
        QVERIFY(ended.wait(kWaitMs));
        QCOMPARE(onFirst.calls, 1);
        QVERIFY(!onFirst.finished || onFirst.positionAtCompletion < 1.0);
        QVERIFY(failed.isEmpty());
        QCOMPARE(ended.size(), 1);
        QVERIFY(std::abs(lastDuration - 1.0) < 0.1);
        QCOMPARE(player->source(), objectUrl(QStringLiteral("u/short.wav")));
    }

    void destroyedWhileStreaming_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("waitForPlay");
        QTest::newRow("while it arrives") << QStringLiteral("/slow/long.wav") << false;
        QTest::newRow("while it plays") << QStringLiteral("/storage/v1/object/public/tracks/u/long.wav") << true;
    }

    // Going away mid-item ends its fetch and pipeline at once: no completion, no signal after.
    void destroyedWhileStreaming()
    {
        QFETCH(QString, path);
        QFETCH(bool, waitForPlay);
        auto calls = std::make_shared<int>(0);
        auto player = makePlayer();
        QPointer<MediaPlayer> watched(player.get());
        int signalsAfter = 0;
        bool gone = false;
        const auto count = [&] {
            if (gone)
                ++signalsAfter;
        };
        connect(player.get(), &MediaPlayer::progress, this, count);
        connect(player.get(), &MediaPlayer::ended, this, count);
        connect(player.get(), &MediaPlayer::failed, this, count);
        player->setSource(QUrl(m_backend.baseUrl().toString() + path));
        player->play();
        if (waitForPlay)
            QTRY_VERIFY_WITH_TIMEOUT(player->position() > 0.2, kWaitMs);
        player->seek(2.0, [calls](bool) { ++*calls; });
        gone = true;
        player.reset();
        QVERIFY(watched.isNull());
        // The slow answer arrives meanwhile; nothing may reach the player that went.
        QTest::qWait(600);
        QCOMPARE(*calls, 0);
        QCOMPARE(signalsAfter, 0);
    }

    void fetchesKeepToTheirLimits_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<bool>("plays");
        QTest::addColumn<QString>("failure"); // a part of the failure's text
        const qint64 uploadLimit = 209'715'200;
        QTest::newRow("within the limits")
            << objectUrl(QStringLiteral("u/short.wav")) << 5000 << uploadLimit << true << QString();
        QTest::newRow("held by the server") << QUrl(m_backend.baseUrl().toString() + QStringLiteral("/held.wav")) << 300
                                            << uploadLimit << false << QString();
        QTest::newRow("says it is too large") << QUrl(m_backend.baseUrl().toString() + QStringLiteral("/huge.wav")) << 0
                                              << uploadLimit << false << QStringLiteral("larger than 209715200 bytes");
        QTest::newRow("grows too large as it arrives")
            << m_plain.url(QStringLiteral("/unsized.wav")) << 0 << qint64(4096) << false
            << QStringLiteral("larger than 4096 bytes");
    }

    // No byte for the stall time, or a body larger than allowed (declared or counted), fails the
    // item; it never plays.
    void fetchesKeepToTheirLimits()
    {
        QFETCH(QUrl, url);
        QFETCH(int, stallMs);
        QFETCH(qint64, maxBytes);
        QFETCH(bool, plays);
        QFETCH(QString, failure);
        auto player = defaultMediaPlayerFactory({std::chrono::milliseconds(stallMs), maxBytes})();
        player->setVolume(0.0);
        QSignalSpy failed(player.get(), &MediaPlayer::failed);
        QSignalSpy ended(player.get(), &MediaPlayer::ended);
        SeekResult pending;
        player->setSource(url);
        player->seek(0.5, recordInto(pending, player.get()));
        player->play();
        if (plays) {
            QVERIFY(ended.wait(kWaitMs));
            QVERIFY(failed.isEmpty());
            return;
        }
        QVERIFY(failed.wait(kWaitMs));
        QVERIFY2(failed.first().first().toString().contains(failure), qPrintable(failed.first().first().toString()));
        QVERIFY(!player->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(pending.calls == 1, kWaitMs);
        QVERIFY(!pending.finished);
        QTest::qWait(200);
        QCOMPARE(failed.size(), 1);
        QVERIFY(ended.isEmpty());
        QCOMPARE(player->position(), 0.0);
    }

    void unreachableItemsFailOnce_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("missing object") << objectUrl(QStringLiteral("u/missing.wav"));
        QTest::newRow("connection dropped") << QUrl(m_backend.baseUrl().toString() + QStringLiteral("/dropped.wav"));
        QTest::newRow("refused connection") << QUrl(QStringLiteral("http://127.0.0.1:9/x.wav"));
    }

    void unreachableItemsFailOnce()
    {
        QFETCH(QUrl, url);
        auto player = makePlayer();
        QSignalSpy failed(player.get(), &MediaPlayer::failed);
        QSignalSpy ended(player.get(), &MediaPlayer::ended);
        QSignalSpy playing(player.get(), &MediaPlayer::playingChanged);
        SeekResult pending;
        player->setSource(url);
        player->seek(0.5, recordInto(pending, player.get()));
        player->play();
        QVERIFY(failed.wait(kWaitMs));
        QVERIFY(!failed.first().first().toString().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(pending.calls == 1, kWaitMs);
        QVERIFY(!pending.finished);
        QVERIFY(!player->isPlaying());
        QVERIFY(!playing.isEmpty() && !playing.last().first().toBool());
        // Play again on the failed item: still one failure, nothing plays.
        player->play();
        QTest::qWait(200);
        QCOMPARE(failed.size(), 1);
        QVERIFY(ended.isEmpty());
        QVERIFY(!player->isPlaying());
    }
};

QTEST_MAIN(MediaStorageTest)
#include "tst_media_storage.moc"
