// The focus room values: a member's status label and now-playing line, and equality over every
// field (so a poll that changes one member's line is a change).

#include "models/FocusRoom.h"

#include <QTest>

using namespace kestro;

namespace {

// A fully populated session; each test changes only the fields it checks from this base.
RoomSession session()
{
    RoomSession s;
    s.id = 7;
    s.roomID = QStringLiteral("room-1");
    s.profileID = QUuid(QStringLiteral("52c96fe0-4c3a-57bd-b3f3-81cfeb792836"));
    s.seatID = QStringLiteral("A1");
    s.taskTitle = QStringLiteral("作業中");
    s.status = QStringLiteral("focusing");
    return s;
}

} // namespace

// Checks the derived text of RoomSession and the equality of the room value types.
class FocusRoomTest : public QObject {
    Q_OBJECT

private slots:
    // Statuses map to labels only on an exact, case-sensitive match; any other text, empty
    // included, is returned unchanged.
    void statusLabel_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::newRow("focusing") << "focusing" << "集中";
        QTest::newRow("break") << "break" << "休憩";
        QTest::newRow("away") << "away" << "離席";
        QTest::newRow("another case is not the status") << "Focusing" << "Focusing";
        QTest::newRow("unknown stays") << "sleeping" << "sleeping";
        QTest::newRow("empty stays empty") << "" << "";
    }

    void statusLabel()
    {
        QFETCH(QString, status);
        QFETCH(QString, label);
        RoomSession s = session();
        s.status = status;
        QCOMPARE(s.statusLabel(), label);
    }

    // An invalid QVariant in a title or artist column leaves that field unset; in the line column
    // it means no line is expected.
    void nowPlayingLine_data()
    {
        QTest::addColumn<QVariant>("title");
        QTest::addColumn<QVariant>("artist");
        QTest::addColumn<QVariant>("line");
        const QVariant none;
        QTest::newRow("title and artist") << QVariant("夜の向こうへ") << QVariant("Yoru Ensemble")
                                          << QVariant(QStringLiteral("夜の向こうへ · Yoru Ensemble"));
        QTest::newRow("no artist") << QVariant("夜の向こうへ") << none << QVariant("夜の向こうへ");
        // An empty artist is treated like a missing one, so no separator is added.
        QTest::newRow("empty artist") << QVariant("夜の向こうへ") << QVariant("") << QVariant("夜の向こうへ");
        // Without a non-empty title there is no line at all, even with an artist.
        QTest::newRow("no title") << none << QVariant("Yoru Ensemble") << none;
        QTest::newRow("empty title") << QVariant("") << QVariant("Yoru Ensemble") << none;
    }

    void nowPlayingLine()
    {
        QFETCH(QVariant, title);
        QFETCH(QVariant, artist);
        QFETCH(QVariant, line);
        RoomSession s = session();
        // Only valid cells assign, so the "none" rows test fields left unset.
        if (title.isValid())
            s.nowPlayingTitle = title.toString();
        if (artist.isValid())
            s.nowPlayingArtist = artist.toString();
        // Neither the source nor the artwork takes part.
        s.nowPlayingSource = QStringLiteral("apple_music");
        s.nowPlayingArt = QStringLiteral("https://example.com/64x64.png");
        // Presence is compared first, so the optional below is dereferenced only when a line is
        // expected.
        QCOMPARE(s.nowPlayingLine().has_value(), line.isValid());
        if (line.isValid())
            QCOMPARE(*s.nowPlayingLine(), line.toString());
    }

    // Covers RoomSession, FocusRoomLobbyItem and FocusRoomDetail; equal values must also hash
    // equal.
    void equalityCoversEveryField()
    {
        const RoomSession a = session();
        RoomSession b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.nowPlayingArt = QStringLiteral("https://example.com/a.png");
        QVERIFY(a != b);
        b = a;
        // The artwork field can hold an empty string distinct from no value, and the two must
        // compare unequal.
        b.nowPlayingArt = QString();
        QVERIFY2(a != b, "an empty artwork is not an absent one");

        FocusRoomLobbyItem one;
        one.id = QStringLiteral("r");
        one.occupancy = 1;
        one.occupiedSeatIDs = {QStringLiteral("A1")};
        FocusRoomLobbyItem two = one;
        QCOMPARE(one, two);
        // A seat list with a repeated entry is a different value.
        two.occupiedSeatIDs = {QStringLiteral("A1"), QStringLiteral("A1")};
        two.occupancy = 2;
        QVERIFY(one != two);

        FocusRoomDetail room;
        room.trackIDs = {1, 2};
        FocusRoomDetail reordered = room;
        // Track order is part of equality, so a reordered list counts as a change.
        reordered.trackIDs = {2, 1};
        QVERIFY(room != reordered);
    }
};

// Runs without a GUI application; the moc output for FocusRoomTest is included below.
QTEST_GUILESS_MAIN(FocusRoomTest)
#include "tst_focusroom.moc"
