/*
 * Builds the application's shared services in dependency order. The session storage and the
 * backend client come first. The auth, catalog and email services are built on that client, then
 * the player view model with the playback-connect service attached to it, and the auth view model
 * last. The destructor releases them in the opposite order, and the three accessors give QML raw
 * pointers while the environment keeps ownership.
 */
#include "app/AppEnvironment.h"

#include "backend/BackendClient.h"
#include "backend/auth/SessionStorage.h"
#include "base/Config.h"
#include "platform/codesign/KeychainAccessGroup.h"
#include "services/accounts/AuthService.h"
#include "services/accounts/AuthViewModel.h"
#include "services/accounts/EmailService.h"
#include "services/catalog/CatalogService.h"
#include "services/playback/PlaybackConnectService.h"
#include "services/playback/PlayerViewModel.h"

namespace kestro {

namespace {

// The client keeps only a pointer to `storage`, so the storage must stay alive as long as the
// client; the constructor builds it first and the destructor resets it last.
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

AppEnvironment::AppEnvironment(QObject *parent)
    : QObject(parent)
{
    m_oauthRedirectUrl = QUrl(QString::fromUtf8(Config::oauthRedirectUrl));
    m_backendUrl = QUrl(Config::backendUrl());
    m_keychainAccessGroup = kestro::keychainAccessGroup();
    // Created before the backend client, because the client's auth options point at it.
    m_sessionStorage = std::make_unique<backend::KeychainSessionStorage>(QString::fromUtf8(keychainServiceName),
                                                                        m_keychainAccessGroup);
    // The same redirect URL goes to the client's auth options here and to AuthService on the next
    // line.
    m_supabase = std::make_unique<backend::BackendClient>(m_backendUrl, Config::backendKey(),
                                                          clientOptions(*m_sessionStorage, m_oauthRedirectUrl));
    m_authService = std::make_unique<AuthService>(*m_supabase, m_oauthRedirectUrl);
    m_catalogService = std::make_unique<CatalogService>(*m_supabase);
    m_webUrl = QUrl(Config::webUrl());
    m_emailService = std::make_unique<EmailService>(*m_supabase, m_webUrl);
    // Idle until something is played; it makes no request of its own.
    m_playerViewModel = std::make_unique<PlayerViewModel>();
    // Takes the client and the catalog service by reference, so both have to exist before this
    // line.
    m_playbackConnectService = std::make_unique<PlaybackConnectService>(*m_supabase, *m_catalogService, m_userDefaults);
    m_playbackConnectService->attach(m_playerViewModel.get());
    m_authViewModel = std::make_unique<AuthViewModel>(*m_authService);
}

AppEnvironment::~AppEnvironment()
{
    // Reverse construction order: nothing outlives what it was built from.
    m_authViewModel.reset();
    // Released before the player view model it was attached to.
    m_playbackConnectService.reset();
    m_playerViewModel.reset();
    m_emailService.reset();
    m_catalogService.reset();
    m_authService.reset();
    m_supabase.reset();
    m_sessionStorage.reset();
}

// Non-owning: the object stays owned by the environment and becomes invalid when the environment
// is destroyed.
QObject *AppEnvironment::playerViewModelObject() const
{
    return m_playerViewModel.get();
}

QObject *AppEnvironment::playbackConnectServiceObject() const
{
    return m_playbackConnectService.get();
}

QObject *AppEnvironment::authViewModelObject() const
{
    return m_authViewModel.get();
}

} // namespace kestro
