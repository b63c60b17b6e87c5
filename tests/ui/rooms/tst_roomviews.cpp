// The rooms lobby and the room page on a real composition root over the local backend's sample
// data: what each shows while loading, loaded, empty and failed; the lobby's chips and the card
// that opens a room; the room's header, seats and members, joining and leaving through the page
// (the room's music on the application's player); and both reached through the shell's routes.
// Renders go under the build directory.

#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "services/playback/PlayerViewModel.h"
#include "services/rooms/RoomPresence.h"
#include "services/rooms/RoomsService.h"
#include "support/AppTestMain.h"
#include "support/QmlHarness.h"
#include "support/SampleAccounts.h"
#include "support/TestSupport.h"
#include "support/ViewChecks.h"
#include "ui/shell/AppSection.h"
#include "ui/shell/ShellNavigation.h"
#include "ui/shell/SparkleUpdateBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace kestro;
using kestro::localbackend::Reply;
using kestro::test::allNamed;
using kestro::test::child;
using kestro::test::shown;
using kestro::test::textOf;
using kestro::test::visibleStates;

namespace {

constexpr int kWaitMs = 30000;
const QString kArea = QStringLiteral("ui_rooms");
const QString kLateNight = QStringLiteral("room-late-night");

QStringList texts(const QList<QQuickItem *> &items, const char *property)
{
    QStringList out;
    for (QQuickItem *item : items)
        out.append(item->property(property).toString());
    return out;
}

#define WAIT_SHOWN(root, name) \
    KESTRO_WAIT_SHOWN(root, name, kWaitMs, "loading", "error", "emptyState", "roomGrid", "roomPage")

Reply failure()
{
    return Reply::error(503, QJsonObject{{"message", "upstream unavailable"}});
}

} // namespace

class TestRoomViews : public QObject
{
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;

    struct Screen {
        AppEnvironment environment;
        test::QmlHarness h{QSize(1180, 780)};
        QQuickItem *root = nullptr;

        void open(const QString &file, QVariantMap properties = {})
        {
            properties.insert(QStringLiteral("environment"), QVariant::fromValue(&environment));
            root = h.createFile(file, properties);
        }
        void signIn()
        {
            test::run(environment.authViewModel().signIn(test::kDemoEmail, test::kDemoPassword));
            QVERIFY(environment.authViewModel().profileID().has_value());
        }
        ~Screen()
        {
            // The room's music must not play on into the next test.
            if (environment.playerViewModel().isPlaying())
                environment.playerViewModel().togglePlayPause();
        }
    };

    static std::unique_ptr<Screen> lobby()
    {
        auto s = std::make_unique<Screen>();
        s->open(QStringLiteral("Kestro/Rooms/RoomsLobbyView.qml"));
        return s;
    }

    static std::unique_ptr<Screen> roomPage(const QString &roomID, bool signedIn = false)
    {
        auto s = std::make_unique<Screen>();
        if (signedIn)
            s->signIn();
        s->open(QStringLiteral("Kestro/Rooms/RoomDetailView.qml"), QVariantMap{{QStringLiteral("roomId"), roomID}});
        return s;
    }

    QJsonObject lastNowPlaying() const
    {
        const auto sent = m_backend.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/rpc/update_room_now_playing"));
        return sent.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(sent.last().body).object();
    }

    static void signOutStoredSession()
    {
        AppEnvironment environment;
        test::run(environment.authViewModel().signOut());
    }

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        QVERIFY(m_backend.start());
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
    }

    void init()
    {
        signOutStoredSession();
        m_backend.clearRoutes();
        m_backend.clearRequests();
    }

    // The open public rooms newest first, with the genre chips of their tags; a chip narrows the
    // cards, a card asks to open its room.
    void lobbyShowsTheOpenPublicRooms()
    {
        auto s = lobby();
        QVERIFY(s->root);
        WAIT_SHOWN(s->root, "roomGrid");
        QCOMPARE(textOf(s->root, "pageTitle"), QStringLiteral("フォーカス"));
        QCOMPARE(textOf(s->root, "pageSubtitle"), QStringLiteral("一緒に聴くルーム"));
        const QList<QQuickItem *> cards = allNamed(s->root, QStringLiteral("roomCard"));
        QCOMPARE(texts(cards, "title"), (QStringList{"深夜の作業部屋", "シティポップ・カフェ", "朝のストリングス"}));
        QCOMPARE(texts(cards, "occupancyText"), (QStringList{"3/12", "1/8", "0/6"}));
        QCOMPARE(textOf(cards.first(), "ownerLabel"), QStringLiteral("@mizuki_haru"));
        QCOMPARE(textOf(cards.first(), "tags"), QStringLiteral("Lo-fi · Ambient"));
        QVERIFY(!shown(cards.at(2), "description"));
        // One row: the cards stand at its top, however tall each is.
        QVERIFY(cards.at(2)->height() < cards.at(0)->height());
        QCOMPARE(cards.at(2)->mapToScene(QPointF(0, 0)).y(), cards.at(0)->mapToScene(QPointF(0, 0)).y());
        QCOMPARE(texts(allNamed(s->root, QStringLiteral("genreChip")), "title"),
                 (QStringList{"Ambient", "City Pop", "Classical", "Funk", "Lo-fi"}));
        QVERIFY(child(s->root, "allChip")->property("selected").toBool());
        // Two requests whatever the number of rooms.
        QCOMPARE(m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/rooms")).size(), 1);
        QCOMPARE(m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/room_sessions")).size(), 1);
        test::waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("lobby"));

        s->h.click(allNamed(s->root, QStringLiteral("genreChip")).at(4));
        QTRY_COMPARE(allNamed(s->root, QStringLiteral("roomCard")).size(), 1);
        QVERIFY(!child(s->root, "allChip")->property("selected").toBool());
        test::waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("lobby_lofi"));
        s->h.click(child(s->root, "allChip"));
        QTRY_COMPARE(allNamed(s->root, QStringLiteral("roomCard")).size(), 3);

        QSignalSpy opened(s->root, SIGNAL(openRoom(QString)));
        s->h.click(allNamed(s->root, QStringLiteral("roomCard")).at(1));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toString(), QStringLiteral("room-citypop-cafe"));
    }

    // From the keyboard alone: the arrow keys walk the cards (named by title and occupancy),
    // Return opens the current one; on the room page they walk the seats, and Space takes the
    // current free seat.
    void lobbyAndSeatsFromTheKeyboard()
    {
        {
            auto s = lobby();
            WAIT_SHOWN(s->root, "roomGrid");
            const QList<QQuickItem *> cards = allNamed(s->root, QStringLiteral("roomCard"));
            QCOMPARE(cards.size(), 3);
            cards.first()->forceActiveFocus(Qt::TabFocusReason);
            QTRY_VERIFY(cards.first()->hasActiveFocus());
            QCOMPARE(test::accessibleName(cards.first()), QStringLiteral("深夜の作業部屋、3/12"));
            QTest::keyClick(&s->h.window, Qt::Key_Right);
            QTRY_VERIFY(cards.at(1)->hasActiveFocus());
            QVERIFY(test::showsFocusRing(cards.at(1)));
            QVERIFY(!test::showsFocusRing(cards.first()));
            test::waitForArt(s->root);
            s->h.save(kArea, QStringLiteral("lobby_keyboard"));
            QSignalSpy opened(s->root, SIGNAL(openRoom(QString)));
            QTest::keyClick(&s->h.window, Qt::Key_Return);
            QCOMPARE(opened.size(), 1);
            QCOMPARE(opened.first().first().toString(), QStringLiteral("room-citypop-cafe"));
        }

        auto s = roomPage(kLateNight);
        WAIT_SHOWN(s->root, "roomPage");
        // The grid builds its seats when it next lays out, which may come after the page shows.
        QTRY_COMPARE(allNamed(s->root, QStringLiteral("seat")).size(), 12);
        QList<QQuickItem *> seats = allNamed(s->root, QStringLiteral("seat"));
        // Rows of four: A2 is free and chosen, A3 taken, A4 free.
        QTRY_VERIFY(seats.at(1)->property("isSelected").toBool());
        seats.at(1)->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(seats.at(1)->hasActiveFocus());
        QCOMPARE(test::accessibleName(seats.at(1)), QStringLiteral("A2"));
        QTest::keyClick(&s->h.window, Qt::Key_Right);
        QTest::keyClick(&s->h.window, Qt::Key_Right);
        seats = allNamed(s->root, QStringLiteral("seat"));
        QTRY_VERIFY(seats.at(3)->hasActiveFocus());
        QTest::keyClick(&s->h.window, Qt::Key_Space);
        QTRY_VERIFY(allNamed(s->root, QStringLiteral("seat")).at(3)->property("isSelected").toBool());
        QVERIFY(!allNamed(s->root, QStringLiteral("seat")).at(1)->property("isSelected").toBool());
    }

    void lobbyEmptyAndFailed()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/rooms"), Reply::json(QJsonArray{}));
        {
            auto s = lobby();
            WAIT_SHOWN(s->root, "emptyState");
            QVERIFY(!shown(s->root, "genreChips") && !shown(s->root, "roomGrid") && !shown(s->root, "errorState"));
            QCOMPARE(textOf(child(s->root, "emptyState"), "title"), QStringLiteral("公開ルームがありません"));
            QCOMPARE(textOf(child(s->root, "emptyState"), "message"), QStringLiteral("Web でルームを作成するとここに表示されます"));
            test::waitForArt(s->root);
            s->h.save(kArea, QStringLiteral("lobby_empty"));
        }
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/rooms"), failure());
        auto s = lobby();
        WAIT_SHOWN(s->root, "errorState");
        QVERIFY(!shown(s->root, "emptyState"));
        QCOMPARE(textOf(child(s->root, "errorState"), "title"), QStringLiteral("読み込み失敗"));
        QVERIFY(!textOf(child(s->root, "errorState"), "message").isEmpty());
        QCOMPARE(test::controlsUnder(child(s->root, "error")), QStringList());
        test::waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("lobby_error"));

        // Loading again at the next appearance, and failing again there.
        m_backend.clearRoutes();
        s->root->setVisible(false);
        s->root->setVisible(true);
        WAIT_SHOWN(s->root, "roomGrid");
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/rooms"), failure());
        s->root->setVisible(false);
        s->root->setVisible(true);
        WAIT_SHOWN(s->root, "errorState");
        m_backend.clearRoutes();
        s->root->setVisible(false);
        s->root->setVisible(true);
        WAIT_SHOWN(s->root, "roomGrid");
    }

    // A visitor sees the room, its seats and its members, and may pick a free seat; joining asks
    // for a sign-in.
    void roomPageForAVisitor()
    {
        auto s = roomPage(kLateNight);
        QVERIFY(s->root);
        QVERIFY(shown(s->root, "loading"));
        WAIT_SHOWN(s->root, "roomPage");
        QCOMPARE(textOf(s->root, "roomTitle"), QStringLiteral("深夜の作業部屋"));
        QCOMPARE(textOf(s->root, "layoutLabel"), QStringLiteral("カフェ 12席"));
        QCOMPARE(textOf(s->root, "ownerLabel"), QStringLiteral("@mizuki_haru"));
        QTRY_COMPARE(textOf(s->root, "occupancyLabel"), QStringLiteral("3/12"));
        QCOMPARE(textOf(s->root, "description"), QStringLiteral("雨音とローファイで、黙々と集中する部屋です。"));
        // The playlist's Apple Music entry is no background music.
        QTRY_COMPARE(textOf(s->root, "bgmLabel"), QStringLiteral("BGM: 雨の日のローファイ（2 曲）"));

        QTRY_COMPARE(allNamed(s->root, QStringLiteral("seat")).size(), 12);
        const QList<QQuickItem *> seats = allNamed(s->root, QStringLiteral("seat"));
        QCOMPARE(seats.first()->property("seatId").toString(), QStringLiteral("A1"));
        QVERIFY(!seats.at(0)->isEnabled() && seats.at(1)->isEnabled() && !seats.at(2)->isEnabled());
        QVERIFY(seats.at(1)->property("isSelected").toBool());

        const QList<QQuickItem *> members = allNamed(s->root, QStringLiteral("memberRow"));
        QCOMPARE(texts(members, "name"), (QStringList{"KAITO", "空野 そら", "Lumen Orchestra"}));
        QCOMPARE(texts(members, "statusLabel"), (QStringList{"集中", "休憩", "離席"}));
        QCOMPARE(members.at(1)->property("seatLine").toString(), QStringLiteral("座席 A3 · 歌詞を書く"));
        QCOMPARE(textOf(members.at(1), "nowPlayingText"), QStringLiteral("再生中: 夜の向こうへ · Yoru Ensemble"));
        QVERIFY(shown(members.at(1), "appleMusicBadge"));
        QVERIFY(shown(members.at(0), "nowPlaying") && !shown(members.at(0), "appleMusicBadge"));
        QVERIFY(!shown(members.at(2), "nowPlaying"));
        QVERIFY(shown(s->root, "taskField") && shown(s->root, "joinButton") && !shown(s->root, "joinedRow"));
        QCOMPARE(child(s->root, "taskField")->property("text").toString(), QStringLiteral("作業中"));
        test::waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("room_visitor"));

        // Rows of four: A1 and B2 are taken, B3 is free.
        s->h.click(seats.at(0));
        s->h.click(seats.at(5));
        QVERIFY(allNamed(s->root, QStringLiteral("seat")).at(1)->property("isSelected").toBool());
        s->h.click(seats.at(6));
        QTRY_VERIFY(allNamed(s->root, QStringLiteral("seat")).at(6)->property("isSelected").toBool());
        QVERIFY(!allNamed(s->root, QStringLiteral("seat")).at(0)->property("isSelected").toBool());
        s->h.click(child(s->root, "joinButton"));
        QTRY_COMPARE(textOf(s->root, "actionError"), QStringLiteral("ログインが必要です"));
        QVERIFY(shown(s->root, "actionError"));
        QVERIFY(m_backend.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/rpc/join_room")).isEmpty());
    }

    // Signed in: joining through the page seats the user, starts the room's music and shares it;
    // leaving gives the seat back. A page shown again finds the user seated.
    void joinAndLeaveThroughThePage()
    {
        auto s = roomPage(QStringLiteral("room-citypop-cafe"), true);
        WAIT_SHOWN(s->root, "roomPage");
        QTRY_VERIFY(shown(s->root, "joinButton") && child(s->root, "joinButton")->isEnabled());
        QCOMPARE(textOf(s->root, "bgmLabel"), QStringLiteral("BGM: シティポップ名曲集（3 曲）"));
        QQuickItem *field = child(s->root, "taskField");
        field->forceActiveFocus();
        field->setProperty("text", QString());
        s->h.type(QStringLiteral("mix check"));
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("mix check"));
        s->h.click(child(s->root, "joinButton"));
        WAIT_SHOWN(s->root, "joinedRow");
        QVERIFY(!shown(s->root, "taskField") && !shown(s->root, "joinButton"));
        QTRY_COMPARE(textOf(s->root, "occupancyLabel"), QStringLiteral("2/8"));
        QTRY_COMPARE(allNamed(s->root, QStringLiteral("memberRow")).size(), 2);
        const auto joins = m_backend.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/rpc/join_room"));
        QCOMPARE(joins.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(joins.first().body).object(),
                 (QJsonObject{{"p_room_id", "room-citypop-cafe"}, {"p_seat_id", "C1"}, {"p_task_title", "mix check"},
                              {"p_avatar_preset", "pixel-1"}}));
        PlayerViewModel &player = s->environment.playerViewModel();
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying() && player.currentTrack() && player.currentTrack()->id == 13, kWaitMs);
        // The member's own row shows what plays.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_backend.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/rpc/update_room_now_playing")).size() >= 1, kWaitMs);
        test::waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("room_joined"));

        // Away and back: the line is cleared, the seat kept, the page shows the user seated.
        s->root->setVisible(false);
        const QJsonObject cleared{{"p_room_id", "room-citypop-cafe"}};
        QTRY_COMPARE_WITH_TIMEOUT(lastNowPlaying(), cleared, kWaitMs);
        QVERIFY(m_backend.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/rpc/leave_room")).isEmpty());
        auto again = std::make_unique<Screen>();
        again->signIn();
        again->open(QStringLiteral("Kestro/Rooms/RoomDetailView.qml"), QVariantMap{{QStringLiteral("roomId"), "room-citypop-cafe"}});
        WAIT_SHOWN(again->root, "joinedRow");
        QCOMPARE(allNamed(again->root, QStringLiteral("seat")).at(0)->property("isSelected").toBool(), true);
        again.reset();

        s->root->setVisible(true);
        s->h.click(child(s->root, "leaveButton"));
        WAIT_SHOWN(s->root, "joinButton");
        QTRY_COMPARE(textOf(s->root, "occupancyLabel"), QStringLiteral("1/8"));
        QVERIFY(player.isPlaying());
    }

    // The page left open through a sign-out: the seat and the task typed are the demo's; signed
    // out and then for the next account the page offers the join again, with a fresh task, and
    // nothing goes out for the room under the next account's session.
    void aSwitchOfAccountShowsThePageUnseated()
    {
        const QString room = QStringLiteral("room-citypop-cafe");
        auto s = roomPage(room, true);
        WAIT_SHOWN(s->root, "roomPage");
        QTRY_VERIFY(shown(s->root, "joinButton") && child(s->root, "joinButton")->isEnabled());
        QQuickItem *field = child(s->root, "taskField");
        field->forceActiveFocus();
        field->setProperty("text", QString());
        s->h.type(QStringLiteral("score study"));
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("score study"));
        s->h.click(child(s->root, "joinButton"));
        WAIT_SHOWN(s->root, "joinedRow");

        test::run(s->environment.authViewModel().signOut());
        WAIT_SHOWN(s->root, "joinButton");
        QVERIFY(!shown(s->root, "joinedRow") && shown(s->root, "taskField"));
        m_backend.clearRequests();
        test::run(s->environment.authViewModel().signIn(test::kNextEmail, test::kNextPassword));
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("作業中"));
        QTRY_VERIFY(!s->environment.roomsService().presence().isSending(room));
        // Read again for the next account (the room read for the demo went at the change), who is
        // offered the first free seat.
        QTRY_VERIFY_WITH_TIMEOUT(shown(s->root, "joinButton") && !shown(s->root, "joinedRow"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(child(s->root, "joinButton")->isEnabled(), kWaitMs);
        QCOMPARE(allNamed(s->root, QStringLiteral("seat")).at(2)->property("isSelected").toBool(), true);
        s->h.save(kArea, QStringLiteral("room_after_switch"));
        for (const auto &request : m_backend.requests()) {
            QVERIFY2(!request.path.startsWith(QLatin1String("/rest/v1/rpc/"))
                         || !request.path.contains(QLatin1String("room")),
                     qPrintable(request.path));
        }
        // The demo's seat stays open on the backend; it is not this test's to keep.
        m_backend.tables().remove(QStringLiteral("room_sessions"), QStringLiteral("profile_id"),
                                  test::kDemoProfile.toString(QUuid::WithoutBraces));
        test::run(s->environment.authViewModel().signOut());
    }

    void unknownRoomShowsTheError()
    {
        auto s = roomPage(QStringLiteral("nowhere"));
        WAIT_SHOWN(s->root, "error");
        QVERIFY(!shown(s->root, "roomPage") && !shown(s->root, "loading"));
        QCOMPARE(textOf(child(s->root, "errorState"), "title"), QStringLiteral("エラー"));
        QCOMPARE(textOf(child(s->root, "errorState"), "message"), QStringLiteral("ルームが見つかりません"));
        test::waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("room_error"));
    }

    void anEmptyRoom()
    {
        auto s = roomPage(QStringLiteral("room-morning-strings"));
        WAIT_SHOWN(s->root, "roomPage");
        QVERIFY(shown(s->root, "noMembers"));
        QCOMPARE(textOf(s->root, "noMembers"), QStringLiteral("まだ誰もいません"));
        QVERIFY(!shown(s->root, "description"));
        QTRY_COMPARE(textOf(s->root, "occupancyLabel"), QStringLiteral("0/6"));
        // The grid builds its seats when it next lays out, which may come after the label.
        QTRY_COMPARE(allNamed(s->root, QStringLiteral("seat")).size(), 6);
        test::waitForArt(s->root);
        s->h.save(kArea, QStringLiteral("room_empty"));
    }

    // The section's screen and the room destination through the shell's routes.
    void reachedThroughTheShell()
    {
        AppEnvironment environment;
        SparkleUpdateBridge bridge;
        test::QmlHarness h{QSize(1440, 900)};
        QQuickItem *view = h.createFile(QStringLiteral("Kestro/Shell/AppShellView.qml"),
                                        {{QStringLiteral("environment"), QVariant::fromValue(&environment)},
                                         {QStringLiteral("sparkleUpdates"), QVariant::fromValue(&bridge)}});
        QVERIFY(view);
        auto *nav = view->property("navigation").value<ShellNavigation *>();
        QVERIFY(nav);
        nav->selectSection(AppSection::Rooms);
        QQuickItem *content = h.window.contentItem();
        WAIT_SHOWN(content, "roomGrid");
        h.click(allNamed(content, QStringLiteral("roomCard")).first());
        WAIT_SHOWN(content, "roomPage");
        QCOMPARE(nav->pathKeys(), (QStringList{"room:room-late-night"}));
        test::waitForArt(content);
        h.save(kArea, QStringLiteral("shell_room"));
    }

    // Many rooms: only the rows of cards in view are built; the end of the list builds the last
    // and lets the first go.
    void lobbyBuildsTheRowsInView()
    {
        QStringList added;
        // The lobby lists the 30 newest.
        for (int i = 0; i < 27; ++i) {
            added.append(QStringLiteral("room-extra-%1").arg(i));
            m_backend.tables().insert(QStringLiteral("rooms"),
                                      QJsonObject{{"id", added.last()}, {"title", QStringLiteral("追加の部屋 %1").arg(i)},
                                                  {"description", "説明"}, {"genre_tags", QJsonArray{"Jazz"}},
                                                  {"capacity", 4}, {"playlist_id", "pl-mizuki-rainy"},
                                                  {"layout_id", "layout-cafe-12"},
                                                  {"owner_id", "78cfdfcd-7323-507a-b8bc-efca3e76c86a"},
                                                  {"is_open", true}, {"visibility", "public"},
                                                  {"created_at", QStringLiteral("2020-01-01T00:%1:00Z").arg(59 - i, 2, 10, QLatin1Char('0'))}});
        }
        {
            auto s = lobby();
            WAIT_SHOWN(s->root, "roomGrid");
            s->root->setHeight(300);
            QTRY_VERIFY(allNamed(s->root, QStringLiteral("roomCard")).size() < 30);
            QVERIFY(allNamed(s->root, QStringLiteral("roomCard")).size() >= 3);
            QCOMPARE(allNamed(s->root, QStringLiteral("roomCard")).first()->property("title").toString(), QStringLiteral("深夜の作業部屋"));
            test::waitForArt(s->root);
            s->h.save(kArea, QStringLiteral("lobby_many_rooms"));

            QMetaObject::invokeMethod(child(s->root, "roomList"), "positionViewAtEnd");
            const auto built = [&s](const QString &title) {
                const QList<QQuickItem *> cards = allNamed(s->root, QStringLiteral("roomCard"));
                return std::any_of(cards.cbegin(), cards.cend(), [&title](QQuickItem *card) {
                    return card->property("title").toString() == title;
                });
            };
            QTRY_VERIFY(built(QStringLiteral("追加の部屋 26")));
            QVERIFY(allNamed(s->root, QStringLiteral("roomCard")).size() < 30);
        }
        for (const QString &id : added)
            m_backend.tables().remove(QStringLiteral("rooms"), QStringLiteral("id"), id);
    }
};

KESTRO_APP_TEST_MAIN(TestRoomViews)
#include "tst_roomviews.moc"
