#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace kestro::backend {

// Where the auth component keeps its session between runs, as text under a key.
// Failures are absorbed by the implementation: the session must never be lost to a store error
// while the process runs.
class SessionStorage {
public:
    virtual ~SessionStorage() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// Keeps values for this run only.
class MemorySessionStorage : public SessionStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QHash<QString, QString> m_values;
};

// The system's secret store (Secret Service on Linux) through QtKeychain, never its insecure
// plain-file fallback. Without a usable store the session lives in memory for this run only and
// one warning (without any secret) is logged.
class KeychainSessionStorage : public SessionStorage {
public:
    // `accessGroup` shares items between applications of one developer where the platform has
    // such groups; the Secret Service has none, so there it only keeps the configuration.
    explicit KeychainSessionStorage(QString serviceName, std::optional<QString> accessGroup = std::nullopt);

    const QString &serviceName() const { return m_serviceName; }
    const std::optional<QString> &accessGroup() const { return m_accessGroup; }
    // Whether values are kept in memory because the store is unusable.
    bool isInMemoryOnly() const { return m_memoryOnly; }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    void fallBackToMemory(const QString &reason);

    QString m_serviceName;
    std::optional<QString> m_accessGroup;
    bool m_memoryOnly = false;
    QHash<QString, QString> m_memory;
};

} // namespace kestro::backend
