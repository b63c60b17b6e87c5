// One account's data never shows to the next. The demo account visits every screen that shows
// its own data (the library, the follows, a private playlist, the studio and its edit screen, the
// upload form's library picker, the linked-accounts sheet, home's recent plays, the hearts of the
// player bar) while some of its replies are held on their way back; it signs out, another sample
// account signs in, and the held replies land. From the sign-out on, nothing may show a row, name,
// count or heart of the first account: every change of what those screens hold is checked as it
// happens, and what the window draws at each step.
//
// The shell keeps one section's screen at a time (with the pages pushed over it), so each row of
// the table leaves another section under the pushed pages when the account changes, and lets the
// held replies land either while nobody is signed in or after the next account signed in.

#include "FollowsViewModel.h"
#include "HomeViewModel.h"
#include "LibraryTrackPicker.h"
#include "LibraryViewModel.h"
#include "PlayerBarLikes.h"
#include "PlaylistDetailViewModel.h"
#include "StudioTrackEditViewModel.h"
#include "StudioViewModel.h"
#include "UploadDrafts.h"
#include "UploadViewModel.h"

#include "backend/BackendClient.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "services/accounts/LinkedAccountsViewModel.h"
#include "services/catalog/CatalogService.h"
#include "services/library/LikesViewModel.h"
#include "services/playback/PlayerViewModel.h"
#include "support/AppTestMain.h"
#include "support/NetworkSettle.h"
#include "support/QmlHarness.h"
#include "support/ScriptedMediaPlayer.h"
#include "support/TestSupport.h"
#include "ui/shell/AppSection.h"
#include "ui/shell/ShellNavigation.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaMethod>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>

#include <functional>
#include <memory>

using namespace kestro;
using localbackend::RecordedRequest;

namespace {

constexpr int kWaitMs = 20000;
const QString kDemoEmail = QStringLiteral("demo@kestro.app");
const QString kDemoPassword = QStringLiteral("kestro-demo");
// The second sample account: nothing of the demo's is its own.
const QString kNextEmail = QStringLiteral("groove@kestro.app");
const QString kNextPassword = QStringLiteral("groove-sample");
// The demo's private playlist (集中タイム) and private track (Midnight Loop).
const QString kPrivatePlaylist = QStringLiteral("pl-demo-focus");
constexpr qint64 kPrivateTrack = 2;
// Played by the demo (which likes it), so the player bar shows its heart.
constexpr qint64 kPlayedTrack = 3;
// Liked by nobody until the demo's held toggle likes it.
constexpr qint64 kToggledTrack = 5;
// Texts only the demo's own screens show; the window draws none of them once it signed out.
const QStringList kPrivateTexts{kDemoEmail, QStringLiteral("集中タイム"), QStringLiteral("Midnight Loop"),
                                QStringLiteral("下書きアルバム")};

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

QUuid uuidOf(const QJsonValue &value)
{
    return QUuid::fromString(value.toString());
}

// One account's own data, read from the backend's rows.
struct Account {
    QString userID;
    QUuid profile;
    QSet<QString> playlists; // its own and the ones it saved
    QSet<qint64> tracks;     // its own
    QSet<qint64> liked;
    QSet<QUuid> following;
    QSet<QUuid> followers;
    QSet<QString> played; // "k:<track id>" or "am:<catalog id>"

    static Account read(localbackend::LocalBackend &backend, const QString &email)
    {
        localbackend::LocalTables &tables = backend.tables();
        Account account;
        for (const QJsonValue &row : tables.rows(QStringLiteral("profiles"))) {
            const QString userID = row[QStringLiteral("user_id")].toString();
            if (backend.user(userID)[QStringLiteral("email")].toString() == email) {
                account.userID = userID;
                account.profile = uuidOf(row[QStringLiteral("id")]);
            }
        }
        const QString profile = idText(account.profile);
        for (const QJsonValue &row : tables.rows(QStringLiteral("playlists"))) {
            if (row[QStringLiteral("owner_id")].toString() == profile)
                account.playlists.insert(row[QStringLiteral("id")].toString());
        }
        for (const QJsonValue &row : tables.rows(QStringLiteral("playlist_saves"))) {
            if (row[QStringLiteral("profile_id")].toString() == profile)
                account.playlists.insert(row[QStringLiteral("playlist_id")].toString());
        }
        for (const QJsonValue &row : tables.rows(QStringLiteral("tracks"))) {
            if (row[QStringLiteral("creator_id")].toString() == profile)
                account.tracks.insert(row[QStringLiteral("id")].toInteger());
        }
        for (const QJsonValue &row : tables.rows(QStringLiteral("likes"))) {
            if (row[QStringLiteral("profile_id")].toString() == profile)
                account.liked.insert(row[QStringLiteral("track_id")].toInteger());
        }
        for (const QJsonValue &row : tables.rows(QStringLiteral("follows"))) {
            if (row[QStringLiteral("follower_id")].toString() == profile)
                account.following.insert(uuidOf(row[QStringLiteral("creator_id")]));
            if (row[QStringLiteral("creator_id")].toString() == profile)
                account.followers.insert(uuidOf(row[QStringLiteral("follower_id")]));
        }
        for (const QJsonValue &row : tables.rows(QStringLiteral("play_history"))) {
            if (row[QStringLiteral("user_id")].toString() != account.userID)
                continue;
            account.played.insert(row[QStringLiteral("source")].toString() == QLatin1String("apple_music")
                                      ? QStringLiteral("am:") + row[QStringLiteral("am_catalog_id")].toString()
                                      : QStringLiteral("k:")
                                          + QString::number(row[QStringLiteral("track_id")].toInteger()));
        }
        return account;
    }

    // What is this account's and not `other`'s: what `other` may never see as its own.
    Account without(const Account &other) const
    {
        Account only = *this;
        only.playlists -= other.playlists;
        only.tracks -= other.tracks;
        only.liked -= other.liked;
        only.following -= other.following;
        only.followers -= other.followers;
        only.played -= other.played;
        return only;
    }
};

QString playedKey(const RecentHistoryItem &item)
{
    return item.kind == RecentHistoryItem::Kind::AppleMusic ? QStringLiteral("am:") + item.catalogId
                                                            : QStringLiteral("k:") + QString::number(item.track.id);
}

// Every object of type T under `root`, through the object tree and the visual tree (pages the
// stack holds and sheets in the overlay are not always object children of what shows them).
template <typename T>
QList<T *> allOf(QObject *root)
{
    QList<T *> found;
    QSet<QObject *> seen;
    std::function<void(QObject *)> walk = [&](QObject *object) {
        if (!object || seen.contains(object))
            return;
        seen.insert(object);
        if (T *match = qobject_cast<T *>(object))
            found.append(match);
        for (QObject *child : object->children())
            walk(child);
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            for (QQuickItem *child : item->childItems())
                walk(child);
        }
    };
    walk(root);
    return found;
}

// The texts of the frame the window drew last: every visible item's `text`. (Between frames a
// list may still hold the delegates of rows its model already dropped; it lays them out anew
// before it draws.)
QStringList drawnTexts(QQuickWindow &window)
{
    QStringList texts;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        const QVariant text = item->property("text");
        if (text.typeId() == QMetaType::QString && !text.toString().isEmpty())
            texts.append(text.toString());
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(window.contentItem());
    return texts;
}

} // namespace

// What the screens of one sweep hold, checked against the first account's own data. Each area
// answers what of that account it shows now (nothing once the account changed).
class Screens : public QObject {
    Q_OBJECT
public:
    Account first;
    QPointer<QQuickWindow> window;
    QPointer<LibraryViewModel> library;
    QPointer<FollowsViewModel> follows;
    QPointer<PlaylistDetailViewModel> playlist;
    QPointer<StudioViewModel> studio;
    QPointer<StudioTrackEditViewModel> edit;
    QPointer<UploadViewModel> upload;
    QPointer<HomeViewModel> home;
    QPointer<LinkedAccountsViewModel> linked;
    QPointer<LikesViewModel> likes;
    QPointer<PlayerBarLikes> bar;

    // Area name → what of the first account it holds, and with `drawn` what the window drew of
    // it.
    QMap<QString, QStringList> shown(bool drawn) const
    {
        QMap<QString, QStringList> areas;
        const auto add = [&areas](const QString &area, const QString &what) { areas[area].append(what); };
        if (library) {
            for (const LibraryPlaylist &entry : library->myPlaylists()) {
                if (first.playlists.contains(entry.playlist.id))
                    add(QStringLiteral("library"), entry.playlist.title);
            }
            for (const Track &track : library->likedTracks()) {
                if (first.liked.contains(track.id))
                    add(QStringLiteral("library"), track.title);
            }
        }
        if (follows) {
            for (const CreatorProfile &creator : follows->following()) {
                if (first.following.contains(creator.id))
                    add(QStringLiteral("follows"), creator.displayName);
            }
            for (const CreatorProfile &creator : follows->followers()) {
                if (first.followers.contains(creator.id))
                    add(QStringLiteral("follows"), creator.displayName);
            }
        }
        if (playlist) {
            if (!playlist->items().isEmpty())
                add(QStringLiteral("private playlist"), QStringLiteral("%1 entries").arg(playlist->items().size()));
            if (playlist->playlist())
                add(QStringLiteral("private playlist"), playlist->title());
        }
        if (studio) {
            for (const Track &track : studio->tracks()) {
                if (track.creatorID == first.profile)
                    add(QStringLiteral("studio"), track.title);
            }
            for (const Playlist &list : studio->playlists()) {
                if (list.ownerID == first.profile || first.playlists.contains(list.id))
                    add(QStringLiteral("studio"), list.title);
            }
        }
        if (edit && edit->hasTrack())
            add(QStringLiteral("studio edit"), edit->title());
        if (upload) {
            for (const Track &track : upload->libraryPicker()->tracks()) {
                if (track.creatorID == first.profile)
                    add(QStringLiteral("library picker"), track.title);
            }
            for (const AlbumTrackEntry &entry : upload->albumDraft()->entries()) {
                if (entry.library() && first.tracks.contains(entry.library()->trackID))
                    add(QStringLiteral("album draft"), entry.title());
            }
        }
        if (home) {
            for (const RecentHistoryItem &item : home->recentHistory()) {
                if (first.played.contains(playedKey(item)))
                    add(QStringLiteral("recent plays"), playedKey(item));
            }
        }
        if (linked && linked->emailSubtitle().contains(kDemoEmail))
            add(QStringLiteral("linked accounts"), linked->emailSubtitle());
        if (likes) {
            for (qint64 id : likes->likedIDs()) {
                if (first.liked.contains(id))
                    add(QStringLiteral("hearts"), QString::number(id));
            }
        }
        if (bar && bar->liked() && bar->trackID() && first.liked.contains(*bar->trackID()))
            add(QStringLiteral("player bar heart"), QString::number(*bar->trackID()));
        if (drawn && window) {
            for (const QString &text : drawnTexts(*window)) {
                for (const QString &secret : kPrivateTexts) {
                    if (text.contains(secret))
                        add(QStringLiteral("drawn"), text);
                }
            }
        }
        return areas;
    }

    static QString describe(const QMap<QString, QStringList> &areas)
    {
        QStringList lines;
        for (auto it = areas.cbegin(); it != areas.cend(); ++it)
            lines.append(it.key() + QStringLiteral(": ") + it.value().mid(0, 4).join(QStringLiteral(", ")));
        return lines.join(QStringLiteral("; "));
    }

    // From now on every change of a watched object and every frame drawn is checked; the first
    // moments anything of the first account shows are kept in `leaks`.
    void arm(const QString &moment)
    {
        m_moment = moment;
        m_armed = true;
        checkHeld();
    }
    void setMoment(const QString &moment) { m_moment = moment; }
    const QStringList &leaks() const { return m_leaks; }

    // Checks on every signal of `object` (its own and its base classes').
    void watch(QObject *object)
    {
        if (!object || m_watched.contains(object))
            return;
        m_watched.insert(object);
        const QMetaObject *meta = object->metaObject();
        const int slot = metaObject()->indexOfSlot("checkHeld()");
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal || method.name() == "destroyed")
                continue;
            QMetaObject::connect(object, i, this, slot, Qt::DirectConnection);
        }
    }

    // `draw` makes the window draw a frame of what it shows now.
    void watchWindow(QQuickWindow *drawn, std::function<void()> draw)
    {
        window = drawn;
        m_draw = std::move(draw);
        connect(drawn, &QQuickWindow::frameSwapped, this, &Screens::checkDrawn);
    }

    // A step of the test: what the screens hold, and a frame of what they show.
    void check()
    {
        if (m_draw)
            m_draw();
        record(true);
    }

public slots:
    void checkHeld() { record(false); }
    void checkDrawn() { record(true); }

private:
    void record(bool drawn)
    {
        if (!m_armed || m_leaks.size() >= 12)
            return;
        const QMap<QString, QStringList> areas = shown(drawn);
        if (!areas.isEmpty())
            m_leaks.append(m_moment + QStringLiteral(" → ") + describe(areas));
    }

    std::function<void()> m_draw;
    bool m_armed = false;
    QString m_moment;
    QStringList m_leaks;
    QSet<QObject *> m_watched;
};

class TestAccountSwitch : public QObject {
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;
    Account m_first;
    Account m_next;
    int m_rows = 0;

    // The app as its window shows it, playing on scripted media.
    struct App {
        test::ScriptedMediaPlayers media;
        AppEnvironment environment{AppEnvironment::Platform{media.factory(), nullptr}};
        test::QmlHarness h{QSize(1440, 900)};
        QQuickItem *root = nullptr;

        App()
        {
            root = h.createFile(QStringLiteral("Kestro/Shell/AppRootView.qml"),
                                {{QStringLiteral("environment"), QVariant::fromValue(&environment)}});
        }
        AuthViewModel &auth() { return environment.authViewModel(); }
        QQuickItem *shell() const { return root->property("shell").value<QQuickItem *>(); }
        ShellNavigation &nav() const { return *shell()->property("navigation").value<ShellNavigation *>(); }
        // The section's own screen, under the pages pushed over it.
        // The current section's screen: the one at the root of the content stack.
        QQuickItem *rootScreen() const
        {
            QObject *stack = test::child(h.window.contentItem(), "contentColumn")->property("stack").value<QObject *>();
            QQuickItem *root = nullptr;
            if (stack && stack->property("depth").toInt() > 0)
                QMetaObject::invokeMethod(stack, "get", Q_RETURN_ARG(QQuickItem *, root), Q_ARG(int, 0));
            return root ? root->property("screenItem").value<QQuickItem *>() : nullptr;
        }
        template <typename T>
        T *find() const
        {
            const QList<T *> found = allOf<T>(h.window.contentItem());
            return found.isEmpty() ? nullptr : found.first();
        }
        bool settled() { return test::settleNetwork(environment.catalogService().client().network()); }
    };

    static void signIn(App &app, const QString &email, const QString &password)
    {
        test::run(app.auth().signIn(email, password));
        QCOMPARE(app.auth().phase(), AuthViewModel::Phase::SignedIn);
    }

    // Keeps the first account's replies on the way back: its likes (the set read and the toggles'
    // writes), its playlist writes and its history.
    void holdFirstAccountsReplies(QStringList *held)
    {
        const QString user = m_first.userID;
        m_backend.holdReplies([user, held](const RecordedRequest &request) {
            if (request.userId != user)
                return false;
            const bool read = request.method == QLatin1String("GET");
            const bool hold = (request.path == QLatin1String("/rest/v1/likes")
                               && (!read || request.queryValue(QStringLiteral("track_id")).isNull()))
                || (request.path == QLatin1String("/rest/v1/playlists") && !read)
                || (request.path == QLatin1String("/rest/v1/play_history") && read);
            if (hold)
                held->append(request.method + QLatin1Char(' ') + request.path.mid(9));
            return hold;
        });
    }

    // Lets the held replies land and waits until the app has done all it does with them.
    void releaseHeldReplies(App &app, Screens &screens, const QString &moment)
    {
        m_backend.holdReplies({});
        screens.setMoment(moment);
        // The writes' replies at least are still awaited (nothing calls a write off).
        QVERIFY(m_backend.releaseHeldReplies() > 0);
        QVERIFY(app.settled());
        // Once more: a reply may have started a read of its own.
        QVERIFY(app.settled());
        screens.check();
    }

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        QVERIFY(m_backend.start());
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
        m_next = Account::read(m_backend, kNextEmail);
        QVERIFY(!m_next.profile.isNull());
    }

    // Every row starts signed out.
    void init()
    {
        AppEnvironment environment;
        test::run(environment.authViewModel().signOut());
    }

    void cleanup()
    {
        m_backend.holdReplies({});
        m_backend.releaseHeldReplies();
    }

    void theNextAccountSeesNothingOfTheLast_data()
    {
        QTest::addColumn<int>("sectionValue");
        QTest::addColumn<bool>("landSignedOut");
        QTest::newRow("library, replies land after the next sign-in") << int(AppSection::Library) << false;
        QTest::newRow("follows, replies land signed out") << int(AppSection::Follows) << true;
        QTest::newRow("studio, replies land after the next sign-in") << int(AppSection::Studio) << false;
        QTest::newRow("studio, replies land signed out") << int(AppSection::Studio) << true;
        QTest::newRow("upload, replies land signed out") << int(AppSection::Upload) << true;
        QTest::newRow("home, replies land after the next sign-in") << int(AppSection::Home) << false;
    }

    void theNextAccountSeesNothingOfTheLast()
    {
        QFETCH(int, sectionValue);
        QFETCH(bool, landSignedOut);
        const auto section = AppSection(sectionValue);
        const QString tag = QString::fromUtf8(QTest::currentDataTag()).section(QLatin1Char(','), 0, 0);
        const QString rowName = tag + QLatin1Char(' ') + QString::number(++m_rows);
        m_backend.tables().remove(QStringLiteral("likes"), QStringLiteral("track_id"), kToggledTrack);

        App app;
        QVERIFY(app.root);
        QTRY_COMPARE_WITH_TIMEOUT(app.auth().phase(), AuthViewModel::Phase::SignedOut, kWaitMs);
        signIn(app, kDemoEmail, kDemoPassword);
        QTRY_VERIFY_WITH_TIMEOUT(app.shell(), kWaitMs);
        // The first account's own data as it stands now (its playlists grow with each row).
        m_first = Account::read(m_backend, kDemoEmail).without(m_next);
        m_first.liked.insert(kToggledTrack);
        m_first.played.insert(QStringLiteral("k:") + QString::number(kPlayedTrack));

        Screens screens;
        screens.first = m_first;
        screens.watchWindow(&app.h.window, [&app] { app.h.grab(); });
        screens.likes = &app.environment.likesViewModel();

        // --- The first account visits its screens. ---
        ShellNavigation &nav = app.nav();
        // The section's screen is made anew, for the account now signed in.
        nav.selectSection(section == AppSection::Home ? AppSection::Discover : AppSection::Home);
        nav.selectSection(section);
        QTRY_VERIFY_WITH_TIMEOUT(app.rootScreen() && app.rootScreen()->isVisible(), kWaitMs);
        const QPointer<QQuickItem> sectionScreen = app.rootScreen();
        QString deletedTitle;
        switch (section) {
        case AppSection::Library:
            screens.library = sectionScreen->findChild<LibraryViewModel *>();
            QVERIFY(screens.library);
            QTRY_VERIFY_WITH_TIMEOUT(
                !screens.library->likedTracks().isEmpty() && !screens.library->myPlaylists().isEmpty(), kWaitMs);
            break;
        case AppSection::Follows:
            screens.follows = sectionScreen->findChild<FollowsViewModel *>();
            QVERIFY(screens.follows);
            QTRY_VERIFY_WITH_TIMEOUT(!screens.follows->following().isEmpty() && !screens.follows->followers().isEmpty(),
                                     kWaitMs);
            break;
        case AppSection::Studio: {
            screens.studio = sectionScreen->findChild<StudioViewModel *>();
            QVERIFY(screens.studio);
            QTRY_VERIFY_WITH_TIMEOUT(!screens.studio->tracks().isEmpty() && !screens.studio->playlists().isEmpty(),
                                     kWaitMs);
            // A playlist to delete while its reply is held.
            deletedTitle = QStringLiteral("消すリスト ") + rowName;
            screens.studio->setNewPlaylistTitle(deletedTitle);
            screens.studio->startCreatePlaylist();
            QTRY_VERIFY_WITH_TIMEOUT(std::any_of(screens.studio->playlists().cbegin(),
                                                 screens.studio->playlists().cend(),
                                                 [&](const Playlist &p) { return p.title == deletedTitle; }),
                                     kWaitMs);
            break;
        }
        case AppSection::Upload: {
            screens.upload = sectionScreen->property("viewModel").value<UploadViewModel *>();
            QVERIFY(screens.upload);
            LibraryTrackPicker *picker = screens.upload->libraryPicker();
            picker->request();
            QTRY_VERIFY_WITH_TIMEOUT(picker->trackCount() > 0, kWaitMs);
            picker->addTrackWithID(picker->tracks().first().id);
            QCOMPARE(screens.upload->albumDraft()->entries().size(), 1);
            break;
        }
        case AppSection::Home:
            screens.home = sectionScreen->findChild<HomeViewModel *>();
            QVERIFY(screens.home);
            QTRY_VERIFY_WITH_TIMEOUT(!screens.home->recentHistory().isEmpty(), kWaitMs);
            break;
        default:
            QFAIL("no such row");
        }

        // A private playlist, and the edit screen of a private track, over the section.
        nav.pushPlaylist(kPrivatePlaylist);
        QTRY_VERIFY_WITH_TIMEOUT((screens.playlist = app.find<PlaylistDetailViewModel>()), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!screens.playlist->items().isEmpty() && screens.playlist->playlist(), kWaitMs);
        nav.pushStudioEdit(kPrivateTrack);
        QTRY_VERIFY_WITH_TIMEOUT((screens.edit = app.find<StudioTrackEditViewModel>()), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(screens.edit->hasTrack(), kWaitMs);

        // A track it likes in the player bar, and its linked accounts.
        const Track played = test::run(app.environment.catalogService().fetchTrack(kPlayedTrack));
        test::run(app.environment.playerViewModel().play(played, {played}));
        QTRY_VERIFY_WITH_TIMEOUT((screens.bar = app.find<PlayerBarLikes>()) && screens.bar->liked(), kWaitMs);
        QVERIFY(QMetaObject::invokeMethod(app.root, "openLinkedAccounts"));
        screens.linked = app.root->property("linkedAccounts").value<LinkedAccountsViewModel *>();
        QVERIFY(screens.linked);
        QTRY_COMPARE_WITH_TIMEOUT(screens.linked->emailSubtitle(), kDemoEmail, kWaitMs);

        // Every screen of the sweep shows the first account's data now.
        app.h.grab();
        const QMap<QString, QStringList> before = screens.shown(true);
        const QMap<AppSection, QStringList> sectionAreas{
            {AppSection::Library, {QStringLiteral("library")}},
            {AppSection::Follows, {QStringLiteral("follows")}},
            {AppSection::Studio, {QStringLiteral("studio")}},
            {AppSection::Upload, {QStringLiteral("library picker"), QStringLiteral("album draft")}},
            {AppSection::Home, {QStringLiteral("recent plays")}},
        };
        for (const QString &area : sectionAreas.value(section)
                 + QStringList{QStringLiteral("private playlist"), QStringLiteral("studio edit"),
                               QStringLiteral("linked accounts"), QStringLiteral("hearts"),
                               QStringLiteral("player bar heart"), QStringLiteral("drawn")})
            QVERIFY2(
                before.contains(area),
                qPrintable(area + QStringLiteral(" shows nothing of the first account: ") + Screens::describe(before)));

        // --- Some of its replies are on the way when it signs out. ---
        QStringList held;
        holdFirstAccountsReplies(&held);
        QStringList expected{QStringLiteral("GET likes"), QStringLiteral("POST likes")};
        // A refresh of the liked ids (as the track page makes), and a heart tapped.
        detach(app.environment.likesViewModel().refresh(m_first.profile));
        [[maybe_unused]] auto toggling = app.environment.likesViewModel().toggle(kToggledTrack, m_first.profile);
        if (section == AppSection::Studio) {
            // A playlist made, and one deleted.
            screens.studio->setShowCreatePlaylist(true);
            screens.studio->setNewPlaylistTitle(QStringLiteral("新しいリスト ") + rowName);
            screens.studio->startCreatePlaylist();
            const auto deleted = std::find_if(screens.studio->playlists().cbegin(), screens.studio->playlists().cend(),
                                              [&](const Playlist &p) { return p.title == deletedTitle; });
            QVERIFY(deleted != screens.studio->playlists().cend());
            screens.studio->requestPlaylistDeletion(deleted->id);
            screens.studio->confirmPlaylistDeletion();
            expected << QStringLiteral("POST playlists") << QStringLiteral("DELETE playlists");
        }
        if (section == AppSection::Home) {
            // Home shows again and reads the history anew.
            nav.popToRoot();
            expected << QStringLiteral("GET play_history");
        }
        QTRY_VERIFY2_WITH_TIMEOUT(
            std::all_of(expected.cbegin(), expected.cend(), [&](const QString &r) { return held.contains(r); }),
            qPrintable(held.join(QStringLiteral(", "))), kWaitMs);

        for (QObject *object : std::initializer_list<QObject *>{
                 screens.library, screens.follows, screens.playlist, screens.studio, screens.edit, screens.upload,
                 screens.home, screens.linked, screens.likes, screens.bar}) {
            screens.watch(object);
        }
        if (screens.upload) {
            screens.watch(screens.upload->libraryPicker());
            screens.watch(screens.upload->albumDraft());
        }

        // --- The switch: from the sign-out on, nothing of it shows. ---
        connect(&app.auth(), &AuthViewModel::phaseChanged, &screens, [&] {
            if (app.auth().phase() == AuthViewModel::Phase::SignedOut)
                screens.arm(QStringLiteral("signed out"));
        });
        test::run(app.auth().signOut());
        QCOMPARE(app.auth().phase(), AuthViewModel::Phase::SignedOut);
        screens.check();
        if (landSignedOut)
            releaseHeldReplies(app, screens, QStringLiteral("replies landed signed out"));

        screens.setMoment(QStringLiteral("next account signed in"));
        signIn(app, kNextEmail, kNextPassword);
        screens.check();
        if (!landSignedOut)
            releaseHeldReplies(app, screens, QStringLiteral("replies landed after the next sign-in"));

        // The section's screen shows again, and so does the linked-accounts sheet: each reads the
        // next account's own.
        screens.setMoment(QStringLiteral("shown again"));
        nav.popToRoot();
        QTRY_VERIFY_WITH_TIMEOUT(sectionScreen && sectionScreen->isVisible(), kWaitMs);
        QVERIFY(QMetaObject::invokeMethod(app.root, "openLinkedAccounts"));
        QTRY_COMPARE_WITH_TIMEOUT(screens.linked->emailSubtitle(), kNextEmail, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(app.environment.likesViewModel().isLoaded(), kWaitMs);
        // A player bar the next account sees (if its player holds something) has a heart of its own.
        screens.bar = app.find<PlayerBarLikes>();
        screens.watch(screens.bar);
        QVERIFY(app.settled());
        screens.check();
        app.h.save(QStringLiteral("ui_accountswitch"),
                   QStringLiteral("next_account_") + QString(rowName).replace(QLatin1Char(' '), QLatin1Char('_')));

        QVERIFY2(screens.leaks().isEmpty(),
                 qPrintable(QStringLiteral("\n  ") + screens.leaks().join(QStringLiteral("\n  "))));

        test::run(app.auth().signOut());
    }
};

KESTRO_APP_TEST_MAIN(TestAccountSwitch)
#include "tst_accountswitch.moc"
