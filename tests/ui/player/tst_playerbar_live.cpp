// The player bar on the application's real player: audio served by the local backend's storage.

#include "ui/design/QmlHarness.h"

#include "FakeLikes.h"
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

constexpr int kWaitMs = 15000;
const QUuid kProfile(QStringLiteral("5f0c1e2a-7b3d-4c8e-9a1f-2b3c4d5e6f70"));

const QByteArray kBar = R"qml(
import Kestro.Player
Item {
    width: 1100; height: 520
    property alias bar: bar
    PlayerBar {
        id: bar
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
    }
}
)qml";

Track ownTrack(qint64 id, const QString &title, std::optional<QString> audioPath, qint64 seconds)
{
    Track t;
    t.id = id;
    t.title = title;
    t.creatorName = QStringLiteral("ミカ");
    t.art = QStringLiteral("linear-gradient(135deg,#6E8BFF,#B96EFF)");
    t.audioPath = std::move(audioPath);
    t.durationSeconds = seconds;
    return t;
}

// An Apple Music engine that "plays" without sound: enough for the player to load a song.
class SilentEngine final : public PlayerAppleMusicEngine
{
public:
    QCoro::Task<Outcome> play(AppleMusicSong, bool) override
    {
        playing = true;
        co_return Outcome{AmEngineMode::Preview, false};
    }
    QCoro::Task<void> stop() override
    {
        playing = false;
        co_return;
    }
    void pause() override { playing = false; }
    void resume() override { playing = true; }
    void seek(double seconds) override { time = seconds; }
    void setVolume(float) override {}
    double currentTime() const override { return time; }
    double duration() const override { return 30; }
    bool isPlaying() const override { return playing; }
    AppleMusicCapability capability() const override { return AppleMusicCapability::Preview; }
    void setOnEnded(std::function<void()>) override {}

    bool playing = false;
    double time = 0;
};

void render(kestro::test::QmlHarness &h, const QString &name)
{
    QTest::qWait(30);
    const QImage image = h.grab();
    QVERIFY(image.save(kestro::test::artefactDir(QStringLiteral("ui_player")) + QStringLiteral("/live_") + name
                       + QStringLiteral(".png")));
}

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
    qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
    kestro::localbackend::defineSampleSchema(m_backend);
    m_backend.setBucketPublic(QStringLiteral("tracks"), true);
    m_backend.putObject(QStringLiteral("tracks"), QStringLiteral("bar/tone.wav"),
                        kestro::test::makeWav({.seconds = 2.0}), QStringLiteral("audio/wav"));
}

void PlayerBarLiveTest::barDrivesTheRealPlayer()
{
    PlayerViewModel player;
    kestro::test::FakeLikes likes;
    kestro::test::QmlHarness h;
    QQuickItem *root = h.create(kBar, 1100, 520);
    QVERIFY(root);
    auto *bar = root->property("bar").value<QQuickItem *>();
    bar->setProperty("player", QVariant::fromValue<QObject *>(&player));
    bar->setProperty("likes", QVariant::fromValue<QObject *>(&likes));
    bar->setProperty("profileID", kProfile.toString(QUuid::WithoutBraces));

    // Nothing loaded: nothing drawn, nothing refreshed.
    QVERIFY(!bar->isVisible());
    QVERIFY(likes.refreshes.isEmpty());

    const Track tone = ownTrack(7, QStringLiteral("Sine Morning"), QStringLiteral("bar/tone.wav"), 99);
    kestro::test::run(player.play(tone, {tone}));
    QVERIFY(bar->isVisible());
    QCOMPARE(likes.refreshes.size(), 1);
    QCOMPARE(child(bar, "title")->property("text").toString(), QStringLiteral("Sine Morning"));
    QCOMPARE(child(bar, "subtitle")->property("text").toString(), QStringLiteral("ミカ"));
    QVERIFY(child(bar, "likeButton")->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(child(bar, "totalTime")->property("text").toString(), QStringLiteral("0:02"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.3, kWaitMs);
    QVERIFY(child(bar, "progressFill")->width() > 0);
    QCOMPARE(child(bar, "playButton")->property("iconName").toString(), QStringLiteral("pause.fill"));

    // Pause, then seek by press and by drag: each writes the player's position.
    h.click(child(child(bar, "playButton"), "hitArea"), QPointF(10, 10));
    QVERIFY(!player.isPlaying());
    QQuickItem *seek = child(bar, "seekBar");
    press(h, seek, 0.75);
    QVERIFY(std::abs(player.currentTime() - 0.75 * player.duration()) < 0.05);
    QTest::mousePress(&h.window, Qt::LeftButton, Qt::NoModifier, seek->mapToScene(QPointF(2, 7)).toPoint());
    QTest::mouseMove(&h.window, seek->mapToScene(QPointF(seek->width() / 2, 7)).toPoint());
    QVERIFY(std::abs(player.currentTime() - 0.5 * player.duration()) < 0.05);
    QTest::mouseRelease(&h.window, Qt::LeftButton, Qt::NoModifier, seek->mapToScene(QPointF(seek->width() / 2, 7)).toPoint());
    QTRY_COMPARE(child(bar, "elapsedTime")->property("text").toString(), QStringLiteral("0:01"));

    // Volume and mute.
    QQuickItem *volume = child(bar, "volumeBar");
    press(h, volume, 0.25);
    QVERIFY(std::abs(player.volume() - 0.25f) < 0.02f);
    QCOMPARE(child(bar, "muteButton")->property("iconName").toString(), QStringLiteral("speaker.fill"));
    h.click(child(child(bar, "muteButton"), "hitArea"), QPointF(5, 5));
    QVERIFY(player.isMuted());
    QCOMPARE(player.effectiveVolume(), 0.0f);
    QCOMPARE(volume->property("value").toDouble(), 0.0);
    QCOMPARE(child(bar, "muteButton")->property("iconName").toString(), QStringLiteral("speaker.slash.fill"));
    press(h, volume, 0.6);
    QVERIFY(!player.isMuted());
    QVERIFY(std::abs(player.volume() - 0.6f) < 0.02f);

    // Transport buttons reach the player.
    h.click(child(child(bar, "shuffleButton"), "hitArea"), QPointF(5, 5));
    QVERIFY(player.shuffle());
    h.click(child(child(bar, "repeatButton"), "hitArea"), QPointF(5, 5));
    QCOMPARE(player.repeatMode(), PlayerViewModel::RepeatMode::All);
    QCOMPARE(child(bar, "repeatButton")->property("iconName").toString(), QStringLiteral("repeat"));
    h.click(child(child(bar, "repeatButton"), "hitArea"), QPointF(5, 5));
    QCOMPARE(child(bar, "repeatButton")->property("iconName").toString(), QStringLiteral("repeat.1"));
    render(h, QStringLiteral("own_track"));
}

void PlayerBarLiveTest::appleMusicItemOnTheRealPlayer()
{
    SilentEngine engine;
    PlayerViewModel player;
    player.attach(&engine, nullptr);
    kestro::test::QmlHarness h;
    QQuickItem *root = h.create(kBar, 1100, 520);
    QVERIFY(root);
    auto *bar = root->property("bar").value<QQuickItem *>();
    bar->setProperty("player", QVariant::fromValue<QObject *>(&player));
    bar->setProperty("profileID", kProfile.toString(QUuid::WithoutBraces));

    AppleMusicSong song;
    song.id = QStringLiteral("1440857781");
    song.title = QStringLiteral("Harbour Lights");
    song.artistName = QStringLiteral("The Tide");
    song.durationMs = 30000;
    player.playAppleMusic(song, {}, true);
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), kWaitMs);
    QVERIFY(child(bar, "appleMusicBadge")->isVisible());
    QVERIFY(!child(bar, "likeButton")->isVisible());
    QCOMPARE(child(bar, "title")->property("text").toString(), QStringLiteral("Harbour Lights"));
    QCOMPARE(child(bar, "subtitle")->property("text").toString(), QStringLiteral("The Tide"));
    render(h, QStringLiteral("apple_music"));
}

QTEST_MAIN(PlayerBarLiveTest)
#include "tst_playerbar_live.moc"
