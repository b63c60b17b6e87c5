/*
 * Stores session text either in a hash that lasts one run or in the system secret store through
 * QtKeychain. Each keychain call builds a job with makeJob, runs it until finished with runJob,
 * and turns the job's error into a StoreResult. read, write and remove wrap those calls in
 * m_lifetime. Any state the store failed to take is kept in m_unsaved, and read checks that map
 * before asking the store. noteFailure logs each failure with the store's error text only.
 */
#include "backend/auth/SessionStorage.h"

#include "base/Log.h"

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

namespace kestro::backend {

QCoro::Task<std::optional<QString>> MemorySessionStorage::read(QString key)
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<bool> MemorySessionStorage::write(QString key, QString value)
{
    m_values.insert(key, value);
    co_return true;
}

QCoro::Task<bool> MemorySessionStorage::remove(QString key)
{
    m_values.remove(key);
    co_return true;
}

namespace {

template <typename JobType>
std::unique_ptr<JobType, void (*)(JobType *)> makeJob(const QString &service, const QString &key)
{
    auto *job = new JobType(service);
    // With auto-delete off, the job is still there after finished, so error() and textData() can
    // be read. The deleter then schedules deletion through the event loop.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return {job, [](JobType *j) { j->deleteLater(); }};
}

QCoro::Task<void> runJob(QKeychain::Job *job)
{
    job->start();
    // The coroutine resumes once the job emits finished, and the caller then reads the job's
    // outcome.
    co_await qCoro(job, &QKeychain::Job::finished);
}

} // namespace

KeychainSessionStorage::KeychainSessionStorage(QString serviceName, std::optional<QString> accessGroup)
    : m_serviceName(std::move(serviceName))
    , m_accessGroup(std::move(accessGroup))
{
}

QCoro::Task<KeychainSessionStorage::StoreResult> KeychainSessionStorage::storeRead(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_serviceName, key);
    co_await runJob(job.get());
    StoreResult result;
    // EntryNotFound gives ok false and notFound true, and leaves error empty, because an absent
    // entry is not a failure.
    result.ok = job->error() == QKeychain::NoError;
    result.notFound = job->error() == QKeychain::EntryNotFound;
    if (result.ok)
        result.value = job->textData();
    else if (!result.notFound)
        result.error = job->errorString();
    co_return result;
}

QCoro::Task<KeychainSessionStorage::StoreResult> KeychainSessionStorage::storeWrite(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_serviceName, key);
    job->setTextData(value);
    co_await runJob(job.get());
    StoreResult result;
    result.ok = job->error() == QKeychain::NoError;
    if (!result.ok)
        result.error = job->errorString();
    co_return result;
}

QCoro::Task<KeychainSessionStorage::StoreResult> KeychainSessionStorage::storeRemove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_serviceName, key);
    co_await runJob(job.get());
    StoreResult result;
    result.ok = job->error() == QKeychain::NoError;
    result.notFound = job->error() == QKeychain::EntryNotFound;
    if (!result.ok && !result.notFound)
        result.error = job->errorString();
    co_return result;
}

void KeychainSessionStorage::noteFailure(const char *operation, const QString &error)
{
    qCWarning(log::auth).noquote()
        << QStringLiteral("The system secret store failed to %1 the session (%2); it is kept for this run "
                          "and saved again with the next change.")
               .arg(QLatin1String(operation), error);
}

QCoro::Task<std::optional<QString>> KeychainSessionStorage::read(QString key)
{
    // This run's latest value wins over whatever an earlier save left in the store.
    if (const auto it = m_unsaved.constFind(key); it != m_unsaved.constEnd())
        co_return *it;
    const StoreResult result = co_await m_lifetime(storeRead(key));
    if (result.ok)
        co_return result.value;
    // Any failure other than a missing entry is logged at debug level and then reported like an
    // absent session.
    if (!result.notFound)
        qCDebug(log::auth).noquote() << "reading the stored session failed:" << result.error;
    co_return std::nullopt;
}

QCoro::Task<bool> KeychainSessionStorage::write(QString key, QString value)
{
    const StoreResult result = co_await m_lifetime(storeWrite(key, value));
    if (result.ok) {
        // Once the store has the value, the held copy is dropped, so later reads go back to the
        // store.
        m_unsaved.remove(key);
        co_return true;
    }
    // For example, if writing "a" fails, a read of the key in this run returns "a" without asking
    // the store.
    m_unsaved.insert(key, value);
    noteFailure("save", result.error);
    co_return false;
}

QCoro::Task<bool> KeychainSessionStorage::remove(QString key)
{
    const StoreResult result = co_await m_lifetime(storeRemove(key));
    // Removing an entry that does not exist counts as success.
    if (result.ok || result.notFound) {
        m_unsaved.remove(key);
        co_return true;
    }
    // A nullopt entry records the removal, so read returns nothing for the key in this run even if
    // the store still holds the old value.
    m_unsaved.insert(key, std::nullopt);
    noteFailure("remove", result.error);
    co_return false;
}

} // namespace kestro::backend
