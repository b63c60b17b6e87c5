#pragma once

#include "base/Lifetime.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace kestro::backend {

// Where the auth component keeps its session between runs, as text under a key.
// A store error never loses the session while the process runs: the value is still returned by
// read() in this run, and write()/remove() report that it did not reach the store, so the owner
// saves it again later.
class SessionStorage {
public:
    virtual ~SessionStorage() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // True when the value is kept for later runs; false when it is only held for this run.
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    // True when the value is gone for later runs too.
    virtual QCoro::Task<bool> remove(QString key) = 0;
};

// Keeps values for this run only (there are no later runs to keep them for).
class MemorySessionStorage : public SessionStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    QHash<QString, QString> m_values;
};

// The system's secret store (Secret Service on Linux) through QtKeychain, never its insecure
// plain-file fallback. Every operation asks the store again: one that fails (a locked or busy
// store, a restarting daemon) leaves the value in memory for this run, and the next write or
// remove of the key tries the store once more. A failure is logged without the value.
// The store's answer can come after this object is gone (its owner torn down while a save was on
// its way): the operation then ends with CancelledError and touches nothing of it.
class KeychainSessionStorage : public SessionStorage {
public:
    // `accessGroup` shares items between applications of one developer where the platform has
    // such groups; the Secret Service has none, so there it only keeps the configuration.
    explicit KeychainSessionStorage(QString serviceName, std::optional<QString> accessGroup = std::nullopt);

    const QString &serviceName() const { return m_serviceName; }
    const std::optional<QString> &accessGroup() const { return m_accessGroup; }
    // Whether some key's latest value (or removal) is held in memory only because the store
    // failed it.
    bool hasUnsavedValues() const { return !m_unsaved.isEmpty(); }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

protected:
    // One call of the store. `value` is the secret read; `notFound` an absent entry (not a
    // failure); `error` the store's own text of a failure (it never holds the secret).
    struct StoreResult {
        bool ok = false;
        bool notFound = false;
        QString value;
        QString error;
    };
    // The store's three calls; a test double overrides them to make the store fail.
    virtual QCoro::Task<StoreResult> storeRead(QString key);
    virtual QCoro::Task<StoreResult> storeWrite(QString key, QString value);
    virtual QCoro::Task<StoreResult> storeRemove(QString key);

private:
    void noteFailure(const char *operation, const QString &error);

    QString m_serviceName;
    std::optional<QString> m_accessGroup;
    // Keys whose latest state did not reach the store: the value, or none for a removal.
    QHash<QString, std::optional<QString>> m_unsaved;
    // Last, so it goes first: an answer that arrives later finds it gone.
    Lifetime m_lifetime;
};

} // namespace kestro::backend
