// The device picker and the bar's device button on the application's real playback-connect: two
// devices of one profile on the local backend's realtime channel and "playback_sessions" table.

#include "ui/design/QmlHarness.h"

#include "backend/BackendClient.h"
#include "base/UserDefaults.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "localbackend/realtime/LocalRealtime.h"
#include "services/catalog/CatalogService.h"
#include "services/playback/PlaybackConnectService.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kestro;
using namespace std::chrono_literals;
using kestro::localbackend::LocalBackend;
using kestro::test::child;

namespace {

constexpr int kWaitMs = 15000;
const QUuid kProfile(QStringLiteral("5f0c1e2a-7b3d-4c8e-9a1f-2b3c4d5e6f70"));
const QColor kAccent(0xff, 0x69, 0x52);

// The bar with a stand-in player that has something loaded; playback-connect is the real one.
const QByteArray kBar = R"qml(
import Kestro.Player
Item {
    width: 1100; height: 520
    property alias bar: bar
    QtObject {
        id: player
        readonly property bool hasNowPlaying: true
        property var currentTrack: ({ id: 3 })
        property bool isAppleMusicActive: false
        property string nowPlayingArt: "linear-gradient(135deg,#6E8BFF,#B96EFF)"
        property string nowPlayingTitle: "Quiet"
        property string nowPlayingArtist: "ミカ"
        property bool isPlaying: false
        property real currentTime: 0
        property real duration: 180
        property bool shuffle: false
        property int repeatMode: 0
        property real volume: 0.85
        property bool isMuted: false
    }
    PlayerBar {
        id: bar
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        player: player
    }
}
)qml";

backend::BackendClientOptions fastOptions()
{
    backend::BackendClientOptions options;
    options.realtime.heartbeatInterval = 1000ms;
    options.realtime.reconnectDelay = 50ms;
    options.realtime.timeoutInterval = 500ms;
    options.realtime.maxJoinAttempts = 2;
    options.realtime.joinRetryBaseDelay = 5ms;
    options.realtime.disconnectOnEmptyChannelsAfter = 200ms;
    return options;
}

// The player side that playback-connect reads: an own track loaded here, paused.
class LoadedPlayer final : public PlaybackConnectPlayer
{
public:
    LoadedPlayer()
    {
        track.id = 3;
        track.title = QStringLiteral("Quiet");
    }
    std::optional<Track> currentTrack() const override { return track; }
    QList<Track> queue() const override { return {track}; }
    bool isPlaying() const override { return playing; }
    double currentTime() const override { return time; }
    bool isSeekable() const override { return true; }
    void seek(double seconds) override { time = seconds; }
    void togglePlayPause() override { playing = !playing; }
    QCoro::Task<void> play(Track t, QList<Track>) override
    {
        track = t;
        playing = true;
        co_return;
    }
    void pauseForRemote() override { playing = false; }
    void setConnectHook(ConnectHook) override {}

    Track track;
    bool playing = false;
    double time = 42;
};

// One device of the profile: its own backend client and playback-connect.
struct Device {
    Device(LocalBackend &backend, const QString &dir, const QString &computerName)
        : client(backend.baseUrl(), backend.publishableKey(), fastOptions())
        , catalog(client)
        , defaults(dir + QLatin1Char('/') + computerName + QStringLiteral(".ini"))
        , connect(client, catalog, defaults, computerName)
    {
    }
    backend::BackendClient client;
    CatalogService catalog;
    UserDefaults defaults;
    PlaybackConnectService connect;

    bool isActive() const { return connect.session() && connect.session()->activeDeviceId == connect.deviceId(); }
};

} // namespace

class DevicePickerLiveTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LocalBackend> m_backend;
    std::unique_ptr<QTemporaryDir> m_dir;

    QQuickItem *openPicker(kestro::test::QmlHarness &h, QQuickItem *bar)
    {
        h.click(child(child(bar, "deviceButton"), "hitArea"), QPointF(5, 5));
        auto *popup = bar->property("devicePickerPopup").value<QObject *>();
        if (!QTest::qWaitFor([&] {
                auto *loader = popup->property("contentItem").value<QQuickItem *>();
                return loader && loader->property("item").value<QQuickItem *>();
            }, kWaitMs))
            return nullptr;
        QTest::qWait(30);
        return popup->property("contentItem").value<QQuickItem *>()->property("item").value<QQuickItem *>();
    }

    void render(kestro::test::QmlHarness &h, const QString &name)
    {
        QTest::qWait(30);
        const QImage image = h.grab();
        QVERIFY(image.save(kestro::test::artefactDir(QStringLiteral("ui_player")) + QStringLiteral("/live_") + name
                           + QStringLiteral(".png")));
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_backend = std::make_unique<LocalBackend>();
        QVERIFY(m_backend->start());
        kestro::localbackend::attachRealtime(*m_backend);
        kestro::localbackend::defineSampleSchema(*m_backend);
        m_backend->tables().define(QStringLiteral("playback_sessions"), {QStringLiteral("profile_id")});
    }

    void cleanup()
    {
        m_backend.reset();
        m_dir.reset();
    }

    void transferReachesTheOtherClient()
    {
        Device here(*m_backend, m_dir->path(), QStringLiteral("Studio"));
        Device laptop(*m_backend, m_dir->path(), QStringLiteral("Laptop"));
        LoadedPlayer player;
        player.playing = true;
        here.connect.attach(&player);
        here.connect.bind(kProfile);
        laptop.connect.bind(kProfile);
        QVERIFY(QTest::qWaitFor([&] { return here.connect.devices().size() == 2; }, kWaitMs));

        kestro::test::QmlHarness h;
        QQuickItem *root = h.create(kBar, 1100, 520);
        QVERIFY(root);
        auto *bar = root->property("bar").value<QQuickItem *>();
        bar->setProperty("connect", QVariant::fromValue<QObject *>(&here.connect));
        bar->setProperty("profileID", kProfile.toString(QUuid::WithoutBraces));
        QCOMPARE(child(bar, "deviceButton")->property("toolTipText").toString(), QStringLiteral("デバイスに接続"));

        QQuickItem *picker = openPicker(h, bar);
        QVERIFY(picker);
        // This device once, first, active while no row exists; the laptop listed after it.
        QQuickItem *laptopRow = child(picker, qPrintable(QStringLiteral("deviceRow_") + laptop.connect.deviceId()));
        QVERIFY(laptopRow);
        QVERIFY(!child(picker, qPrintable(QStringLiteral("deviceRow_") + here.connect.deviceId())));
        QCOMPARE(child(child(picker, "thisDeviceRow"), "deviceName")->property("text").toString(),
                 here.connect.deviceName());
        QVERIFY(child(child(picker, "thisDeviceRow"), "activeDot")->isVisible());
        QCOMPARE(child(laptopRow, "deviceName")->property("text").toString(), QStringLiteral("iKestro · Laptop"));
        QCOMPARE(child(laptopRow, "deviceSubtitle")->property("text").toString(), QStringLiteral("MAC"));
        QVERIFY(!child(picker, "noOtherDevices")->isVisible());
        render(h, QStringLiteral("picker"));

        h.click(laptopRow, QPointF(40, 10));
        // The laptop learns from its own channel that it is now the active, playing device; here
        // playback pauses.
        QVERIFY(QTest::qWaitFor([&] { return laptop.isActive() && laptop.connect.session()->isPlaying; }, kWaitMs));
        QCOMPARE(laptop.connect.session()->trackId, std::optional<qint64>(3));
        QVERIFY(!player.playing);
        // The picker closed once the write returned; the bar names the laptop.
        QTRY_VERIFY_WITH_TIMEOUT(!bar->property("showDevicePicker").toBool(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(child(bar, "subtitle")->property("text").toString(),
                                  QStringLiteral("再生中: iKestro · Laptop"), kWaitMs);
        QCOMPARE(child(bar, "deviceButton")->property("tint").value<QColor>(), kAccent);
        QCOMPARE(child(bar, "deviceButton")->property("toolTipText").toString(),
                 QStringLiteral("再生中: iKestro · Laptop"));
        render(h, QStringLiteral("remote_playing"));

        // Taking over here from the picker makes this device the active one again.
        picker = openPicker(h, bar);
        QVERIFY(picker);
        QVERIFY(child(picker, "remotePlaying")->isVisible());
        QVERIFY(child(child(picker, qPrintable(QStringLiteral("deviceRow_") + laptop.connect.deviceId())),
                      "activeDot")->isVisible());
        h.click(child(picker, "thisDeviceRow"), QPointF(40, 10));
        QTRY_VERIFY_WITH_TIMEOUT(!bar->property("showDevicePicker").toBool(), kWaitMs);
        QVERIFY(QTest::qWaitFor([&] {
            return laptop.connect.session() && laptop.connect.session()->activeDeviceId == here.connect.deviceId();
        }, kWaitMs));
        QCOMPARE(child(bar, "subtitle")->property("text").toString(), QStringLiteral("ミカ"));
        QTRY_VERIFY_WITH_TIMEOUT(player.playing, kWaitMs);
    }

    void unboundServiceShowsOnlyThisDevice()
    {
        Device here(*m_backend, m_dir->path(), QStringLiteral("Studio"));
        kestro::test::QmlHarness h;
        QQuickItem *root = h.create(kBar, 1100, 520);
        QVERIFY(root);
        auto *bar = root->property("bar").value<QQuickItem *>();
        bar->setProperty("connect", QVariant::fromValue<QObject *>(&here.connect));
        bar->setProperty("profileID", kProfile.toString(QUuid::WithoutBraces));
        QQuickItem *picker = openPicker(h, bar);
        QVERIFY(picker);
        QVERIFY(child(child(picker, "thisDeviceRow"), "activeDot")->isVisible());
        QVERIFY(child(picker, "noOtherDevices")->isVisible());
        QVERIFY(!child(picker, "remotePlaying")->isVisible());
        // A tap still takes over (nothing is written without a profile) and closes the panel.
        h.click(child(picker, "thisDeviceRow"), QPointF(40, 10));
        QTRY_VERIFY_WITH_TIMEOUT(!bar->property("showDevicePicker").toBool(), kWaitMs);
        QVERIFY(m_backend->requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/playback_sessions")).isEmpty());
    }
};

QTEST_MAIN(DevicePickerLiveTest)
#include "tst_devicepicker_live.moc"
