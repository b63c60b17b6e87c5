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

QCoro::Task<void> MemorySessionStorage::write(QString key, QString value)
{
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySessionStorage::remove(QString key)
{
    m_values.remove(key);
    co_return;
}

namespace {

// Errors that mean "there is no usable store", as opposed to "this entry is absent".
bool storeUnavailable(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
        || error == QKeychain::AccessDenied || error == QKeychain::AccessDeniedByUser
        || error == QKeychain::OtherError;
}

template <typename JobType>
std::unique_ptr<JobType, void (*)(JobType *)> makeJob(const QString &service, const QString &key)
{
    auto *job = new JobType(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return {job, [](JobType *j) { j->deleteLater(); }};
}

QCoro::Task<void> runJob(QKeychain::Job *job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

} // namespace

KeychainSessionStorage::KeychainSessionStorage(QString serviceName, std::optional<QString> accessGroup)
    : m_serviceName(std::move(serviceName))
    , m_accessGroup(std::move(accessGroup))
{
}

void KeychainSessionStorage::fallBackToMemory(const QString &reason)
{
    if (m_memoryOnly)
        return;
    m_memoryOnly = true;
    qCWarning(log::auth).noquote()
        << "The system secret store is unavailable (" + reason + "); the session is kept in memory for this run only.";
}

QCoro::Task<std::optional<QString>> KeychainSessionStorage::read(QString key)
{
    if (m_memoryOnly) {
        std::optional<QString> value;
        if (const auto it = m_memory.constFind(key); it != m_memory.constEnd())
            value = *it;
        co_return value;
    }
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_serviceName, key);
    co_await runJob(job.get());
    if (job->error() == QKeychain::NoError)
        co_return job->textData();
    if (job->error() != QKeychain::EntryNotFound && storeUnavailable(job->error()))
        fallBackToMemory(job->errorString());
    co_return std::nullopt;
}

QCoro::Task<void> KeychainSessionStorage::write(QString key, QString value)
{
    if (!m_memoryOnly) {
        auto job = makeJob<QKeychain::WritePasswordJob>(m_serviceName, key);
        job->setTextData(value);
        co_await runJob(job.get());
        if (job->error() == QKeychain::NoError)
            co_return;
        fallBackToMemory(job->errorString());
    }
    m_memory.insert(key, value);
}

QCoro::Task<void> KeychainSessionStorage::remove(QString key)
{
    m_memory.remove(key);
    if (m_memoryOnly)
        co_return;
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_serviceName, key);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound && storeUnavailable(job->error()))
        fallBackToMemory(job->errorString());
}

} // namespace kestro::backend
