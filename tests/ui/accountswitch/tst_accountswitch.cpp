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
//
// The pages it leaves open hold more than lists: the song page with its own review being edited,
// a track page with review and comment drafts, a room it sits in (and one whose join is still on
// its way), the upload form with its declaration ticked, the studio's open create sheet, and the
// messages of its failed actions. Those drafts are its own until another account signs in (the
// same account coming back keeps them); its seat ends with the sign-out, and nothing goes to the
// backend for its room or its review once it is gone.
//
// The sweep follows the shell's own lists of places rather than a list of its own: every section,
// and every kind of page over it, opened on the demo's private rows where it has them (its private
// track, album, playlist, article and room, the studio's edit page of its private track), with the
// sheets and menus that show its data (the song page's add-to-playlist sheet, the linked accounts,
// the account menu, the device picker with another of its devices online, the studio's create
// sheet, the upload form's typed tag and private choice). The next account then goes back through
// every page, and no frame may draw what only the demo may read.
//
// And an answer that lands after the same account signed out and in again is still its own: it
// ends the draft it was sent from, so nothing is sent twice.

#include "AddAmToPlaylistViewModel.h"
#include "AlbumDetailViewModel.h"
#include "AppleMusicTrackDetailViewModel.h"
#include "ArticleDetailViewModel.h"
#include "DanmakuViewModel.h"
#include "FollowAction.h"
#include "FollowsViewModel.h"
#include "HomeViewModel.h"
#include "LibraryTrackPicker.h"
#include "LibraryViewModel.h"
#include "PlayerBarLikes.h"
#include "PlaylistDetailViewModel.h"
#include "ReviewDraft.h"
#include "RoomDetailViewModel.h"
#include "ScreenViewModel.h"
#include "StudioTrackEditViewModel.h"
#include "StudioViewModel.h"
#include "TrackDetailViewModel.h"
#include "UploadDrafts.h"
#include "UploadViewModel.h"

#include "backend/BackendClient.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "localbackend/realtime/LocalRealtime.h"
#include "localbackend/realtime/LocalRealtimeServer.h"
#include "services/accounts/AuthViewModel.h"
#include "services/accounts/LinkedAccountsViewModel.h"
#include "services/catalog/CatalogService.h"
#include "services/library/LikesViewModel.h"
#include "services/playback/PlaybackConnectService.h"
#include "services/playback/PlayerViewModel.h"
#include "services/upload/AudioFixtures.h"
#include "support/AppTestMain.h"
#include "support/NetworkSettle.h"
#include "support/QmlHarness.h"
#include "support/SampleAccounts.h"
#include "support/SampleBackend.h"
#include "support/ScriptedMediaPlayer.h"
#include "support/TestSupport.h"
#include "support/ViewChecks.h"
#include "ui/shell/AppDestination.h"
#include "ui/shell/AppSection.h"
#include "ui/shell/ShellNavigation.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

using namespace kestro;
using localbackend::RecordedRequest;
using kestro::test::drawnTexts;
using kestro::test::kDemoEmail;
using kestro::test::kDemoPassword;
using kestro::test::kNextEmail;
using kestro::test::kNextPassword;
using localbackend::RecordedRequest;

namespace {

constexpr int kWaitMs = 20000;
// The demo's private playlist (集中タイム), private track (Midnight Loop), private album
// (下書きアルバム), its unpublished article on an album and its invited-only room.
const QString kPrivatePlaylist = QStringLiteral("pl-demo-focus");
constexpr qint64 kPrivateTrack = 2;
constexpr qint64 kPrivateAlbum = 8;
constexpr qint64 kPrivateArticle = 4;
const QString kPrivateArticleText = QStringLiteral("下書きのレビュー（非公開）");
const QString kPrivateRoom = QStringLiteral("room-demo-private");
const QString kPrivateRoomTitle = QStringLiteral("デモの秘密基地");
// Places that show nothing of one account's own: an article anyone may read, the demo's own page
// as a reviewer (its public reviews).
constexpr qint64 kPublicPlaylistArticle = 1;
const QString kDemoHandle = QStringLiteral("kestro_demo");
// Another device of the demo's, online on its playback channel.
const QString kDemoDevice = QStringLiteral("demo-tablet-0001");
const QString kDemoDeviceName = QStringLiteral("デモのタブレット");
// Played by the demo (which likes it), so the player bar shows its heart.
constexpr qint64 kPlayedTrack = 3;
// Liked by nobody until the demo's held toggle likes it.
constexpr qint64 kToggledTrack = 5;
// Texts only the demo's own screens show; the window draws none of them once it signed out.
const QStringList kPrivateTexts{kDemoEmail,
                                QStringLiteral("集中タイム"),
                                QStringLiteral("Midnight Loop"),
                                QStringLiteral("下書きアルバム"),
                                kPrivateArticleText,
                                kPrivateRoomTitle};

// The song page: 夜の向こうへ, with a review of the first account's and one of the next account's
// own (both written here, under ids no sample row takes).
const QString kSong = QStringLiteral("1700000001");
constexpr qint64 kFirstSongReview = 9001;
constexpr qint64 kNextSongReview = 9002;
const QString kFirstSongReviewBody = QStringLiteral("デモが保存したレビュー");
const QString kNextSongReviewBody = QStringLiteral("グルーヴ自身のレビュー");
constexpr int kNextSongReviewRating = 3;
// A track page: Neon Drive, whose maker the first account follows and the next one does not.
constexpr qint64 kDraftTrack = 7;
const QString kFollowedMaker = QStringLiteral("43bf1c1a-cc86-569b-9f32-110c7b2ec90b");
// The room the first account sits in, and the one whose join is on its way at the switch.
const QString kRoom = QStringLiteral("room-late-night");
const QString kHeldRoom = QStringLiteral("room-citypop-cafe");
const QStringList kRoomCalls{QStringLiteral("join_room"), QStringLiteral("leave_room"),
                             QStringLiteral("heartbeat_room"), QStringLiteral("update_room_now_playing")};
// What the first account typed and never sent: no page shows it to another account.
const QString kSongReviewDraft = QStringLiteral("デモの書きかけレビュー");
const QString kSongCommentDraft = QStringLiteral("デモの書きかけ弾幕");
const QString kTrackReviewDraft = QStringLiteral("デモの曲への感想メモ");
const QString kTrackCommentDraft = QStringLiteral("デモのコメント下書き");
const QString kRoomTask = QStringLiteral("デモの秘密の作業");
const QString kUploadTitle = QStringLiteral("デモの未公開の新曲");
const QString kUploadDescription = QStringLiteral("デモの曲の説明文");
const QString kAlbumTitle = QStringLiteral("デモのアルバム案");
const QString kStudioSheetTitle = QStringLiteral("デモの作りかけリスト");
const QString kCustomTag = QStringLiteral("デモの秘密タグ");
// Its failed writes' messages.
const QString kFailedSave = QStringLiteral("デモのレビュー保存に失敗");
const QString kFailedFollow = QStringLiteral("デモのフォロー変更に失敗");
// What the next account types into the song page's editor.
const QString kNextTyping = QStringLiteral("グルーヴが書き直している");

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

// The room procedure a request calls and the room it names, or empty texts for another request.
std::pair<QString, QString> roomCall(const RecordedRequest &request)
{
    const QString prefix = QStringLiteral("/rest/v1/rpc/");
    if (!request.path.startsWith(prefix) || !kRoomCalls.contains(request.path.mid(prefix.size())))
        return {};
    return {request.path.mid(prefix.size()),
            QJsonDocument::fromJson(request.body).object().value(QStringLiteral("p_room_id")).toString()};
}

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

// The texts of the frame the window drew last.
QStringList drawnTexts(QQuickWindow &window)
{
    return kestro::test::drawnTexts(window.contentItem());
}

bool drawsText(QQuickItem *root, const QString &wanted)
{
    const QStringList texts = drawnTexts(root);
    return std::any_of(texts.cbegin(), texts.cend(), [&](const QString &text) { return text.contains(wanted); });
}

// The view model a screen made for itself (not one of a sheet it holds): the one its page draws.
ScreenViewModel *ownModel(QQuickItem *screen)
{
    if (!screen)
        return nullptr;
    if (auto *model = screen->property("viewModel").value<ScreenViewModel *>())
        return model;
    return screen->findChild<ScreenViewModel *>(QString(), Qt::FindDirectChildrenOnly);
}

// How the sweep opens a destination as the first account: on its own private row where it has
// one, with a text only that account may read that the page then draws (none for a destination
// that has nothing of one account's to show). Every kind has a case: a kind without one fails
// every row of the sweep by its name.
struct Place {
    AppDestination destination;
    QString privateText;
};

std::optional<Place> demoPlace(AppDestination::Kind kind)
{
    using Kind = AppDestination::Kind;
    switch (kind) {
    case Kind::Track:
        return Place{AppDestination::track(kPrivateTrack), QStringLiteral("Midnight Loop")};
    case Kind::AppleMusic:
        return Place{AppDestination::appleMusic(kSong), {}};
    case Kind::Playlist:
        return Place{AppDestination::playlist(kPrivatePlaylist), QStringLiteral("集中タイム")};
    case Kind::Album:
        return Place{AppDestination::album(kPrivateAlbum), QStringLiteral("下書きアルバム")};
    case Kind::AlbumArticle:
        return Place{AppDestination::albumArticle(kPrivateArticle), kPrivateArticleText};
    case Kind::PlaylistArticle:
        return Place{AppDestination::playlistArticle(kPublicPlaylistArticle), {}};
    case Kind::Reviewer:
        return Place{AppDestination::reviewer(kDemoHandle), {}};
    case Kind::Room:
        return Place{AppDestination::room(kPrivateRoom), kPrivateRoomTitle};
    case Kind::StudioEdit:
        return Place{AppDestination::studioEdit(kPrivateTrack), QStringLiteral("Midnight Loop")};
    }
    return std::nullopt;
}

// The same for a section's own screen: the text only the first account may read that it draws,
// empty where the section has nothing private of it (its drafts and lists are checked apart).
std::optional<QString> demoSectionText(AppSection section)
{
    switch (section) {
    case AppSection::Home:
    case AppSection::Discover:
    case AppSection::Articles:
    case AppSection::Chart:
    case AppSection::Reviewers:
    case AppSection::Follows:
    case AppSection::Upload:
    // (The lobby and the albums screen list public rooms and albums only.)
    case AppSection::Rooms:
    case AppSection::Albums:
        return QString();
    case AppSection::Library:
        return QStringLiteral("集中タイム");
    case AppSection::Studio:
        return QStringLiteral("Midnight Loop");
    }
    return std::nullopt;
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
    // Every page the sweep opened (and the sheets it opened over them), checked while each is on
    // display and draws its content: what it holds of the first account's private rows.
    QList<QPointer<ScreenViewModel>> pages;
    // Playback-connect, with the first account's other device online on its channel.
    QPointer<PlaybackConnectService> playback;
    QString otherDevice;
    // The upload page, whose typed custom tag and choice of visibility are the first account's.
    QPointer<QQuickItem> uploadPage;
    // What only the first account may read, wherever the window draws it.
    QStringList secrets = kPrivateTexts;

    // The pages the first account left open over its section. Its seat (and the heartbeat that
    // keeps it) ends with the sign-out; what it typed, ticked, chose or was told there stays its
    // own until another account signs in (`anotherAccount`), as the same account coming back keeps
    // it.
    QPointer<AppleMusicTrackDetailViewModel> song;
    QPointer<TrackDetailViewModel> trackPage;
    QList<QPointer<RoomDetailViewModel>> rooms;
    QMap<QString, QString> firstSeats; // room id → the seat it chose there
    bool checksDrafts = false;
    bool anotherAccount = false;
    // Texts it typed and never sent, and the messages its failed writes got.
    QStringList drafts;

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
            // The album being put together is the account's draft: a sign-out keeps it for that
            // account, another account's sign-in drops it.
            for (const AlbumTrackEntry &entry : upload->albumDraft()->entries()) {
                if (anotherAccount && entry.library() && first.tracks.contains(entry.library()->trackID))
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
        for (const QPointer<ScreenViewModel> &page : pages) {
            if (page && page->isOnDisplay() && page->state() == ScreenViewModel::State::Content) {
                for (const QString &what : privateContent(*page))
                    add(QStringLiteral("private page"), what);
            }
        }
        if (playback && !otherDevice.isEmpty()) {
            for (const PlaybackDevicePresence &device : playback->devices()) {
                if (device.deviceId == otherDevice)
                    add(QStringLiteral("devices"), device.deviceName);
            }
        }
        for (const QPointer<RoomDetailViewModel> &room : rooms) {
            if (!room)
                continue;
            if (room->isJoined())
                add(QStringLiteral("room seat"), room->roomID() + QStringLiteral(" 入室中"));
            if (room->hasHeartbeatLoop())
                add(QStringLiteral("room heartbeat"), room->roomID());
        }
        if (checksDrafts && anotherAccount)
            addDrafts(add);
        if (drawn && window) {
            for (const QString &text : drawnTexts(*window)) {
                for (const QString &secret : secrets) {
                    if (text.contains(secret))
                        add(QStringLiteral("drawn"), text);
                }
                if (text == QStringLiteral("入室中"))
                    add(QStringLiteral("drawn seat"), text);
                if (checksDrafts && anotherAccount && typed(text))
                    add(QStringLiteral("drawn draft"), text);
            }
        }
        return areas;
    }

    // The first account's private rows a page shows as its content.
    QStringList privateContent(const ScreenViewModel &page) const
    {
        QStringList found;
        if (const auto *track = qobject_cast<const TrackDetailViewModel *>(&page)) {
            if (track->trackID() == kPrivateTrack && track->track())
                found.append(QStringLiteral("track page: ") + track->track()->title);
        } else if (const auto *album = qobject_cast<const AlbumDetailViewModel *>(&page)) {
            if (album->albumID() == kPrivateAlbum && album->hasAlbum())
                found.append(QStringLiteral("album page: ") + album->title());
        } else if (const auto *article = qobject_cast<const ArticleDetailViewModel *>(&page)) {
            if (article->property("kind").toString() == QLatin1String("album")
                && qint64(article->property("articleId").toDouble()) == kPrivateArticle && article->hasArticle())
                found.append(QStringLiteral("article page: ") + article->property("bodyText").toString());
        } else if (const auto *room = qobject_cast<const RoomDetailViewModel *>(&page)) {
            if (room->roomID() == kPrivateRoom && room->room())
                found.append(QStringLiteral("room page: ") + room->room()->title);
        } else if (const auto *list = qobject_cast<const PlaylistDetailViewModel *>(&page)) {
            if (list->playlistID() == kPrivatePlaylist && list->playlist())
                found.append(QStringLiteral("playlist page: ") + list->title());
        } else if (const auto *edit = qobject_cast<const StudioTrackEditViewModel *>(&page)) {
            if (edit->track() && edit->track()->id == kPrivateTrack)
                found.append(QStringLiteral("edit page: ") + edit->track()->title);
        } else if (const auto *sheet = qobject_cast<const AddAmToPlaylistViewModel *>(&page)) {
            for (const Playlist &list : sheet->playlists()) {
                if (first.playlists.contains(list.id))
                    found.append(QStringLiteral("add-to-playlist sheet: ") + list.title);
            }
        }
        return found;
    }

    bool typed(const QString &text) const
    {
        return std::any_of(drafts.cbegin(), drafts.cend(), [&](const QString &draft) { return text.contains(draft); });
    }

    // What the pages hold of the first account's own choices and messages.
    template <typename Add>
    void addDrafts(const Add &add) const
    {
        if (song) {
            const ReviewDraft &draft = *song->reviewDraft();
            // The editor may hold the next account's own review; never the first account's.
            if (typed(draft.body()) || draft.body().contains(kFirstSongReviewBody))
                add(QStringLiteral("song page"), QStringLiteral("review editor: ") + draft.body());
            if (song->editingReviewID() == kFirstSongReview)
                add(QStringLiteral("song page"), QStringLiteral("editing the first account's review"));
            if (!song->danmakuBody().isEmpty())
                add(QStringLiteral("song page"), QStringLiteral("comment draft: ") + song->danmakuBody());
            if (song->actionError())
                add(QStringLiteral("song page"), QStringLiteral("message: ") + *song->actionError());
        }
        if (trackPage) {
            const ReviewDraft &draft = *trackPage->reviewDraft();
            if (!draft.body().isEmpty() || draft.rating() != 0)
                add(QStringLiteral("track page"),
                    QStringLiteral("review draft: %1 (%2 stars)").arg(draft.body()).arg(draft.rating()));
            if (trackPage->danmaku() && !trackPage->danmaku()->draft().isEmpty())
                add(QStringLiteral("track page"), QStringLiteral("comment draft: ") + trackPage->danmaku()->draft());
            if (trackPage->actionError())
                add(QStringLiteral("track page"), QStringLiteral("message: ") + *trackPage->actionError());
            if (trackPage->follow()->errorMessage())
                add(QStringLiteral("track page"),
                    QStringLiteral("follow message: ") + *trackPage->follow()->errorMessage());
            if (trackPage->follow()->isFollowed(kFollowedMaker))
                add(QStringLiteral("track page"), QStringLiteral("follows the maker"));
        }
        for (const QPointer<RoomDetailViewModel> &room : rooms) {
            if (!room)
                continue;
            if (room->taskTitle() == kRoomTask)
                add(QStringLiteral("room choice"), room->roomID() + QStringLiteral(" task: ") + room->taskTitle());
            if (room->selectedSeatID() && firstSeats.value(room->roomID()) == *room->selectedSeatID())
                add(QStringLiteral("room choice"),
                    room->roomID() + QStringLiteral(" seat: ") + *room->selectedSeatID());
        }
        if (upload) {
            const UploadTrackDraft &track = *upload->trackDraft();
            if (upload->attested())
                add(QStringLiteral("upload form"), QStringLiteral("declaration ticked"));
            if (upload->creationOrigin())
                add(QStringLiteral("upload form"), QStringLiteral("origin: ") + *upload->creationOrigin());
            if (!track.title().isEmpty() || !track.description().isEmpty())
                add(QStringLiteral("upload form"),
                    QStringLiteral("texts: ") + track.title() + QLatin1Char(' ') + track.description());
            if (track.localFileURL() || track.coverLocalURL())
                add(QStringLiteral("upload form"), QStringLiteral("picked files"));
            if (!upload->tagChoice()->tags().isEmpty())
                add(QStringLiteral("upload form"),
                    QStringLiteral("tags: ") + upload->tagChoice()->tags().join(QLatin1Char(',')));
            if (upload->message() || upload->errorMessage())
                add(QStringLiteral("upload form"),
                    QStringLiteral("banner: ")
                        + upload->message().value_or(upload->errorMessage().value_or(QString())));
            if (upload->publishedTrackID() || upload->publishedAlbumID())
                add(QStringLiteral("upload form"), QStringLiteral("published ids"));
            if (!upload->albumDraft()->title().isEmpty() || !upload->albumDraft()->entries().isEmpty())
                add(QStringLiteral("upload form"),
                    QStringLiteral("album: %1 (%2 entries)")
                        .arg(upload->albumDraft()->title())
                        .arg(upload->albumDraft()->entries().size()));
        }
        if (studio && (studio->showCreatePlaylist() || !studio->newPlaylistTitle().isEmpty()))
            add(QStringLiteral("studio sheet"), studio->newPlaylistTitle());
        if (uploadPage) {
            const QString tag = uploadPage->property("customTagDraft").toString();
            if (!tag.isEmpty())
                add(QStringLiteral("upload form"), QStringLiteral("typed tag: ") + tag);
            if (!uploadPage->property("isPublic").toBool())
                add(QStringLiteral("upload form"), QStringLiteral("private chosen"));
        }
    }

    static QString describe(const QMap<QString, QStringList> &areas)
    {
        QStringList lines;
        for (auto it = areas.cbegin(); it != areas.cend(); ++it)
            lines.append(it.key() + QStringLiteral(": ") + it.value().mid(0, 8).join(QStringLiteral(", ")));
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
        if (!m_armed || m_leaks.size() >= 40)
            return;
        // Each thing shown is told once, at the first moment it shows.
        QMap<QString, QStringList> fresh;
        const QMap<QString, QStringList> areas = shown(drawn);
        for (auto it = areas.cbegin(); it != areas.cend(); ++it) {
            for (const QString &what : it.value()) {
                if (!m_told.contains(it.key() + QLatin1Char('\n') + what)) {
                    m_told.insert(it.key() + QLatin1Char('\n') + what);
                    fresh[it.key()].append(what);
                }
            }
        }
        if (!fresh.isEmpty())
            m_leaks.append(m_moment + QStringLiteral(" → ") + describe(fresh));
    }

    std::function<void()> m_draw;
    bool m_armed = false;
    QString m_moment;
    QStringList m_leaks;
    QSet<QString> m_told;
    QSet<QObject *> m_watched;
};

class TestAccountSwitch : public QObject {
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;
    Account m_first;
    Account m_next;
    int m_rows = 0;
    QTemporaryDir m_files;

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
        // The entry on top of the content stack, and its screen.
        QQuickItem *topPage() const
        {
            QObject *stack = test::child(h.window.contentItem(), "contentColumn")->property("stack").value<QObject *>();
            return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
        }
        QQuickItem *topScreen() const
        {
            QQuickItem *page = topPage();
            return page ? page->property("screenItem").value<QQuickItem *>() : nullptr;
        }
        // Whether the frame drawn now shows `text` under `item`.
        bool draws(QQuickItem *item, const QString &text)
        {
            h.grab();
            return drawsText(item, text);
        }
        // Waits (by the clock: each look draws a frame) until it does.
        bool drawsSoon(const std::function<QQuickItem *()> &item, const QString &text)
        {
            return QTest::qWaitFor([&] { return draws(item(), text); }, kWaitMs);
        }
        template <typename T>
        T *find() const
        {
            const QList<T *> found = allOf<T>(h.window.contentItem());
            return found.isEmpty() ? nullptr : found.first();
        }
        template <typename T, typename Match>
        T *findWhere(const Match &match) const
        {
            for (T *object : allOf<T>(h.window.contentItem())) {
                if (match(*object))
                    return object;
            }
            return nullptr;
        }
        bool settled() { return test::settleNetwork(environment.catalogService().client().network()); }
    };

    static void signIn(App &app, const QString &email, const QString &password)
    {
        test::run(app.auth().signIn(email, password));
        QCOMPARE(app.auth().phase(), AuthViewModel::Phase::SignedIn);
    }

    // The song's two reviews as the rows start: the first account's own, and the next account's.
    void writeSongReviews(const Account &first)
    {
        localbackend::LocalTables &tables = m_backend.tables();
        const auto review = [](qint64 id, const QUuid &author, int rating, const QString &body) {
            return QJsonObject{{QStringLiteral("id"), id},
                               {QStringLiteral("source"), QStringLiteral("apple_music")},
                               {QStringLiteral("am_catalog_id"), kSong},
                               {QStringLiteral("author_id"), idText(author)},
                               {QStringLiteral("rating"), rating},
                               {QStringLiteral("body"), body}};
        };
        for (qint64 id : {kFirstSongReview, kNextSongReview})
            tables.remove(QStringLiteral("reviews"), QStringLiteral("id"), id);
        tables.insert(QStringLiteral("reviews"), review(kFirstSongReview, first.profile, 4, kFirstSongReviewBody));
        tables.insert(QStringLiteral("reviews"),
                      review(kNextSongReview, m_next.profile, kNextSongReviewRating, kNextSongReviewBody));
        // The track page's heart is not lit yet, and nobody sits in a room.
        tables.remove(QStringLiteral("likes"), QStringLiteral("track_id"), kDraftTrack);
        tables.remove(QStringLiteral("room_sessions"), QStringLiteral("profile_id"), idText(first.profile));
    }

    // The profile's open session in the room, or an empty object.
    QJsonObject openSession(const QString &roomID, const QUuid &profile)
    {
        for (const QJsonValue &row : m_backend.tables().rows(QStringLiteral("room_sessions"))) {
            const QJsonValue left = row[QStringLiteral("left_at")];
            if (row[QStringLiteral("room_id")].toString() == roomID
                && uuidOf(row[QStringLiteral("profile_id")]) == profile && (left.isNull() || left.isUndefined()))
                return row.toObject();
        }
        return {};
    }

    QUrl fixtureFile(const QString &name, const QByteArray &bytes)
    {
        QFile out(m_files.filePath(name));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write a fixture file");
        return QUrl::fromLocalFile(out.fileName());
    }

    // The track form's audio and cover picked.
    void pickTrackFiles(UploadViewModel &upload)
    {
        const QString audio = m_files.filePath(QStringLiteral("take.wav"));
        QVERIFY(test::writeTaggedWav(audio, {.seconds = 0.6}));
        test::run(upload.takeAudio({QUrl::fromLocalFile(audio)}));
        QVERIFY(upload.trackDraft()->localFileURL());
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
        test::run(upload.takeCover(fixtureFile(QStringLiteral("cover.png"), png), false));
        QVERIFY(upload.trackDraft()->coverLocalURL());
    }

    // The track form's texts, a tag, the creation origin and the declaration ticked.
    static void declareTrack(UploadViewModel &upload, const QString &title)
    {
        upload.trackDraft()->setTitle(title);
        upload.trackDraft()->setDescription(kUploadDescription);
        upload.tagChoice()->toggleTag(QStringLiteral("jazz"));
        upload.setCreationOrigin(QStringLiteral("human"));
        upload.setAttested(true);
    }

    // The song page over what shows, its editor on the first account's own review, rewritten and
    // not saved yet, with a comment typed.
    void openSongPage(App &app, Screens &screens)
    {
        app.nav().pushAppleMusic(kSong);
        QTRY_VERIFY_WITH_TIMEOUT((screens.song = app.find<AppleMusicTrackDetailViewModel>()), kWaitMs);
        AppleMusicTrackDetailViewModel &song = *screens.song;
        QTRY_VERIFY_WITH_TIMEOUT(song.myReview() && song.myReview()->id == kFirstSongReview, kWaitMs);
        song.prefillFromMyReview();
        QCOMPARE(song.editingReviewID(), std::optional<qint64>(kFirstSongReview));
        QCOMPARE(song.reviewDraft()->body(), kFirstSongReviewBody);
        QVERIFY(song.isUpdatingReview());
        song.reviewDraft()->setRating(2);
        song.reviewDraft()->setBody(kSongReviewDraft);
        song.setDanmakuBody(kSongCommentDraft);
    }

    // A track page over what shows, with a review and a comment typed.
    void openTrackPage(App &app, Screens &screens)
    {
        app.nav().pushTrack(kDraftTrack);
        QTRY_VERIFY_WITH_TIMEOUT((screens.trackPage = app.findWhere<TrackDetailViewModel>(
                                      [](const TrackDetailViewModel &page) { return page.trackID() == kDraftTrack; })),
                                 kWaitMs);
        TrackDetailViewModel &page = *screens.trackPage;
        QTRY_VERIFY_WITH_TIMEOUT(page.track() && page.danmaku() && page.follow()->isFollowed(kFollowedMaker), kWaitMs);
        page.reviewDraft()->setRating(3);
        page.reviewDraft()->setBody(kTrackReviewDraft);
        page.danmaku()->setDraft(kTrackCommentDraft);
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

    // One of the first account's other devices comes online on its playback channel.
    void announceOtherDevice()
    {
        const QJsonObject meta{{QStringLiteral("phx_ref"), QStringLiteral("ref-") + kDemoDevice},
                               {QStringLiteral("deviceId"), kDemoDevice},
                               {QStringLiteral("deviceName"), kDemoDeviceName},
                               {QStringLiteral("platform"), QStringLiteral("ios")}};
        const QJsonObject joins{{kDemoDevice, QJsonObject{{QStringLiteral("metas"), QJsonArray{meta}}}}};
        localbackend::attachRealtime(m_backend).sendToTopic(
            QStringLiteral("realtime:playback:") + idText(m_first.profile), QStringLiteral("presence_diff"),
            QJsonObject{{QStringLiteral("joins"), joins}, {QStringLiteral("leaves"), QJsonObject()}});
    }

    // The requests from `from` on that `match` picks.
    int countRequests(qsizetype from, const std::function<bool(const RecordedRequest &)> &match) const
    {
        const QList<RecordedRequest> requests = m_backend.requests();
        return int(std::count_if(requests.cbegin() + from, requests.cend(), match));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(test::serveSampleToTheApp(m_backend));
        // Playback-connect joins the account's channel, where its other devices show.
        localbackend::attachRealtime(m_backend);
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
        m_backend.clearRoutes();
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
        screens.anotherAccount = true;
        const QMap<QString, QStringList> before = screens.shown(true);
        screens.anotherAccount = false;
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
        screens.anotherAccount = true;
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

    void pagesLeftOpenForgetTheLastAccount_data()
    {
        QTest::addColumn<int>("sectionValue");
        QTest::addColumn<bool>("landSignedOut");
        QTest::newRow("upload form, replies land after the next sign-in") << int(AppSection::Upload) << false;
        QTest::newRow("studio sheet, replies land signed out") << int(AppSection::Studio) << true;
    }

    void pagesLeftOpenForgetTheLastAccount()
    {
        QFETCH(int, sectionValue);
        QFETCH(bool, landSignedOut);
        const auto section = AppSection(sectionValue);
        const QString rowName = QString::fromUtf8(QTest::currentDataTag()).section(QLatin1Char(','), 0, 0)
            + QLatin1Char(' ') + QString::number(++m_rows);
        m_first = Account::read(m_backend, kDemoEmail);
        writeSongReviews(m_first);
        const qsizetype rowStart = m_backend.requests().size();
        // What did not hold, collected so that one row reports every page.
        QStringList faults;
        const auto expect = [&faults](bool held, const QString &what) {
            if (!held)
                faults.append(what);
        };

        App app;
        QVERIFY(app.root);
        QTRY_COMPARE_WITH_TIMEOUT(app.auth().phase(), AuthViewModel::Phase::SignedOut, kWaitMs);
        signIn(app, kDemoEmail, kDemoPassword);
        QTRY_VERIFY_WITH_TIMEOUT(app.shell(), kWaitMs);
        m_first = Account::read(m_backend, kDemoEmail).without(m_next);

        Screens screens;
        screens.first = m_first;
        screens.checksDrafts = true;
        screens.drafts = {kSongReviewDraft,   kSongCommentDraft, kTrackReviewDraft, kTrackCommentDraft, kUploadTitle,
                          kUploadDescription, kAlbumTitle,       kStudioSheetTitle, kFailedSave,        kFailedFollow};
        screens.watchWindow(&app.h.window, [&app] { app.h.grab(); });
        PlayerViewModel &player = app.environment.playerViewModel();

        // --- The first account fills its section's form, then opens pages over it. ---
        ShellNavigation &nav = app.nav();
        nav.selectSection(AppSection::Home);
        nav.selectSection(section);
        QTRY_VERIFY_WITH_TIMEOUT(app.rootScreen() && app.rootScreen()->isVisible(), kWaitMs);
        const QPointer<QQuickItem> sectionScreen = app.rootScreen();
        if (section == AppSection::Upload) {
            screens.upload = sectionScreen->property("viewModel").value<UploadViewModel *>();
            QVERIFY(screens.upload);
            UploadViewModel &upload = *screens.upload;
            // A track published first: the banner and its "曲を見る" point at it...
            pickTrackFiles(upload);
            if (QTest::currentTestFailed())
                return;
            declareTrack(upload, QStringLiteral("デモの新曲 ") + rowName);
            QVERIFY(test::run(upload.publishTrack(false)));
            QVERIFY(upload.message() && upload.publishedTrackID());
            nav.popToRoot();
            QTRY_VERIFY_WITH_TIMEOUT(sectionScreen->isVisible(), kWaitMs);
            // ...the next one is declared, and an album has its first file.
            declareTrack(upload, kUploadTitle);
            upload.albumDraft()->setTitle(kAlbumTitle);
            const QString albumFile = m_files.filePath(QStringLiteral("album-take.wav"));
            QVERIFY(test::writeTaggedWav(albumFile, {.seconds = 0.6}));
            test::run(
                upload.addAlbumFiles(test::run(upload.copyToTemporaryDirectory({QUrl::fromLocalFile(albumFile)}))));
            QCOMPARE(upload.albumDraft()->entries().size(), 1);
            QVERIFY(upload.message() && upload.publishedTrackID());
        } else {
            screens.studio = sectionScreen->findChild<StudioViewModel *>();
            QVERIFY(screens.studio);
            QTRY_VERIFY_WITH_TIMEOUT(!screens.studio->tracks().isEmpty(), kWaitMs);
            screens.studio->setShowCreatePlaylist(true);
            screens.studio->setNewPlaylistTitle(kStudioSheetTitle);
        }

        // Its own review rewritten and a comment typed on the song page; a save of it failed.
        openSongPage(app, screens);
        if (QTest::currentTestFailed())
            return;
        m_backend.route(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/reviews"),
                        localbackend::Reply::error(500, QJsonObject{{QStringLiteral("message"), kFailedSave}}));
        test::run(screens.song->submitReviewTask());
        QCOMPARE(screens.song->actionError(), std::optional<QString>(kFailedSave));

        // A review and a comment typed on a track page; an unfollow of its maker failed.
        openTrackPage(app, screens);
        if (QTest::currentTestFailed())
            return;
        for (const QString &method : {QStringLiteral("POST"), QStringLiteral("DELETE")}) {
            m_backend.route(method, QStringLiteral("/rest/v1/follows"),
                            localbackend::Reply::error(500, QJsonObject{{QStringLiteral("message"), kFailedFollow}}));
        }
        screens.trackPage->follow()->toggle(kFollowedMaker);
        QTRY_VERIFY_WITH_TIMEOUT(screens.trackPage->follow()->errorMessage(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(screens.trackPage->actionError(), kWaitMs);
        m_backend.clearRoutes();

        // --- Some of its writes are on their way when it signs out. ---
        QStringList held;
        const QString user = m_first.userID;
        m_backend.holdReplies([user, &held](const RecordedRequest &request) {
            if (request.userId != user)
                return false;
            const bool hold =
                (request.path == QLatin1String("/rest/v1/likes") && request.method != QLatin1String("GET"))
                || (request.path == QLatin1String("/rest/v1/reviews") && request.method == QLatin1String("DELETE"))
                || roomCall(request) == std::pair(QStringLiteral("join_room"), kHeldRoom);
            if (hold)
                held.append(request.method + QLatin1Char(' ') + request.path.mid(9));
            return hold;
        });

        // A room it asks to join, whose answer is still on its way...
        nav.pushRoom(kHeldRoom);
        QPointer<RoomDetailViewModel> heldRoom;
        QTRY_VERIFY_WITH_TIMEOUT((heldRoom = app.findWhere<RoomDetailViewModel>(
                                      [](const RoomDetailViewModel &room) { return room.roomID() == kHeldRoom; })),
                                 kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(heldRoom->room() && heldRoom->selectedSeatID() && !heldRoom->bgmTracks().isEmpty(),
                                 kWaitMs);
        // Not the seat offered first: the one offered to the next account may be that one.
        heldRoom->selectSeat(heldRoom->freeSeatIDs().last());
        heldRoom->setTaskTitle(kRoomTask);
        screens.firstSeats.insert(kHeldRoom, *heldRoom->selectedSeatID());
        heldRoom->joinRoom();
        QTRY_VERIFY_WITH_TIMEOUT(held.contains(QStringLiteral("POST rpc/join_room")), kWaitMs);
        QSet<qint64> heldRoomMusic;
        for (const Track &track : heldRoom->bgmTracks())
            heldRoomMusic.insert(track.id);

        // ...and the room it sits in (which that join left), on display, its music playing and
        // its line shown to the room, its heartbeat going.
        nav.pushRoom(kRoom);
        QPointer<RoomDetailViewModel> room;
        QTRY_VERIFY_WITH_TIMEOUT((room = app.findWhere<RoomDetailViewModel>(
                                      [](const RoomDetailViewModel &r) { return r.roomID() == kRoom; })),
                                 kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(room->room() && room->selectedSeatID() && room->isOnDisplay(), kWaitMs);
        room->setHeartbeatInterval(std::chrono::milliseconds(100));
        room->selectSeat(room->freeSeatIDs().last());
        room->setTaskTitle(kRoomTask);
        room->joinRoom();
        QTRY_VERIFY_WITH_TIMEOUT(room->isJoined() && room->hasHeartbeatLoop(), kWaitMs);
        screens.firstSeats.insert(kRoom, *room->selectedSeatID());
        screens.rooms = {room, heldRoom};
        const auto beats = [&](const QString &userId) {
            const QList<RecordedRequest> requests = m_backend.requests();
            return std::any_of(requests.cbegin() + rowStart, requests.cend(), [&](const RecordedRequest &r) {
                return r.userId == userId && roomCall(r) == std::pair(QStringLiteral("heartbeat_room"), kRoom);
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(beats(m_first.userID), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!openSession(kRoom, m_first.profile)[QStringLiteral("np_title")].toString().isEmpty(),
                                 kWaitMs);

        // The song page's delete of its review, and the track page's heart.
        screens.song->deleteMyReview();
        screens.trackPage->toggleLike();
        QTRY_VERIFY2_WITH_TIMEOUT(held.contains(QStringLiteral("DELETE reviews"))
                                      && held.contains(QStringLiteral("POST likes")),
                                  qPrintable(held.join(QStringLiteral(", "))), kWaitMs);

        // Every page shows the first account's own now (and the check sees it).
        app.h.grab();
        screens.anotherAccount = true;
        const QMap<QString, QStringList> before = screens.shown(true);
        screens.anotherAccount = false;
        for (const QString &area :
             {section == AppSection::Upload ? QStringLiteral("upload form") : QStringLiteral("studio sheet"),
              QStringLiteral("song page"), QStringLiteral("track page"), QStringLiteral("room seat"),
              QStringLiteral("room heartbeat"), QStringLiteral("room choice"), QStringLiteral("drawn seat")})
            QVERIFY2(
                before.contains(area),
                qPrintable(area + QStringLiteral(" shows nothing of the first account: ") + Screens::describe(before)));

        for (QObject *object : std::initializer_list<QObject *>{
                 screens.song, screens.song->reviewDraft(), screens.trackPage, screens.trackPage->reviewDraft(),
                 screens.trackPage->danmaku(), screens.trackPage->follow(), room, heldRoom, screens.studio,
                 screens.upload})
            screens.watch(object);
        if (screens.upload) {
            screens.watch(screens.upload->trackDraft());
            screens.watch(screens.upload->tagChoice());
        }

        // --- The switch. ---
        qsizetype signedOutFrom = -1;
        connect(&app.auth(), &AuthViewModel::phaseChanged, &screens, [&] {
            if (app.auth().phase() != AuthViewModel::Phase::SignedOut)
                return;
            screens.arm(QStringLiteral("signed out"));
            signedOutFrom = m_backend.requests().size();
        });
        test::run(app.auth().signOut());
        QCOMPARE(app.auth().phase(), AuthViewModel::Phase::SignedOut);
        screens.check();
        const QList<RecordedRequest> untilSignOut = m_backend.requests();
        const auto signOutAt =
            std::find_if(untilSignOut.cbegin() + rowStart, untilSignOut.cend(),
                         [](const RecordedRequest &r) { return r.path == QLatin1String("/auth/v1/logout"); });
        QVERIFY(signOutAt != untilSignOut.cend() && signedOutFrom >= 0);
        const qsizetype signOutSent = signOutAt - untilSignOut.cbegin();
        // The line it showed to the room was taken back while its session still held.
        expect(openSession(kRoom, m_first.profile)[QStringLiteral("np_title")].toString().isEmpty(),
               QStringLiteral("the room still shows the first account's now-playing line: ")
                   + openSession(kRoom, m_first.profile)[QStringLiteral("np_title")].toString());

        const auto releaseHeld = [&](const QString &moment) {
            m_backend.holdReplies({});
            screens.setMoment(moment);
            const int released = m_backend.releaseHeldReplies();
            expect(released >= 3, QStringLiteral("only %1 held replies were still awaited").arg(released));
            expect(app.settled() && app.settled(), QStringLiteral("the network did not settle ") + moment);
            screens.check();
            // The join answered late starts no room music.
            const std::optional<Track> &playing = player.currentTrack();
            expect(!playing || !heldRoomMusic.contains(playing->id),
                   QStringLiteral("the late join started its room's music ") + moment);
        };
        if (landSignedOut)
            releaseHeld(QStringLiteral("replies landed signed out"));

        signIn(app, kNextEmail, kNextPassword);
        screens.setMoment(QStringLiteral("next account signed in"));
        screens.anotherAccount = true;
        screens.check();

        // The song page's editor takes the next account's own review; what it types there is not
        // touched by the first account's delete landing.
        AppleMusicTrackDetailViewModel &song = *screens.song;
        expect(QTest::qWaitFor([&] { return song.editingReviewID() == kNextSongReview; }, kWaitMs),
               QStringLiteral("the song page does not edit the next account's own review"));
        expect(song.reviewDraft()->body() == kNextSongReviewBody
                   && song.reviewDraft()->rating() == kNextSongReviewRating,
               QStringLiteral("the song page's editor holds \"%1\" (%2 stars), not the next account's own review")
                   .arg(song.reviewDraft()->body())
                   .arg(song.reviewDraft()->rating()));
        song.reviewDraft()->setBody(kNextTyping);
        if (!landSignedOut)
            releaseHeld(QStringLiteral("replies landed after the next sign-in"));
        expect(song.reviewDraft()->body() == kNextTyping,
               QStringLiteral("the next account's typing became \"%1\"").arg(song.reviewDraft()->body()));

        // The room on display is read again for the next account, which sits nowhere; what the
        // player does now is not the room's business.
        screens.setMoment(QStringLiteral("the room shown to the next account"));
        expect(QTest::qWaitFor([&] { return room && room->selectedSeatID() && !room->isLoading(); }, kWaitMs),
               QStringLiteral("the room page offers no seat to the next account"));
        const Track other = test::run(app.environment.catalogService().fetchTrack(kPlayedTrack));
        test::run(player.play(other, {other}));
        QVERIFY(app.settled());
        screens.check();
        // Off the room, to the one whose join came late, the track page, the song page and the
        // section.
        screens.setMoment(QStringLiteral("the pages under it shown again"));
        nav.goBack();
        QVERIFY(app.settled());
        screens.check();
        nav.goBack();
        QVERIFY(app.settled());
        screens.check();
        nav.goBack();
        QVERIFY(app.settled());
        screens.check();
        nav.popToRoot();
        QTRY_VERIFY_WITH_TIMEOUT(sectionScreen && sectionScreen->isVisible(), kWaitMs);
        QVERIFY(app.settled());
        screens.check();
        app.h.save(QStringLiteral("ui_accountswitch"),
                   QStringLiteral("pages_") + QString(rowName).replace(QLatin1Char(' '), QLatin1Char('_')));

        // Nothing went to the backend for the first account's room or review once it was gone
        // (from its profile's end on: the sign-out's own steps come before).
        const QList<RecordedRequest> requests = m_backend.requests();
        // A beat may have left under the first account's session while its sign-out was on the
        // way: that was still its own.
        QSet<QByteArray> firstSession;
        for (qsizetype i = rowStart; i < signOutSent; ++i) {
            if (requests.at(i).userId == m_first.userID)
                firstSession.insert(requests.at(i).header("authorization"));
        }
        QMap<QString, int> sent;
        for (qsizetype i = signedOutFrom; i < requests.size(); ++i) {
            const RecordedRequest &request = requests.at(i);
            if (firstSession.contains(request.header("authorization")))
                continue;
            const QString who = request.userId == m_next.userID ? QStringLiteral("the next account")
                : request.userId.isEmpty()                      ? QStringLiteral("nobody")
                                                                : request.userId;
            if (!roomCall(request).first.isEmpty())
                ++sent[QStringLiteral("%1 %2 sent for %3").arg(roomCall(request).first, roomCall(request).second, who)];
            if (request.path == QLatin1String("/rest/v1/reviews") && request.method != QLatin1String("GET"))
                ++sent[QStringLiteral("a review %1 sent for %2").arg(request.method, who)];
        }
        for (auto it = sent.cbegin(); it != sent.cend(); ++it)
            faults.append(QStringLiteral("%1 (%2 times)").arg(it.key()).arg(it.value()));

        // Every line is told (a failure's own message is cut short).
        const QStringList found = screens.leaks() + faults;
        for (const QString &line : found)
            qWarning().noquote() << line;
        QVERIFY2(found.isEmpty(),
                 qPrintable(QStringLiteral("%1 things of the first account's (above)").arg(found.size())));

        test::run(app.auth().signOut());
    }

    // Every section, and every kind of destination over it, opened as the first account on its
    // own private rows and drafts where it has them, with the sheets and menus that show its
    // data; another account signs in and goes back through every page. The sections and kinds
    // are walked by their enumerations: one added later without a way in fails here by its name.
    // Each row puts another kind on top, so each is on display at the switch in some row and
    // shown again by "back" in the others.
    void everyPlaceForgetsTheLastAccount_data()
    {
        QTest::addColumn<int>("sectionValue");
        QTest::addColumn<int>("row");
        const QMetaEnum sections = QMetaEnum::fromType<AppSection>();
        const QMetaEnum kinds = QMetaEnum::fromType<AppDestination::Kind>();
        for (int i = 0; i < sections.keyCount(); ++i)
            QTest::addRow("%s, %s on top", sections.key(i), kinds.key(i % kinds.keyCount())) << sections.value(i) << i;
    }

    void everyPlaceForgetsTheLastAccount()
    {
        QFETCH(int, sectionValue);
        QFETCH(int, row);
        const auto section = AppSection(sectionValue);
        const QString sectionName = QString::fromLatin1(QMetaEnum::fromType<AppSection>().valueToKey(sectionValue));
        const std::optional<QString> sectionText = demoSectionText(section);
        QVERIFY2(sectionText,
                 qPrintable(QStringLiteral("no way to open the section %1 as the first account").arg(sectionName)));
        const QMetaEnum kinds = QMetaEnum::fromType<AppDestination::Kind>();
        QList<Place> places;
        for (int i = 0; i < kinds.keyCount(); ++i) {
            const auto kind = AppDestination::Kind(kinds.value((row + 1 + i) % kinds.keyCount()));
            const std::optional<Place> place = demoPlace(kind);
            QVERIFY2(place,
                     qPrintable(QStringLiteral("no way to open the destination %1 as the first account")
                                    .arg(QString::fromLatin1(kinds.valueToKey(int(kind))))));
            places.append(*place);
        }

        App app;
        QVERIFY(app.root);
        QTRY_COMPARE_WITH_TIMEOUT(app.auth().phase(), AuthViewModel::Phase::SignedOut, kWaitMs);
        signIn(app, kDemoEmail, kDemoPassword);
        QTRY_VERIFY_WITH_TIMEOUT(app.shell(), kWaitMs);
        // (The next account's own as it stands now: earlier rows played for it.)
        m_first = Account::read(m_backend, kDemoEmail).without(Account::read(m_backend, kNextEmail));

        Screens screens;
        screens.first = m_first;
        screens.checksDrafts = true;
        screens.drafts = {kStudioSheetTitle, kCustomTag};
        screens.secrets.append(kDemoDeviceName);
        screens.watchWindow(&app.h.window, [&app] { app.h.grab(); });
        screens.likes = &app.environment.likesViewModel();
        screens.playback = &app.environment.playbackConnectService();
        screens.otherDevice = kDemoDevice;
        ShellNavigation &nav = app.nav();

        // --- The section's own screen, made anew for the first account. ---
        nav.selectSection(section == AppSection::Home ? AppSection::Discover : AppSection::Home);
        nav.selectSection(section);
        QTRY_VERIFY_WITH_TIMEOUT(app.rootScreen() && app.rootScreen()->isVisible(), kWaitMs);
        const QPointer<QQuickItem> sectionScreen = app.rootScreen();
        if (ScreenViewModel *model = ownModel(sectionScreen)) {
            screens.pages.append(model);
            QTRY_VERIFY2_WITH_TIMEOUT(model->state() == ScreenViewModel::State::Content && !model->isLoading(),
                                      qPrintable(sectionName + QStringLiteral(" shows nothing")), kWaitMs);
        }
        QStringList sectionAreas;
        switch (section) {
        case AppSection::Library:
            screens.library = sectionScreen->findChild<LibraryViewModel *>();
            QVERIFY(screens.library);
            QTRY_VERIFY_WITH_TIMEOUT(
                !screens.library->likedTracks().isEmpty() && !screens.library->myPlaylists().isEmpty(), kWaitMs);
            sectionAreas << QStringLiteral("library");
            break;
        case AppSection::Follows:
            screens.follows = sectionScreen->findChild<FollowsViewModel *>();
            QVERIFY(screens.follows);
            QTRY_VERIFY_WITH_TIMEOUT(!screens.follows->following().isEmpty() && !screens.follows->followers().isEmpty(),
                                     kWaitMs);
            sectionAreas << QStringLiteral("follows");
            break;
        case AppSection::Home:
            screens.home = sectionScreen->findChild<HomeViewModel *>();
            QVERIFY(screens.home);
            QTRY_VERIFY_WITH_TIMEOUT(!screens.home->recentHistory().isEmpty(), kWaitMs);
            sectionAreas << QStringLiteral("recent plays");
            break;
        case AppSection::Studio:
            screens.studio = sectionScreen->findChild<StudioViewModel *>();
            QVERIFY(screens.studio);
            QTRY_VERIFY_WITH_TIMEOUT(!screens.studio->tracks().isEmpty() && !screens.studio->playlists().isEmpty(),
                                     kWaitMs);
            sectionAreas << QStringLiteral("studio") << QStringLiteral("studio sheet");
            break;
        case AppSection::Upload: {
            screens.upload = sectionScreen->property("viewModel").value<UploadViewModel *>();
            QVERIFY(screens.upload);
            screens.uploadPage = sectionScreen;
            LibraryTrackPicker *picker = screens.upload->libraryPicker();
            picker->request();
            QTRY_VERIFY_WITH_TIMEOUT(picker->trackCount() > 0, kWaitMs);
            // A custom tag typed, not added yet, and the next publication made private.
            sectionScreen->setProperty("showCustomTagField", true);
            sectionScreen->setProperty("customTagDraft", kCustomTag);
            sectionScreen->setProperty("isPublic", false);
            QVERIFY2(app.drawsSoon([&] { return sectionScreen.data(); }, kCustomTag), "the typed tag is not drawn");
            QVERIFY(!sectionScreen->property("isPublic").toBool());
            sectionAreas << QStringLiteral("library picker") << QStringLiteral("upload form");
            break;
        }
        case AppSection::Discover:
        case AppSection::Rooms:
        case AppSection::Albums:
        case AppSection::Articles:
        case AppSection::Chart:
        case AppSection::Reviewers:
            break;
        }
        if (!sectionText->isEmpty())
            QVERIFY2(app.drawsSoon([&] { return sectionScreen.data(); }, *sectionText),
                     qPrintable(sectionName + QStringLiteral(" does not draw ") + *sectionText));
        if (screens.studio) {
            // Its create sheet open, a title typed.
            screens.studio->setShowCreatePlaylist(true);
            screens.studio->setNewPlaylistTitle(kStudioSheetTitle);
        }

        // --- Every kind of destination pushed over it, each on the first account's own. ---
        QPointer<AppleMusicTrackDetailViewModel> song;
        for (const Place &place : places) {
            const QString key = place.destination.key();
            nav.push(place.destination);
            QTRY_VERIFY_WITH_TIMEOUT(app.topPage() && app.topPage()->property("routeKey").toString() == key
                                         && app.topScreen() && app.topScreen()->isVisible(),
                                     kWaitMs);
            QQuickItem *screen = app.topScreen();
            ScreenViewModel *model = ownModel(screen);
            QVERIFY2(model, qPrintable(key + QStringLiteral(" has no page view model")));
            screens.pages.append(model);
            QTRY_VERIFY2_WITH_TIMEOUT(model->state() == ScreenViewModel::State::Content && !model->isLoading(),
                                      qPrintable(key + QStringLiteral(" shows nothing")), kWaitMs);
            if (!place.privateText.isEmpty()) {
                QVERIFY2(app.drawsSoon([&] { return app.topScreen(); }, place.privateText),
                         qPrintable(key + QStringLiteral(" does not draw ") + place.privateText));
                QVERIFY2(!screens.privateContent(*model).isEmpty(),
                         qPrintable(QStringLiteral("the check does not see what %1 shows").arg(key)));
            }
            // (The playlist page is checked for the playlist itself: the next account shown the
            // page again may read its entries, which the backend gives anyone.)
            if (auto *edit = qobject_cast<StudioTrackEditViewModel *>(model))
                screens.edit = edit;
            if (auto *page = qobject_cast<AppleMusicTrackDetailViewModel *>(model))
                song = page;
        }
        const QString topKey = places.last().destination.key();

        // --- The sheets and menus over the pages. ---
        // The song page on top offers its song to the first account's playlists, its private one
        // among them.
        if (song && ownModel(app.topScreen()) == song) {
            song->requestAddToPlaylist();
            QPointer<AddAmToPlaylistViewModel> sheet;
            QTRY_VERIFY_WITH_TIMEOUT((sheet = app.find<AddAmToPlaylistViewModel>()) && !sheet->playlists().isEmpty(),
                                     kWaitMs);
            screens.pages.append(sheet.data());
            QVERIFY2(app.drawsSoon([&] { return qobject_cast<QQuickItem *>(sheet ? sheet->parent() : nullptr); },
                                   QStringLiteral("集中タイム")),
                     "the add-to-playlist sheet does not list the private playlist");
            QVERIFY(!screens.privateContent(*sheet).isEmpty());
        }
        // Its linked accounts.
        QVERIFY(QMetaObject::invokeMethod(app.root, "openLinkedAccounts"));
        screens.linked = app.root->property("linkedAccounts").value<LinkedAccountsViewModel *>();
        QVERIFY(screens.linked);
        QTRY_COMPARE_WITH_TIMEOUT(screens.linked->emailSubtitle(), kDemoEmail, kWaitMs);
        // A track it likes in the player bar, and the device picker with its other device online.
        PlaybackConnectService &playback = app.environment.playbackConnectService();
        QTRY_VERIFY_WITH_TIMEOUT(playback.isReady(), kWaitMs);
        announceOtherDevice();
        const auto otherDeviceOnline = [&playback] {
            return std::any_of(playback.devices().cbegin(), playback.devices().cend(),
                               [](const PlaybackDevicePresence &device) { return device.deviceId == kDemoDevice; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(otherDeviceOnline(), kWaitMs);
        const Track played = test::run(app.environment.catalogService().fetchTrack(kPlayedTrack));
        test::run(app.environment.playerViewModel().play(played, {played}));
        QTRY_VERIFY_WITH_TIMEOUT((screens.bar = app.find<PlayerBarLikes>()) && screens.bar->liked(), kWaitMs);
        const auto openDevicePicker = [&app]() -> QQuickItem * {
            QQuickItem *bar = test::child(app.root, "playerBar");
            QObject *popup = bar ? bar->property("devicePickerPopup").value<QObject *>() : nullptr;
            if (!popup || !QMetaObject::invokeMethod(popup, "open"))
                return nullptr;
            return test::child(popup, "devicePicker");
        };
        QQuickItem *picker = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((picker = openDevicePicker()), kWaitMs);
        QVERIFY2(app.drawsSoon([&] { return picker; }, kDemoDeviceName),
                 "the device picker does not list the other device");
        // The account menu, headed by its e-mail address.
        QQuickItem *cluster = test::child(app.root, "accountCluster");
        QVERIFY(cluster);
        const auto menuHeader = [cluster] { return test::child(cluster, "accountMenuHeader"); };
        cluster->setProperty("accountMenuPresented", true);
        QTRY_VERIFY_WITH_TIMEOUT(menuHeader() && menuHeader()->isVisible(), kWaitMs);
        QVERIFY2(app.drawsSoon(menuHeader, kDemoEmail), "the account menu does not show the e-mail");

        // Everything opened shows the first account's own now (and the check sees it).
        app.h.grab();
        screens.anotherAccount = true;
        const QMap<QString, QStringList> before = screens.shown(true);
        screens.anotherAccount = false;
        for (const QString &area : sectionAreas
                 + QStringList{QStringLiteral("linked accounts"), QStringLiteral("hearts"),
                               QStringLiteral("player bar heart"), QStringLiteral("devices"), QStringLiteral("drawn")})
            QVERIFY2(
                before.contains(area),
                qPrintable(area + QStringLiteral(" shows nothing of the first account: ") + Screens::describe(before)));
        app.h.save(QStringLiteral("ui_accountswitch"), QStringLiteral("sweep_first_") + sectionName);

        for (const QPointer<ScreenViewModel> &page : screens.pages)
            screens.watch(page);
        for (QObject *object : std::initializer_list<QObject *>{
                 screens.library, screens.follows, screens.playlist, screens.studio, screens.edit, screens.upload,
                 screens.home, screens.linked, screens.likes, screens.bar, screens.playback, screens.uploadPage})
            screens.watch(object);
        if (screens.upload) {
            screens.watch(screens.upload->libraryPicker());
            screens.watch(screens.upload->albumDraft());
            screens.watch(screens.upload->trackDraft());
            screens.watch(screens.upload->tagChoice());
        }

        // --- The switch: from the sign-out on, nothing of the first account shows. ---
        connect(&app.auth(), &AuthViewModel::phaseChanged, &screens, [&] {
            if (app.auth().phase() == AuthViewModel::Phase::SignedOut)
                screens.arm(QStringLiteral("signed out with ") + topKey + QStringLiteral(" on top"));
        });
        test::run(app.auth().signOut());
        QCOMPARE(app.auth().phase(), AuthViewModel::Phase::SignedOut);
        QVERIFY(app.settled());
        screens.check();
        screens.setMoment(QStringLiteral("next account signed in"));
        signIn(app, kNextEmail, kNextPassword);
        screens.anotherAccount = true;
        QVERIFY(app.settled());
        screens.check();

        // What it opens again is its own: the linked accounts, the account menu, the devices.
        screens.setMoment(QStringLiteral("sheets opened by the next account"));
        QVERIFY(QMetaObject::invokeMethod(app.root, "openLinkedAccounts"));
        QTRY_COMPARE_WITH_TIMEOUT(screens.linked->emailSubtitle(), kNextEmail, kWaitMs);
        cluster->setProperty("accountMenuPresented", false);
        cluster->setProperty("accountMenuPresented", true);
        QVERIFY2(app.drawsSoon(menuHeader, kNextEmail), "the account menu does not show the next e-mail");
        QTRY_VERIFY_WITH_TIMEOUT(playback.isReady(), kWaitMs);
        if (test::child(app.root, "playerBar")) {
            screens.bar = app.find<PlayerBarLikes>();
            screens.watch(screens.bar);
            QVERIFY(openDevicePicker());
        }
        QVERIFY(app.settled());
        screens.check();

        // Back through every page it left, each shown to the next account.
        while (nav.depth() > 0) {
            const QStringList keys = nav.pathKeys();
            screens.setMoment(QStringLiteral("back to ") + (keys.size() > 1 ? keys.at(keys.size() - 2) : sectionName));
            nav.goBack();
            QTRY_VERIFY_WITH_TIMEOUT(app.topScreen() && app.topScreen()->isVisible(), kWaitMs);
            QVERIFY(app.settled());
            QVERIFY(app.settled());
            screens.check();
        }
        QTRY_VERIFY_WITH_TIMEOUT(sectionScreen && sectionScreen->isVisible(), kWaitMs);
        app.h.save(QStringLiteral("ui_accountswitch"), QStringLiteral("sweep_next_") + sectionName);

        QVERIFY2(screens.leaks().isEmpty(),
                 qPrintable(QStringLiteral("\n  ") + screens.leaks().join(QStringLiteral("\n  "))));

        test::run(app.auth().signOut());
    }

    // A write answered after its account signed out and back in again ends its own draft: the
    // studio's new playlist, a comment on a track page and the song page's delete of its review,
    // their replies held across the sign-out and the same account's sign-in (landing before or
    // after that sign-in). Nothing is sent twice, the draft is empty and the sheet closed, and the
    // list shows the answer once.
    void theSameAccountsAnswersEndItsDrafts_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("landSignedOut");
        for (const char *write : {"studio playlist", "track comment", "song review delete"}) {
            QTest::addRow("%s, lands after the same account's sign-in", write) << QString::fromLatin1(write) << false;
            QTest::addRow("%s, lands signed out", write) << QString::fromLatin1(write) << true;
        }
    }

    void theSameAccountsAnswersEndItsDrafts()
    {
        QFETCH(QString, write);
        QFETCH(bool, landSignedOut);
        m_first = Account::read(m_backend, kDemoEmail);
        writeSongReviews(m_first);
        const QString user = m_first.userID;
        const QString body = QStringLiteral("デモの送信中のひとこと %1").arg(++m_rows);

        App app;
        QVERIFY(app.root);
        QTRY_COMPARE_WITH_TIMEOUT(app.auth().phase(), AuthViewModel::Phase::SignedOut, kWaitMs);
        signIn(app, kDemoEmail, kDemoPassword);
        QTRY_VERIFY_WITH_TIMEOUT(app.shell(), kWaitMs);
        ShellNavigation &nav = app.nav();

        // The write, and how its request is told from the others.
        QString method;
        QString path;
        QPointer<StudioViewModel> studio;
        QPointer<TrackDetailViewModel> trackPage;
        QPointer<AppleMusicTrackDetailViewModel> song;
        std::function<void()> send;
        if (write == QLatin1String("studio playlist")) {
            nav.selectSection(AppSection::Studio);
            QTRY_VERIFY_WITH_TIMEOUT(app.rootScreen() && app.rootScreen()->isVisible(), kWaitMs);
            studio = app.rootScreen()->findChild<StudioViewModel *>();
            QVERIFY(studio);
            QTRY_VERIFY_WITH_TIMEOUT(!studio->tracks().isEmpty() && !studio->isLoading(), kWaitMs);
            studio->setShowCreatePlaylist(true);
            studio->setNewPlaylistTitle(body);
            method = QStringLiteral("POST");
            path = QStringLiteral("/rest/v1/playlists");
            send = [&] { studio->startCreatePlaylist(); };
        } else if (write == QLatin1String("track comment")) {
            nav.pushTrack(kDraftTrack);
            QTRY_VERIFY_WITH_TIMEOUT(
                (trackPage = app.findWhere<TrackDetailViewModel>(
                     [](const TrackDetailViewModel &page) { return page.trackID() == kDraftTrack; })),
                kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(trackPage->track() && trackPage->danmaku() && !trackPage->isLoading(), kWaitMs);
            trackPage->danmaku()->setDraft(body);
            method = QStringLiteral("POST");
            path = QStringLiteral("/rest/v1/danmaku_comments");
            send = [&] { trackPage->postComment(); };
        } else {
            nav.pushAppleMusic(kSong);
            QTRY_VERIFY_WITH_TIMEOUT((song = app.find<AppleMusicTrackDetailViewModel>()), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(song->myReview() && song->myReview()->id == kFirstSongReview, kWaitMs);
            song->prefillFromMyReview();
            QCOMPARE(song->editingReviewID(), std::optional<qint64>(kFirstSongReview));
            QVERIFY(song->canDeleteReview());
            method = QStringLiteral("DELETE");
            path = QStringLiteral("/rest/v1/reviews");
            send = [&] { song->deleteMyReview(); };
        }
        const auto isTheWrite = [&](const RecordedRequest &request) {
            return request.userId == user && request.method == method && request.path == path;
        };

        // Sent, its reply held across a sign-out and the same account's sign-in.
        const qsizetype from = m_backend.requests().size();
        m_backend.holdReplies(isTheWrite);
        send();
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.heldReplyCount(), 1, kWaitMs);
        m_backend.holdReplies({});
        test::run(app.auth().signOut());
        const auto land = [&] {
            QCOMPARE(m_backend.releaseHeldReplies(), 1);
            QVERIFY(app.settled());
            QVERIFY(app.settled());
        };
        if (landSignedOut)
            land();
        signIn(app, kDemoEmail, kDemoPassword);
        // The page reads again for the account back (its write's reply may still be on the way).
        const QPointer<ScreenViewModel> page = studio ? static_cast<ScreenViewModel *>(studio.data())
            : trackPage                               ? static_cast<ScreenViewModel *>(trackPage.data())
                                                      : static_cast<ScreenViewModel *>(song.data());
        QTRY_VERIFY_WITH_TIMEOUT(page && page->hasLoaded() && !page->isLoading(), kWaitMs);
        if (!landSignedOut)
            land();
        if (QTest::currentTestFailed())
            return;
        app.h.grab();
        app.h.save(QStringLiteral("ui_accountswitch"),
                   QStringLiteral("answer_")
                       + QString(QString::fromUtf8(QTest::currentDataTag()))
                             .section(QLatin1Char(','), 0, 0)
                             .replace(QLatin1Char(' '), QLatin1Char('_'))
                       + (landSignedOut ? QStringLiteral("_signed_out") : QStringLiteral("_signed_in")));

        QStringList faults;
        const auto expect = [&faults](bool held, const QString &what) {
            if (!held)
                faults.append(what);
        };
        const int sent = countRequests(from, isTheWrite);
        expect(sent == 1, QStringLiteral("%1 %2 sent %3 times").arg(method, path).arg(sent));
        if (studio) {
            expect(!studio->showCreatePlaylist(), QStringLiteral("the create sheet is still open"));
            expect(studio->newPlaylistTitle().isEmpty(),
                   QStringLiteral("the create sheet still holds \"%1\"").arg(studio->newPlaylistTitle()));
            const auto listed = std::count_if(studio->playlists().cbegin(), studio->playlists().cend(),
                                              [&](const Playlist &list) { return list.title == body; });
            expect(listed == 1, QStringLiteral("the studio lists the new playlist %1 times").arg(listed));
        }
        if (trackPage) {
            DanmakuViewModel *danmaku = trackPage->danmaku();
            expect(danmaku && danmaku->draft().isEmpty(),
                   QStringLiteral("the comment box still holds \"%1\"").arg(danmaku ? danmaku->draft() : QString()));
            const auto listed = danmaku
                ? std::count_if(danmaku->comments().cbegin(), danmaku->comments().cend(),
                                [&](const DanmakuComment &comment) { return comment.body == body; })
                : 0;
            expect(listed == 1, QStringLiteral("the page lists the comment %1 times").arg(listed));
        }
        if (song) {
            const int rewritten = countRequests(from, [&](const RecordedRequest &request) {
                return request.path == path && request.method != QLatin1String("GET") && request.method != method;
            });
            expect(rewritten == 0, QStringLiteral("the deleted review was written again (%1 times)").arg(rewritten));
            expect(!song->myReview(), QStringLiteral("the song page still holds the deleted review"));
            expect(!song->editingReviewID() && song->reviewDraft()->body().isEmpty()
                       && song->reviewDraft()->rating() == 0,
                   QStringLiteral("the editor still holds the deleted review: \"%1\" (%2 stars, editing %3)")
                       .arg(song->reviewDraft()->body())
                       .arg(song->reviewDraft()->rating())
                       .arg(song->editingReviewID().value_or(0)));
            for (const char *offer : {"editButton", "deleteReviewButton"}) {
                for (QQuickItem *button : test::allNamed(app.h.window.contentItem(), QString::fromLatin1(offer))) {
                    expect(
                        !button->isVisible(),
                        QStringLiteral("the song page still offers \"%1\"").arg(button->property("text").toString()));
                }
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));

        test::run(app.auth().signOut());
    }

    // A session that ended and the same account back: the drafts on its pages are still there.
    void theSameAccountKeepsItsDrafts()
    {
        m_first = Account::read(m_backend, kDemoEmail);
        writeSongReviews(m_first);
        App app;
        QVERIFY(app.root);
        QTRY_COMPARE_WITH_TIMEOUT(app.auth().phase(), AuthViewModel::Phase::SignedOut, kWaitMs);
        signIn(app, kDemoEmail, kDemoPassword);
        QTRY_VERIFY_WITH_TIMEOUT(app.shell(), kWaitMs);

        Screens screens;
        ShellNavigation &nav = app.nav();
        nav.selectSection(AppSection::Home);
        nav.selectSection(AppSection::Upload);
        QTRY_VERIFY_WITH_TIMEOUT(app.rootScreen() && app.rootScreen()->isVisible(), kWaitMs);
        const QPointer<UploadViewModel> upload = app.rootScreen()->property("viewModel").value<UploadViewModel *>();
        QVERIFY(upload);
        pickTrackFiles(*upload);
        if (QTest::currentTestFailed())
            return;
        declareTrack(*upload, kUploadTitle);
        // A custom tag typed, not added yet, and the next publication made private.
        const QPointer<QQuickItem> uploadPage = app.rootScreen();
        uploadPage->setProperty("showCustomTagField", true);
        uploadPage->setProperty("customTagDraft", kCustomTag);
        uploadPage->setProperty("isPublic", false);
        const QUrl audio = *upload->trackDraft()->localFileURL();
        const QUrl cover = *upload->trackDraft()->coverLocalURL();
        openSongPage(app, screens);
        if (QTest::currentTestFailed())
            return;
        openTrackPage(app, screens);
        if (QTest::currentTestFailed())
            return;

        test::run(app.auth().signOut());
        signIn(app, kDemoEmail, kDemoPassword);
        QVERIFY(app.settled());

        QStringList lost;
        const auto expect = [&lost](bool kept, const QString &what) {
            if (!kept)
                lost.append(what);
        };
        expect(upload->trackDraft()->localFileURL() == audio, QStringLiteral("the upload form's audio"));
        expect(upload->trackDraft()->coverLocalURL() == cover, QStringLiteral("the upload form's cover"));
        expect(upload->trackDraft()->title() == kUploadTitle
                   && upload->trackDraft()->description() == kUploadDescription,
               QStringLiteral("the upload form's texts"));
        expect(upload->tagChoice()->tags() == QStringList{QStringLiteral("jazz")},
               QStringLiteral("the upload form's tags"));
        expect(upload->creationOrigin() == QStringLiteral("human") && upload->attested(),
               QStringLiteral("the upload form's declaration"));
        expect(uploadPage && uploadPage->property("customTagDraft").toString() == kCustomTag,
               QStringLiteral("the upload form's typed tag"));
        expect(uploadPage && !uploadPage->property("isPublic").toBool(),
               QStringLiteral("the upload form's private choice"));
        expect(screens.song->reviewDraft()->body() == kSongReviewDraft && screens.song->reviewDraft()->rating() == 2
                   && screens.song->editingReviewID() == kFirstSongReview,
               QStringLiteral("the song page's review being edited"));
        expect(screens.song->danmakuBody() == kSongCommentDraft, QStringLiteral("the song page's comment"));
        expect(screens.trackPage->reviewDraft()->body() == kTrackReviewDraft
                   && screens.trackPage->reviewDraft()->rating() == 3,
               QStringLiteral("the track page's review draft"));
        expect(screens.trackPage->danmaku() && screens.trackPage->danmaku()->draft() == kTrackCommentDraft,
               QStringLiteral("the track page's comment draft"));
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("lost: ") + lost.join(QStringLiteral(", "))));

        test::run(app.auth().signOut());
    }
};

KESTRO_APP_TEST_MAIN(TestAccountSwitch)
#include "tst_accountswitch.moc"
