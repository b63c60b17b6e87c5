#pragma once

#include "base/Lifetime.h"
#include "models/AppleMusicSong.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace kestro {

class AppleMusicCacheService;
class UserDefaults;
namespace musickit {
class MusicKit;
}

// Whether this application may use the user's Apple Music account and how far: the music
// layer's authorization, the subscription's capability with a diagnostic text, and a switch of
// the application's own for "disconnected" (the system offers no way to hand an authorization
// back). Connecting and disconnecting also set "am_connected" on the user's profile.
class AppleMusicAuthService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY snapshotChanged)
    Q_PROPERTY(bool authorized READ authorized NOTIFY snapshotChanged)
    Q_PROPERTY(QString capability READ capabilityText NOTIFY snapshotChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(QString capabilityDetail READ capabilityDetail NOTIFY capabilityDetailChanged)
    Q_PROPERTY(bool appDisconnected READ appDisconnected NOTIFY appDisconnectedChanged)
    // The music layer's own authorization ("authorized", "notDetermined", …), apart from the
    // application's disconnect; read again with every snapshot.
    Q_PROPERTY(QString platformAuthorization READ platformAuthorizationText NOTIFY snapshotChanged)

public:
    using UrlOpener = std::function<void(const QUrl &)>;

    static constexpr const char *disconnectedDefaultsKey = "kestro.appleMusic.appDisconnected";
    static constexpr const char *subscribePageUrl = "https://music.apple.com/subscribe";
    static constexpr const char *deniedText = "Apple Music のアクセスが拒否されました。システム設定を確認してください。";

    // Reads the disconnect switch from `defaults`; touches neither the network nor the music layer.
    AppleMusicAuthService(AppleMusicCacheService &cache, musickit::MusicKit &musicKit, UserDefaults &defaults,
                          QObject *parent = nullptr);

    const AppleMusicAuthSnapshot &snapshot() const { return m_snapshot; }
    bool ready() const { return m_snapshot.ready; }
    bool authorized() const { return m_snapshot.authorized; }
    QString capabilityText() const { return toText(m_snapshot.capability); }
    bool isBusy() const { return m_isBusy; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    const QString &capabilityDetail() const { return m_capabilityDetail; }
    bool appDisconnected() const { return m_appDisconnected; }
    QString platformAuthorizationText() const;

    // Brings the snapshot up to date without asking the user. Never fails.
    QCoro::Task<void> refreshStatus();
    // Asks for access, ends the application's disconnect whatever the answer, and sets the
    // profile flag for a clear yes or no. Never fails.
    QCoro::Task<AppleMusicAuthSnapshot> requestAuthorization();
    // Disconnects inside the application: previews only from now on, across launches, until the
    // next requestAuthorization(). The hooks stop the player's Apple Music playback and clear the
    // engine's diagnostic.
    QCoro::Task<void> disconnect(std::function<QCoro::Task<void>()> stopPlayback = {},
                                 std::function<void()> clearEngineError = {});
    // The Apple Music subscription page, in the browser.
    Q_INVOKABLE void openSubscribePage() const;
    // Where the user takes the connection back. On this platform the consent lives in the
    // application, so that is its own Apple Music connection panel: the request goes to whoever
    // shows it (connectionPanelRequested).
    Q_INVOKABLE void openPrivacySettings();
    // What that panel offers: takes the consent back from the music layer (after which it reads as
    // not determined) and reads the snapshot again. The profile's flag is left as it is.
    Q_INVOKABLE void withdrawAuthorization();

    // The application identifier shown in diagnostics; none prints "?".
    void setBundleIdentifier(std::optional<QString> identifier) { m_bundleIdentifier = std::move(identifier); }
    // Where URLs are handed to open (the desktop by default).
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }

signals:
    void snapshotChanged();
    void isBusyChanged();
    void lastErrorChanged();
    void capabilityDetailChanged();
    void appDisconnectedChanged();
    // The application's Apple Music connection panel should come on screen.
    void connectionPanelRequested();

private:
    struct Capability {
        AppleMusicCapability capability;
        QString detail;
    };
    QCoro::Task<Capability> evaluateCapability();
    void setSnapshot(bool authorized, AppleMusicCapability capability);
    void setBusy(bool busy);
    void setLastError(std::optional<QString> error);
    void setCapabilityDetail(const QString &detail);
    void setAppDisconnected(bool disconnected);

    AppleMusicCacheService *m_cache;
    musickit::MusicKit *m_musicKit;
    UserDefaults *m_defaults;
    AppleMusicAuthSnapshot m_snapshot;
    bool m_isBusy = false;
    std::optional<QString> m_lastError;
    QString m_capabilityDetail;
    bool m_appDisconnected = false;
    std::optional<QString> m_bundleIdentifier;
    UrlOpener m_openUrl;
    Lifetime m_lifetime;
};

} // namespace kestro
