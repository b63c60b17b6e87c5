/*
 * Builds the application's object graph in one constructor: session storage and a single backend
 * client first, then services over that client in dependency order, then the music layer and media
 * player factory (taken from Platform or built here), the player with its two ports, and the auth
 * view model with its pre-sign-out hook. Later objects hold references or pointers to earlier
 * ones. For that reason the destructor releases them explicitly in the reverse order rather than
 * relying on member declaration order. The pre-sign-out task runs only when the auth view model
 * invokes the hook.
 */
#include "environment/AppEnvironment.h"

#include "backend/BackendClient.h"
#include "backend/auth/SessionStorage.h"
#include "base/Config.h"
#include "base/StartTogether.h"
#include "environment/FirstScreen.h"
#include "platform/codesign/KeychainAccessGroup.h"
#include "services/accounts/AuthService.h"
#include "services/accounts/AuthViewModel.h"
#include "services/accounts/EmailService.h"
#include "services/albums/AlbumsService.h"
#include "services/applemusic/AmChartsService.h"
#include "services/applemusic/AmPlayHistoryService.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "services/applemusic/AppleMusicCacheService.h"
#include "services/applemusic/AppleMusicCatalogService.h"
#include "services/applemusic/AppleMusicDeveloperTokenService.h"
#include "services/applemusic/AppleMusicPlaybackService.h"
#include "platform/musickit/LinuxMusicKit.h"
#include "services/playback/AppleMusicPlayerPorts.h"
#include "services/catalog/CatalogService.h"
#include "services/charts/ChartService.h"
#include "services/danmaku/AmDanmakuService.h"
#include "services/danmaku/DanmakuService.h"
#include "services/library/FollowSet.h"
#include "services/library/FollowsService.h"
#include "services/library/LikesService.h"
#include "services/library/LikesViewModel.h"
#include "services/library/PlaylistsService.h"
#include "services/playback/PlaybackConnectService.h"
#include "services/playback/PlayerViewModel.h"
#include "services/reviews/AmReviewsService.h"
#include "services/reviews/ArticlesService.h"
#include "services/reviews/ReviewersService.h"
#include "services/reviews/ReviewsService.h"
#include "services/rooms/RoomPresence.h"
#include "services/rooms/RoomsService.h"
#include "services/upload/UploadFiles.h"
#include "services/upload/UploadService.h"

namespace kestro {

namespace {

// Sign-in uses PKCE through the given redirect URL, with sessions kept in `storage` and refreshed
// automatically. Only the storage's address is kept, so it must outlive the client.
backend::BackendClientOptions clientOptions(backend::SessionStorage &storage, const QUrl &redirectUrl)
{
    backend::BackendClientOptions options;
    options.auth.storage = &storage;
    options.auth.redirectUrl = redirectUrl;
    options.auth.flow = backend::AuthFlow::Pkce;
    options.auth.autoRefresh = true;
    // Realtime keeps its defaults: heartbeat 25 s, reconnect 7 s, timeout 10 s, connect on the
    // first subscribe, 5 join attempts, disconnect 50 s after the last channel.
    return options;
}

} // namespace

// A default Platform has no media player factory and a null music layer, so the constructor below
// builds both.
AppEnvironment::AppEnvironment(QObject *parent)
    : AppEnvironment(Platform{}, parent)
{
}

AppEnvironment::AppEnvironment(Platform platform, QObject *parent)
    : QObject(parent)
{
    m_oauthRedirectUrl = QUrl(QString::fromUtf8(Config::oauthRedirectUrl));
    m_backendUrl = QUrl(Config::backendUrl());
    m_keychainAccessGroup = kestro::keychainAccessGroup();
    // Built before the client, because clientOptions stores only this object's address.
    m_sessionStorage = std::make_unique<backend::KeychainSessionStorage>(QString::fromUtf8(keychainServiceName),
                                                                        m_keychainAccessGroup);
    m_supabase = std::make_unique<backend::BackendClient>(m_backendUrl, Config::backendKey(),
                                                          clientOptions(*m_sessionStorage, m_oauthRedirectUrl));
    // Every service takes the shared client by reference. Those that also take another service
    // (catalog, albums, playlists) are built after it.
    m_authService = std::make_unique<AuthService>(supabase(), m_oauthRedirectUrl);
    m_catalogService = std::make_unique<CatalogService>(supabase());
    m_danmakuService = std::make_unique<DanmakuService>(supabase());
    m_playlistsService = std::make_unique<PlaylistsService>(supabase(), *m_catalogService);
    m_albumsService = std::make_unique<AlbumsService>(supabase(), *m_catalogService);
    m_likesService = std::make_unique<LikesService>(supabase());
    // Read here, before the email service below is given it.
    m_webUrl = QUrl(Config::webUrl());
    // Empty and not loaded until the root view refreshes it for a signed-in profile.
    m_likesViewModel = std::make_unique<LikesViewModel>(*m_likesService);
    m_followsService = std::make_unique<FollowsService>(supabase());
    m_reviewsService = std::make_unique<ReviewsService>(supabase());
    m_chartService = std::make_unique<ChartService>(supabase(), *m_catalogService);
    m_reviewersService = std::make_unique<ReviewersService>(supabase());
    m_articlesService = std::make_unique<ArticlesService>(supabase());
    m_uploadService = std::make_unique<UploadService>(supabase(), *m_albumsService);
    m_roomsService = std::make_unique<RoomsService>(supabase(), *m_playlistsService);
    m_emailService = std::make_unique<EmailService>(supabase(), m_webUrl);
    m_appleMusicTokenService = std::make_unique<AppleMusicDeveloperTokenService>(supabase());
    m_appleMusicCacheService = std::make_unique<AppleMusicCacheService>(supabase());
    // A lent music layer is used as is. Otherwise the Linux one is built over this object's
    // defaults, the client's network and the token service's server token provider, so the token
    // service must already exist. m_musicKit then points into m_ownMusicKit.
    m_musicKit = platform.musicKit;
    if (!m_musicKit) {
        m_ownMusicKit = std::make_unique<musickit::LinuxMusicKit>(m_userDefaults, supabase().network(),
                                                                  m_appleMusicTokenService->serverTokenProvider());
        m_musicKit = m_ownMusicKit.get();
    }
    m_appleMusicAuthService =
        std::make_unique<AppleMusicAuthService>(*m_appleMusicCacheService, *m_musicKit, m_userDefaults);
    // An item is held whole in memory before it plays: a stalled server fails it after the
    // request timeout, and nothing larger than an uploaded track is taken.
    if (!platform.mediaPlayers)
        platform.mediaPlayers = defaultMediaPlayerFactory({supabase().options().requestTimeout, kMaxAudioFileBytes});
    // The factory reaches the playback service here, before it is moved into the player view model
    // below, which leaves platform.mediaPlayers moved-from.
    m_appleMusicPlaybackService = std::make_unique<AppleMusicPlaybackService>(
        *m_appleMusicAuthService, *m_appleMusicCacheService, *m_appleMusicTokenService, *m_musicKit,
        platform.mediaPlayers);
    m_appleMusicCatalogService =
        std::make_unique<AppleMusicCatalogService>(*m_appleMusicTokenService, QStringLiteral("jp"));
    m_amChartsService = std::make_unique<AmChartsService>(supabase());
    m_amPlayHistoryService = std::make_unique<AmPlayHistoryService>(supabase(), *m_catalogService);
    m_amReviewsService = std::make_unique<AmReviewsService>(supabase(), m_catalogService.get());
    m_amDanmakuService = std::make_unique<AmDanmakuService>(supabase());
    // Idle until something is played; it makes no request of its own.
    m_playerViewModel = std::make_unique<PlayerViewModel>(std::move(platform.mediaPlayers));
    m_enginePort = std::make_unique<AppleMusicEnginePort>(*m_appleMusicPlaybackService, *m_appleMusicAuthService);
    m_playHistoryPort = std::make_unique<PlayHistoryPort>(*m_amPlayHistoryService);
    // The player holds the ports as raw pointers; the destructor releases the player before either
    // port.
    m_playerViewModel->attach(m_enginePort.get(), m_playHistoryPort.get());
    m_playbackConnectService = std::make_unique<PlaybackConnectService>(supabase(), *m_catalogService, m_userDefaults);
    // Released before the player in the destructor, so it never outlives what it is attached to.
    m_playbackConnectService->attach(m_playerViewModel.get());
    m_authViewModel = std::make_unique<AuthViewModel>(*m_authService);
    // The playback row's stop and the clearing of the rooms' now-playing lines need the session:
    // both are written, side by side, before the sign-out ends it.
    m_authViewModel->setBeforeSignOut([connect = m_playbackConnectService.get(), rooms = m_roomsService.get()] {
        return [](PlaybackConnectService *connect, RoomsService *rooms) -> QCoro::Task<void> {
            // Both writes start at once under a default-constructed token. The first failure in
            // order cancels the other and is rethrown to whoever awaits the hook.
            co_await startTogether(
                CancellationToken(), [connect](CancellationToken) { return connect->stopBeforeSignOut(); },
                [rooms](CancellationToken) { return rooms->presence().clearBeforeSignOut(); });
        }(connect, rooms);
    });
    m_followSet = std::make_unique<FollowSet>(*m_followsService);
    // Seeded with the current profile id, then kept in step on each profileIDChanged. The follow
    // set is the connection's context object, so the connection ends when m_followSet is
    // destroyed.
    m_followSet->setUser(m_authViewModel->profileID());
    connect(m_authViewModel.get(), &AuthViewModel::profileIDChanged, m_followSet.get(),
            [follows = m_followSet.get(), auth = m_authViewModel.get()] { follows->setUser(auth->profileID()); });
    m_firstScreen = std::make_unique<FirstScreen>();
}

AppEnvironment::~AppEnvironment()
{
    // Reverse construction order: nothing outlives what it was built from.
    m_firstScreen.reset();
    m_followSet.reset();
    m_authViewModel.reset();
    m_playbackConnectService.reset();
    m_playerViewModel.reset();
    m_playHistoryPort.reset();
    m_enginePort.reset();
    m_amDanmakuService.reset();
    m_amReviewsService.reset();
    m_amPlayHistoryService.reset();
    m_amChartsService.reset();
    m_appleMusicCatalogService.reset();
    m_appleMusicPlaybackService.reset();
    m_appleMusicAuthService.reset();
    // The borrowed pointer is cleared before the owned layer is freed, and only after the
    // authorization and playback services that use it are gone.
    m_musicKit = nullptr;
    m_ownMusicKit.reset();
    m_appleMusicCacheService.reset();
    m_appleMusicTokenService.reset();
    m_emailService.reset();
    m_roomsService.reset();
    m_uploadService.reset();
    m_articlesService.reset();
    m_reviewersService.reset();
    m_chartService.reset();
    m_reviewsService.reset();
    m_followsService.reset();
    m_likesViewModel.reset();
    m_likesService.reset();
    m_albumsService.reset();
    m_playlistsService.reset();
    m_danmakuService.reset();
    m_catalogService.reset();
    m_authService.reset();
    // The client goes after every service that holds it, and the session storage goes after the
    // client, whose options keep its address.
    m_supabase.reset();
    m_sessionStorage.reset();
}

} // namespace kestro
