#pragma once

#include "base/UserDefaults.h"
#include "platform/media/MediaPlayer.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace kestro {

namespace backend {
class BackendClient;
class KeychainSessionStorage;
} // namespace backend

class AlbumsService;
class AmChartsService;
class AmDanmakuService;
class AmPlayHistoryService;
class AmReviewsService;
class AppleMusicAuthService;
class AppleMusicCacheService;
class AppleMusicCatalogService;
class AppleMusicDeveloperTokenService;
class AppleMusicEnginePort;
class AppleMusicPlaybackService;
class ArticlesService;
class AuthService;
class AuthViewModel;
class CatalogService;
class ChartService;
class DanmakuService;
class EmailService;
class FirstScreen;
class FollowSet;
class FollowsService;
class LikesService;
class LikesViewModel;
class PlaybackConnectService;
class PlayHistoryPort;
class PlayerViewModel;
class PlaylistsService;
class ReviewersService;
class ReviewsService;
class RoomsService;
class UploadService;

namespace musickit {
class MusicKit;
} // namespace musickit

// The composition root: builds the backend client and every long-lived service and
// application-wide view model once, wires the few that depend on each other, and keeps them all
// for the life of the process. Screens take what they need from it. Building it makes no request;
// the services make their first ones when they are called.
//
// Two ways in. Page view models (C++) are handed the environment and call the typed accessors
// below (`environment->catalogService()`). QML reads the app-wide objects it shows through the
// typed properties; each of their types has a QML name in AppQmlTypes.h. Adding an object that
// QML reads takes three lines: its member and accessor here, one Q_PROPERTY (with its
// Q_MOC_INCLUDE), and its QML_FOREIGN entry in AppQmlTypes.h.
class AppEnvironment : public QObject {
    Q_OBJECT
    Q_PROPERTY(kestro::AuthViewModel *authViewModel READ authViewModelObject CONSTANT)
    Q_PROPERTY(kestro::PlayerViewModel *playerViewModel READ playerViewModelObject CONSTANT)
    Q_PROPERTY(kestro::PlaybackConnectService *playbackConnectService READ playbackConnectServiceObject CONSTANT)
    Q_PROPERTY(kestro::LikesViewModel *likesViewModel READ likesViewModelObject CONSTANT)
    Q_PROPERTY(kestro::FollowSet *followSet READ followSetObject CONSTANT)
    Q_PROPERTY(kestro::FirstScreen *firstScreen READ firstScreenObject CONSTANT)
    Q_PROPERTY(kestro::AppleMusicAuthService *appleMusicAuthService READ appleMusicAuthServiceObject CONSTANT)
    Q_PROPERTY(kestro::AppleMusicPlaybackService *appleMusicPlaybackService
                   READ appleMusicPlaybackServiceObject CONSTANT)
    Q_MOC_INCLUDE("services/accounts/AuthViewModel.h")
    Q_MOC_INCLUDE("services/playback/PlayerViewModel.h")
    Q_MOC_INCLUDE("services/playback/PlaybackConnectService.h")
    Q_MOC_INCLUDE("services/library/LikesViewModel.h")
    Q_MOC_INCLUDE("services/library/FollowSet.h")
    Q_MOC_INCLUDE("environment/FirstScreen.h")
    Q_MOC_INCLUDE("services/applemusic/AppleMusicAuthService.h")
    Q_MOC_INCLUDE("services/applemusic/AppleMusicPlaybackService.h")

public:
    // Under this service name the stored session lives in the keychain.
    static constexpr const char *keychainServiceName = "com.orbem.kestro.mac.session";

    // What the environment takes from the machine rather than building over the backend: where
    // media plays and the music layer. Default-constructed, the real ones the application uses;
    // tests give scripted ones.
    struct Platform {
        // Makes the media players that own tracks and Apple Music previews play through; none
        // makes the real ones, fetching within the application's request timeout and upload
        // size limit.
        MediaPlayerFactory mediaPlayers;
        // Borrowed, and must outlive the environment; null builds the Linux one over the
        // environment's defaults and network.
        musickit::MusicKit *musicKit = nullptr;
    };

    // Reads the backend URL, key and web site from Config (whose environment overrides point
    // tests and the offline backend elsewhere).
    explicit AppEnvironment(QObject *parent = nullptr);
    explicit AppEnvironment(Platform platform, QObject *parent = nullptr);
    ~AppEnvironment() override;

    const QUrl &oauthRedirectUrl() const { return m_oauthRedirectUrl; }
    const QUrl &backendUrl() const { return m_backendUrl; }
    const QUrl &webUrl() const { return m_webUrl; }
    const std::optional<QString> &keychainAccessGroup() const { return m_keychainAccessGroup; }
    backend::KeychainSessionStorage &sessionStorage() const { return *m_sessionStorage; }

    AuthService &authService() const { return *m_authService; }
    CatalogService &catalogService() const { return *m_catalogService; }
    DanmakuService &danmakuService() const { return *m_danmakuService; }
    PlaylistsService &playlistsService() const { return *m_playlistsService; }
    AlbumsService &albumsService() const { return *m_albumsService; }
    LikesService &likesService() const { return *m_likesService; }
    LikesViewModel &likesViewModel() const { return *m_likesViewModel; }
    FollowsService &followsService() const { return *m_followsService; }
    FollowSet &followSet() const { return *m_followSet; }
    ReviewsService &reviewsService() const { return *m_reviewsService; }
    ChartService &chartService() const { return *m_chartService; }
    ReviewersService &reviewersService() const { return *m_reviewersService; }
    ArticlesService &articlesService() const { return *m_articlesService; }
    UploadService &uploadService() const { return *m_uploadService; }
    RoomsService &roomsService() const { return *m_roomsService; }
    EmailService &emailService() const { return *m_emailService; }
    AppleMusicDeveloperTokenService &appleMusicTokenService() const { return *m_appleMusicTokenService; }
    AppleMusicCacheService &appleMusicCacheService() const { return *m_appleMusicCacheService; }
    AppleMusicAuthService &appleMusicAuthService() const { return *m_appleMusicAuthService; }
    AppleMusicPlaybackService &appleMusicPlaybackService() const { return *m_appleMusicPlaybackService; }
    AppleMusicCatalogService &appleMusicCatalogService() const { return *m_appleMusicCatalogService; }
    AmChartsService &amChartsService() const { return *m_amChartsService; }
    AmPlayHistoryService &amPlayHistoryService() const { return *m_amPlayHistoryService; }
    AmReviewsService &amReviewsService() const { return *m_amReviewsService; }
    AmDanmakuService &amDanmakuService() const { return *m_amDanmakuService; }
    PlayerViewModel &playerViewModel() const { return *m_playerViewModel; }
    PlaybackConnectService &playbackConnectService() const { return *m_playbackConnectService; }
    AuthViewModel &authViewModel() const { return *m_authViewModel; }
    // The start's first screenful, which the reads of what it does not show wait for.
    FirstScreen &firstScreen() const { return *m_firstScreen; }

private:
    // The one backend client the services share; everything outside reaches the backend through
    // the services.
    backend::BackendClient &supabase() const { return *m_supabase; }

    QUrl m_oauthRedirectUrl;
    QUrl m_backendUrl;
    std::optional<QString> m_keychainAccessGroup;
    std::unique_ptr<backend::KeychainSessionStorage> m_sessionStorage;
    QUrl m_webUrl;
    // Where playback-connect keeps this device's id and the music layer the user's consent.
    UserDefaults m_userDefaults;

    // Fields in the order screens know them; built in dependency order by the constructor and
    // released in the reverse of it.
    std::unique_ptr<backend::BackendClient> m_supabase;
    std::unique_ptr<AuthService> m_authService;
    std::unique_ptr<CatalogService> m_catalogService;
    std::unique_ptr<DanmakuService> m_danmakuService;
    std::unique_ptr<PlaylistsService> m_playlistsService;
    std::unique_ptr<AlbumsService> m_albumsService;
    std::unique_ptr<LikesService> m_likesService;
    std::unique_ptr<LikesViewModel> m_likesViewModel;
    std::unique_ptr<FollowsService> m_followsService;
    std::unique_ptr<ReviewsService> m_reviewsService;
    std::unique_ptr<ChartService> m_chartService;
    std::unique_ptr<ReviewersService> m_reviewersService;
    std::unique_ptr<ArticlesService> m_articlesService;
    std::unique_ptr<UploadService> m_uploadService;
    std::unique_ptr<RoomsService> m_roomsService;
    std::unique_ptr<EmailService> m_emailService;
    std::unique_ptr<AppleMusicDeveloperTokenService> m_appleMusicTokenService;
    std::unique_ptr<AppleMusicCacheService> m_appleMusicCacheService;
    // The platform's music layer, shared by the authorization service and the engine: the Linux
    // one built here (m_ownMusicKit) or one the maker lent.
    std::unique_ptr<musickit::MusicKit> m_ownMusicKit;
    musickit::MusicKit *m_musicKit = nullptr;
    std::unique_ptr<AppleMusicAuthService> m_appleMusicAuthService;
    std::unique_ptr<AppleMusicPlaybackService> m_appleMusicPlaybackService;
    std::unique_ptr<AppleMusicCatalogService> m_appleMusicCatalogService;
    std::unique_ptr<AmChartsService> m_amChartsService;
    std::unique_ptr<AmPlayHistoryService> m_amPlayHistoryService;
    std::unique_ptr<AmReviewsService> m_amReviewsService;
    std::unique_ptr<AmDanmakuService> m_amDanmakuService;
    // The engine and the play history as the player drives them.
    std::unique_ptr<AppleMusicEnginePort> m_enginePort;
    std::unique_ptr<PlayHistoryPort> m_playHistoryPort;
    std::unique_ptr<PlayerViewModel> m_playerViewModel;
    std::unique_ptr<PlaybackConnectService> m_playbackConnectService;
    std::unique_ptr<AuthViewModel> m_authViewModel;
    // Follows the signed-in profile (emptied when it changes), so it comes after the sign-in it
    // listens to.
    std::unique_ptr<FollowSet> m_followSet;
    std::unique_ptr<FirstScreen> m_firstScreen;

    AuthViewModel *authViewModelObject() const { return m_authViewModel.get(); }
    PlayerViewModel *playerViewModelObject() const { return m_playerViewModel.get(); }
    PlaybackConnectService *playbackConnectServiceObject() const { return m_playbackConnectService.get(); }
    LikesViewModel *likesViewModelObject() const { return m_likesViewModel.get(); }
    FollowSet *followSetObject() const { return m_followSet.get(); }
    FirstScreen *firstScreenObject() const { return m_firstScreen.get(); }
    AppleMusicAuthService *appleMusicAuthServiceObject() const { return m_appleMusicAuthService.get(); }
    AppleMusicPlaybackService *appleMusicPlaybackServiceObject() const { return m_appleMusicPlaybackService.get(); }
};

} // namespace kestro
