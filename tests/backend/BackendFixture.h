#pragma once

#include "backend/BackendClient.h"
#include "localbackend/LocalBackend.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace kestro::test {

// A local backend on a loopback port and a client pointed at it.
struct BackendFixture {
    localbackend::LocalBackend server;
    std::unique_ptr<backend::BackendClient> client;

    explicit BackendFixture(backend::BackendClientOptions options = {})
    {
        if (!server.start())
            qFatal("the local backend could not listen");
        client = std::make_unique<backend::BackendClient>(server.baseUrl(), server.publishableKey(), std::move(options));
    }

    // Rebuilds the client (as a restart of the application would).
    void rebuildClient(backend::BackendClientOptions options = {})
    {
        client.reset();
        client = std::make_unique<backend::BackendClient>(server.baseUrl(), server.publishableKey(), std::move(options));
    }

    localbackend::RecordedRequest last(const QString &method, const QString &pathPrefix) const
    {
        const auto matching = server.requests(method, pathPrefix);
        if (matching.isEmpty())
            return {};
        return matching.last();
    }
};

// Resident memory of this process in kB (VmRSS), or peak (VmHWM).
inline qint64 residentKb(const char *field = "VmRSS:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const auto lines = status.readAll().split('\n');
    for (const auto &line : lines) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

} // namespace kestro::test
