#include "ui/design/QmlHarness.h"

#include "support/TestSupport.h"

#include <QJSValue>
#include <QTest>

using kestro::test::child;

namespace {

// A stand-in of playback-connect with the members the picker reads; it records the hand-overs.
const QByteArray kFixture = R"qml(
import Kestro.Player
Item {
    id: root
    width: 360; height: 400
    property alias picker: picker
    property alias connect: connect
    property int dismissals: 0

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
        function transfer(d) { calls = calls.concat(["transfer:" + d.deviceId + ":" + d.platform]) }
    }

    DevicePickerSheet {
        id: picker
        x: 20; y: 20
        connect: connect
        onDismissRequested: root.dismissals++
    }
}
)qml";

struct PickerFixture {
    kestro::test::QmlHarness h;
    QQuickItem *root = nullptr;
    QObject *connect = nullptr;
    QQuickItem *picker = nullptr;

    bool load()
    {
        root = h.create(kFixture, 360, 400);
        if (!root)
            return false;
        connect = root->property("connect").value<QObject *>();
        picker = root->property("picker").value<QQuickItem *>();
        return connect && picker;
    }

    // Devices as "id|name|platform" texts.
    void setDevices(const QStringList &devices)
    {
        QJSValue list = h.engine.newArray(uint(devices.size()));
        for (int i = 0; i < devices.size(); ++i) {
            const QStringList parts = devices.at(i).split(QLatin1Char('|'));
            QJSValue d = h.engine.newObject();
            d.setProperty(QStringLiteral("deviceId"), parts.at(0));
            d.setProperty(QStringLiteral("deviceName"), parts.at(1));
            d.setProperty(QStringLiteral("platform"), parts.at(2));
            list.setProperty(quint32(i), d);
        }
        connect->setProperty("devices", QVariant::fromValue(list));
        settle();
    }

    // Lets positioners lay out again (they do so on the next frame).
    void settle() { QTest::qWait(30); }

    void setSession(const QString &activeId, const QString &activeName, bool playing)
    {
        QJSValue s = h.engine.newObject();
        s.setProperty(QStringLiteral("activeDeviceId"), activeId);
        s.setProperty(QStringLiteral("activeDeviceName"), activeName);
        s.setProperty(QStringLiteral("isPlaying"), playing);
        connect->setProperty("session", QVariant::fromValue(s));
        settle();
    }

    QQuickItem *row(const QString &deviceId) const
    {
        return deviceId == QLatin1String("DEV-HERE")
            ? child(picker, "thisDeviceRow")
            : child(picker, qPrintable(QStringLiteral("deviceRow_") + deviceId));
    }

    // Listed rows in order, as "name|subtitle|symbol|active" texts.
    QStringList rows() const
    {
        QStringList out;
        QQuickItem *column = child(picker, "thisDeviceRow")->parentItem();
        for (QQuickItem *r : column->childItems()) {
            if (!r->objectName().startsWith(QLatin1String("deviceRow_")) && r->objectName() != QLatin1String("thisDeviceRow"))
                continue;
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
        QTest::qWait(30);
        const QImage image = h.grab();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(kestro::test::artefactDir(QStringLiteral("ui_player")) + QStringLiteral("/picker_")
                           + name + QStringLiteral(".png")));
    }
};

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
};

void DevicePickerTest::listsThisDeviceFirstThenOthers_data()
{
    QTest::addColumn<QStringList>("devices");
    // Session: "activeId|activeName|playing", or empty for none.
    QTest::addColumn<QString>("session");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("remoteLine");
    QTest::addColumn<bool>("emptyText");

    const QString here = QStringLiteral("iKestro · Studio|このデバイス|laptopcomputer|");
    QTest::newRow("no session, no devices") << QStringList{} << QString()
        << QStringList{here + "active"} << QString() << true;
    QTest::newRow("only this device present") << QStringList{"DEV-HERE|iKestro · Studio|mac"} << QString()
        << QStringList{here + "active"} << QString() << true;
    QTest::newRow("one other, this device active")
        << QStringList{"DEV-HERE|iKestro · Studio|mac", "WEB-1|Chrome|web"} << QStringLiteral("DEV-HERE|iKestro · Studio|1")
        << QStringList{here + "active", "Chrome|WEB|desktopcomputer|-"} << QString() << false;
    QTest::newRow("several, another plays")
        << QStringList{"IOS-1|rino の iPhone|ios", "DEV-HERE|iKestro · Studio|mac", "MAC-2|iKestro · Book|mac", "WEB-1|Safari|web"}
        << QStringLiteral("IOS-1|rino の iPhone|1")
        << QStringList{here + "-", "rino の iPhone|IOS|iphone|active", "iKestro · Book|MAC|laptopcomputer|-",
                       "Safari|WEB|desktopcomputer|-"}
        << QStringLiteral("再生中: rino の iPhone") << false;
    QTest::newRow("another is active but paused")
        << QStringList{"MAC-2|iKestro · Book|mac"} << QStringLiteral("MAC-2|iKestro · Book|0")
        << QStringList{here + "-", "iKestro · Book|MAC|laptopcomputer|active"} << QString() << false;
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
        f.setSession(s.at(0), s.at(1), s.at(2) == QLatin1String("1"));
    }
    QCOMPARE(f.picker->width(), 320.0);
    QCOMPARE(f.picker->height(), 360.0);
    QCOMPARE(f.rows(), rows);
    QQuickItem *remote = child(f.picker, "remotePlaying");
    QCOMPARE(remote->isVisible(), !remoteLine.isEmpty());
    if (!remoteLine.isEmpty())
        QCOMPARE(remote->property("text").toString(), remoteLine);
    QCOMPARE(child(f.picker, "noOtherDevices")->isVisible(), emptyText);
    f.render(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char(',')));
}

void DevicePickerTest::activeRowIsAccented()
{
    PickerFixture f;
    QVERIFY(f.load());
    f.setDevices({"WEB-1|Chrome|web"});
    auto iconColour = [&](const QString &id) {
        return child(f.row(id), "deviceIcon")->property("color").value<QColor>();
    };
    QCOMPARE(iconColour("DEV-HERE"), kAccent);
    QVERIFY(child(f.row("DEV-HERE"), "activeDot")->isVisible());
    QCOMPARE(iconColour("WEB-1"), kMuted);
    QVERIFY(!child(f.row("WEB-1"), "activeDot")->isVisible());

    // The session moves while the panel is open; the rows follow.
    f.setSession("WEB-1", "Chrome", true);
    QCOMPARE(iconColour("DEV-HERE"), kMuted);
    QCOMPARE(iconColour("WEB-1"), kAccent);
    QVERIFY(child(f.row("WEB-1"), "activeDot")->isVisible());

    // A long name stays on one line.
    f.setDevices({"WEB-1|とても長い名前のブラウザのタブで開いている共有のデバイス名がここに続きます|web"});
    QQuickItem *name = child(f.row("WEB-1"), "deviceName");
    QVERIFY(name->property("truncated").toBool());
    QCOMPARE(name->property("lineCount").toInt(), 1);
}

void DevicePickerTest::tapTakesOverOrTransfersThenCloses()
{
    PickerFixture f;
    QVERIFY(f.load());
    f.setDevices({"DEV-HERE|iKestro · Studio|mac", "IOS-1|rino の iPhone|ios"});
    f.setSession("IOS-1", "rino の iPhone", true);

    QQuickItem *here = f.row("DEV-HERE");
    // The gap between the name and the trailing edge is part of the button too.
    f.h.click(here, QPointF(here->width() - 30, here->height() / 2));
    QCOMPARE(f.root->property("dismissals").toInt(), 1);
    QQuickItem *phone = f.row("IOS-1");
    // Tapping the device that already plays transfers again.
    f.h.click(phone, QPointF(4, 4));
    QCOMPARE(f.root->property("dismissals").toInt(), 2);
    f.h.click(child(f.picker, "closeButton"), QPointF(5, 5));
    QCOMPARE(f.root->property("dismissals").toInt(), 3);
    QCOMPARE(f.connect->property("calls").toStringList(), (QStringList{"takeOver", "transfer:IOS-1:ios"}));
}

void DevicePickerTest::manyDevicesScrollUnderTheHeader()
{
    PickerFixture f;
    QVERIFY(f.load());
    QStringList devices;
    for (int i = 1; i <= 12; ++i)
        devices << QStringLiteral("WEB-%1|ブラウザ %1|web").arg(i);
    f.setDevices(devices);
    auto *list = qobject_cast<QQuickItem *>(child(f.picker, "deviceList"));
    QVERIFY(list->property("contentHeight").toDouble() > list->height());
    QVERIFY(list->y() > 0);
    f.render(QStringLiteral("many"));
}

QTEST_MAIN(DevicePickerTest)
#include "tst_devicepicker.moc"
