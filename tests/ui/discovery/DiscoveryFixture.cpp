/*
 * Builds on LibraryFixture to run discovery tests against the local backend through a real
 * AppEnvironment. start brings up the base fixture, exports the backend's URL and key to the
 * variables the composition root reads, then builds the environment and signs out; stop signs out
 * and tears down in the reverse order. signIn and signOut drive the auth view model, while the
 * remaining helpers seed chart and follow rows or route a table's reads to errors or to delayed
 * empty replies.
 */
#include "DiscoveryFixture.h"

#include "services/accounts/AuthViewModel.h"
#include "services/catalog/CatalogService.h"
#include "support/TestSupport.h"

#include <QJsonArray>

namespace kestro::test {

using localbackend::Reply;

bool DiscoveryFixture::start()
{
    // If the base fixture fails, nothing of this one is built.
    if (!LibraryFixture::start())
        return false;
    // The composition root reads where its backend is as it is built.
    qputenv("KESTRO_BACKEND_URL", backend->baseUrl().toString().toUtf8());
    qputenv("KESTRO_BACKEND_KEY", backend->publishableKey().toUtf8());
    environment = std::make_unique<AppEnvironment>();
    // Nothing an earlier run kept in the keychain signs in.
    signOut();
    return true;
}

void DiscoveryFixture::stop()
{
    // environment is null when start returned before building it, so sign-out runs only when there
    // is an environment to use.
    if (environment)
        signOut();
    // The environment is dropped before the base fixture stops, reversing the order start built
    // them.
    environment.reset();
    LibraryFixture::stop();
}

QUuid DiscoveryFixture::signIn(const QString &displayName)
{
    // A fresh UUID per call keeps each email unique, so repeated sign-ins never collide with an
    // existing user.
    const QString email = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@example.com");
    const QString password = QStringLiteral("secret-pass");
    const QString userId = backend->createUser(email, password);
    const QUuid profile =
        addProfile(displayName, QString(), QJsonObject{{"user_id", userId}, {"handle", QJsonValue()}});
    run(environment->authViewModel().signIn(email, password));
    // qFatal aborts the whole test run rather than failing one test case.
    if (environment->authViewModel().profileID() != profile)
        qFatal("signing in as %s did not reach its profile", qPrintable(email));
    return profile;
}

void DiscoveryFixture::signOut()
{
    run(environment->authViewModel().signOut());
}

QNetworkAccessManager &DiscoveryFixture::network() const
{
    return environment->catalogService().client().network();
}

void DiscoveryFixture::addChartPlace(qint64 rank, qint64 trackID)
{
    insert(QStringLiteral("chart_entries"), QJsonObject{{"period", "weekly"}, {"rank", rank}, {"track_id", trackID}});
}

void DiscoveryFixture::addChartSong(qint64 position, const QString &catalogID)
{
    // The song is cached before its chart row is added.
    addCachedSong(catalogID);
    insert(QStringLiteral("am_chart_cache"),
           QJsonObject{{"storefront", "jp"}, {"chart_type", "songs"}, {"chart_id", "most-played"},
                       {"genre_id", QJsonValue::Null}, {"position", position}, {"catalog_id", catalogID},
                       {"fetched_at", "2025-03-01T00:00:00Z"}});
}

void DiscoveryFixture::follow(const QUuid &follower, const QUuid &creator)
{
    insert(QStringLiteral("follows"), QJsonObject{{"follower_id", text(follower)}, {"creator_id", text(creator)}});
}

void DiscoveryFixture::failReads(const QString &table, const QString &message)
{
    // Every GET of that table's REST path then answers 500 with the message in the body.
    backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/") + table,
                   Reply::error(500, QJsonObject{{"message", message}}));
}

void DiscoveryFixture::answerEmptyAfter(const QString &table, int delayMs)
{
    Reply reply = Reply::json(QJsonArray());
    // delayMs holds the empty reply back by that many milliseconds.
    reply.delayMs = delayMs;
    backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/") + table, reply);
}

} // namespace kestro::test
