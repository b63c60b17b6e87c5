/*
 * Shared helpers for the Apple Music test suites. They parse single-quoted JSON literals, build
 * cache rows from defaults plus per-test overrides, and provide a fixture that starts a local
 * backend, defines the cache and history tables, points the web API environment variable at that
 * backend and opens a client on it. start() must succeed before signIn(), serveDeveloperToken() or
 * requests() are used, because each of them goes through backend or client.
 */
#include "AppleMusicFixture.h"

#include "backend/auth/AuthClient.h"
#include "localbackend/SampleData.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace kestro::test {

// Every single quote becomes a double quote before parsing, so fixture text cannot hold a literal
// single quote inside a value. Text that parses to no array gives an object, which is empty when
// parsing fails.
QJsonValue jsonOf(QByteArray text)
{
    // The text is taken by value, so replace() changes only this copy.
    const QJsonDocument document = QJsonDocument::fromJson(text.replace('\'', '"'));
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

QJsonObject objectOf(QByteArray text)
{
    return jsonOf(std::move(text)).toObject();
}

// Starts from defaults (storefront "jp", available, title and artist derived from the id), and
// each key in extra overwrites or adds. For example, cacheRow("5", {storefront: "us"}) gives
// catalog_id "5", title "Song 5", storefront "us".
QJsonObject cacheRow(const QString &catalogId, QJsonObject extra)
{
    QJsonObject row{{"catalog_id", catalogId}, {"storefront", "jp"}, {"title", "Song " + catalogId},
                    {"artist_name", "Artist " + catalogId}, {"is_available", true}};
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

bool AppleMusicFixture::start()
{
    backend = std::make_unique<localbackend::LocalBackend>();
    // On failure the client is never built, so callers must stop here.
    if (!backend->start())
        return false;
    localbackend::defineSampleSchema(*backend);
    auto &tables = backend->tables();
    tables.define(QStringLiteral("am_track_cache"), {QStringLiteral("catalog_id"), QStringLiteral("storefront")});
    tables.define(QStringLiteral("am_chart_cache"), {QStringLiteral("storefront"), QStringLiteral("chart_id"),
                                                     QStringLiteral("position")});
    tables.define(QStringLiteral("play_history"));
    // Process-wide, so the code under test sends its web API calls to this same backend; it stays
    // set after the fixture is reset.
    qputenv("KESTRO_APPLE_MUSIC_API_URL", backend->baseUrl().toString().toUtf8());
    client = std::make_unique<backend::BackendClient>(backend->baseUrl(), backend->publishableKey());
    return true;
}

QString AppleMusicFixture::signIn()
{
    const QString email = QStringLiteral("listener@example.com");
    // The user is created first so that the sign-in on the next line can succeed with the same
    // password; the returned id comes from createUser.
    const QString userId = backend->createUser(email, QStringLiteral("secret-pass"));
    run(client->auth().signInWithPassword(email, QStringLiteral("secret-pass")));
    return userId;
}

void AppleMusicFixture::serveDeveloperToken(const QString &token)
{
    // The token is captured by value, and expiresAt is computed on each call as the current time
    // plus 3600 seconds, so every request sees a token good for a full hour.
    backend->setFunction(QStringLiteral("issue-dev-token"), [token](const localbackend::RecordedRequest &) {
        return localbackend::Reply::json(QJsonObject{{"token", token},
                                                     {"expiresAt", QDateTime::currentSecsSinceEpoch() + 3600},
                                                     {"audience", "server"}});
    });
}

} // namespace kestro::test
