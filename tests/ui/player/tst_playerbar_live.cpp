// The player bar on the application's real player: audio served by the local backend's storage.

#include "PlayerFixture.h"

#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/playback/PlayerViewModel.h"
#include "support/TestSupport.h"
#include "support/Wav.h"

#include <QTest>

#include <cmath>

using namespace kestro;
using namespace std::chrono_literals;
using kestro::localbackend::LocalBackend;
using kestro::test::child;

namespace {

// The cap for each poll on the real player, whose loading from the local backend and playback take
// real time.
constexpr int kWaitMs = 15000;
// A fixed profile, passed to the bar without braces so the bar loads signed in.
const QUuid kProfile(QStringLiteral("5f0c1e2a-7b3d-4c8e-9a1f-2b3c4d5e6f70"));

void render(kestro::test::QmlHarness &h, const QString &name)
{
    // A short wait lets the scene settle before the grab. Shots are saved under ui_player with a
    // "live_" prefix.
    QTest::qWait(30);
    test::saveRender(h.grab(), QStringLiteral("ui_player"), QStringLiteral("live_") + name);
}

// Clicks at the given fraction of the item's width, halfway down its height. For example, 0.75 of
// a seek bar seeks to three quarters of the duration.
void press(kestro::test::QmlHarness &h, QQuickItem *item, double fraction)
{
    QTest::mouseClick(&h.window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() * fraction, item->height() / 2)).toPoint());
}

} // namespace

class PlayerBarLiveTest : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend;

private slots:
    void initTestCase();
    void barDrivesTheRealPlayer();
    void appleMusicItemOnTheRealPlayer();
};

void PlayerBarLiveTest::initTestCase()
{
    QVERIFY(m_backend.start());
    // The backend address is set in the environment before any test creates a player.
    qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
    kestro::localbackend::defineSampleSchema(m_backend);
    m_backend.setBucketPublic(QStringLiteral("tracks"), true);
    // A 2-second WAV in a public bucket is the audio the player streams, so the total later reads
    // "0:02".
    m_backend.putObject(QStringLiteral("tracks"), QStringLiteral("bar/tone.wav"),
                        kestro::test::makeWav({.seconds = 2.0}), QStringLiteral("audio/wav"));
}

void PlayerBarLiveTest::barDrivesTheRealPlayer()
{
    PlayerViewModel player;
    kestro::test::UnboundConnect connect;
    kestro::test::QmlHarness h;
    QQuickItem *root = h.create(QString::fromUtf8(test::kBarQml), 1100, 520,
                                test::barProperties(player, connect.connect, nullptr, kProfile.toString(QUuid::WithoutBraces)));
    QVERIFY(root);
    root->setSize(QSizeF(1100, 520));
    auto *bar = root->property("bar").value<QQuickItem *>();

    // Nothing loaded: nothing drawn.
    QVERIFY(!bar->isVisible());

    // The total shown below is the 0:02 of the stored file, not the 99 passed here.
    Track tone = test::ownTrack(7, QStringLiteral("Sine Morning"), 99);
    tone.creatorName = QStringLiteral("ミカ");
    kestro::test::run(player.play(tone, {tone}));
    QVERIFY(bar->isVisible());
    QCOMPARE(child(bar, "title")->property("text").toString(), QStringLiteral("Sine Morning"));
    QCOMPARE(child(bar, "subtitle")->property("text").toString(), QStringLiteral("ミカ"));
    QVERIFY(child(bar, "likeButton")->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(child(bar, "totalTime")->property("text").toString(), QStringLiteral("0:02"), kWaitMs);
    // A position past 0.3 s shows real playback progress before the progress fill is checked.
    QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.3, kWaitMs);
    QVERIFY(child(bar, "progressFill")->width() > 0);
    QCOMPARE(child(bar, "playButton")->property("iconName").toString(), QStringLiteral("pause.fill"));

    // Pause, then seek by press and by drag: each writes the player's position.
    h.click(child(child(bar, "playButton"), "hitArea"), QPointF(10, 10));
    QVERIFY(!player.isPlaying());
    QQuickItem *seek = child(bar, "seekBar");
    press(h, seek, 0.75);
    // The press at 0.75 seeks to three quarters of the roughly 2-second duration, about 1.5 s,
    // within 0.05 s.
    QVERIFY(std::abs(player.currentTime() - 0.75 * player.duration()) < 0.05);
    QTest::mousePress(&h.window, Qt::LeftButton, Qt::NoModifier, seek->mapToScene(QPointF(2, 7)).toPoint());
    QTest::mouseMove(&h.window, seek->mapToScene(QPointF(seek->width() / 2, 7)).toPoint());
    // The drag writes while the button is still held: the position is already at half before the
    // release.
    QVERIFY(std::abs(player.currentTime() - 0.5 * player.duration()) < 0.05);
    QTest::mouseRelease(&h.window, Qt::LeftButton, Qt::NoModifier, seek->mapToScene(QPointF(seek->width() / 2, 7)).toPoint());
    // Half of the 2-second tone is 1 s, shown as "0:01".
    QTRY_COMPARE(child(bar, "elapsedTime")->property("text").toString(), QStringLiteral("0:01"));

    // Volume and mute.
    QQuickItem *volume = child(bar, "volumeBar");
    press(h, volume, 0.25);
    QVERIFY(std::abs(player.volume() - 0.25f) < 0.02f);
    // 0.25 is below 0.34, so the speaker shows no waves.
    QCOMPARE(child(bar, "muteButton")->property("iconName").toString(), QStringLiteral("speaker.fill"));
    h.click(child(child(bar, "muteButton"), "hitArea"), QPointF(5, 5));
    QVERIFY(player.isMuted());
    QCOMPARE(player.effectiveVolume(), 0.0f);
    // While muted, the effective volume and the volume bar both read 0.
    QCOMPARE(volume->property("value").toDouble(), 0.0);
    QCOMPARE(child(bar, "muteButton")->property("iconName").toString(), QStringLiteral("speaker.slash.fill"));
    // Pressing the volume bar while muted sets the level to 0.6 and ends the mute.
    press(h, volume, 0.6);
    QVERIFY(!player.isMuted());
    QVERIFY(std::abs(player.volume() - 0.6f) < 0.02f);

    // Transport buttons reach the player.
    h.click(child(child(bar, "shuffleButton"), "hitArea"), QPointF(5, 5));
    QVERIFY(player.shuffle());
    h.click(child(child(bar, "repeatButton"), "hitArea"), QPointF(5, 5));
    // The first repeat click goes from Off to All (still drawn as "repeat"), and the second goes
    // to One.
    QCOMPARE(player.repeatMode(), PlayerViewModel::RepeatMode::All);
    QCOMPARE(child(bar, "repeatButton")->property("iconName").toString(), QStringLiteral("repeat"));
    h.click(child(child(bar, "repeatButton"), "hitArea"), QPointF(5, 5));
    QCOMPARE(child(bar, "repeatButton")->property("iconName").toString(), QStringLiteral("repeat.1"));
    render(h, QStringLiteral("own_track"));
}

void PlayerBarLiveTest::appleMusicItemOnTheRealPlayer()
{
    // A SilentEngine attached to the player takes the Apple Music item, so nothing is heard.
    kestro::test::SilentEngine engine;
    PlayerViewModel player;
    player.attach(&engine, nullptr);
    kestro::test::UnboundConnect connect;
    kestro::test::QmlHarness h;
    QQuickItem *root = h.create(QString::fromUtf8(test::kBarQml), 1100, 520,
                                test::barProperties(player, connect.connect, nullptr, kProfile.toString(QUuid::WithoutBraces)));
    QVERIFY(root);
    root->setSize(QSizeF(1100, 520));
    auto *bar = root->property("bar").value<QQuickItem *>();

    AppleMusicSong song;
    song.id = QStringLiteral("1440857781");
    song.title = QStringLiteral("Harbour Lights");
    song.artistName = QStringLiteral("The Tide");
    // 30000 ms is a 30-second song.
    song.durationMs = 30000;
    player.playAppleMusic(song, {}, true);
    // The bar only shows once the Apple Music item has started, which happens asynchronously.
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), kWaitMs);
    QVERIFY(child(bar, "appleMusicBadge")->isVisible());
    QVERIFY(!child(bar, "likeButton")->isVisible());
    QCOMPARE(child(bar, "title")->property("text").toString(), QStringLiteral("Harbour Lights"));
    QCOMPARE(child(bar, "subtitle")->property("text").toString(), QStringLiteral("The Tide"));
    render(h, QStringLiteral("apple_music"));
}

QTEST_MAIN(PlayerBarLiveTest)
#include "tst_playerbar_live.moc"
