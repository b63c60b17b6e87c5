// The device picker on the application's playback-connect, bound to a profile on the local
// backend: the other devices arrive as presence on its channel and the session as changes of
// the profile's "playback_sessions" row, the way other clients' would.

#include "PlayerFixture.h"

#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "localbackend/realtime/LocalRealtime.h"
#include "localbackend/realtime/LocalRealtimeServer.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QPointer>
#include <QTest>

using namespace kestro;
using namespace std::chrono_literals;
using kestro::localbackend::LocalBackend;
using kestro::test::child;

namespace {

// Upper bound for every wait in this file. Each qWaitFor returns as soon as its condition holds,
// so the bound only decides how long a failing case takes.
constexpr int kWaitMs = 15000;
// The service binds to this profile, and both the realtime topic and the session row's profile_id
// are built from it, so pushed presence and changes reach the bound service.
const QUuid kProfile(QStringLiteral("5f0c1e2a-7b3d-4c8e-9a1f-2b3c4d5e6f70"));
// The topic the fixture pushes presence diffs to. It is built from the same id, without braces, so
// it must match the channel the bound service joins.
const QString kTopic = QStringLiteral("realtime:playback:") + kProfile.toString(QUuid::WithoutBraces);
// Stands for this device in the cases below.
const QString kHere = QStringLiteral("DEV-HERE");

// Scene under test: the sheet, fed by the required connect property. Each dismissRequested bumps
// dismissals, so a test can count closes from a tap or the close button. The picker alias is how
// load() finds the sheet.
const char *const kPicker = R"qml(
import Kestro.App
import Kestro.Player
Item {
    id: root
    width: 360; height: 400
    required property PlaybackConnectService connect
    property alias picker: picker
    property int dismissals: 0
    DevicePickerSheet {
        id: picker
        x: 20; y: 20
        connect: root.connect
        onDismissRequested: root.dismissals++
    }
}
)qml";

// Members are destroyed in reverse order. The harness and its scene therefore go before connect,
// and connect goes before the defaults, catalog, client and backend it was built on.
struct PickerFixture {
    LocalBackend backend;
    // Holds the settings file, so each fixture starts with no saved connect settings.
    QTemporaryDir dir;
    std::unique_ptr<backend::BackendClient> client;
    std::unique_ptr<CatalogService> catalog;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PlaybackConnectService> connect;
    test::QmlHarness h;
    QQuickItem *root = nullptr;
    QQuickItem *picker = nullptr;
    // Resolved device ids sent by the last setDevices call, this device included. The next call
    // sends a leave for each id missing from its new list.
    QStringList present;

    // Returns false at the first step that fails, so the caller's QVERIFY stops the test before
    // any null item is used. The service is bound and ready before the scene is created, so the
    // sheet starts from the service's settled state.
    bool load()
    {
        if (!backend.start())
            return false;
        localbackend::attachRealtime(backend);
        localbackend::defineSampleSchema(backend);
        // The session table that the sheet's hand-overs POST to; tapTakesOverOrTransfersThenCloses
        // counts those requests.
        backend.tables().define(QStringLiteral("playback_sessions"), {QStringLiteral("profile_id")});
        client = std::make_unique<backend::BackendClient>(backend.baseUrl(), backend.publishableKey(), test::fastRealtimeOptions());
        catalog = std::make_unique<CatalogService>(*client);
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("connect.ini")));
        // The expected name of this device's row in the data table ends with this computer name.
        connect = std::make_unique<PlaybackConnectService>(*client, *catalog, *defaults, QStringLiteral("Studio"));
        connect->bind(kProfile);
        if (!QTest::qWaitFor([this] { return connect->isReady(); }, kWaitMs))
            return false;
        // connect is a required property, so it must be given at creation. create may return null,
        // which the next line passes on as a failed load.
        root = h.create(QString::fromUtf8(kPicker), 360, 400, {{QStringLiteral("connect"), QVariant::fromValue(connect.get())}});
        picker = root ? root->property("picker").value<QQuickItem *>() : nullptr;
        return picker != nullptr;
    }

    // Maps the kHere placeholder to the service's real id, which exists only at run time; other
    // ids pass through. For example, "DEV-HERE" becomes connect->deviceId(), while "WEB-1" stays
    // "WEB-1".
    QString idOf(const QString &id) const { return id == kHere ? connect->deviceId() : id; }

    // Other clients' presence on the channel, as "id|name|platform" texts; earlier ones leave.
    void setDevices(const QStringList &devices)
    {
        QJsonObject joins;
        QStringList now;
        for (const QString &text : devices) {
            const QStringList parts = text.split(QLatin1Char('|'));
            const QString id = idOf(parts.at(0));
            now.append(id);
            if (id == connect->deviceId())
                continue;   // this device is present through its own presence already
            // The ref is derived from the id so that a later leave (built below) carries the same
            // ref and removes exactly this meta. For example, WEB-1 joins with "ref-WEB-1", and
            // dropping it later sends a leave with "ref-WEB-1".
            QJsonObject meta{{"phx_ref", "ref-" + id}, {"deviceId", id}, {"deviceName", parts.at(1)}, {"platform", parts.at(2)}};
            joins.insert(id, QJsonObject{{"metas", QJsonArray{meta}}});
        }
        QJsonObject leaves;
        // Example: present is {WEB-1, IOS-1} and the new list is {IOS-1}, so only WEB-1 leaves.
        // This device is never sent as leaving, just as it is never sent as joining.
        for (const QString &id : std::as_const(present)) {
            if (!now.contains(id) && id != connect->deviceId())
                leaves.insert(id, QJsonObject{{"metas", QJsonArray{QJsonObject{{"phx_ref", "ref-" + id}}}}});
        }
        present = now;
        // Joins and leaves go out as one presence_diff, so the service applies them together.
        localbackend::attachRealtime(backend).sendToTopic(kTopic, QStringLiteral("presence_diff"),
                                                          QJsonObject{{"joins", joins}, {"leaves", leaves}});
        // The service lists this device as well, so the wait is for others + 1 entries. An empty
        // list expects 1; {DEV-HERE, WEB-1} expects 2.
        const int others = int(std::count_if(now.cbegin(), now.cend(), [this](const QString &id) { return id != connect->deviceId(); }));
        // QVERIFY here returns from setDevices only; the failure is recorded, but the calling test
        // slot goes on.
        QVERIFY(QTest::qWaitFor([&] { return connect->devices().size() == others + 1; }, kWaitMs));
        settle();
    }

    // Another client wrote the profile's row.
    void setSession(const QString &activeId, const QString &activeName, bool playing)
    {
        // The wait checks both the active id and the playing flag, so a session that already
        // matches on one of them does not end it early.
        const QString id = idOf(activeId);
        const QJsonObject record{{"profile_id", kProfile.toString(QUuid::WithoutBraces)}, {"active_device_id", id},
                                 {"active_device_name", activeName}, {"active_platform", "web"},
                                 {"track_id", 3}, {"position_ms", 1000}, {"is_playing", playing},
                                 {"updated_at", "2030-01-01T00:00:00.000Z"}};
        // Delivered only as a realtime UPDATE on public.playback_sessions with an empty old
        // record; the other client's write is simulated by the change alone.
        localbackend::attachRealtime(backend).deliverChange(QStringLiteral("public"), QStringLiteral("playback_sessions"),
                                                            QStringLiteral("UPDATE"), record, QJsonObject());
        QVERIFY(QTest::qWaitFor([&] {
            return connect->session() && connect->session()->activeDeviceId == id && connect->session()->isPlaying == playing;
        }, kWaitMs));
        settle();
    }

    // Lets positioners lay out again (they do so on the next frame).
    void settle() { QTest::qWait(30); }

    // This device's row has a fixed object name, while other rows are named after the device id.
    // kHere is therefore not passed through idOf.
    QQuickItem *row(const QString &deviceId) const
    {
        return deviceId == kHere ? child(picker, "thisDeviceRow")
                                 : child(picker, qPrintable(QStringLiteral("deviceRow_") + deviceId));
    }

    // Listed rows in order, as "name|subtitle|symbol|active" texts.
    QStringList rows() const
    {
        QStringList out;
        // Rows are read from the column that holds thisDeviceRow, in child order. Children whose
        // names mark no device row are skipped.
        QQuickItem *column = child(picker, "thisDeviceRow")->parentItem();
        for (QQuickItem *r : column->childItems()) {
            if (!r->objectName().startsWith(QLatin1String("deviceRow_")) && r->objectName() != QLatin1String("thisDeviceRow"))
                continue;
            // Example: the active row of this device with no session reads as its name, its
            // subtitle, its icon name, then "active".
            out << QStringList{child(r, "deviceName")->property("text").toString(),
                               child(r, "deviceSubtitle")->property("text").toString(),
                               child(r, "deviceIcon")->property("name").toString(),
                               r->property("isActive").toBool() ? QStringLiteral("active") : QStringLiteral("-")}
                       .join(QLatin1Char('|'));
        }
        return out;
    }

    void render(const QString &name)
    {
        // Waits first so that the latest layout is in the grab.
        QTest::qWait(30);
        test::saveRender(h.grab(), QStringLiteral("ui_player"), QStringLiteral("picker_") + name);
    }
};

// Icon colours expected for the active row and for every other row.
const QColor kAccent(0xff, 0x69, 0x52);
const QColor kMuted(0x8a, 0x8f, 0x9b);

} // namespace

class DevicePickerTest : public QObject
{
    Q_OBJECT

private slots:
    void listsThisDeviceFirstThenOthers_data();
    void listsThisDeviceFirstThenOthers();
    void activeRowIsAccented();
    void tapTakesOverOrTransfersThenCloses();
    void manyDevicesScrollUnderTheHeader();
    void focusedRowKeepsFocusAcrossPresence_data();
    void focusedRowKeepsFocusAcrossPresence();
};

// Each case pushes "id|name|platform" devices, optionally a session, and then expects the listed
// rows, the remote-playing line (empty when hidden) and whether the no-other-devices text shows.
void DevicePickerTest::listsThisDeviceFirstThenOthers_data()
{
    QTest::addColumn<QStringList>("devices");
    // Session: "activeId|activeName|playing", or empty for none.
    QTest::addColumn<QString>("session");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("remoteLine");
    QTest::addColumn<bool>("emptyText");

    // This device's row prefix; each case appends "active" or "-". With no session, this device
    // counts as active.
    const QString here = QStringLiteral("iKestro · Studio|このデバイス|laptopcomputer|");
    QTest::newRow("no session, no devices") << QStringList{} << QString()
        << QStringList{here + "active"} << QString() << true;
    // This device in the presence list adds no row: setDevices skips it, and the sheet shows it
    // once as thisDeviceRow.
    QTest::newRow("only this device present") << QStringList{"DEV-HERE|iKestro · Studio|mac"} << QString()
        << QStringList{here + "active"} << QString() << true;
    QTest::newRow("one other, this device active")
        << QStringList{"DEV-HERE|iKestro · Studio|mac", "WEB-1|Chrome|web"} << QStringLiteral("DEV-HERE|iKestro · Studio|1")
        << QStringList{here + "active", "Chrome|WEB|desktopcomputer|-"} << QString() << false;
    // The input arrives in one order, but the rows are expected with this device first and the
    // others by name ignoring case, not in arrival order.
    QTest::newRow("several, another plays")
        << QStringList{"IOS-1|rino の iPhone|ios", "DEV-HERE|iKestro · Studio|mac", "MAC-2|iKestro · Book|mac", "WEB-1|Safari|web"}
        << QStringLiteral("IOS-1|rino の iPhone|1")
        << QStringList{here + "-", "iKestro · Book|MAC|laptopcomputer|-", "rino の iPhone|IOS|iphone|active",
                       "Safari|WEB|desktopcomputer|-"}
        << QStringLiteral("再生中: rino の iPhone") << false;
    // The active row is marked even while paused, but the remote line is empty: the expected line
    // appears only in the playing cases.
    QTest::newRow("another is active but paused")
        << QStringList{"MAC-2|iKestro · Book|mac"} << QStringLiteral("MAC-2|iKestro · Book|0")
        << QStringList{here + "-", "iKestro · Book|MAC|laptopcomputer|active"} << QString() << false;
    // The active id matches no listed device, so no row is marked. The remote line still names the
    // session's device name.
    QTest::newRow("stale active id marks nothing")
        << QStringList{"WEB-1|Chrome|web"} << QStringLiteral("GONE-9|Old iPad|1")
        << QStringList{here + "-", "Chrome|WEB|desktopcomputer|-"} << QStringLiteral("再生中: Old iPad") << false;
}

void DevicePickerTest::listsThisDeviceFirstThenOthers()
{
    QFETCH(QStringList, devices);
    QFETCH(QString, session);
    QFETCH(QStringList, rows);
    QFETCH(QString, remoteLine);
    QFETCH(bool, emptyText);

    PickerFixture f;
    QVERIFY(f.load());
    f.setDevices(devices);
    if (!session.isEmpty()) {
        const QStringList s = session.split(QLatin1Char('|'));
        // A session text "id|name|1" means playing and "…|0" means paused.
        f.setSession(s.at(0), s.at(1), s.at(2) == QLatin1String("1"));
    }
    // The sheet keeps its own fixed size inside the 360×400 root.
    QCOMPARE(f.picker->width(), 320.0);
    QCOMPARE(f.picker->height(), 360.0);
    QCOMPARE(f.rows(), rows);
    QQuickItem *remote = child(f.picker, "remotePlaying");
    QCOMPARE(remote->isVisible(), !remoteLine.isEmpty());
    if (!remoteLine.isEmpty())
        QCOMPARE(remote->property("text").toString(), remoteLine);
    QCOMPARE(child(f.picker, "noOtherDevices")->isVisible(), emptyText);
    // The render name comes from the data tag, with spaces turned to underscores and commas
    // dropped. For example, "no session, no devices" becomes "no_session_no_devices".
    f.render(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char(',')));
}

void DevicePickerTest::activeRowIsAccented()
{
    PickerFixture f;
    QVERIFY(f.load());
    // With no session yet, this device is the active one.
    f.setDevices({"WEB-1|Chrome|web"});
    auto iconColour = [&](const QString &id) {
        return child(f.row(id), "deviceIcon")->property("color").value<QColor>();
    };
    QCOMPARE(iconColour(kHere), kAccent);
    QVERIFY(child(f.row(kHere), "activeDot")->isVisible());
    QCOMPARE(iconColour("WEB-1"), kMuted);
    QVERIFY(!child(f.row("WEB-1"), "activeDot")->isVisible());

    // The session moves while the panel is open; the rows follow.
    f.setSession("WEB-1", "Chrome", true);
    QCOMPARE(iconColour(kHere), kMuted);
    QCOMPARE(iconColour("WEB-1"), kAccent);
    QVERIFY(child(f.row("WEB-1"), "activeDot")->isVisible());

    // A long name stays on one line.
    f.setDevices({"WEB-1|とても長い名前のブラウザのタブで開いている共有のデバイス名がここに続きます|web"});
    QQuickItem *name = child(f.row("WEB-1"), "deviceName");
    // Laid out again at the row's next polish, which a busy machine may not have reached yet.
    QTRY_VERIFY(name->property("truncated").toBool());
    QCOMPARE(name->property("lineCount").toInt(), 1);
}

// A tap hands over through playback-connect and closes the panel once the hand-over returned.
void DevicePickerTest::tapTakesOverOrTransfersThenCloses()
{
    PickerFixture f;
    QVERIFY(f.load());
    f.setDevices({"DEV-HERE|iKestro · Studio|mac", "IOS-1|rino の iPhone|ios"});
    f.setSession("IOS-1", "rino の iPhone", true);
    // POSTs recorded on the session table; each hand-over is expected to add exactly one.
    const auto writes = [&f] { return f.backend.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/playback_sessions")); };

    QQuickItem *here = f.row(kHere);
    // The gap between the name and the trailing edge is part of the button too.
    f.h.click(here, QPointF(here->width() - 30, here->height() / 2));
    // Only one dismissal, counted after the write returned, which the next two checks confirm.
    QTRY_COMPARE_WITH_TIMEOUT(f.root->property("dismissals").toInt(), 1, kWaitMs);
    QCOMPARE(writes().size(), 1);
    QVERIFY(writes().last().body.contains(f.connect->deviceId().toUtf8()));

    // Tapping the device that played before transfers to it.
    f.h.click(f.row("IOS-1"), QPointF(4, 4));
    QTRY_COMPARE_WITH_TIMEOUT(f.root->property("dismissals").toInt(), 2, kWaitMs);
    QCOMPARE(writes().size(), 2);
    QVERIFY(writes().last().body.contains("IOS-1"));

    f.h.click(child(f.picker, "closeButton"), QPointF(5, 5));
    // The close button dismisses at once, so no wait is needed.
    QCOMPARE(f.root->property("dismissals").toInt(), 3);
}

void DevicePickerTest::manyDevicesScrollUnderTheHeader()
{
    PickerFixture f;
    QVERIFY(f.load());
    QStringList devices;
    // Twelve other rows overflow the sheet's fixed height.
    for (int i = 1; i <= 12; ++i)
        devices << QStringLiteral("WEB-%1|ブラウザ %1|web").arg(i);
    f.setDevices(devices);
    auto *list = qobject_cast<QQuickItem *>(child(f.picker, "deviceList"));
    QVERIFY(list->property("contentHeight").toDouble() > list->height());
    // The list begins below the header, so scrolled rows pass under it instead of moving it.
    QVERIFY(list->y() > 0);
    f.render(QStringLiteral("many"));
}

void DevicePickerTest::focusedRowKeepsFocusAcrossPresence_data()
{
    QTest::addColumn<QStringList>("after");
    // Both cases start from WEB-1 and IOS-1. Joining adds MAC-2 and leaving drops WEB-1; IOS-1,
    // the focused row, stays in both.
    QTest::newRow("another device joins")
        << QStringList{"WEB-1|Chrome|web", "IOS-1|rino の iPhone|ios", "MAC-2|iKestro · Book|mac"};
    QTest::newRow("another device leaves") << QStringList{"IOS-1|rino の iPhone|ios"};
}

// The keyboard is on a device's row when another device comes or goes: that row stays, with the
// focus.
void DevicePickerTest::focusedRowKeepsFocusAcrossPresence()
{
    QFETCH(QStringList, after);
    PickerFixture f;
    QVERIFY(f.load());
    f.setDevices({"WEB-1|Chrome|web", "IOS-1|rino の iPhone|ios"});
    // Watched: a row made anew would leave this one destroyed.
    QPointer<QQuickItem> focused = f.row("IOS-1");
    QVERIFY(focused);
    focused->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(focused->hasActiveFocus());

    f.setDevices(after);
    // The listed rows are the new others plus this device's row.
    QCOMPARE(f.rows().size(), after.size() + 1);
    QVERIFY(focused);
    // The same pointer means the row item was kept, not recreated.
    QCOMPARE(f.row("IOS-1"), focused.data());
    QVERIFY(focused->hasActiveFocus());
}

QTEST_MAIN(DevicePickerTest)
#include "tst_devicepicker.moc"
