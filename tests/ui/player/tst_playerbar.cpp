#include "ui/design/QmlHarness.h"

#include "FakeLikes.h"
#include "PlayerBarFormat.h"
#include "support/TestSupport.h"

#include <QQmlContext>
#include <QTest>

#include <cmath>
#include <limits>

using kestro::test::child;

namespace {

// Stand-ins with the shape of the player and playback-connect that the bar reads; they record
// what the bar calls so its wiring can be checked without playing audio.
const QByteArray kFixture = R"qml(
import Kestro.Player
Item {
    id: root
    width: 1100; height: 520
    property alias bar: bar
    property alias player: player
    property alias connect: connect
    property var likes: null
    property string profileID: "6f1c2b9e-0000-4000-8000-00000000abcd"

    QtObject {
        id: player
        property var currentTrack: null
        property bool isAppleMusicActive: false
        readonly property bool hasNowPlaying: !!currentTrack || isAppleMusicActive
        property string nowPlayingArt: "linear-gradient(135deg,#6E8BFF,#B96EFF)"
        property string nowPlayingTitle: ""
        property string nowPlayingArtist: ""
        property bool isPlaying: false
        property real currentTime: 0
        property real duration: 0
        property bool shuffle: false
        property int repeatMode: 0
        property real volume: 0.85
        property bool isMuted: false
        property var calls: []
        function note(c) { calls = calls.concat([c]) }
        function previous() { note("previous") }
        function next() { note("next") }
        function togglePlayPause() { note("togglePlayPause"); isPlaying = !isPlaying }
        function cycleRepeatMode() { note("cycleRepeatMode"); repeatMode = (repeatMode + 1) % 3 }
        function seek(s) { note("seek"); currentTime = Math.min(Math.max(s, 0), Math.max(duration, 0)) }
        function toggleMute() { note("toggleMute"); isMuted = !isMuted }
        function setVolume(v) { note("setVolume"); volume = Math.min(1, Math.max(0, v)); if (volume > 0) isMuted = false }
    }

    QtObject {
        id: connect
        property string deviceId: "DEV-HERE"
        property string deviceName: "iKestro · Studio"
        property var devices: []
        property var session: null
        readonly property string remotePlayingDeviceName:
            session && session.isPlaying && session.activeDeviceId !== deviceId ? session.activeDeviceName : ""
        property var calls: []
        function takeOver() { calls = calls.concat(["takeOver"]) }
        function transfer(d) { calls = calls.concat(["transfer:" + d.deviceId]) }
    }

    PlayerBar {
        id: bar
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        player: player
        connect: connect
        likes: root.likes
        profileID: root.profileID
    }
}
)qml";

QStringList calls(QObject *o)
{
    return o->property("calls").toStringList();
}

} // namespace

class PlayerBarTest : public QObject
{
    Q_OBJECT

private slots:
    void formatTime_data();
    void formatTime();
    void volumeSymbol_data();
    void volumeSymbol();

    void seekBarWritesWherePressed_data();
    void seekBarWritesWherePressed();
    void seekBarDragWritesEveryMove();
    void seekBarFill_data();
    void seekBarFill();

    void barDrawsNothingWithNothingLoaded();
    void ownTrackShowsLikeAndFollowsLikes();
    void appleMusicItemShowsBadgeAndNoLike();
    void signedOutDisablesLikeAndDevices();
    void otherDevicePlayingShowsItsName();
    void transportReflectsAndDrivesThePlayer();
    void seekAndProgressFollowThePosition();
    void volumeAndMute();
    void deviceButtonOpensThePickerAbove();
    void likesRefreshOnShowAndProfileChange();
};

void PlayerBarTest::formatTime_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0:00";
    QTest::newRow("under half") << 0.4 << "0:00";
    QTest::newRow("half rounds up") << 59.5 << "1:00";
    QTest::newRow("fraction") << 125.4 << "2:05";
    QTest::newRow("minutes unbounded") << 3725.0 << "62:05";
    QTest::newRow("nan") << std::nan("") << "0:00";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "0:00";
    QTest::newRow("negative") << -5.4 << "0:00";
    QTest::newRow("huge stays defined") << 1e300 << "150119987579016:32";
}

void PlayerBarTest::formatTime()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(kestro::player::formatTime(seconds), text);
}

void PlayerBarTest::volumeSymbol_data()
{
    QTest::addColumn<bool>("muted");
    QTest::addColumn<float>("volume");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("zero unmuted") << false << 0.0f << "speaker.slash.fill" << "ミュート解除";
    QTest::newRow("muted loud") << true << 0.85f << "speaker.slash.fill" << "ミュート解除";
    QTest::newRow("low") << false << 0.2f << "speaker.fill" << "ミュート";
    QTest::newRow("just below 0.34") << false << 0.3399f << "speaker.fill" << "ミュート";
    QTest::newRow("0.34") << false << 0.34f << "speaker.wave.1.fill" << "ミュート";
    QTest::newRow("just below 0.67") << false << 0.6699f << "speaker.wave.1.fill" << "ミュート";
    QTest::newRow("0.67") << false << 0.67f << "speaker.wave.2.fill" << "ミュート";
    QTest::newRow("0.85") << false << 0.85f << "speaker.wave.2.fill" << "ミュート";
}

void PlayerBarTest::volumeSymbol()
{
    QFETCH(bool, muted);
    QFETCH(float, volume);
    QFETCH(QString, symbol);
    QFETCH(QString, toolTip);
    QCOMPARE(kestro::player::volumeSymbol(muted, volume), symbol);
    QCOMPARE(kestro::player::muteToolTip(muted, volume), toolTip);
    // QML hands the volume over as a double; the thresholds still compare in single precision.
    PlayerBarFormat face;
    QCOMPARE(face.volumeSymbol(muted, double(volume)), symbol);
}

namespace {

const char *kSeekBar = R"qml(
import Kestro.Player
Item {
    width: 400; height: 80
    property alias bar: bar
    property var writes: []
    KestroSeekBar {
        id: bar
        x: 100; y: 13
        onMoved: v => { parent.writes = parent.writes.concat([v]); value = v }
    }
}
)qml";

} // namespace

void PlayerBarTest::seekBarWritesWherePressed_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("pressX");
    QTest::addColumn<double>("written");
    QTest::newRow("middle of 0...180") << 200.0 << 0.0 << 180.0 << 100.0 << 90.0;
    QTest::newRow("left edge") << 200.0 << 0.0 << 180.0 << 0.0 << 0.0;
    QTest::newRow("left of the bar") << 200.0 << 0.0 << 180.0 << -40.0 << 0.0;
    QTest::newRow("right edge") << 200.0 << 0.0 << 180.0 << 200.0 << 180.0;
    QTest::newRow("right of the bar") << 200.0 << 0.0 << 180.0 << 260.0 << 180.0;
    QTest::newRow("offset range") << 200.0 << 10.0 << 20.0 << 50.0 << 12.5;
    QTest::newRow("span zero") << 200.0 << 5.0 << 5.0 << 150.0 << 5.0;
    QTest::newRow("unknown duration") << 200.0 << 0.0 << 0.1 << 100.0 << 0.05;
    QTest::newRow("volume at 60 %") << 88.0 << 0.0 << 1.0 << 52.8 << 0.6;
    QTest::newRow("under 1 pt wide") << 0.5 << 0.0 << 10.0 << 0.4 << 4.0;
}

void PlayerBarTest::seekBarWritesWherePressed()
{
    QFETCH(double, width);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, pressX);
    QFETCH(double, written);

    kestro::test::QmlHarness h;
    QQuickItem *root = h.create(kSeekBar, 400, 80);
    QVERIFY(root);
    auto *bar = root->property("bar").value<QQuickItem *>();
    bar->setWidth(width);
    bar->setProperty("from", from);
    bar->setProperty("to", to);
    QCOMPARE(bar->height(), 14.0);
    // Presses outside the bar's rectangle start nowhere; a drag that leaves it keeps writing.
    // So presses left or right of the bar are made inside and dragged out.
    const double inside = std::clamp(pressX, 0.0, std::max(0.0, width - 1.0));
    const QPoint start = bar->mapToScene(QPointF(inside, 2)).toPoint();
    QTest::mousePress(&h.window, Qt::LeftButton, Qt::NoModifier, start);
    if (pressX != inside) {
        QTest::mouseMove(&h.window, bar->mapToScene(QPointF(pressX, 2)).toPoint());
    }
    QTest::mouseRelease(&h.window, Qt::LeftButton, Qt::NoModifier,
                        bar->mapToScene(QPointF(pressX, 2)).toPoint());
    const QVariantList writes = root->property("writes").toList();
    QVERIFY(!writes.isEmpty());
    // Scene positions are whole pixels; allow one pixel's worth of value.
    const double pixel = (to - from) / std::max(width, 1.0);
    QVERIFY2(std::abs(writes.last().toDouble() - written) <= pixel + 1e-9,
             qPrintable(QStringLiteral("wrote %1").arg(writes.last().toDouble())));
    if (to == from)
        QCOMPARE(bar->property("fillWidth").toDouble(), 0.0);
}

void PlayerBarTest::seekBarDragWritesEveryMove()
{
    kestro::test::QmlHarness h;
    QQuickItem *root = h.create(kSeekBar, 400, 80);
    QVERIFY(root);
    auto *bar = root->property("bar").value<QQuickItem *>();
    bar->setWidth(200);
    bar->setProperty("to", 100.0);
    QTest::mousePress(&h.window, Qt::LeftButton, Qt::NoModifier, bar->mapToScene(QPointF(20, 7)).toPoint());
    for (int x : {40, 80, 150, 260})
        QTest::mouseMove(&h.window, bar->mapToScene(QPointF(x, 30)).toPoint());
    QTest::mouseRelease(&h.window, Qt::LeftButton, Qt::NoModifier, bar->mapToScene(QPointF(260, 30)).toPoint());
    QList<double> writes;
    for (const QVariant &v : root->property("writes").toList())
        writes.append(v.toDouble());
    // The press, then one write per move (also beyond the end and below the bar), none on release.
    QCOMPARE(writes, (QList<double>{10, 20, 40, 75, 100}));
    QCOMPARE(bar->property("value").toDouble(), 100.0);
}

void PlayerBarTest::seekBarFill_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("fill");
    QTest::newRow("half") << 0.0 << 180.0 << 90.0 << 100.0;
    QTest::newRow("below the range") << 10.0 << 20.0 << 5.0 << 0.0;
    QTest::newRow("above the range") << 0.0 << 1.0 << 1.5 << 300.0;
    QTest::newRow("span zero") << 3.0 << 3.0 << 3.0 << 0.0;
    QTest::newRow("not a number") << 0.0 << 1.0 << std::nan("") << 0.0;
}

void PlayerBarTest::seekBarFill()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, value);
    QFETCH(double, fill);
    kestro::test::QmlHarness h;
    QQuickItem *root = h.create(kSeekBar, 400, 80);
    QVERIFY(root);
    auto *bar = root->property("bar").value<QQuickItem *>();
    bar->setWidth(200);
    bar->setProperty("from", from);
    bar->setProperty("to", to);
    bar->setProperty("value", value);
    QCOMPARE(child(bar, "seekFill")->width(), fill);
    QCOMPARE(child(bar, "seekTrack")->height(), 3.0);
    QCOMPARE(child(bar, "seekTrack")->width(), 200.0);
}

namespace {

struct BarFixture {
    kestro::test::QmlHarness h;
    QQuickItem *root = nullptr;
    QObject *player = nullptr;
    QObject *connect = nullptr;
    QQuickItem *bar = nullptr;

    bool load(QObject *likes = nullptr)
    {
        root = h.create(kFixture, 1100, 520);
        if (!root)
            return false;
        player = root->property("player").value<QObject *>();
        connect = root->property("connect").value<QObject *>();
        bar = root->property("bar").value<QQuickItem *>();
        if (likes)
            root->setProperty("likes", QVariant::fromValue(likes));
        return player && connect && bar;
    }
    QQuickItem *item(const char *name) const { return child(bar, name); }
    QString icon(const char *name) const { return item(name)->property("iconName").toString(); }
    QColor tint(const char *name) const { return item(name)->property("tint").value<QColor>(); }
    QString tip(const char *name) const { return item(name)->property("toolTipText").toString(); }
    bool clickable(const char *name) const { return item(name)->property("actionEnabled").toBool(); }
    QString text(const char *name) const { return item(name)->property("text").toString(); }
    void click(const char *name)
    {
        QQuickItem *hit = child(item(name), "hitArea");
        h.click(hit, QPointF(hit->width() / 2, hit->height() / 2));
    }
    void loadOwnTrack(qint64 id, const QString &title = QStringLiteral("夜明けのテープ"))
    {
        QJSValue track = h.engine.newObject();
        track.setProperty(QStringLiteral("id"), double(id));
        player->setProperty("currentTrack", QVariant::fromValue(track));
        player->setProperty("nowPlayingTitle", title);
        player->setProperty("nowPlayingArtist", QStringLiteral("rino"));
    }
    void render(const QString &name)
    {
        QTest::qWait(30);
        const QImage image = h.grab();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(kestro::test::artefactDir(QStringLiteral("ui_player")) + QLatin1Char('/') + name
                           + QStringLiteral(".png")));
    }
};

const QColor kAccent(0xff, 0x69, 0x52);
const QColor kMuted(0x8a, 0x8f, 0x9b);

} // namespace

void PlayerBarTest::barDrawsNothingWithNothingLoaded()
{
    BarFixture f;
    QVERIFY(f.load());
    QVERIFY(!f.bar->isVisible());
    QCOMPARE(f.bar->implicitHeight(), 0.0);
    f.loadOwnTrack(1);
    QVERIFY(f.bar->isVisible());
    QCOMPARE(f.bar->height(), 84.0);
    f.player->setProperty("currentTrack", QVariant());
    QVERIFY(!f.bar->isVisible());
}

void PlayerBarTest::ownTrackShowsLikeAndFollowsLikes()
{
    kestro::test::FakeLikes likes;
    likes.setLiked({42});
    BarFixture f;
    QVERIFY(f.load(&likes));
    f.loadOwnTrack(42);
    f.player->setProperty("isPlaying", true);
    f.player->setProperty("currentTime", 72.0);
    f.player->setProperty("duration", 214.0);

    QVERIFY(f.item("likeButton")->isVisible());
    QVERIFY(!f.item("appleMusicBadge")->isVisible());
    QCOMPARE(f.text("title"), QStringLiteral("夜明けのテープ"));
    QCOMPARE(f.text("subtitle"), QStringLiteral("rino"));
    QCOMPARE(f.icon("likeButton"), QStringLiteral("heart.fill"));
    QCOMPARE(f.tint("likeButton"), kAccent);
    QCOMPARE(f.tip("likeButton"), QStringLiteral("いいね解除"));
    QCOMPARE(f.item("likeButton")->property("accessibleName").toString(), QStringLiteral("いいね解除"));
    f.render(QStringLiteral("own_track_liked"));

    // A click shows the new state at once and keeps the button off until the toggle is done.
    f.click("likeButton");
    QCOMPARE(f.icon("likeButton"), QStringLiteral("heart"));
    QCOMPARE(f.tint("likeButton"), kMuted);
    QVERIFY(!f.clickable("likeButton"));
    f.click("likeButton");
    QCOMPARE(likes.toggles.size(), 1);
    QCOMPARE(likes.toggles.first().first, 42);
    QCOMPARE(likes.toggles.first().second, QUuid::fromString(f.root->property("profileID").toString()));
    QTRY_VERIFY(f.clickable("likeButton"));
    QCOMPARE(f.tip("likeButton"), QStringLiteral("いいね"));
    QCOMPARE(f.item("likeButton")->property("accessibleName").toString(), QStringLiteral("いいね"));
    f.render(QStringLiteral("own_track_not_liked"));
}

void PlayerBarTest::appleMusicItemShowsBadgeAndNoLike()
{
    BarFixture f;
    QVERIFY(f.load());
    f.player->setProperty("isAppleMusicActive", true);
    f.player->setProperty("nowPlayingTitle", QStringLiteral("Lemon Tree Avenue"));
    f.player->setProperty("nowPlayingArtist", QStringLiteral("The Harbour Lights"));
    f.player->setProperty("nowPlayingArt", QStringLiteral("#2a4d69"));
    f.player->setProperty("duration", 30.0);
    f.player->setProperty("currentTime", 11.0);
    QVERIFY(f.bar->isVisible());
    QVERIFY(!f.item("likeButton")->isVisible());
    QVERIFY(f.item("appleMusicBadge")->isVisible());
    QCOMPARE(f.text("subtitle"), QStringLiteral("The Harbour Lights"));
    // Both kinds at once never happen in the player, but an Apple Music item wins over a stale track.
    f.loadOwnTrack(9, QStringLiteral("Lemon Tree Avenue"));
    f.player->setProperty("nowPlayingArtist", QStringLiteral("The Harbour Lights"));
    QVERIFY(!f.item("likeButton")->isVisible());
    f.render(QStringLiteral("apple_music"));
}

void PlayerBarTest::signedOutDisablesLikeAndDevices()
{
    kestro::test::FakeLikes likes;
    likes.setLiked({3});
    BarFixture f;
    QVERIFY(f.load(&likes));
    f.root->setProperty("profileID", QString());
    f.loadOwnTrack(3);
    QVERIFY(!f.clickable("likeButton"));
    QVERIFY(!f.clickable("deviceButton"));
    QCOMPARE(f.tip("likeButton"), QStringLiteral("ログインが必要です"));
    QCOMPARE(f.tip("deviceButton"), QStringLiteral("ログインが必要です"));
    f.click("likeButton");
    f.click("deviceButton");
    QVERIFY(likes.toggles.isEmpty());
    QVERIFY(!f.bar->property("showDevicePicker").toBool());
    // The refresh runs for nobody, which empties the liked ids.
    QTRY_VERIFY(!likes.refreshes.isEmpty() && likes.refreshes.last().finished);
    QVERIFY(!likes.refreshes.last().user.has_value());
    QCOMPARE(f.icon("likeButton"), QStringLiteral("heart"));
    f.render(QStringLiteral("signed_out"));
}

void PlayerBarTest::otherDevicePlayingShowsItsName()
{
    BarFixture f;
    QVERIFY(f.load());
    f.loadOwnTrack(5);
    QCOMPARE(f.tint("deviceButton"), kMuted);
    QCOMPARE(f.tip("deviceButton"), QStringLiteral("デバイスに接続"));

    QJSValue session = f.h.engine.newObject();
    session.setProperty(QStringLiteral("activeDeviceId"), QStringLiteral("PHONE-1"));
    session.setProperty(QStringLiteral("activeDeviceName"), QStringLiteral("rino の iPhone"));
    session.setProperty(QStringLiteral("isPlaying"), true);
    f.connect->setProperty("session", QVariant::fromValue(session));
    QCOMPARE(f.text("subtitle"), QStringLiteral("再生中: rino の iPhone"));
    QCOMPARE(f.item("subtitle")->property("color").value<QColor>(), kAccent);
    QCOMPARE(f.tint("deviceButton"), kAccent);
    QCOMPARE(f.tip("deviceButton"), QStringLiteral("再生中: rino の iPhone"));
    f.render(QStringLiteral("remote_playing"));

    // That device stops: the artist comes back.
    session.setProperty(QStringLiteral("isPlaying"), false);
    f.connect->setProperty("session", QVariant::fromValue(session));
    QCOMPARE(f.text("subtitle"), QStringLiteral("rino"));
    QCOMPARE(f.tint("deviceButton"), kMuted);
}

void PlayerBarTest::transportReflectsAndDrivesThePlayer()
{
    BarFixture f;
    QVERIFY(f.load());
    f.loadOwnTrack(5);

    // Paused: play glyph nudged right; playing: pause glyph centred.
    QCOMPARE(f.icon("playButton"), QStringLiteral("play.fill"));
    QCOMPARE(f.item("playButton")->property("glyphOffsetX").toDouble(), 0.5);
    QCOMPARE(f.tip("playButton"), QStringLiteral("再生"));
    f.click("playButton");
    QCOMPARE(f.icon("playButton"), QStringLiteral("pause.fill"));
    QCOMPARE(f.item("playButton")->property("glyphOffsetX").toDouble(), 0.0);
    QCOMPARE(f.tip("playButton"), QStringLiteral("一時停止"));
    // The round button takes clicks on its circle only, not in the corners of its square.
    QQuickItem *play = child(f.item("playButton"), "hitArea");
    f.h.click(play, QPointF(1, 1));
    QCOMPARE(f.icon("playButton"), QStringLiteral("pause.fill"));

    // Repeat cycles off → all → one → off, drawn by the player's answer.
    const QList<std::pair<QString, QColor>> repeat{{"repeat", kAccent}, {"repeat.1", kAccent}, {"repeat", kMuted}};
    QCOMPARE(f.tint("repeatButton"), kMuted);
    for (const auto &[symbol, colour] : repeat) {
        f.click("repeatButton");
        QCOMPARE(f.icon("repeatButton"), symbol);
        QCOMPARE(f.tint("repeatButton"), colour);
    }

    QCOMPARE(f.tint("shuffleButton"), kMuted);
    f.click("shuffleButton");
    QVERIFY(f.player->property("shuffle").toBool());
    QCOMPARE(f.tint("shuffleButton"), kAccent);

    f.click("previousButton");
    f.click("nextButton");
    QCOMPARE(calls(f.player), (QStringList{"togglePlayPause", "cycleRepeatMode", "cycleRepeatMode",
                                           "cycleRepeatMode", "previous", "next"}));
    f.player->setProperty("repeatMode", 2);
    f.render(QStringLiteral("playing_repeat_one_shuffle"));
}

void PlayerBarTest::seekAndProgressFollowThePosition()
{
    BarFixture f;
    QVERIFY(f.load());
    f.loadOwnTrack(5);

    // Duration not known yet: total 0:00, empty progress, a range of 0 to 0.1 s.
    QCOMPARE(f.text("totalTime"), QStringLiteral("0:00"));
    QCOMPARE(f.item("progressFill")->width(), 0.0);
    QCOMPARE(f.item("seekBar")->property("to").toDouble(), 0.1);
    f.render(QStringLiteral("duration_unknown"));

    f.player->setProperty("duration", 200.0);
    f.player->setProperty("currentTime", 59.5);
    QCOMPARE(f.text("elapsedTime"), QStringLiteral("1:00"));
    QCOMPARE(f.text("totalTime"), QStringLiteral("3:20"));
    QCOMPARE(f.item("progressFill")->width(), f.bar->width() * 59.5 / 200.0);

    QQuickItem *seek = f.item("seekBar");
    QTest::mousePress(&f.h.window, Qt::LeftButton, Qt::NoModifier,
                      seek->mapToScene(QPointF(seek->width() / 4, 7)).toPoint());
    QTest::mouseMove(&f.h.window, seek->mapToScene(QPointF(seek->width() / 2, 7)).toPoint());
    QTest::mouseRelease(&f.h.window, Qt::LeftButton, Qt::NoModifier,
                        seek->mapToScene(QPointF(seek->width() / 2, 7)).toPoint());
    QCOMPARE(calls(f.player), (QStringList{"seek", "seek"}));
    QVERIFY(std::abs(f.player->property("currentTime").toDouble() - 100.0) < 200.0 / seek->width() + 1e-9);

    // Past the end the progress line runs beyond the bar.
    f.player->setProperty("currentTime", 300.0);
    QVERIFY(f.item("progressFill")->width() > f.bar->width());
    f.player->setProperty("currentTime", -4.0);
    QCOMPARE(f.item("progressFill")->width(), 0.0);
}

void PlayerBarTest::volumeAndMute()
{
    BarFixture f;
    QVERIFY(f.load());
    f.loadOwnTrack(5);
    QQuickItem *volume = f.item("volumeBar");
    QCOMPARE(volume->width(), 88.0);
    QCOMPARE(f.icon("muteButton"), QStringLiteral("speaker.wave.2.fill"));
    QCOMPARE(f.tip("muteButton"), QStringLiteral("ミュート"));

    f.click("muteButton");
    QCOMPARE(f.icon("muteButton"), QStringLiteral("speaker.slash.fill"));
    QCOMPARE(f.tip("muteButton"), QStringLiteral("ミュート解除"));
    QCOMPARE(volume->property("value").toDouble(), 0.0);
    QCOMPARE(child(volume, "seekFill")->width(), 0.0);
    f.render(QStringLiteral("muted"));

    // Dragging the volume while muted sets it and ends the mute.
    QTest::mouseClick(&f.h.window, Qt::LeftButton, Qt::NoModifier,
                      volume->mapToScene(QPointF(volume->width() * 0.3, 7)).toPoint());
    QVERIFY(!f.player->property("isMuted").toBool());
    QVERIFY(std::abs(f.player->property("volume").toDouble() - 0.3) < 0.02);
    QCOMPARE(f.icon("muteButton"), QStringLiteral("speaker.fill"));

    // Volume 0 without mute reads as muted and offers to unmute.
    f.player->setProperty("volume", 0.0);
    QCOMPARE(f.icon("muteButton"), QStringLiteral("speaker.slash.fill"));
    QCOMPARE(f.tip("muteButton"), QStringLiteral("ミュート解除"));
    QCOMPARE(calls(f.player), (QStringList{"toggleMute", "setVolume"}));
}

void PlayerBarTest::deviceButtonOpensThePickerAbove()
{
    BarFixture f;
    QVERIFY(f.load());
    f.loadOwnTrack(5);
    QVERIFY(!f.bar->property("showDevicePicker").toBool());
    f.click("deviceButton");
    QTRY_VERIFY(f.bar->property("showDevicePicker").toBool());
    auto *popup = f.bar->property("devicePickerPopup").value<QObject *>();
    auto *loader = popup->property("contentItem").value<QQuickItem *>();
    QTRY_VERIFY(loader->property("item").value<QQuickItem *>());
    auto *picker = loader->property("item").value<QQuickItem *>();
    // It opens above the button and hands the same service on.
    QQuickItem *button = f.item("deviceButton");
    QVERIFY(picker->mapToScene(QPointF(0, picker->height())).y() <= button->mapToScene(QPointF(0, 0)).y());
    QCOMPARE(picker->property("connect").value<QObject *>(), f.connect);
    f.render(QStringLiteral("device_picker_open"));

    // A tap on this device takes over, then the popover closes.
    f.h.click(child(picker, "thisDeviceRow"), QPointF(40, 10));
    QTRY_VERIFY(!f.bar->property("showDevicePicker").toBool());
    QCOMPARE(calls(f.connect), QStringList{"takeOver"});

    // A click outside closes it too.
    f.click("deviceButton");
    QTRY_VERIFY(f.bar->property("showDevicePicker").toBool());
    QTest::mouseClick(&f.h.window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTRY_VERIFY(!f.bar->property("showDevicePicker").toBool());
}

void PlayerBarTest::likesRefreshOnShowAndProfileChange()
{
    kestro::test::FakeLikes likes;
    likes.refreshDelayMs = 60000;
    BarFixture f;
    QVERIFY(f.load(&likes));
    // Nothing loaded: the bar is not shown and refreshes nothing.
    QVERIFY(likes.refreshes.isEmpty());
    f.loadOwnTrack(1);
    QCOMPARE(likes.refreshes.size(), 1);
    const QUuid first = QUuid::fromString(f.root->property("profileID").toString());
    QCOMPARE(likes.refreshes.at(0).user, std::optional<QUuid>(first));

    // A new profile supersedes the running refresh.
    const QString second = QStringLiteral("0b7e9a55-1111-4222-8333-444455556666");
    f.root->setProperty("profileID", second);
    QCOMPARE(likes.refreshes.size(), 2);
    QTRY_VERIFY(likes.refreshes.at(0).cancelled);
    QCOMPARE(likes.refreshes.at(1).user, std::optional<QUuid>(QUuid::fromString(second)));
    // The same profile in another letter case is no change.
    f.root->setProperty("profileID", second.toUpper());
    QCOMPARE(likes.refreshes.size(), 2);

    // Signing out refreshes for nobody ("out").
    f.root->setProperty("profileID", QString());
    QCOMPARE(likes.refreshes.size(), 3);
    QVERIFY(!likes.refreshes.at(2).user.has_value());
    QCOMPARE(f.bar->findChild<QObject *>(QStringLiteral("likesLink"))->property("profileKey").toString(), QStringLiteral("out"));

    // Removing the bar cancels what runs.
    delete f.root;
    f.root = nullptr;
    QTRY_VERIFY(likes.refreshes.at(2).cancelled);
}

QTEST_MAIN(PlayerBarTest)
#include "tst_playerbar.moc"
