// Playlist entries against the local backend: reading mixed entries (own tracks through the
// catalog, Apple Music songs through the track cache), adding songs at the end, removing entries,
// and the own tracks alone.

#include "LibraryFixture.h"

#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "services/applemusic/AppleMusicCacheService.h"
#include "services/library/PlaylistsService.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::failureOf;
using kestro::test::isCase;
using kestro::test::QueryPairs;
using kestro::test::run;

namespace {

using P = QPair<QString, QString>;

// The playlist every test starts with; init creates it empty, owned by a fresh profile, before
// each test function runs.
const QString kPlaylist = QStringLiteral("pl-1");

// Keeps the entries' ids in order, duplicates included, so a comparison checks both which entries
// came back and where they sit, as in "am:100" for a song or "k:1" for an own track.
QList<QString> idsOf(const QList<PlayerQueueEntry> &entries)
{
    QList<QString> ids;
    for (const PlayerQueueEntry &entry : entries)
        ids.append(entry.id());
    return ids;
}

// The entries' rows ordered by position, as "position:source:id".
QList<QString> storedEntries(const test::LibraryFixture &f, const QString &playlist)
{
    // Position comes first in each pair, so std::sort orders rows by position and only falls back
    // to the text when two rows share a position.
    QList<QPair<qint64, QString>> rows;
    for (const QJsonObject &row : f.rows(QStringLiteral("playlist_tracks"))) {
        if (row.value("playlist_id").toString() != playlist)
            continue;
        // Apple Music rows are keyed by their catalog id and every other row by its numeric track
        // id; a row with no source gives an empty source part, such as ":3".
        const QString id = row.value("source").toString() == QLatin1String("apple_music")
            ? row.value("am_catalog_id").toString()
            : QString::number(row.value("track_id").toInteger());
        rows.append({row.value("position").toInteger(), row.value("source").toString() + ':' + id});
    }
    // Sorting here means a test's expected list does not depend on the order in which the fixture
    // returns rows, e.g. positions 5, 0, 1 come out as "0:…", "1:…", "5:…".
    std::sort(rows.begin(), rows.end());
    QList<QString> out;
    for (const auto &[position, entry] : rows)
        out.append(QString::number(position) + ':' + entry);
    return out;
}

} // namespace

// Each test function gets fresh services and a freshly started fixture from init, while the object
// itself and its two cache-call records persist between functions.
class PlaylistEntriesTest : public QObject {
    Q_OBJECT

private:
    test::LibraryFixture f;
    std::unique_ptr<PlaylistsService> m_service;
    // Passed to fetchItems only by tests that want missing songs fetched; tests that pass nullptr
    // expect the cache function never to be called.
    std::unique_ptr<AppleMusicCacheService> m_cache;
    QList<QString> m_cacheCalls;   // catalog ids asked of "cache-am-track"
    QSet<QString> m_cached;        // ids the function has put into the cache table

    // "cache-am-track" caches every id as an available song, except ids starting "missing".
    void serveCacheFunction()
    {
        // The catalog id arrives in the JSON body's "catalogId" field and is recorded before
        // anything else, so m_cacheCalls also lists ids that end up not found.
        f.backend->setFunction(QStringLiteral("cache-am-track"), [this](const RecordedRequest &request) {
            const QString id = QJsonDocument::fromJson(request.body).object().value("catalogId").toString();
            m_cacheCalls.append(id);
            // The not-found answer is a 200 reply carrying an error object, not an HTTP failure,
            // and no cache row is written, so such a song stays missing.
            if (id.startsWith(QStringLiteral("missing")))
                return Reply::json(QJsonObject{{"error", "not found"}});
            const QJsonObject row{{"catalog_id", id}, {"storefront", "jp"}, {"title", "Fetched " + id},
                                  {"is_available", true}};
            // m_cached keeps repeat calls for one id from inserting a second cache row, so the
            // table holds each song once however often it is asked for.
            if (!m_cached.contains(id)) {
                m_cached.insert(id);
                f.insert(QStringLiteral("am_track_cache"), row);
            }
            return Reply::json(QJsonObject{{"cached", true}, {"track", row}});
        });
    }

private slots:
    // The fixture must be started before the services that take its client; the records are
    // cleared because the test object outlives each test function.
    void init()
    {
        QVERIFY(f.start());
        m_service = std::make_unique<PlaylistsService>(*f.client, *f.catalog);
        m_cache = std::make_unique<AppleMusicCacheService>(*f.client);
        m_cacheCalls.clear();
        m_cached.clear();
        serveCacheFunction();
        const QUuid owner = f.addProfile(QStringLiteral("ミカ"), QStringLiteral("mika"));
        f.addPlaylist(kPlaylist, QStringLiteral("ミックス"), owner);
    }

    // Both services are dropped before the fixture stops, since they hold references to its
    // client.
    void cleanup()
    {
        m_cache.reset();
        m_service.reset();
        f.stop();
    }

    // Expected order, by position: 0 song 100, 1 track 1, 4 song 300, 6 track 3, 7 track 1, 8 song
    // 100, 9 track 3; positions 2, 3 and 5 drop out.
    void mixedEntriesInPositionOrder()
    {
        f.addTrack(1, QStringLiteral("はじまりの音"));
        f.addTrack(2, QStringLiteral("隠された曲"), QJsonObject{{"soft_hidden", true}});
        f.addTrack(3, QStringLiteral("Midnight Loop"));
        // The title and artist expected below are not given here, so they come from
        // addCachedSong's own defaults; the other fields map onto duration, background colour,
        // artwork template and preview URL.
        f.addCachedSong(QStringLiteral("100"), QJsonObject{{"duration_ms", 201000}, {"bg_color", "#112233"},
                                                           {"artwork_url_template", "https://img.example/{w}x{h}.jpg"},
                                                           {"preview_url", "https://audio.example/100.m4a"}});
        f.addCachedSong(QStringLiteral("200"), QJsonObject{{"is_available", false}});
        // With a null title the song's title falls back to its catalog id and its artist stays
        // empty, as checked for entry 2.
        f.addCachedSong(QStringLiteral("300"), QJsonObject{{"title", QJsonValue()}, {"artist_name", QJsonValue()}});

        f.addOwnEntry(kPlaylist, 9, 3);
        f.addSongEntry(kPlaylist, 0, QStringLiteral("100"));
        f.addOwnEntry(kPlaylist, 1, 1);
        f.addSongEntry(kPlaylist, 2, QStringLiteral("200"));            // unavailable: left out
        f.addOwnEntry(kPlaylist, 3, 2);                                  // hidden: left out
        f.addSongEntry(kPlaylist, 4, QStringLiteral("300"));            // no title: the id stands in
        f.addSongEntry(kPlaylist, 5, QStringLiteral("400"));            // not cached: left out
        // A row with no source at all is read as an own track, here track 3 at position 6.
        f.insert(QStringLiteral("playlist_tracks"), QJsonObject{{"playlist_id", kPlaylist}, {"position", 6}, {"track_id", 3}});
        // A row marked apple_music but carrying a track id instead of a catalog id comes back as
        // own track 1, "k:1", at position 7.
        f.insert(QStringLiteral("playlist_tracks"),
                 QJsonObject{{"playlist_id", kPlaylist}, {"position", 7}, {"source", "apple_music"}, {"track_id", 1}});
        f.addSongEntry(kPlaylist, 8, QStringLiteral("100"));            // the same song twice

        // With no cache service, songs absent from the cache table are simply left out.
        const QList<PlayerQueueEntry> entries = run(m_service->fetchItems(kPlaylist, nullptr));
        QCOMPARE(idsOf(entries), (QList<QString>{"am:100", "k:1", "am:300", "k:3", "k:1", "am:100", "k:3"}));

        AppleMusicSong expected;
        expected.id = QStringLiteral("100");
        expected.title = QStringLiteral("Song 100");
        expected.artistName = QStringLiteral("Artist 100");
        expected.durationMs = 201000;
        expected.artworkUrlTemplate = QStringLiteral("https://img.example/{w}x{h}.jpg");
        expected.artworkBgColor = QStringLiteral("#112233");
        expected.previewUrl = QStringLiteral("https://audio.example/100.m4a");
        QCOMPARE(entries.at(0).song(), expected);
        QCOMPARE(entries.at(2).song().title, QStringLiteral("300"));
        QCOMPARE(entries.at(2).song().artistName, QString());
        QCOMPARE(entries.at(1).track().title, QStringLiteral("はじまりの音"));

        const RecordedRequest read = f.requests(QStringLiteral("playlist_tracks")).first();
        QCOMPARE(read.query, (QueryPairs{P("select", "position,track_id,source,am_catalog_id"),
                                         P("playlist_id", "eq." + kPlaylist), P("order", "position.asc")}));
        // Without a cache service the songs come from the cache table in one read, each id once.
        const RecordedRequest lookup = f.onlyRequest(QStringLiteral("am_track_cache"));
        // The ids appear in the order of their first position, and song 100, listed twice, is
        // asked for once.
        QCOMPARE(lookup.query, (QueryPairs{P("select", "*"), P("catalog_id", "in.(100,200,300,400)")}));
        // Own tracks cost one read each, hidden ones included.
        QCOMPARE(f.requests(QStringLiteral("tracks")).size(), 5);
        // Song 400 is missing, yet nothing is fetched, because no cache service was given.
        QVERIFY(m_cacheCalls.isEmpty());
    }

    void emptyPlaylistMakesNoLookup()
    {
        // Even with a cache service, an empty playlist reads no cache table and calls no function.
        QVERIFY(run(m_service->fetchItems(kPlaylist, m_cache.get())).isEmpty());
        QVERIFY(f.requests(QStringLiteral("am_track_cache")).isEmpty());
        QVERIFY(m_cacheCalls.isEmpty());
        QVERIFY(run(m_service->ownTracks(kPlaylist)).isEmpty());
    }

    // Song 100 is already cached; 500 is fetched and gets the function's title, while missing-1 is
    // asked for but left out, and the function is never asked for 100.
    void cacheServiceFillsMissingSongs()
    {
        f.addCachedSong(QStringLiteral("100"));
        f.addSongEntry(kPlaylist, 0, QStringLiteral("100"));
        f.addSongEntry(kPlaylist, 1, QStringLiteral("500"));
        f.addSongEntry(kPlaylist, 2, QStringLiteral("missing-1"));
        const QList<PlayerQueueEntry> entries = run(m_service->fetchItems(kPlaylist, m_cache.get()));
        QCOMPARE(idsOf(entries), (QList<QString>{"am:100", "am:500"}));
        QCOMPARE(entries.at(1).song().title, QStringLiteral("Fetched 500"));
        QCOMPARE(m_cacheCalls, (QList<QString>{"500", "missing-1"}));
    }

    // Each id is 60 characters ("song-0007-" plus 50 x's), so 160 of them make about 9,600
    // characters of ids alone, past the 8,000-byte limit checked below.
    void longSongListIsReadInRuns()
    {
        QList<QString> expected;
        // Long ids, so that a few make a URL past the limit.
        for (int i = 0; i < 160; ++i) {
            // The number is zero-padded to four digits, which keeps every id the same length and
            // makes the entries' order plain.
            const QString id = QStringLiteral("song-%1-").arg(i, 4, 10, QLatin1Char('0')) + QString(50, QLatin1Char('x'));
            f.addCachedSong(id);
            f.addSongEntry(kPlaylist, i, id);
            expected.append(QStringLiteral("am:") + id);
        }
        // Run once without a cache service and once with one; both must split the lookup, and
        // since every song is cached the function is never called.
        for (AppleMusicCacheService *cache : {static_cast<AppleMusicCacheService *>(nullptr), m_cache.get()}) {
            f.clearRequests();
            QCOMPARE(idsOf(run(m_service->fetchItems(kPlaylist, cache))), expected);
            const auto lookups = f.requests(QStringLiteral("am_track_cache"));
            QVERIFY2(lookups.size() >= 2, "160 long ids do not fit one request");
            for (const RecordedRequest &lookup : lookups) {
                // The URL is rebuilt from the base URL, the path and the raw query as sent, so the
                // size checked is the one that went over the wire.
                const QByteArray url = f.backend->baseUrl().toEncoded() + lookup.path.toUtf8() + '?' + lookup.rawQuery.toUtf8();
                QVERIFY(url.size() <= 8000);
            }
        }
        QVERIFY(m_cacheCalls.isEmpty());
    }

    void failedLookupFailsTheRead()
    {
        f.addTrack(1, QStringLiteral("a"));
        f.addOwnEntry(kPlaylist, 0, 1);
        f.addSongEntry(kPlaylist, 1, QStringLiteral("100"));
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/am_track_cache"),
                         Reply::error(500, QJsonObject{{"message", "boom"}}));
        // The song lookup fails with a 500, and the whole read fails rather than returning the own
        // tracks alone.
        QVERIFY(failureOf(m_service->fetchItems(kPlaylist, nullptr)) != nullptr);
        // No track was read, which shows the song lookup happens before the own-track reads.
        QVERIFY(f.requests(QStringLiteral("tracks")).isEmpty());
    }

    // A cancellation while the own tracks are read one by one ends the read; it never comes back
    // as a playlist that silently lost its later entries.
    void cancellationDuringTrackReadsPropagates()
    {
        for (qint64 id = 1; id <= 3; ++id) {
            f.addTrack(id, QStringLiteral("t%1").arg(id));
            f.addOwnEntry(kPlaylist, id, id);
        }
        CancellationSource source;
        int trackReads = 0;
        // The second track read cancels the token while that read is under way, so the third read
        // should never be sent.
        connect(f.backend.get(), &localbackend::LocalBackend::requestRecorded, this,
                [&](const RecordedRequest &request) {
                    if (request.path == QLatin1String("/rest/v1/tracks") && ++trackReads == 2)
                        source.cancel();
                });
        const auto failure = failureOf(m_service->fetchItems(kPlaylist, nullptr, source.token()));
        QVERIFY(failure != nullptr);
        QVERIFY(isCancellationError(failure));
        QCOMPARE(trackReads, 2);
    }

    // Positions 0, 1 and 5 make 5 the last, so the new song goes at 6; the gap is not filled, and
    // the padded id is trimmed to "1440" before it is cached.
    void addPutsTheSongAfterTheLastEntry()
    {
        f.addSongEntry(kPlaylist, 0, QStringLiteral("a"));
        f.addSongEntry(kPlaylist, 1, QStringLiteral("b"));
        f.addSongEntry(kPlaylist, 5, QStringLiteral("c"));
        run(m_service->addAppleMusicSong(kPlaylist, QStringLiteral("  1440  \n"), *m_cache));
        QCOMPARE(m_cacheCalls, (QList<QString>{"1440"}));
        QCOMPARE(storedEntries(f, kPlaylist).last(), QStringLiteral("6:apple_music:1440"));

        const auto requests = f.requests(QStringLiteral("playlist_tracks"));
        QCOMPARE(requests.size(), 2);
        // Only the highest position is read, with nulls sorted last so that a row without a
        // position cannot be taken as the last one.
        QCOMPARE(requests.at(0).query, (QueryPairs{P("select", "position"), P("playlist_id", "eq." + kPlaylist),
                                                   P("order", "position.desc.nullslast"), P("limit", "1")}));
        QCOMPARE(requests.at(1).method, QStringLiteral("POST"));
        QCOMPARE(QJsonDocument::fromJson(requests.at(1).body).object(),
                 (QJsonObject{{"playlist_id", kPlaylist}, {"position", 6}, {"source", "apple_music"},
                              {"am_catalog_id", "1440"}}));

        // An empty playlist starts at 0; the playlist id is used as given.
        const QUuid owner = f.addProfile(QStringLiteral("x"), QStringLiteral("x"));
        // The playlist id keeps its spaces when stored and used, and with no entries the first
        // song goes at position 0.
        f.addPlaylist(QStringLiteral(" spaced "), QStringLiteral("空"), owner);
        run(m_service->addAppleMusicSong(QStringLiteral(" spaced "), QStringLiteral("77"), *m_cache));
        QCOMPARE(storedEntries(f, QStringLiteral(" spaced ")), (QList<QString>{"0:apple_music:77"}));
    }

    void addWithBlankIdDoesNothing()
    {
        run(m_service->addAppleMusicSong(kPlaylist, QStringLiteral(" \n\t"), *m_cache));
        // A blank id once trimmed sends no request of any kind, not even to the cache function.
        QVERIFY(f.backend->requests().isEmpty());
    }

    // When caching fails, the add stops before even reading the last position.
    void addStopsWhenCachingFails()
    {
        f.backend->setFunction(QStringLiteral("cache-am-track"), [](const RecordedRequest &) {
            return Reply::error(500, QJsonObject{{"message", "cache down"}});
        });
        QVERIFY(failureOf(m_service->addAppleMusicSong(kPlaylist, QStringLiteral("1"), *m_cache)) != nullptr);
        QVERIFY(f.requests(QStringLiteral("playlist_tracks")).isEmpty());
    }

    // The duplicate key is success when the song is really there (here another unique key).
    void addOfSongAlreadyThereSucceeds()
    {
        // The extra unique key makes inserting 1440 again collide even though position 1 is free,
        // so the duplicate answer comes from the song already being there.
        f.backend->tables().unique(QStringLiteral("playlist_tracks"), {"playlist_id", "am_catalog_id"});
        f.addSongEntry(kPlaylist, 0, QStringLiteral("1440"));
        run(m_service->addAppleMusicSong(kPlaylist, QStringLiteral("1440"), *m_cache));
        QCOMPARE(storedEntries(f, kPlaylist), (QList<QString>{"0:apple_music:1440"}));
        // Read last, insert (refused), check presence: no second insert.
        const auto requests = f.requests(QStringLiteral("playlist_tracks"));
        // The third request is the presence check for this exact song, and finding it turns the
        // refused insert into success.
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.at(2).query, (QueryPairs{P("select", "position"), P("playlist_id", "eq." + kPlaylist),
                                                   P("source", "eq.apple_music"), P("am_catalog_id", "eq.1440"),
                                                   P("limit", "1")}));
    }

    // Another add took the position between the read and the insert: read again and retry.
    void addRetriesWhenItsPositionWasTaken()
    {
        f.addSongEntry(kPlaylist, 0, QStringLiteral("a"));
        int inserts = 0;
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/playlist_tracks"),
                         [this, &inserts](const RecordedRequest &request) {
                             QJsonObject row = QJsonDocument::fromJson(request.body).object();
                             if (++inserts == 1) {
                                 f.addSongEntry(kPlaylist, row.value("position").toInteger(), QStringLiteral("other"));
                                 return Reply::error(409, QJsonObject{{"code", "23505"},
                                                                      {"message", "duplicate key value violates unique constraint"}});
                             }
                             f.insert(QStringLiteral("playlist_tracks"), row);
                             Reply created;
                             created.status = 201;
                             return created;
                         });
        run(m_service->addAppleMusicSong(kPlaylist, QStringLiteral("1440"), *m_cache));
        // After the refusal the last position reads as 1, so the retry places 1440 at 2.
        QCOMPARE(inserts, 2);
        QCOMPARE(storedEntries(f, kPlaylist),
                 (QList<QString>{"0:apple_music:a", "1:apple_music:other", "2:apple_music:1440"}));
    }

    // Every insert is refused as a duplicate and the song is never there, so after three attempts
    // the add fails with addFailed and nothing is stored.
    void addFailsWhenTheSongNeverGetsIn()
    {
        int inserts = 0;
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/playlist_tracks"),
                         [&inserts](const RecordedRequest &) {
                             ++inserts;
                             return Reply::error(409, QJsonObject{{"code", "23505"}, {"message", "duplicate key"}});
                         });
        const auto failure = failureOf(m_service->addAppleMusicSong(kPlaylist, QStringLiteral("1440"), *m_cache));
        QVERIFY(isCase(failure, PlaylistServiceError::addFailed()));
        QCOMPARE(inserts, 3);
        QVERIFY(storedEntries(f, kPlaylist).isEmpty());

        // Other refusals are thrown at once.
        inserts = 0;
        // A permission refusal, code 42501, is not retried: one insert, and its message reaches
        // the user.
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/playlist_tracks"),
                         [&inserts](const RecordedRequest &) {
                             ++inserts;
                             return Reply::error(403, QJsonObject{{"code", "42501"}, {"message", "permission denied"}});
                         });
        const auto refused = failureOf(m_service->addAppleMusicSong(kPlaylist, QStringLiteral("1440"), *m_cache));
        QCOMPARE(userFacingMessage(refused), QStringLiteral("この操作を行う権限がありません"));
        QCOMPARE(inserts, 1);
    }

    // Only entries with source kestro and track id 7 are deleted; the Apple Music entry whose
    // catalog id is also "7" stays.
    void removeTrackRemovesEveryEntryOfIt()
    {
        f.addOwnEntry(kPlaylist, 0, 7);
        f.addSongEntry(kPlaylist, 1, QStringLiteral("7"));
        f.addOwnEntry(kPlaylist, 2, 7);
        run(m_service->removeTrack(kPlaylist, 7));
        QCOMPARE(storedEntries(f, kPlaylist), (QList<QString>{"1:apple_music:7"}));
        const RecordedRequest remove = f.onlyRequest(QStringLiteral("playlist_tracks"));
        QCOMPARE(remove.method, QStringLiteral("DELETE"));
        QCOMPARE(remove.query, (QueryPairs{P("select", "track_id"), P("playlist_id", "eq." + kPlaylist),
                                           P("source", "eq.kestro"), P("track_id", "eq.7")}));
        // Asking for the deleted rows back lets the service tell whether anything was removed; the
        // second call deletes nothing and fails with removeFailed.
        QVERIFY(remove.header("Prefer").contains("return=representation"));

        const auto again = failureOf(m_service->removeTrack(kPlaylist, 7));
        QVERIFY(isCase(again, PlaylistServiceError::removeFailed()));
        QCOMPARE(userFacingMessage(again), QStringLiteral("曲を削除できませんでした。権限がないか、既に削除されています"));
    }

    void removeSongTrimsItsId()
    {
        f.addSongEntry(kPlaylist, 0, QStringLiteral("1440"));
        // The catalog id is trimmed to "1440" before it goes into the filter.
        run(m_service->removeAppleMusicSong(kPlaylist, QStringLiteral(" 1440\n")));
        QVERIFY(storedEntries(f, kPlaylist).isEmpty());
        const RecordedRequest remove = f.onlyRequest(QStringLiteral("playlist_tracks"));
        QCOMPARE(remove.query, (QueryPairs{P("select", "am_catalog_id"), P("playlist_id", "eq." + kPlaylist),
                                           P("source", "eq.apple_music"), P("am_catalog_id", "eq.1440")}));
        // Nothing is left to delete, so this removal fails with removeFailed.
        QVERIFY(isCase(failureOf(m_service->removeAppleMusicSong(kPlaylist, QStringLiteral("1440"))),
                       PlaylistServiceError::removeFailed()));

        f.clearRequests();
        // A blank id sends nothing.
        run(m_service->removeAppleMusicSong(kPlaylist, QStringLiteral("  ")));
        QVERIFY(f.backend->requests().isEmpty());
    }

    // Own tracks come back in position order: track 2 at position 1, then track 1 at position 3;
    // the song at position 0 is left out.
    void ownTracksLeaveSongsOut()
    {
        f.addTrack(1, QStringLiteral("a"));
        f.addTrack(2, QStringLiteral("b"));
        f.addCachedSong(QStringLiteral("100"));
        f.addOwnEntry(kPlaylist, 3, 1);
        f.addSongEntry(kPlaylist, 0, QStringLiteral("100"));
        f.addOwnEntry(kPlaylist, 1, 2);
        QList<qint64> ids;
        for (const Track &track : run(m_service->ownTracks(kPlaylist)))
            ids.append(track.id);
        QCOMPARE(ids, (QList<qint64>{2, 1}));

        const QUuid owner = f.addProfile(QStringLiteral("y"), QStringLiteral("y"));
        f.addPlaylist(QStringLiteral("songs"), QStringLiteral("AM"), owner);
        f.addSongEntry(QStringLiteral("songs"), 0, QStringLiteral("100"));
        // A playlist holding only songs gives an empty list, not a failure.
        QVERIFY(run(m_service->ownTracks(QStringLiteral("songs"))).isEmpty());
    }
};

// Runs the test class without a GUI application.
QTEST_GUILESS_MAIN(PlaylistEntriesTest)
#include "tst_playlistentries.moc"
