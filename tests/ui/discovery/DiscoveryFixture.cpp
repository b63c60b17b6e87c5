#include "DiscoveryFixture.h"

#include "DiscoverViewModel.h"
#include "HomeViewModel.h"

#include <QJsonArray>

namespace kestro::test {

using localbackend::Reply;

bool DiscoveryFixture::start()
{
    if (!LibraryFixture::start())
        return false;
    follows = std::make_unique<FollowsService>(*client);
    followSet = std::make_unique<FollowSet>(*follows);
    playlists = std::make_unique<PlaylistsService>(*client, *catalog);
    amCharts = std::make_unique<AmChartsService>(*client);
    history = std::make_unique<AmPlayHistoryService>(*client, *catalog);
    return true;
}

void DiscoveryFixture::stop()
{
    history.reset();
    amCharts.reset();
    playlists.reset();
    followSet.reset();
    follows.reset();
    LibraryFixture::stop();
}

QUuid DiscoveryFixture::signIn(const QString &displayName)
{
    const QUuid user = LibraryFixture::signIn(displayName);
    followSet->setUser(user);
    return user;
}

std::unique_ptr<HomeViewModel> DiscoveryFixture::home(bool withAppleMusic) const
{
    return std::make_unique<HomeViewModel>(*catalog, *follows, *playlists, *followSet, chart(),
                                           withAppleMusic ? amCharts.get() : nullptr,
                                           withAppleMusic ? history.get() : nullptr);
}

std::unique_ptr<DiscoverViewModel> DiscoveryFixture::discover() const
{
    return std::make_unique<DiscoverViewModel>(*catalog, *playlists, *follows, *followSet);
}

void DiscoveryFixture::addChartPlace(qint64 rank, qint64 trackID)
{
    insert(QStringLiteral("chart_entries"), QJsonObject{{"period", "weekly"}, {"rank", rank}, {"track_id", trackID}});
}

void DiscoveryFixture::addChartSong(qint64 position, const QString &catalogID)
{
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
    backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/") + table,
                   Reply::error(500, QJsonObject{{"message", message}}));
}

void DiscoveryFixture::answerEmptyAfter(const QString &table, int delayMs)
{
    Reply reply = Reply::json(QJsonArray());
    reply.delayMs = delayMs;
    backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/") + table, reply);
}

} // namespace kestro::test
