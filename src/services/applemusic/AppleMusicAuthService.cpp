/*
 * Tracks whether the application may use the user's Apple Music account, as a snapshot of
 * authorized and capability plus a diagnostic text, busy and error state, and a persisted
 * disconnect switch. refreshStatus and requestAuthorization both read the music layer's
 * authorization and, when it is granted, derive the capability from the subscription in
 * evaluateCapability. Each awaited call is wrapped in m_lifetime. The disconnect switch is stored
 * in UserDefaults, and while it is on, refreshStatus reports unauthorized without asking the music
 * layer. Each private setter emits the matching notify signal; all but setSnapshot emit only when
 * the value changes.
 */
#include "services/applemusic/AppleMusicAuthService.h"

#include "base/Config.h"
#include "base/Errors.h"
#include "base/Log.h"
#include "base/UserDefaults.h"
#include "platform/musickit/MusicKit.h"
#include "services/applemusic/AppleMusicCacheService.h"

#include <QDesktopServices>
#include <QPointer>

namespace kestro {

using musickit::AuthorizationStatus;

namespace {

// Writes booleans into the diagnostic text as "true" or "false".
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// The disconnect switch defaults to false when the key has never been stored. URLs open on the
// desktop unless setUrlOpener replaces the opener.
AppleMusicAuthService::AppleMusicAuthService(AppleMusicCacheService &cache, musickit::MusicKit &musicKit,
                                             UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_cache(&cache)
    , m_musicKit(&musicKit)
    , m_defaults(&defaults)
    , m_appDisconnected(defaults.value(QString::fromUtf8(disconnectedDefaultsKey), false).toBool())
    , m_bundleIdentifier(QString::fromUtf8(Config::applicationId))
    , m_openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
}

QCoro::Task<AppleMusicAuthService::Capability> AppleMusicAuthService::evaluateCapability()
{
    // With no bundle identifier set, the diagnostic shows "?".
    const QString bundle = m_bundleIdentifier.value_or(QStringLiteral("?"));
    musickit::Subscription subscription;
    try {
        auto reading = m_musicKit->currentSubscription();
        subscription = co_await m_lifetime(std::move(reading));
    } catch (const KestroError &error) {
        // Cancellation is passed on. Any other KestroError or std::exception falls back to Preview
        // with the error text in the detail, while other exception types propagate.
        if (error.isCancellation())
            throw;
        co_return Capability{AppleMusicCapability::Preview,
                             QStringLiteral("MusicSubscription error: ") + error.description()
                                 + QStringLiteral(" → capability=preview（署名/Capability を確認）")};
    } catch (const std::exception &error) {
        co_return Capability{AppleMusicCapability::Preview,
                             QStringLiteral("MusicSubscription error: ") + QString::fromUtf8(error.what())
                                 + QStringLiteral(" → capability=preview（署名/Capability を確認）")};
    }
    // The detail reads, for example, "bundle=B canPlayCatalogContent=true
    // canBecomeSubscriber=false", which yields Full.
    QString text = QStringLiteral("bundle=") + bundle + QStringLiteral(" canPlayCatalogContent=")
                 + flag(subscription.canPlayCatalogContent) + QStringLiteral(" canBecomeSubscriber=")
                 + flag(subscription.canBecomeSubscriber);
    // Only canPlayCatalogContent decides Full; canBecomeSubscriber appears only in the text.
    if (subscription.canPlayCatalogContent)
        co_return Capability{AppleMusicCapability::Full, text};
    text += QStringLiteral(" → capability=preview（サブスクなし、または MusicKit 署名不足）");
    co_return Capability{AppleMusicCapability::Preview, text};
}

QCoro::Task<void> AppleMusicAuthService::refreshStatus()
{
    // The application's own disconnect overrides whatever the music layer reports.
    if (m_appDisconnected) {
        setSnapshot(false, AppleMusicCapability::Unauthorized);
        setCapabilityDetail(QStringLiteral("appDisconnected=true（Kestro 側で連携解除）"));
        co_return;
    }
    const AuthorizationStatus status = m_musicKit->authorizationStatus();
    // Only Authorized leads to the subscription check; any other status becomes unauthorized, with
    // the status name in the detail.
    if (status == AuthorizationStatus::Authorized) {
        const Capability found = co_await evaluateCapability();
        setSnapshot(true, found.capability);
        setCapabilityDetail(found.detail);
        co_return;
    }
    setSnapshot(false, AppleMusicCapability::Unauthorized);
    setCapabilityDetail(QStringLiteral("MusicAuthorization=") + musickit::toText(status));
}

QCoro::Task<AppleMusicAuthSnapshot> AppleMusicAuthService::requestAuthorization()
{
    // The error is cleared and the disconnect switch turned off before the question is asked, so
    // the switch is off whatever the answer.
    setBusy(true);
    setLastError(std::nullopt);
    setAppDisconnected(false);
    auto asking = m_musicKit->requestAuthorization();
    const AuthorizationStatus status = co_await m_lifetime(std::move(asking));
    switch (status) {
    case AuthorizationStatus::NotDetermined:
        setSnapshot(false, AppleMusicCapability::Unauthorized);
        setCapabilityDetail(QStringLiteral("MusicAuthorization=notDetermined"));
        break;
    case AuthorizationStatus::Denied:
    // Only a clear refusal sets the error text and clears the profile flag; NotDetermined and
    // Unknown leave the flag as it is.
    case AuthorizationStatus::Restricted: {
        setSnapshot(false, AppleMusicCapability::Unauthorized);
        setCapabilityDetail(QStringLiteral("MusicAuthorization=") + musickit::toText(status));
        setLastError(QString::fromUtf8(deniedText));
        auto flagging = m_cache->setAmConnected(false);
        co_await m_lifetime(std::move(flagging));
        break;
    }
    case AuthorizationStatus::Authorized: {
        // The profile flag is set only after the snapshot shows the new capability.
        const Capability found = co_await evaluateCapability();
        setSnapshot(true, found.capability);
        setCapabilityDetail(found.detail);
        auto flagging = m_cache->setAmConnected(true);
        co_await m_lifetime(std::move(flagging));
        break;
    }
    case AuthorizationStatus::Unknown:
        setSnapshot(false, AppleMusicCapability::Unauthorized);
        setCapabilityDetail(QStringLiteral("MusicAuthorization=unknown"));
        break;
    }
    setBusy(false);
    co_return m_snapshot;
}

QCoro::Task<void> AppleMusicAuthService::disconnect(std::function<QCoro::Task<void>()> stopPlayback,
                                                    std::function<void()> clearEngineError)
{
    // Lets the code tell after an await whether the service has been destroyed meanwhile.
    QPointer<AppleMusicAuthService> self(this);
    setBusy(true);
    // The local state flips to disconnected before any await, so observers see it at once; the
    // profile write and the stops follow.
    setAppDisconnected(true);
    setSnapshot(false, AppleMusicCapability::Unauthorized);
    setCapabilityDetail(QStringLiteral("appDisconnected=true（再度「Apple Music と連携」が必要）"));
    auto flagging = m_cache->setAmConnected(false);
    co_await m_lifetime(std::move(flagging));
    // The music layer's player is stopped directly, whether or not a stopPlayback hook is given.
    m_musicKit->player().stop();
    if (clearEngineError)
        clearEngineError();
    // Both hooks are optional, and an empty function is skipped.
    if (stopPlayback) {
        try {
            auto stopping = stopPlayback();
            co_await m_lifetime(std::move(stopping));
        } catch (const KestroError &error) {
            // The service may be gone by now: nothing of it, its lifetime included, is read then.
            if (error.isCancellation() && !self)
                throw;
            log::dropped(log::appleMusic(), "stopping playback on disconnect");
        } catch (...) {
            log::dropped(log::appleMusic(), "stopping playback on disconnect");
        }
    }
    setBusy(false);
}

void AppleMusicAuthService::openSubscribePage() const
{
    // There is no Music application here to take a "music:" address: the web page offers the
    // same subscription.
    m_openUrl(QUrl(QString::fromUtf8(subscribePageUrl)));
}

void AppleMusicAuthService::openPrivacySettings()
{
    emit connectionPanelRequested();
}

QString AppleMusicAuthService::platformAuthorizationText() const
{
    // Read from the music layer on each call rather than kept in the snapshot.
    return musickit::toText(m_musicKit->authorizationStatus());
}

void AppleMusicAuthService::withdrawAuthorization()
{
    m_musicKit->withdrawAuthorization();
    // Runs refreshStatus without waiting; while the disconnect switch is on, the snapshot stays
    // unauthorized anyway.
    detach(refreshStatus());
}

void AppleMusicAuthService::setSnapshot(bool authorized, AppleMusicCapability capability)
{
    // Every write is announced: observers also learn that a status was read again.
    m_snapshot = AppleMusicAuthSnapshot{true, authorized, capability};
    // ready becomes true with the first write and stays true.
    emit snapshotChanged();
}

void AppleMusicAuthService::setBusy(bool busy)
{
    if (m_isBusy == busy)
        return;
    m_isBusy = busy;
    emit isBusyChanged();
}

void AppleMusicAuthService::setLastError(std::optional<QString> error)
{
    if (m_lastError == error)
        return;
    m_lastError = std::move(error);
    emit lastErrorChanged();
}

void AppleMusicAuthService::setCapabilityDetail(const QString &detail)
{
    if (m_capabilityDetail == detail)
        return;
    m_capabilityDetail = detail;
    emit capabilityDetailChanged();
}

void AppleMusicAuthService::setAppDisconnected(bool disconnected)
{
    // Written every time, so the stored switch always matches what the user last did.
    m_defaults->setValue(QString::fromUtf8(disconnectedDefaultsKey), disconnected);
    // Flushed at once so the switch survives an abrupt exit.
    m_defaults->sync();
    // The signal fires only when the value in memory changes.
    if (m_appDisconnected == disconnected)
        return;
    m_appDisconnected = disconnected;
    emit appDisconnectedChanged();
}

} // namespace kestro
