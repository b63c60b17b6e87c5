#pragma once

// The local backend as the danmaku tests use it: the real schema, one author with a display name
// and one without, two own tracks, and a client on it.

#include "backend/BackendClient.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"

#include <QJsonObject>
#include <QUuid>

#include <memory>

namespace kestro::test {

struct DanmakuFixture {
    static inline const QUuid author{QStringLiteral("0b7d3c52-5f0e-4c1a-9a43-2f1a6d0e9a01")};
    static inline const QUuid nameless{QStringLiteral("6a1f2e33-8b44-4d55-a166-77e8f9a0b1c2")};
    static inline const QString path = QStringLiteral("/rest/v1/danmaku_comments");

    std::unique_ptr<localbackend::LocalBackend> backend;
    std::unique_ptr<backend::BackendClient> client;

    // Fails (false) when the backend cannot listen.
    bool start()
    {
        backend = std::make_unique<localbackend::LocalBackend>();
        if (!backend->start())
            return false;
        localbackend::defineSampleSchema(*backend);
        auto &tables = backend->tables();
        tables.insert(QStringLiteral("profiles"), QJsonObject{{"id", text(author)}, {"display_name", "ミカ"}, {"handle", "mika"}});
        tables.insert(QStringLiteral("profiles"), QJsonObject{{"id", text(nameless)}, {"handle", "nameless"}});
        tables.insert(QStringLiteral("tracks"), QJsonObject{{"id", 7}, {"title", "夜明け"}, {"genre", "Pop"}});
        tables.insert(QStringLiteral("tracks"), QJsonObject{{"id", 8}, {"title", "b"}, {"genre", "Pop"}});
        client = std::make_unique<backend::BackendClient>(backend->baseUrl(), backend->publishableKey());
        return true;
    }

    void stop()
    {
        client.reset();
        backend.reset();
    }

    // Stores a comment row as given, by `author` unless it names another.
    void insertComment(QJsonObject row) const
    {
        if (!row.contains(QStringLiteral("author_id")))
            row.insert(QStringLiteral("author_id"), text(author));
        backend->tables().insert(QStringLiteral("danmaku_comments"), row);
    }

    QList<localbackend::RecordedRequest> requests(const QString &method = QString()) const
    {
        return backend->requests(method, path);
    }

    static QString text(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }
};

} // namespace kestro::test
