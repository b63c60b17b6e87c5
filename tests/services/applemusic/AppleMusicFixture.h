#pragma once

#include "backend/BackendClient.h"
#include "localbackend/LocalBackend.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>

namespace kestro::test {

// JSON written with single quotes, which keeps fixtures readable.
QJsonValue jsonOf(QByteArray text);
QJsonObject objectOf(QByteArray text);

// A cache row in the table's format.
QJsonObject cacheRow(const QString &catalogId, QJsonObject extra = {});

// A local backend with the Apple Music tables and a client on it; the Apple Music web API
// address points at the same backend.
struct AppleMusicFixture {
    std::unique_ptr<localbackend::LocalBackend> backend;
    std::unique_ptr<backend::BackendClient> client;

    // False when the backend cannot listen.
    bool start();
    // Signs a new user in; answers the auth user id.
    QString signIn();
    // Serves "issue-dev-token" with a token that expires in an hour.
    void serveDeveloperToken(const QString &token = QStringLiteral("dev-token"));
    QList<localbackend::RecordedRequest> requests(const QString &pathPrefix) const
    {
        return backend->requests(QString(), pathPrefix);
    }
};

} // namespace kestro::test
