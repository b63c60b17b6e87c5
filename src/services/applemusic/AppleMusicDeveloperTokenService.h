#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kestro {

namespace backend {
class BackendClient;
}

enum class DeveloperTokenAudience { Browser, Server };

// "browser", "server"
QString toText(DeveloperTokenAudience audience);

// Apple Music developer tokens from the backend's "issue-dev-token" function, one kept per
// audience until 300 seconds before it expires. Only in memory: every launch starts empty.
class AppleMusicDeveloperTokenService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lastProbeDetail READ lastProbeDetail NOTIFY lastProbeDetailChanged)

public:
    explicit AppleMusicDeveloperTokenService(backend::BackendClient &client, QObject *parent = nullptr);

    // A token of the audience; throws AppleMusicError::developerToken on every failure, leaving
    // the kept tokens as they were.
    QCoro::Task<QString> token(DeveloperTokenAudience audience);

    const std::optional<QString> &cachedBrowserToken() const { return m_cachedBrowserToken; }
    qint64 cachedBrowserExpiresAt() const { return m_cachedBrowserExpiresAt; }
    const std::optional<QString> &cachedServerToken() const { return m_cachedServerToken; }
    qint64 cachedServerExpiresAt() const { return m_cachedServerExpiresAt; }
    qint64 skewSeconds() const { return m_skewSeconds; }
    // Diagnostics of the last attempt, for display only; "未取得" before the first.
    const QString &lastProbeDetail() const { return m_lastProbeDetail; }

    backend::BackendClient &client() const { return *m_client; }

    // Server tokens for the music layer's own web API requests (LinuxMusicKit); the service
    // must outlive the returned function.
    std::function<QCoro::Task<QString>()> serverTokenProvider()
    {
        return [this] { return token(DeveloperTokenAudience::Server); };
    }

    // Unix seconds; replaceable so tests can stand at an exact second.
    void setClock(std::function<qint64()> nowSeconds) { m_now = std::move(nowSeconds); }

signals:
    void lastProbeDetailChanged();
    void cachedTokensChanged();

private:
    void store(DeveloperTokenAudience audience, const QString &token, qint64 expiresAt);
    void setLastProbeDetail(const QString &detail);

    backend::BackendClient *m_client;
    std::optional<QString> m_cachedBrowserToken;
    qint64 m_cachedBrowserExpiresAt = 0;
    std::optional<QString> m_cachedServerToken;
    qint64 m_cachedServerExpiresAt = 0;
    qint64 m_skewSeconds = 300;
    QString m_lastProbeDetail = QStringLiteral("未取得");
    std::function<qint64()> m_now;
};

} // namespace kestro
