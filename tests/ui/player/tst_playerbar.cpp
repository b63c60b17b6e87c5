// The player bar on the application's own player (scripted media players, so nothing is heard)
// and an unbound playback-connect; its seek bar; the formatting of times and the volume symbol.

#include "PlayerFixture.h"
#include "PlayerBarFormat.h"
#include "support/TestSupport.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace kestro;
using kestro::test::child;

// QTest runs each private slot as a test through QTEST_MAIN. A slot ending in _data fills a row
// table, and the slot of the same name without that suffix runs once per row.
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
    void ownTrackShowsTitleAndTimes();
    void appleMusicItemShowsBadgeAndNoLike();
    void signedOutDisablesLikeAndDevices();
    void transportReflectsAndDrivesThePlayer();
    void seekAndProgressFollowThePosition();
    void volumeAndMute();
    void deviceButtonOpensThePickerAbove();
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
    // NaN, infinity and negative inputs all read as "0:00" rather than an undefined or negative
    // time.
    QTest::newRow("nan") << std::nan("") << "0:00";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "0:00";
    QTest::newRow("negative") << -5.4 << "0:00";
    // A value far beyond any real track still gives a defined, finite text rather than overflowing
    // the integer conversion.
    QTest::newRow("huge stays defined") << 1e300 << "150119987579016:32";
}

void PlayerBarTest::formatTime()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(kestro::player::formatTime(seconds), text);
}

// The rows pin the two thresholds, 0.34 and 0.67, from both sides. Below 0.34 gives one wave-less
// speaker, from 0.34 to below 0.67 gives one wave, and from 0.67 up gives two waves. Muted, or a
// volume of exactly zero, gives the slashed speaker and the unmute tool tip whatever the level.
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
    // The QML-facing PlayerBarFormat must agree with the free function for every row.
    QCOMPARE(face.volumeSymbol(muted, double(volume)), symbol);
}

namespace {

// A minimal scene for the seek bar alone. The onMoved handler appends each value to writes in
// order and assigns it back to value, so value follows the last write. The bar sits at x 100
// inside a 400-wide root, so a point 40 left of it (scene x 60) or 260 right of it (scene x 360)
// is still inside the window.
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

// The expected write is from + pressX / width × (to − from), clamped to the range. For example, 10
// + 50/200 × 10 = 12.5, and 52.8/88 × 1 = 0.6. When the span is zero, the write is from itself
// (5). A duration of 0.1 still gives a span, so 100/200 × 0.1 = 0.05.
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
    // The bar fixes its own height at 14 regardless of the width set here.
    QCOMPARE(bar->height(), 14.0);
    // Presses outside the bar's rectangle start nowhere; a drag that leaves it keeps writing.
    // So presses left or right of the bar are made inside and dragged out.
    const double inside = std::clamp(pressX, 0.0, std::max(0.0, width - 1.0));
    const QPoint start = bar->mapToScene(QPointF(inside, 2)).toPoint();
    QTest::mousePress(&h.window, Qt::LeftButton, Qt::NoModifier, start);
    // The move happens only when the press was clamped. A press made at its own point gets no
    // move, so the release position alone decides nothing extra.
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
    // A zero span must leave the fill empty rather than dividing by zero.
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
    // The press at x 20 of a 200-wide bar over 0…100 writes 10.
    QTest::mousePress(&h.window, Qt::LeftButton, Qt::NoModifier, bar->mapToScene(QPointF(20, 7)).toPoint());
    // The moves go to x 40, 80 and 150, writing 20, 40 and 75. Then x 260, past the end, clamps to
    // 100. The y of 30 lies below the 14-high bar, yet each move still writes.
    for (int x : {40, 80, 150, 260})
        QTest::mouseMove(&h.window, bar->mapToScene(QPointF(x, 30)).toPoint());
    QTest::mouseRelease(&h.window, Qt::LeftButton, Qt::NoModifier, bar->mapToScene(QPointF(260, 30)).toPoint());
    QList<double> writes;
    for (const QVariant &v : root->property("writes").toList())
        writes.append(v.toDouble());
    // The press, then one write per move (also beyond the end and below the bar), none on release.
    QCOMPARE(writes, (QList<double>{10, 20, 40, 75, 100}));
    // The last write, 100, is also the value left on the bar through the onMoved assignment.
    QCOMPARE(bar->property("value").toDouble(), 100.0);
}

// The fill is value / span × width and is not clamped above. For example, 90/180 × 200 = 100, and
// 1.5/1 × 200 = 300. A value below from, a zero span and NaN each give 0.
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
    // The track is 3 high and spans the whole 200 width, whatever the value.
    QCOMPARE(child(bar, "seekTrack")->width(), 200.0);
}

namespace {

using test::BarFixture;
// References to the fixture's two tint colours: the accent tint marks an active control, and the
// muted tint marks an inactive one.
const QColor &kAccent = test::kBarAccent;
const QColor &kMuted = test::kBarMuted;

} // namespace

void PlayerBarTest::barDrawsNothingWithNothingLoaded()
{
    BarFixture f;
    QVERIFY(f.load());
    QVERIFY(!f.bar->isVisible());
    // With no track loaded, the bar is hidden and reserves no height. After play, it takes a fixed
    // 84.
    QCOMPARE(f.bar->implicitHeight(), 0.0);
    f.play({test::ownTrack(1, QStringLiteral("夜明けのテープ"))});
    QVERIFY(f.bar->isVisible());
    QCOMPARE(f.bar->height(), 84.0);
}

void PlayerBarTest::ownTrackShowsTitleAndTimes()
{
    BarFixture f;
    QVERIFY(f.load());
    test::ScriptedMediaPlayer *media = f.play({test::ownTrack(42, QStringLiteral("夜明けのテープ"))});
    // The ticked position of 72 s shows as "1:12". The total "3:34" (214 s) and the subtitle come
    // from the track the fixture builds.
    media->tick(72);

    QVERIFY(f.item("likeButton")->isVisible());
    QVERIFY(!f.item("appleMusicBadge")->isVisible());
    QCOMPARE(f.text("title"), QStringLiteral("夜明けのテープ"));
    QCOMPARE(f.text("subtitle"), QStringLiteral("rino"));
    QCOMPARE(f.text("elapsedTime"), QStringLiteral("1:12"));
    QCOMPARE(f.text("totalTime"), QStringLiteral("3:34"));
    // Without the likes the heart shows the track as not liked.
    QCOMPARE(f.icon("likeButton"), QStringLiteral("heart"));
    QCOMPARE(f.tint("likeButton"), kMuted);
    QCOMPARE(f.tip("likeButton"), QStringLiteral("いいね"));
}

void PlayerBarTest::appleMusicItemShowsBadgeAndNoLike()
{
    BarFixture f;
    QVERIFY(f.load());
    f.play({test::ownTrack(9, QStringLiteral("夜明けのテープ"))});
    QVERIFY(f.item("likeButton")->isVisible());

    // An Apple Music song replaces the own track: badge, no heart.
    f.player.playAppleMusic(test::appleMusicSong(QStringLiteral("1440857781"), QStringLiteral("Lemon Tree Avenue"),
                                                 QStringLiteral("The Harbour Lights")),
                            {}, true);
    // playAppleMusic completes later, so the test waits for the player to report it active before
    // reading the bar.
    QTRY_VERIFY(f.player.isAppleMusicActive());
    QVERIFY(f.bar->isVisible());
    QVERIFY(!f.item("likeButton")->isVisible());
    QVERIFY(f.item("appleMusicBadge")->isVisible());
    QCOMPARE(f.text("title"), QStringLiteral("Lemon Tree Avenue"));
    QCOMPARE(f.text("subtitle"), QStringLiteral("The Harbour Lights"));
    // The 0:30 total comes from the song the fixture builds, not from the own track it replaced.
    QCOMPARE(f.text("totalTime"), QStringLiteral("0:30"));
    f.render(QStringLiteral("apple_music"));
}

void PlayerBarTest::signedOutDisablesLikeAndDevices()
{
    BarFixture f;
    // An empty profile string loads the bar signed out.
    QVERIFY(f.load(nullptr, QString()));
    f.play({test::ownTrack(3, QStringLiteral("Quiet"))});
    QVERIFY(!f.clickable("likeButton"));
    QVERIFY(!f.clickable("deviceButton"));
    QCOMPARE(f.tip("likeButton"), QStringLiteral("ログインが必要です"));
    QCOMPARE(f.tip("deviceButton"), QStringLiteral("ログインが必要です"));
    // Clicking the disabled device button must not open the picker.
    f.click("deviceButton");
    QVERIFY(!f.bar->property("showDevicePicker").toBool());
    QCOMPARE(f.icon("likeButton"), QStringLiteral("heart"));
    f.render(QStringLiteral("signed_out"));
}

void PlayerBarTest::transportReflectsAndDrivesThePlayer()
{
    BarFixture f;
    QVERIFY(f.load());
    const QList<Track> tracks{test::ownTrack(5, QStringLiteral("One")), test::ownTrack(6, QStringLiteral("Two")),
                              test::ownTrack(7, QStringLiteral("Three"))};
    test::ScriptedMediaPlayer *media = f.play(tracks);

    // Playing: pause glyph centred; paused: play glyph nudged right.
    QCOMPARE(f.icon("playButton"), QStringLiteral("pause.fill"));
    // The pause glyph sits at offset 0. The play glyph below is moved 0.5 to the right.
    QCOMPARE(f.item("playButton")->property("glyphOffsetX").toDouble(), 0.0);
    QCOMPARE(f.tip("playButton"), QStringLiteral("一時停止"));
    f.click("playButton");
    QVERIFY(!f.player.isPlaying());
    QVERIFY(!media->isPlaying());
    QCOMPARE(f.icon("playButton"), QStringLiteral("play.fill"));
    QCOMPARE(f.item("playButton")->property("glyphOffsetX").toDouble(), 0.5);
    QCOMPARE(f.tip("playButton"), QStringLiteral("再生"));
    // The round button takes clicks on its circle only, not in the corners of its square.
    f.h.click(child(f.item("playButton"), "hitArea"), QPointF(1, 1));
    QCOMPARE(f.icon("playButton"), QStringLiteral("play.fill"));
    f.click("playButton");
    QVERIFY(f.player.isPlaying());

    // Repeat cycles off → all → one → off, drawn from the player's mode.
    const QList<std::tuple<PlayerViewModel::RepeatMode, QString, QColor>> repeat{
        {PlayerViewModel::RepeatMode::All, "repeat", kAccent},
        {PlayerViewModel::RepeatMode::One, "repeat.1", kAccent},
        {PlayerViewModel::RepeatMode::Off, "repeat", kMuted}};
    // Repeat starts Off, which is drawn with the muted tint. Off and All share the "repeat" symbol
    // and differ only by tint, so the loop checks mode, symbol and colour after each click.
    QCOMPARE(f.tint("repeatButton"), kMuted);
    for (const auto &[mode, symbol, colour] : repeat) {
        f.click("repeatButton");
        QCOMPARE(f.player.repeatMode(), mode);
        QCOMPARE(f.icon("repeatButton"), symbol);
        QCOMPARE(f.tint("repeatButton"), colour);
    }

    QCOMPARE(f.tint("shuffleButton"), kMuted);
    f.click("shuffleButton");
    QVERIFY(f.player.shuffle());
    QCOMPARE(f.tint("shuffleButton"), kAccent);
    f.click("shuffleButton");
    QVERIFY(!f.player.shuffle());

    f.click("nextButton");
    // Track changes land asynchronously, so the title is polled.
    QTRY_COMPARE(f.text("title"), QStringLiteral("Two"));
    f.click("previousButton");
    QTRY_COMPARE(f.text("title"), QStringLiteral("One"));
    // From Off, two cycles reach One. Together with shuffle, this puts both controls in their
    // accent state for the snapshot.
    f.player.cycleRepeatMode();
    f.player.cycleRepeatMode();
    f.player.setShuffle(true);
    f.render(QStringLiteral("playing_repeat_one_shuffle"));
}

void PlayerBarTest::seekAndProgressFollowThePosition()
{
    BarFixture f;
    QVERIFY(f.load());
    // Length not known yet: total 0:00, empty progress, a range of 0 to 0.1 s.
    test::run(f.player.play(test::ownTrack(5, QStringLiteral("One"), 0), {}));
    test::ScriptedMediaPlayer *media = f.media.last();
    QCOMPARE(f.text("totalTime"), QStringLiteral("0:00"));
    QCOMPARE(f.item("progressFill")->width(), 0.0);
    // A zero duration still gives the seek bar a non-empty range of 0 to 0.1, so presses have a
    // span to map onto.
    QCOMPARE(f.item("seekBar")->property("to").toDouble(), 0.1);
    f.render(QStringLiteral("duration_unknown"));

    // The length of 200 s gives a total of "3:20". The position of 59.5 rounds to "1:00".
    media->load(200);
    media->tick(59.5);
    QCOMPARE(f.text("elapsedTime"), QStringLiteral("1:00"));
    QCOMPARE(f.text("totalTime"), QStringLiteral("3:20"));
    // The progress fill spans the whole bar width, not the seek bar's: bar width × 59.5 / 200.
    QCOMPARE(f.item("progressFill")->width(), f.bar->width() * 59.5 / 200.0);

    // A press and a drag each seek the player.
    QQuickItem *seek = f.item("seekBar");
    // The press at a quarter of the width seeks to about 50 s, and the drag to half seeks to about
    // 100 s. The release adds no seek, so the log holds exactly two "seek " entries.
    QTest::mousePress(&f.h.window, Qt::LeftButton, Qt::NoModifier,
                      seek->mapToScene(QPointF(seek->width() / 4, 7)).toPoint());
    QTest::mouseMove(&f.h.window, seek->mapToScene(QPointF(seek->width() / 2, 7)).toPoint());
    QTest::mouseRelease(&f.h.window, Qt::LeftButton, Qt::NoModifier,
                        seek->mapToScene(QPointF(seek->width() / 2, 7)).toPoint());
    QCOMPARE(media->log.filter(QStringLiteral("seek ")).size(), 2);
    // The tolerance is one pixel of the 0…200 range: 200 / seek bar width.
    QVERIFY(std::abs(f.player.currentTime() - 100.0) < 200.0 / seek->width() + 1e-9);
    // A position of 100 s reads "1:40".
    QTRY_COMPARE(f.text("elapsedTime"), QStringLiteral("1:40"));
}

void PlayerBarTest::volumeAndMute()
{
    BarFixture f;
    QVERIFY(f.load());
    test::ScriptedMediaPlayer *media = f.play({test::ownTrack(5, QStringLiteral("One"))});
    f.player.setVolume(0.85f);
    QQuickItem *volume = f.item("volumeBar");
    // At 0.85, the icon shows two waves, since 0.85 ≥ 0.67.
    QCOMPARE(volume->width(), 88.0);
    QCOMPARE(f.icon("muteButton"), QStringLiteral("speaker.wave.2.fill"));
    QCOMPARE(f.tip("muteButton"), QStringLiteral("ミュート"));

    f.click("muteButton");
    QVERIFY(f.player.isMuted());
    // Muting drives the media volume to 0, and the volume bar shows 0 with an empty fill, while
    // the stored level is kept apart from it.
    QCOMPARE(media->volume(), 0.0);
    QCOMPARE(f.icon("muteButton"), QStringLiteral("speaker.slash.fill"));
    QCOMPARE(f.tip("muteButton"), QStringLiteral("ミュート解除"));
    QCOMPARE(volume->property("value").toDouble(), 0.0);
    QCOMPARE(child(volume, "seekFill")->width(), 0.0);
    f.render(QStringLiteral("muted"));

    // Dragging the volume while muted sets it and ends the mute.
    QTest::mouseClick(&f.h.window, Qt::LeftButton, Qt::NoModifier,
                      volume->mapToScene(QPointF(volume->width() * 0.3, 7)).toPoint());
    QVERIFY(!f.player.isMuted());
    QVERIFY(std::abs(f.player.volume() - 0.3f) < 0.02f);
    QVERIFY(std::abs(media->volume() - 0.3) < 0.02);
    // 0.3 is below 0.34, so the icon is the wave-less speaker.
    QCOMPARE(f.icon("muteButton"), QStringLiteral("speaker.fill"));

    // Volume 0 without mute reads as muted and offers to unmute.
    f.player.setVolume(0.0f);
    QCOMPARE(f.icon("muteButton"), QStringLiteral("speaker.slash.fill"));
    QCOMPARE(f.tip("muteButton"), QStringLiteral("ミュート解除"));
}

void PlayerBarTest::deviceButtonOpensThePickerAbove()
{
    BarFixture f;
    QVERIFY(f.load());
    f.play({test::ownTrack(5, QStringLiteral("One"))});
    QCOMPARE(f.tint("deviceButton"), kMuted);
    QCOMPARE(f.tip("deviceButton"), QStringLiteral("デバイスに接続"));
    QVERIFY(!f.bar->property("showDevicePicker").toBool());
    f.click("deviceButton");
    // The picker opens asynchronously, and its loader creates the picker item later still, so both
    // are polled.
    QTRY_VERIFY(f.bar->property("showDevicePicker").toBool());
    auto *popup = f.bar->property("devicePickerPopup").value<QObject *>();
    auto *loader = popup->property("contentItem").value<QQuickItem *>();
    QTRY_VERIFY(loader->property("item").value<QQuickItem *>());
    auto *picker = loader->property("item").value<QQuickItem *>();
    // It opens above the button and hands the same service on.
    QQuickItem *button = f.item("deviceButton");
    // The bottom edge of the picker in scene coordinates must be at or above the top edge of the
    // button.
    QVERIFY(picker->mapToScene(QPointF(0, picker->height())).y() <= button->mapToScene(QPointF(0, 0)).y());
    QCOMPARE(picker->property("connect").value<QObject *>(), &f.connect.connect);
    QCOMPARE(child(picker, "deviceName")->property("text").toString(), f.connect.connect.deviceName());
    f.render(QStringLiteral("device_picker_open"));

    // A click outside closes it.
    QTest::mouseClick(&f.h.window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTRY_VERIFY(!f.bar->property("showDevicePicker").toBool());
}

QTEST_MAIN(PlayerBarTest)
#include "tst_playerbar.moc"
