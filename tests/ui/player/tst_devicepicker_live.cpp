// The device picker and the bar's device button on the application's real playback-connect: two
// devices of one profile on the local backend's realtime channel and "playback_sessions" table.

#include "PlayerFixture.h"

#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "localbackend/realtime/LocalRealtime.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>

using namespace kestro;
using namespace std::chrono_literals;
using kestro::localbackend::LocalBackend;
using kestro::test::child;

namespace {

// Upper bound for every wait here; successful waits return early.
constexpr int kWaitMs = 15000;
// Both devices bind to this profile, so they share its channel and its session row.
const QUuid kProfile(QStringLiteral("5f0c1e2a-7b3d-4c8e-9a1f-2b3c4d5e6f70"));
// Expected tint of the device button while another device plays.
const QColor kAccent(0xff, 0x69, 0x52);

// One device of the profile: its own backend client and playback-connect.
struct Device {
    // Members are initialised in declaration order, so each one is built from the one declared
    // before it. The settings file is named after the computer, so two devices in one directory
    // keep separate files, for example Studio.ini and Laptop.ini.
    Device(LocalBackend &backend, const QString &dir, const QString &computerName)
        : client(backend.baseUrl(), backend.publishableKey(), test::fastRealtimeOptions())
        , catalog(client)
        , defaults(dir + QLatin1Char('/') + computerName + QStringLiteral(".ini"))
        , connect(client, catalog, defaults, computerName)
    {
    }
    backend::BackendClient client;
    CatalogService catalog;
    UserDefaults defaults;
    PlaybackConnectService connect;

    // False when there is no session; true only when the session names this device's own id as
    // active.
    bool isActive() const { return connect.session() && connect.session()->activeDeviceId == connect.deviceId(); }
};

} // namespace

class DevicePickerLiveTest : public QObject
{
    Q_OBJECT

private:
    // Rebuilt by init and cleanup, so each test function gets a fresh backend and settings
    // directory.
    std::unique_ptr<LocalBackend> m_backend;
    std::unique_ptr<QTemporaryDir> m_dir;

    // Opens the sheet through the bar's device button. The popup's content is a loader, so this
    // waits until it has loaded an item. It returns null on timeout, leaving the caller's QVERIFY
    // to fail.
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
        test::saveRender(h.grab(), QStringLiteral("ui_player"), QStringLiteral("live_") + name);
    }

private slots:
    // A failing QVERIFY here skips the test function that follows.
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
        // The Device objects are locals of each test, so they are gone before the backend stops
        // here.
        m_backend.reset();
        m_dir.reset();
    }

    void transferReachesTheOtherClient()
    {
        Device here(*m_backend, m_dir->path(), QStringLiteral("Studio"));
        Device laptop(*m_backend, m_dir->path(), QStringLiteral("Laptop"));
        test::ScriptedMediaPlayers media;
        PlayerViewModel player(media.factory());
        // Only this device drives a player; the laptop just follows the session through its own
        // channel.
        here.connect.attach(&player);
        here.connect.bind(kProfile);
        laptop.connect.bind(kProfile);
        // Both devices are listed once the laptop's presence reaches this device.
        QVERIFY(QTest::qWaitFor([&] { return here.connect.devices().size() == 2; }, kWaitMs));
        const Track quiet = test::ownTrack(3, QStringLiteral("Quiet"), 180);
        // Playback starts here before the picker opens, so a hand-over carries this track, whose
        // id 3 is checked after the transfer.
        test::run(player.play(quiet, {quiet}));
        media.last()->load(180);

        kestro::test::QmlHarness h;
        QQuickItem *root = h.create(QString::fromUtf8(test::kBarQml), 1100, 520,
                                    test::barProperties(player, here.connect, nullptr, kProfile.toString(QUuid::WithoutBraces)));
        QVERIFY(root);
        root->setSize(QSizeF(1100, 520));
        auto *bar = root->property("bar").value<QQuickItem *>();
        // The idle tooltip, shown while no other device is playing.
        QCOMPARE(child(bar, "deviceButton")->property("toolTipText").toString(), QStringLiteral("デバイスに接続"));

        QQuickItem *picker = openPicker(h, bar);
        QVERIFY(picker);
        // Found anew at each use: a slow machine may drop and rejoin a socket at any moment, and
        // the laptop's row then goes and comes back as a new item.
        const auto laptopRow = [&] {
            return child(picker, qPrintable(QStringLiteral("deviceRow_") + laptop.connect.deviceId()));
        };
        // This device once, first, active while no row exists; the laptop listed after it.
        QTRY_VERIFY_WITH_TIMEOUT(laptopRow(), kWaitMs);
        // This device is not listed under its own id; it appears only once, as thisDeviceRow.
        QVERIFY(!child(picker, qPrintable(QStringLiteral("deviceRow_") + here.connect.deviceId())));
        QCOMPARE(child(child(picker, "thisDeviceRow"), "deviceName")->property("text").toString(),
                 here.connect.deviceName());
        QVERIFY(child(child(picker, "thisDeviceRow"), "activeDot")->isVisible());
        // The laptop's row name is built from its computer name "Laptop", and its subtitle from
        // the platform.
        QCOMPARE(child(laptopRow(), "deviceName")->property("text").toString(), QStringLiteral("iKestro · Laptop"));
        QCOMPARE(child(laptopRow(), "deviceSubtitle")->property("text").toString(), QStringLiteral("MAC"));
        QVERIFY(!child(picker, "noOtherDevices")->isVisible());
        render(h, QStringLiteral("picker"));

        // Laid out first, so that the row found is the one the click lands on.
        QVERIFY(QQuickTest::qWaitForPolish(&h.window));
        QTRY_VERIFY_WITH_TIMEOUT(laptopRow(), kWaitMs);
        h.click(laptopRow(), QPointF(40, 10));
        // The laptop learns from its own channel that it is now the active, playing device; here
        // playback pauses.
        QVERIFY(QTest::qWaitFor([&] { return laptop.isActive() && laptop.connect.session()->isPlaying; }, kWaitMs));
        // The laptop's session carries the track that was playing here.
        QCOMPARE(laptop.connect.session()->trackId, std::optional<qint64>(3));
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), kWaitMs);
        // The picker closed once the write returned; the bar names the laptop.
        QTRY_VERIFY_WITH_TIMEOUT(!bar->property("showDevicePicker").toBool(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(child(bar, "subtitle")->property("text").toString(),
                                  QStringLiteral("再生中: iKestro · Laptop"), kWaitMs);
        // The button takes the accent tint while another device plays.
        QCOMPARE(child(bar, "deviceButton")->property("tint").value<QColor>(), kAccent);
        QCOMPARE(child(bar, "deviceButton")->property("toolTipText").toString(),
                 QStringLiteral("再生中: iKestro · Laptop"));
        render(h, QStringLiteral("remote_playing"));

        // Taking over here from the picker makes this device the active one again.
        picker = openPicker(h, bar);
        QVERIFY(picker);
        QVERIFY(child(picker, "remotePlaying")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(laptopRow(), kWaitMs);
        QVERIFY(child(laptopRow(), "activeDot")->isVisible());
        // Taking over from the laptop makes this device active again.
        h.click(child(picker, "thisDeviceRow"), QPointF(40, 10));
        QTRY_VERIFY_WITH_TIMEOUT(!bar->property("showDevicePicker").toBool(), kWaitMs);
        QVERIFY(QTest::qWaitFor([&] {
            return laptop.connect.session() && laptop.connect.session()->activeDeviceId == here.connect.deviceId();
        }, kWaitMs));
        // Once this device is active, the subtitle no longer names a remote device.
        QCOMPARE(child(bar, "subtitle")->property("text").toString(), QStringLiteral("rino"));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), kWaitMs);
    }

    // A hand-over whose write fails: playback goes on here, and the picker stays open saying why
    // until a later hand-over succeeds.
    void failedTransferKeepsThePickerOpenWithTheReason()
    {
        Device here(*m_backend, m_dir->path(), QStringLiteral("Studio"));
        Device laptop(*m_backend, m_dir->path(), QStringLiteral("Laptop"));
        test::ScriptedMediaPlayers media;
        PlayerViewModel player(media.factory());
        here.connect.attach(&player);
        here.connect.bind(kProfile);
        laptop.connect.bind(kProfile);
        QVERIFY(QTest::qWaitFor([&] { return here.connect.devices().size() == 2; }, kWaitMs));
        const Track quiet = test::ownTrack(3, QStringLiteral("Quiet"), 180);
        test::run(player.play(quiet, {quiet}));
        media.last()->load(180);
        // Waited for first, so the later isPlaying check shows that playback went on rather than
        // started.
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), kWaitMs);

        kestro::test::QmlHarness h;
        QQuickItem *root = h.create(QString::fromUtf8(test::kBarQml), 1100, 520,
                                    test::barProperties(player, here.connect, nullptr, kProfile.toString(QUuid::WithoutBraces)));
        QVERIFY(root);
        root->setSize(QSizeF(1100, 520));
        auto *bar = root->property("bar").value<QQuickItem *>();
        QQuickItem *picker = openPicker(h, bar);
        QVERIFY(picker);
        QVERIFY(!child(picker, "actionError")->isVisible());

        kestro::localbackend::Reply page;
        page.status = 502;
        page.body = "<html><body><h1>502 Bad Gateway</h1></body></html>";
        page.headers = {{"Content-Type", "text/html"}};
        // Every session POST now gets a 502 HTML page. The checks below show the sheet's message
        // is not taken from that page.
        m_backend->route("POST", QStringLiteral("/rest/v1/playback_sessions"), page);
        const auto laptopRow = [&] {
            return child(picker, qPrintable(QStringLiteral("deviceRow_") + laptop.connect.deviceId()));
        };
        QTRY_VERIFY_WITH_TIMEOUT(laptopRow(), kWaitMs);
        h.click(laptopRow(), QPointF(40, 10));
        QTRY_VERIFY_WITH_TIMEOUT(child(picker, "actionError")->isVisible(), kWaitMs);
        const QString shown = child(picker, "actionError")->property("text").toString();
        QVERIFY(!shown.isEmpty());
        QVERIFY(!shown.contains(QLatin1String("Gateway")) && !shown.contains(QLatin1Char('<')));
        // The sheet shows the service's actionError as is.
        QCOMPARE(shown, here.connect.actionError());
        // A failed hand-over leaves the picker open.
        QVERIFY(bar->property("showDevicePicker").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), kWaitMs);
        QVERIFY(!laptop.isActive());
        render(h, QStringLiteral("transfer_failed"));

        // The next attempt goes through: the reason goes and the panel closes.
        m_backend->clearRoutes();
        // A slow machine may have dropped and rejoined a socket meanwhile, relisting the laptop.
        QTRY_VERIFY_WITH_TIMEOUT(laptopRow(), kWaitMs);
        h.click(laptopRow(), QPointF(40, 10));
        QVERIFY(QTest::qWaitFor([&] { return laptop.isActive(); }, kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!bar->property("showDevicePicker").toBool(), kWaitMs);
        // A successful hand-over clears the earlier error.
        QCOMPARE(here.connect.actionError(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), kWaitMs);
    }

    void unboundServiceShowsOnlyThisDevice()
    {
        // This device never binds to a profile, so there is no channel and no session.
        Device here(*m_backend, m_dir->path(), QStringLiteral("Studio"));
        test::ScriptedMediaPlayers media;
        PlayerViewModel player(media.factory());
        here.connect.attach(&player);
        const Track quiet = test::ownTrack(3, QStringLiteral("Quiet"), 180);
        test::run(player.play(quiet, {quiet}));
        kestro::test::QmlHarness h;
        QQuickItem *root = h.create(QString::fromUtf8(test::kBarQml), 1100, 520,
                                    test::barProperties(player, here.connect, nullptr, kProfile.toString(QUuid::WithoutBraces)));
        QVERIFY(root);
        root->setSize(QSizeF(1100, 520));
        auto *bar = root->property("bar").value<QQuickItem *>();
        QQuickItem *picker = openPicker(h, bar);
        QVERIFY(picker);
        QVERIFY(child(child(picker, "thisDeviceRow"), "activeDot")->isVisible());
        // With no bound profile, no other device can be listed.
        QVERIFY(child(picker, "noOtherDevices")->isVisible());
        QVERIFY(!child(picker, "remotePlaying")->isVisible());
        // A tap still takes over (nothing is written without a profile) and closes the panel.
        h.click(child(picker, "thisDeviceRow"), QPointF(40, 10));
        QTRY_VERIFY_WITH_TIMEOUT(!bar->property("showDevicePicker").toBool(), kWaitMs);
        // The unbound take-over posts nothing to the session table.
        QVERIFY(m_backend->requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/playback_sessions")).isEmpty());
    }
};

QTEST_MAIN(DevicePickerLiveTest)
#include "tst_devicepicker_live.moc"
