// The sample fixture's library as the app reads it offline: the demo account's own and saved
// playlists, a playlist mixing own tracks and Apple Music songs, its likes and its follows.

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/applemusic/AppleMusicCacheService.h"
#include "services/catalog/CatalogService.h"
#include "services/library/FollowsService.h"
#include "services/library/LikesService.h"
#include "services/library/PlaylistsService.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace kestro;
using kestro::test::run;

// All test functions share one sample-loaded backend and one signed-in client, set up once in
// initTestCase.
class SampleLibraryTest : public QObject {
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;
    std::unique_ptr<backend::BackendClient> m_client;
    // Demo profile id, taken from the profiles table by its handle.
    QUuid m_demo;

private slots:
    // The client signs in as the sample fixture's demo account before any read.
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        m_client = std::make_unique<backend::BackendClient>(m_backend.baseUrl(), m_backend.publishableKey());
        const auto [email, password] = localbackend::demoAccount(localbackend::sampleFixture());
        run(m_client->auth().signInWithPassword(email, password));
        // Finds the demo profile's id by matching the kestro_demo handle.
        for (const QJsonValue &row : m_backend.tables().rows(QStringLiteral("profiles"))) {
            if (row.toObject().value("handle").toString() == QLatin1String("kestro_demo"))
                m_demo = QUuid(row.toObject().value("id").toString());
        }
        QVERIFY(!m_demo.isNull());
    }

    // Two owned playlists, then two saved ones, in the order the merge returns them.
    void demoLibraryHasOwnAndSavedPlaylists()
    {
        CatalogService catalog(*m_client);
        PlaylistsService playlists(*m_client, catalog);
        QList<QString> library;
        for (const LibraryPlaylist &entry : run(playlists.fetchLibraryPlaylists(m_demo)))
            library.append(entry.id() + ':' + toText(entry.source));
        QCOMPARE(library, (QList<QString>{"pl-demo-night-drive:owned", "pl-demo-focus:owned",
                                          "pl-mizuki-rainy:saved", "pl-neon-citypop:saved"}));
    }

    // fetchItems resolves Apple Music songs through the cache; the ids show own tracks prefixed k:
    // and songs prefixed am:, interleaved as stored.
    void nightDriveMixesOwnTracksAndSongs()
    {
        CatalogService catalog(*m_client);
        PlaylistsService playlists(*m_client, catalog);
        AppleMusicCacheService cache(*m_client);
        QList<QString> ids;
        for (const PlayerQueueEntry &entry : run(playlists.fetchItems(QStringLiteral("pl-demo-night-drive"), &cache)))
            ids.append(entry.id());
        QCOMPARE(ids, (QList<QString>{"k:4", "am:1700000005", "k:13", "am:1700000001", "k:34", "am:1700000019"}));
        const auto playlist = run(playlists.fetchPlaylist(QStringLiteral("pl-demo-night-drive")));
        QVERIFY(playlist.has_value());
        // Both kinds of entry count, so three tracks and three songs give 6.
        QCOMPARE(playlist->trackCount, qint64(6));
        QCOMPARE(playlist->ownerName, QStringLiteral("Kestro デモ"));
    }

    // Likes compare as a set, following as an ordered list of handles, and followers only by
    // count.
    void demoLikesAndFollows()
    {
        LikesService likes(*m_client);
        QCOMPARE(run(likes.likedTrackIDs(m_demo)), (QSet<qint64>{3, 13, 19, 35}));
        FollowsService follows(*m_client);
        QList<QString> following;
        for (const CreatorProfile &creator : run(follows.following(m_demo)))
            following.append(creator.handle);
        QCOMPARE(following, (QList<QString>{"neon_street", "mizuki_haru", "kaito_beats"}));
        QCOMPARE(run(follows.followers(m_demo)).size(), 3);
    }
};

QTEST_GUILESS_MAIN(SampleLibraryTest)
#include "tst_samplelibrary.moc"
