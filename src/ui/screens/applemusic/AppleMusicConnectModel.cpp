/*
 * Turns the auth service's snapshot and its app-level disconnect flag into a status line and three
 * button flags, and forwards the section's actions to the services. connectStatus is a pure
 * function. The model recomputes the status on construction, whenever a new auth service is set,
 * and on that service's snapshotChanged or appDisconnectedChanged, emitting statusChanged only
 * when the result differs. The playback service and player are held only so disconnect can hand
 * them to the auth service inside callbacks. Coroutine actions are detached and return at once.
 */
#include "AppleMusicConnectModel.h"

#include "base/Lifetime.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "services/applemusic/AppleMusicPlaybackService.h"
#include "services/playback/PlayerViewModel.h"

namespace kestro {

namespace applemusic {

ConnectStatus connectStatus(bool appDisconnected, const AppleMusicAuthSnapshot &snapshot)
{
    ConnectStatus status;
    // The buttons follow the snapshot alone. Unauthorized shows connect; authorized shows
    // disconnect, plus subscribe only at Preview capability.
    if (!snapshot.authorized) {
        status.showsConnect = true;
    } else {
        status.showsDisconnect = true;
        status.showsSubscribe = snapshot.capability == AppleMusicCapability::Preview;
    }
    // The text checks the app-level disconnect first, so it wins even over an authorized snapshot,
    // while the buttons above still follow the snapshot.
    if (appDisconnected) {
        status.text = QStringLiteral("連携解除中（プレビューのみ）。フル再生するには再度「Apple Music と連携」してください。");
    } else if (!snapshot.authorized) {
        status.text = QStringLiteral("未連携でも 30 秒プレビューは再生可能。フル再生には Team 署名ビルド + MusicKit "
                                     "capability + Apple Music サブスクリプションが必要です。");
    } else {
        switch (snapshot.capability) {
        case AppleMusicCapability::Unauthorized:
            status.text = QStringLiteral("未連携");
            break;
        case AppleMusicCapability::Preview:
            status.text = QStringLiteral("連携済み · canPlayCatalogContent=false のためプレビュー再生です。サブスク加入、"
                                         "または署名/MusicKit capability を確認してください。");
            break;
        case AppleMusicCapability::Full:
            status.text = QStringLiteral("連携済み · フル再生できます（ApplicationMusicPlayer）。");
            break;
        }
    }
    return status;
}

} // namespace applemusic

AppleMusicConnectModel::AppleMusicConnectModel(QObject *parent)
    : QObject(parent)
{
    // Gives the status properties a value before any auth service is bound, computed from a
    // default-constructed snapshot.
    updateStatus();
}

AppleMusicAuthService *AppleMusicConnectModel::auth() const
{
    return m_auth.data();
}

AppleMusicPlaybackService *AppleMusicConnectModel::playback() const
{
    return m_playback.data();
}

PlayerViewModel *AppleMusicConnectModel::player() const
{
    return m_player.data();
}

void AppleMusicConnectModel::setAuth(AppleMusicAuthService *auth)
{
    if (m_auth == auth)
        return;
    // Drops the previous service's links before linking the new one, so an old service's signals
    // can no longer rewrite this status.
    QObject::disconnect(m_snapshotLink);
    QObject::disconnect(m_disconnectedLink);
    m_auth = auth;
    if (auth) {
        m_snapshotLink = connect(auth, &AppleMusicAuthService::snapshotChanged, this, &AppleMusicConnectModel::updateStatus);
        m_disconnectedLink = connect(auth, &AppleMusicAuthService::appDisconnectedChanged, this,
                                     &AppleMusicConnectModel::updateStatus);
    }
    emit servicesChanged();
    updateStatus();
}

void AppleMusicConnectModel::setPlayback(AppleMusicPlaybackService *playback)
{
    if (m_playback == playback)
        return;
    m_playback = playback;
    emit servicesChanged();
}

void AppleMusicConnectModel::setPlayer(PlayerViewModel *player)
{
    if (m_player == player)
        return;
    m_player = player;
    emit servicesChanged();
}

void AppleMusicConnectModel::updateStatus()
{
    // A null or destroyed service (the QPointer reads null) falls back to a default-constructed
    // snapshot.
    const applemusic::ConnectStatus next = m_auth
        ? applemusic::connectStatus(m_auth->appDisconnected(), m_auth->snapshot())
        : applemusic::connectStatus(false, AppleMusicAuthSnapshot{});
    // The defaulted equality compares text and all three flags, so an unchanged status emits
    // nothing.
    if (next == m_status)
        return;
    m_status = next;
    emit statusChanged();
}

void AppleMusicConnectModel::refresh()
{
    if (m_auth)
        detach(m_auth->refreshStatus());
}

void AppleMusicConnectModel::connectAppleMusic()
{
    if (!m_auth)
        return;
    // The service is passed as a coroutine parameter, so the frame keeps its own QPointer instead
    // of reaching through this model after it resumes.
    detach([](QPointer<AppleMusicAuthService> auth) -> QCoro::Task<void> {
        co_await auth->requestAuthorization();
    }(m_auth));
}

void AppleMusicConnectModel::disconnectAppleMusic()
{
    if (!m_auth)
        return;
    // Copied into QPointers captured by value, so callbacks that the auth service runs later see
    // these objects as they are then, and skip any that were destroyed.
    QPointer<PlayerViewModel> player = m_player;
    QPointer<AppleMusicPlaybackService> playback = m_playback;
    auto stopPlayback = [player]() -> QCoro::Task<void> {
        if (player)
            co_await player->stopAppleMusicPlayback();
    };
    auto clearEngineError = [playback] {
        if (playback)
            playback->clearEngineError();
    };
    detach(m_auth->disconnect(stopPlayback, clearEngineError));
}

void AppleMusicConnectModel::openSubscribePage()
{
    if (m_auth)
        m_auth->openSubscribePage();
}

void AppleMusicConnectModel::openPrivacySettings()
{
    if (m_auth)
        m_auth->openPrivacySettings();
}

} // namespace kestro
