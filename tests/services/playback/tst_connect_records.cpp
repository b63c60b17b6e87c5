// The texts playback-connect shares with the other clients: presence payloads, the session row as
// read and written, channel and filter names, this device's id and name.

#include "base/Errors.h"
#include "base/UserDefaults.h"
#include "services/playback/PlaybackConnectRecords.h"
#include "services/playback/PlayerConnectEvent.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace kestro;

// Registers the optional and enum types with Qt's meta-type system so QTest::addColumn and QFETCH
// can carry them as data-table columns.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(kestro::PlaybackPlatform)

namespace {

// Lets payloads be written with single quotes inside C++ strings: every apostrophe becomes a
// double quote before parsing, so no value here can itself contain an apostrophe. Text that fails
// to parse, or is not an object, yields an empty QJsonObject.
QJsonObject json(QByteArray text)
{
    return QJsonDocument::fromJson(text.replace('\'', '"')).object();
}

// The profile id used by every test below. The checks show it written lower-case in the channel
// name and upper-case in the row body and the change filter.
const QUuid kProfile(QStringLiteral("5f0c1e2a-7b3d-4c8e-9a1f-2b3c4d5e6f70"));

} // namespace

class ConnectRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // Each platform survives a round trip through its raw text. Decoding accepts only the exact
    // lower-case spellings, so other cases, empty text, unknown names and a leading space all give
    // no platform.
    void platformCodes()
    {
        for (auto platform : {PlaybackPlatform::Web, PlaybackPlatform::Ios, PlaybackPlatform::Mac})
            QCOMPARE(platformFromRawValue(platformRawValue(platform)), platform);
        QCOMPARE(platformRawValue(PlaybackPlatform::Mac), QStringLiteral("mac"));
        // QVERIFY2 prints the rejected text as the failure message.
        for (const char *other : {"Mac", "MAC", "", "android", "linux", " mac"})
            QVERIFY2(!platformFromRawValue(QString::fromUtf8(other)), other);
    }

    // Presence decoding needs deviceId and deviceName as strings and a known lower-case platform
    // as a string. Extra keys, such as the server's reference fields, are tolerated rather than
    // rejected.
    void presenceDecoding_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("all three") << json("{'deviceId':'d1','deviceName':'Desk','platform':'ios'}") << true;
        QTest::newRow("server refs ignored")
            << json("{'deviceId':'d1','deviceName':'Desk','platform':'web','phx_ref':'F1','presence_ref':'x'}") << true;
        QTest::newRow("missing name") << json("{'deviceId':'d1','platform':'mac'}") << false;
        QTest::newRow("missing id") << json("{'deviceName':'Desk','platform':'mac'}") << false;
        QTest::newRow("number id") << json("{'deviceId':7,'deviceName':'Desk','platform':'mac'}") << false;
        QTest::newRow("unknown platform") << json("{'deviceId':'d1','deviceName':'Desk','platform':'android'}") << false;
        QTest::newRow("platform case") << json("{'deviceId':'d1','deviceName':'Desk','platform':'Mac'}") << false;
        QTest::newRow("empty platform") << json("{'deviceId':'d1','deviceName':'Desk','platform':''}") << false;
        QTest::newRow("numeric platform") << json("{'deviceId':'d1','deviceName':'Desk','platform':1}") << false;
    }
    void presenceDecoding()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(bool, decodes);
        // A row meant to fail must throw DecodeError before QVERIFY(decodes); a row that decodes
        // when it should not fails there. A row that throws when it should decode fails at
        // QVERIFY(!decodes) in the catch.
        try {
            const auto device = PlaybackDevicePresence::fromJson(payload);
            QVERIFY(decodes);
            // Every row that decodes uses the id "d1", so this holds for each passing case.
            QCOMPARE(device.deviceId, QStringLiteral("d1"));
            // Written back, only the three camel-case keys remain.
            QCOMPARE(device.toJson().keys(), (QStringList{"deviceId", "deviceName", "platform"}));
        } catch (const DecodeError &) {
            QVERIFY(!decodes);
        }
    }

    // Inequality takes the name into account, so renaming a device gives a different presence.
    // Equal values must hash alike.
    void presenceIdentityAndHash()
    {
        const PlaybackDevicePresence a{"d1", "Desk", PlaybackPlatform::Mac};
        PlaybackDevicePresence renamed = a;
        renamed.deviceName = QStringLiteral("Desk 2");
        QVERIFY(a != renamed);
        QCOMPARE(qHash(a), qHash(PlaybackDevicePresence{"d1", "Desk", PlaybackPlatform::Mac}));
    }

    // Sorting ignores case and compares runs of digits as numbers. So "studio 2" comes before
    // "Studio 9", which comes before "Studio 10", and "iPhone" falls between "Alpha" and "studio
    // 2".
    void devicesSortLikeAFileBrowser()
    {
        QList<PlaybackDevicePresence> devices{{"1", "Studio 10", PlaybackPlatform::Mac},
                                              {"2", "studio 2", PlaybackPlatform::Web},
                                              {"3", "iPhone", PlaybackPlatform::Ios},
                                              {"4", "Alpha", PlaybackPlatform::Mac},
                                              {"5", "Studio 9", PlaybackPlatform::Mac}};
        sortDevicesByName(devices);
        QStringList names;
        for (const auto &device : devices)
            names.append(device.deviceName);
        QCOMPARE(names, (QStringList{"Alpha", "iPhone", "studio 2", "Studio 9", "Studio 10"}));
    }

    // Unlike presence decoding, a session row with an unknown or differently-cased platform falls
    // back to Web instead of failing. is_playing and updated_at are required, position_ms must be
    // a number, and track_id must be a number when present and not null. Rows meant to fail still
    // fill the trackId and platform columns.
    void rowDecoding_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<std::optional<qint64>>("trackId");
        QTest::addColumn<PlaybackPlatform>("platform");
        // Fields shared by every row except "text position", which spells out all its keys so that
        // position_ms can be a string.
        const QByteArray base = "'profile_id':'5f0c1e2a-7b3d-4c8e-9a1f-2b3c4d5e6f70','active_device_id':'d',"
                                "'active_device_name':'Desk','position_ms':1200";
        // Each row is the base plus the case's own keys; for example, row("'track_id':42") parses
        // to the shared fields plus track_id 42.
        auto row = [&](const QByteArray &rest) { return json("{" + base + "," + rest + "}"); };
        QTest::newRow("with track") << row("'active_platform':'mac','track_id':42,'is_playing':true,'updated_at':'t'")
                                    << true << std::optional<qint64>(42) << PlaybackPlatform::Mac;
        QTest::newRow("no track key") << row("'active_platform':'ios','is_playing':true,'updated_at':'t'") << true
                                      << std::optional<qint64>() << PlaybackPlatform::Ios;
        QTest::newRow("null track") << row("'active_platform':'web','track_id':null,'is_playing':false,'updated_at':'t'")
                                    << true << std::optional<qint64>() << PlaybackPlatform::Web;
        // The 'extra' key shows that unknown keys are ignored, not rejected.
        QTest::newRow("other platform is web")
            << row("'active_platform':'android','is_playing':true,'updated_at':'t','extra':1") << true
            << std::optional<qint64>() << PlaybackPlatform::Web;
        QTest::newRow("MAC is web") << row("'active_platform':'MAC','is_playing':true,'updated_at':'t'") << true
                                    << std::optional<qint64>() << PlaybackPlatform::Web;
        QTest::newRow("empty platform is web") << row("'active_platform':'','is_playing':true,'updated_at':'t'") << true
                                               << std::optional<qint64>() << PlaybackPlatform::Web;
        QTest::newRow("no updated_at") << row("'active_platform':'mac','is_playing':true") << false
                                       << std::optional<qint64>() << PlaybackPlatform::Web;
        QTest::newRow("no is_playing") << row("'active_platform':'mac','updated_at':'t'") << false
                                       << std::optional<qint64>() << PlaybackPlatform::Web;
        QTest::newRow("text position") << json("{'profile_id':'5f0c1e2a-7b3d-4c8e-9a1f-2b3c4d5e6f70','active_device_id':'d',"
                                               "'active_device_name':'Desk','position_ms':'1200','active_platform':'mac',"
                                               "'is_playing':true,'updated_at':'t'}")
                                       << false << std::optional<qint64>() << PlaybackPlatform::Web;
        QTest::newRow("track of wrong type")
            << row("'active_platform':'mac','track_id':'42','is_playing':true,'updated_at':'t'") << false
            << std::optional<qint64>() << PlaybackPlatform::Web;
    }
    void rowDecoding()
    {
        QFETCH(QJsonObject, row);
        QFETCH(bool, decodes);
        QFETCH(std::optional<qint64>, trackId);
        QFETCH(PlaybackPlatform, platform);
        try {
            const auto decoded = PlaybackSessionRow::fromJson(row);
            QVERIFY(decodes);
            QCOMPARE(decoded.profileId, kProfile);
            QCOMPARE(decoded.updatedAt, QStringLiteral("t"));
            // Converting to state turns an absent or null track into an empty optional and keeps
            // the position at 1200.
            const auto state = PlaybackSessionState::fromRow(decoded);
            QCOMPARE(state.trackId, trackId);
            QCOMPARE(state.activePlatform, platform);
            QCOMPARE(state.positionMs, 1200);
            // Written back, the row keeps its keys, "track_id" only when there is one.
            QCOMPARE(PlaybackSessionRow::fromJson(decoded.toJson()), decoded);
            QCOMPARE(decoded.toJson().contains("track_id"), trackId.has_value());
        } catch (const DecodeError &) {
            QVERIFY(!decodes);
        }
    }

    // The upsert body clamps a negative position to 0, so -250 is written as 0; other positions
    // are written as given.
    void upsertBody_data()
    {
        QTest::addColumn<std::optional<qint64>>("trackId");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<qint64>("writtenMs");
        QTest::newRow("with track") << std::optional<qint64>(7) << qint64(5400) << qint64(5400);
        QTest::newRow("without track") << std::optional<qint64>() << qint64(0) << qint64(0);
        QTest::newRow("negative position") << std::optional<qint64>(7) << qint64(-250) << qint64(0);
    }
    void upsertBody()
    {
        QFETCH(std::optional<qint64>, trackId);
        QFETCH(qint64, positionMs);
        QFETCH(qint64, writtenMs);
        // Arguments in order: profile, device id, device name, platform, track, position, playing
        // flag and updated-at text.
        UpsertRow row{kProfile, "dev", "iKestro · Desk", PlaybackPlatform::Mac, trackId, positionMs, true,
                      "2026-12-13T16:25:01Z"};
        const QJsonObject body = row.toJson();
        // The profile id goes out upper-case here, unlike the lower-case form in the channel name.
        QJsonObject expected{{"profile_id", "5F0C1E2A-7B3D-4C8E-9A1F-2B3C4D5E6F70"},
                             {"active_device_id", "dev"},
                             {"active_device_name", "iKestro · Desk"},
                             {"active_platform", "mac"},
                             {"position_ms", writtenMs},
                             {"is_playing", true},
                             {"updated_at", "2026-12-13T16:25:01Z"}};
        if (trackId)
            expected.insert("track_id", *trackId);
        QCOMPARE(body, expected);
        // Seven keys without a track and eight with one, so the body carries no other keys.
        QCOMPARE(body.size(), trackId ? 8 : 7);
    }

    // The realtime channel embeds the id lower-case after "playback:". The change filter uses
    // "eq." with the upper-case id, matching the profile_id written in the row body.
    void channelAndFilterCarryTheIdInDifferentCases()
    {
        QCOMPARE(playbackChannelName(kProfile), QStringLiteral("playback:5f0c1e2a-7b3d-4c8e-9a1f-2b3c4d5e6f70"));
        QCOMPARE(playbackChangeFilter(kProfile), QStringLiteral("profile_id=eq.5F0C1E2A-7B3D-4C8E-9A1F-2B3C4D5E6F70"));
    }

    // Positions written to the row come from the player's conversion (its own tests cover the
    // extremes); these are the cases a row must never get wrong.
    void milliseconds_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("ms");
        // Conversion truncates rather than rounds: 12.3456 s is 12345.6 ms and is written as
        // 12345. Negative input and NaN both give 0.
        QTest::newRow("truncated") << 12.3456 << qint64(12345);
        QTest::newRow("zero") << 0.0 << qint64(0);
        QTest::newRow("negative") << -1.5 << qint64(0);
        QTest::newRow("nan") << std::nan("") << qint64(0);
    }
    void milliseconds()
    {
        QFETCH(double, seconds);
        QFETCH(qint64, ms);
        QCOMPARE(positionMsFromSeconds(seconds), ms);
    }

    // A stored id is kept when it is any non-empty text, UUID or not. Missing or empty storage
    // leads to a new id.
    void deviceIdIsKeptOrCreated_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("nothing stored") << QVariant() << false;
        QTest::newRow("empty text") << QVariant(QString()) << false;
        QTest::newRow("uuid") << QVariant(QStringLiteral("0A0B0C0D-0000-4000-8000-000000000001")) << true;
        QTest::newRow("any other text") << QVariant(QStringLiteral("my-desk")) << true;
    }
    void deviceIdIsKeptOrCreated()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, kept);
        // The temporary directory is removed when the test ends, so each row starts from a file of
        // its own.
        QTemporaryDir dir;
        const QString path = dir.filePath("defaults.ini");
        const QString key = QString::fromUtf8(UserDefaults::playbackDeviceIdKey);
        {
            // The inner scope syncs and destroys this defaults object before a fresh one reads the
            // same file, as a restart would.
            UserDefaults defaults(path);
            if (stored.isValid())
                defaults.setValue(key, stored);
            defaults.sync();
        }
        UserDefaults defaults(path);
        const QString id = loadOrCreateDeviceId(defaults);
        if (kept) {
            QCOMPARE(id, stored.toString());
        } else {
            // A created id parses as a UUID, is upper-case, and has the 36-character form with
            // hyphens and no braces.
            QVERIFY(!QUuid::fromString(id).isNull());
            QCOMPARE(id, id.toUpper());
            QCOMPARE(id.size(), 36);
        }
        // Stable across restarts.
        UserDefaults reopened(path);
        QCOMPARE(loadOrCreateDeviceId(reopened), id);
    }

    // The computer name is trimmed of surrounding whitespace, including a trailing newline. A
    // blank or missing name falls back to a fixed name that has no separator.
    void deviceName_data()
    {
        QTest::addColumn<std::optional<QString>>("computer");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << std::optional<QString>("Studio") << QStringLiteral("iKestro · Studio");
        QTest::newRow("padded") << std::optional<QString>("  Ann's PC\n") << QStringLiteral("iKestro · Ann's PC");
        QTest::newRow("blank") << std::optional<QString>("   ") << QStringLiteral("iKestro Mac");
        QTest::newRow("none") << std::optional<QString>() << QStringLiteral("iKestro Mac");
    }
    void deviceName()
    {
        QFETCH(std::optional<QString>, computer);
        QFETCH(QString, name);
        QCOMPARE(makeDeviceName(computer), name);
        // Only for a usable name: checks that the separator (space, middle dot U+00B7, space) sits
        // at offsets 7 to 9, right after the seven-character prefix.
        if (computer && !computer->trimmed().isEmpty())
            QCOMPARE(name.mid(7, 3), QString(QChar(' ')) + QChar(0x00B7) + QChar(' '));
    }

    // Input is machine-info text made of KEY=value lines. PRETTY_HOSTNAME may be double-quoted
    // with backslash escapes, single-quoted or bare, and UTF-8 is decoded. A commented-out line, a
    // longer key that starts with the name, and an empty file all give no name.
    void prettyHostName_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::newRow("double quoted") << QByteArray("CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ann's \\\"Tiny\\\" Box\"\n")
                                       << std::optional<QString>("Ann's \"Tiny\" Box");
        QTest::newRow("single quoted") << QByteArray("PRETTY_HOSTNAME='Studio 2'\n") << std::optional<QString>("Studio 2");
        QTest::newRow("bare") << QByteArray("PRETTY_HOSTNAME=desk\n") << std::optional<QString>("desk");
        QTest::newRow("utf-8") << QByteArray("PRETTY_HOSTNAME=\"仕事用\"\n") << std::optional<QString>("仕事用");
        QTest::newRow("commented out") << QByteArray("#PRETTY_HOSTNAME=old\nCHASSIS=desktop\n") << std::optional<QString>();
        QTest::newRow("similar key") << QByteArray("PRETTY_HOSTNAME_X=no\n") << std::optional<QString>();
        QTest::newRow("empty file") << QByteArray() << std::optional<QString>();
    }
    void prettyHostName()
    {
        QFETCH(QByteArray, file);
        QFETCH(std::optional<QString>, name);
        QCOMPARE(prettyHostNameFromMachineInfo(file), name);
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(ConnectRecordsTest)
#include "tst_connect_records.moc"
