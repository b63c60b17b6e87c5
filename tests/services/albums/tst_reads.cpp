// AlbumsService's reads against the local backend: the exact queries, how rows become albums, the
// search text, and the album's tracks with what a failed track read does to them.

#include "services/library/LibraryFixture.h"

#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "localbackend/SampleData.h"
#include "services/albums/AlbumsService.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::failureOf;
using kestro::test::QueryPairs;
using kestro::test::run;
using kestro::test::text;

// Registering QueryPairs as a metatype lets the data-driven rows of readsSendExactQueries carry a
// whole expected query through addColumn and QFETCH.
Q_DECLARE_METATYPE(QueryPairs)

namespace {

using P = QPair<QString, QString>;

// The select list as the client sends it (white space outside quotes dropped).
const QString kSelect = QStringLiteral(
    "id,title,description,cover_art,is_public,creator_id,creator:profiles!albums_creator_id_fkey(display_name),"
    "album_tracks(count)");
// Art an album gets when cover_art is null or absent; rowMapping and albumsFromTheTables compare
// against it, while an empty cover_art string is kept as it is.
const QString kDefaultArt = QStringLiteral("linear-gradient(135deg,#6E8BFF,#B96EFF)");

// Keeps list order, so one comparison checks both which albums came back and the order the service
// returned them in.
QList<qint64> idsOf(const QList<Album> &albums)
{
    QList<qint64> ids;
    for (const Album &album : albums)
        ids.append(album.id);
    return ids;
}

// Used to check which tracks survived an album read and that they follow album position.
QList<qint64> idsOf(const QList<Track> &tracks)
{
    QList<qint64> ids;
    for (const Track &track : tracks)
        ids.append(track.id);
    return ids;
}

} // namespace

// Each test function gets a fresh fixture and service through init and cleanup, so rows, routes
// and recorded requests never carry over between tests.
class AlbumReadsTest : public QObject {
    Q_OBJECT

private:
    test::LibraryFixture f;
    // Held by pointer so it can be built only after f.start() succeeds and destroyed before
    // f.stop(), since it is constructed from the fixture's client and catalog.
    std::unique_ptr<AlbumsService> m_service;
    // The creator of most albums; m_other exists so the creator filter has a row it must leave
    // out.
    QUuid m_creator;
    QUuid m_other;

    // Defaults make the album public with cover art "#2e8b57"; each key in extra replaces the
    // default of the same name, because insert overwrites an existing key.
    void addAlbum(qint64 id, const QString &title, const QUuid &creator, QJsonObject extra = {})
    {
        // The created_at day is the id padded to two digits, so a larger id is always newer and
        // comes first under the newest-first order the reads ask for.
        QJsonObject row{{"id", id}, {"title", title}, {"creator_id", text(creator)}, {"is_public", true},
                        {"cover_art", "#2e8b57"},
                        {"created_at", QStringLiteral("2025-01-%1T00:00:00Z").arg(id, 2, 10, QLatin1Char('0'))}};
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            row.insert(it.key(), it.value());
        f.insert(QStringLiteral("albums"), row);
    }

    // Insertion order does not matter: the service asks for entries ordered by position.
    void link(qint64 album, qint64 position, qint64 track)
    {
        f.insert(QStringLiteral("album_tracks"),
                 QJsonObject{{"album_id", album}, {"position", position}, {"track_id", track}});
    }

private slots:
    void init()
    {
        QVERIFY(f.start());
        // Needs a started fixture, because the service is built from f.client and f.catalog.
        m_service = std::make_unique<AlbumsService>(*f.client, *f.catalog);
        m_creator = f.addProfile(QStringLiteral("水城 ハル"), QStringLiteral("mizuki"));
        m_other = f.addProfile(QStringLiteral("KAITO"), QStringLiteral("kaito"));
    }

    // The service goes first because it was built from the fixture's client and catalog, which
    // stop() tears down.
    void cleanup()
    {
        m_service.reset();
        f.stop();
    }

    // Each row names the operation to run, the table whose single GET is inspected, and the full
    // query it must carry, pairs in order.
    void readsSendExactQueries_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QueryPairs>("expected");
        // Must match the UUID passed to albums() in readsSendExactQueries, or the creator row
        // cannot match.
        const QString creator = QStringLiteral("0b7d3c52-5f0e-4c1a-9a43-2f1a6d0e9a01");

        QTest::newRow("one album") << "one" << "albums"
            << QueryPairs{P("select", kSelect), P("id", "eq.7"), P("limit", "1")};
        // Unlike the public and search reads there is no is_public filter, so an owner also sees
        // private albums, as albumsFromTheTables shows for album 2.
        QTest::newRow("by creator, no visibility filter") << "creator" << "albums"
            << QueryPairs{P("select", kSelect), P("creator_id", "eq." + creator), P("order", "created_at.desc.nullslast")};
        QTest::newRow("public") << "public" << "albums"
            << QueryPairs{P("select", kSelect), P("is_public", "eq.true"), P("order", "created_at.desc.nullslast"),
                          P("limit", "60")};
        // The input "  Night (live)\n" is trimmed to "Night (live)", wrapped in % on both sides
        // and double-quoted, so the parentheses stay text inside the or-group instead of nesting
        // it.
        QTest::newRow("search: parentheses stay text") << "searchBrackets" << "albums"
            << QueryPairs{P("select", kSelect), P("is_public", "eq.true"),
                          P("or", R"((title.ilike."%Night (live)%",description.ilike."%Night (live)%"))"),
                          P("order", "created_at.desc.nullslast"), P("limit", "5")};
        // A comma would split the or-group, so it becomes a blank: "a, b" turns into "a  b" with
        // two spaces, the comma's and the original one.
        QTest::newRow("search: a comma is a blank") << "searchComma" << "albums"
            << QueryPairs{P("select", kSelect), P("is_public", "eq.true"),
                          P("or", R"((title.ilike."%a  b%",description.ilike."%a  b%"))"),
                          P("order", "created_at.desc.nullslast"), P("limit", "5")};
        // % and _ pass through unescaped: "v1.0_%" becomes "%v1.0_%%", so they act as ilike
        // wildcards.
        QTest::newRow("search keeps wildcards and dots") << "searchWildcards" << "albums"
            << QueryPairs{P("select", kSelect), P("is_public", "eq.true"),
                          P("or", R"((title.ilike."%v1.0_%%",description.ilike."%v1.0_%%"))"),
                          P("order", "created_at.desc.nullslast"), P("limit", "5")};
        QTest::newRow("album entries in order") << "entries" << "album_tracks"
            << QueryPairs{P("select", "position,track_id"), P("album_id", "eq.7"), P("order", "position.asc.nullslast")};
    }

    // Runs against an empty backend: fetchAlbum finds nothing and fetchAlbumTracks returns an
    // empty list, so each operation makes its one request and no follow-up reads.
    void readsSendExactQueries()
    {
        QFETCH(QString, operation);
        QFETCH(QString, table);
        QFETCH(QueryPairs, expected);
        if (operation == "one")
            QVERIFY(!run(m_service->fetchAlbum(7)).has_value());
        else if (operation == "creator")
            run(m_service->albums(QUuid(QStringLiteral("0b7d3c52-5f0e-4c1a-9a43-2f1a6d0e9a01"))));
        else if (operation == "public")
            run(m_service->publicAlbums(60));
        else if (operation == "searchBrackets")
            run(m_service->searchAlbums(QStringLiteral("  Night (live)\n"), 5));
        else if (operation == "searchComma")
            run(m_service->searchAlbums(QStringLiteral("a, b"), 5));
        else if (operation == "searchWildcards")
            run(m_service->searchAlbums(QStringLiteral("v1.0_%"), 5));
        else if (operation == "entries")
            QVERIFY(run(m_service->fetchAlbumTracks(7)).isEmpty());
        const RecordedRequest request = f.onlyRequest(table);
        QCOMPARE(request.method, QStringLiteral("GET"));
        // The whole query is compared, so an extra, missing or reordered parameter fails the row.
        QCOMPARE(request.query, expected);
    }

    // After commas become blanks and the text is trimmed, each of these inputs is empty, so the
    // search returns nothing without sending a request.
    void blankSearchSendsNothing()
    {
        for (const QString &query : {QString(), QStringLiteral("   "), QStringLiteral(","), QStringLiteral(" , \n,\t")})
            QVERIFY(run(m_service->searchAlbums(query, 5)).isEmpty());
        QVERIFY(f.requests(QStringLiteral("albums")).isEmpty());
    }

    void rowMapping_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("art");
        QTest::addColumn<QString>("creatorName");
        QTest::addColumn<qint64>("trackCount");
        QTest::addColumn<bool>("isPublic");
        QTest::addColumn<bool>("hasDescription");

        // The track count comes from the count in the first element of the embedded album_tracks
        // array, here 5.
        QTest::newRow("everything") << QByteArray(R"({"id":3,"title":"t","cover_art":"covers/a.png","is_public":false,
            "description":"説明","creator":{"display_name":"ハル"},"album_tracks":[{"count":5}]})")
            << "covers/a.png" << "ハル" << qint64(5) << false << true;
        QTest::newRow("cover_art null: the default gradient") << QByteArray(R"({"id":3,"title":"t","cover_art":null})")
            << kDefaultArt << "" << qint64(0) << true << false;
        QTest::newRow("cover_art missing: the default gradient") << QByteArray(R"({"id":3,"title":"t"})")
            << kDefaultArt << "" << qint64(0) << true << false;
        // Only null or a missing key gets the gradient; an empty string is a real value and passes
        // through.
        QTest::newRow("cover_art empty stays empty") << QByteArray(R"({"id":3,"title":"t","cover_art":""})")
            << "" << "" << qint64(0) << true << false;
        // A null is_public reads as public, the same as a missing key in the rows around it.
        QTest::newRow("is_public null: public") << QByteArray(R"({"id":3,"title":"t","is_public":null})")
            << kDefaultArt << "" << qint64(0) << true << false;
        QTest::newRow("creator null") << QByteArray(R"({"id":3,"title":"t","creator":null})")
            << kDefaultArt << "" << qint64(0) << true << false;
        QTest::newRow("creator name null") << QByteArray(R"({"id":3,"title":"t","creator":{"display_name":null}})")
            << kDefaultArt << "" << qint64(0) << true << false;
        QTest::newRow("count array empty") << QByteArray(R"({"id":3,"title":"t","album_tracks":[]})")
            << kDefaultArt << "" << qint64(0) << true << false;
        QTest::newRow("count array null") << QByteArray(R"({"id":3,"title":"t","album_tracks":null})")
            << kDefaultArt << "" << qint64(0) << true << false;
        // description is optional so that an empty string stays distinct from an absent one.
        QTest::newRow("empty description is kept") << QByteArray(R"({"id":3,"title":"t","description":""})")
            << kDefaultArt << "" << qint64(0) << true << true;
    }

    void rowMapping()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, art);
        QFETCH(QString, creatorName);
        QFETCH(qint64, trackCount);
        QFETCH(bool, isPublic);
        QFETCH(bool, hasDescription);
        // The route answers any albums GET with this one row, so fetchAlbum(3) gets it regardless
        // of the filter it sends.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/albums"),
                         Reply::json(QJsonArray{QJsonDocument::fromJson(row).object()}));
        const auto album = run(m_service->fetchAlbum(3));
        QVERIFY(album.has_value());
        QCOMPARE(album->id, qint64(3));
        QCOMPARE(album->title, QStringLiteral("t"));
        QCOMPARE(album->art, art);
        QCOMPARE(album->creatorName, creatorName);
        QCOMPARE(album->trackCount, trackCount);
        QCOMPARE(album->isPublic, isPublic);
        QCOMPARE(album->description.has_value(), hasDescription);
        // None of these rows carries creator_id, so creatorID stays empty even when a creator name
        // is present.
        QVERIFY(!album->creatorID.has_value());
    }

    // The second row has no title; the whole list read fails rather than dropping that row and
    // returning the first.
    void rowWithoutTitleFailsTheRead()
    {
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/albums"),
                         Reply::json(QJsonArray{QJsonObject{{"id", 1}, {"title", "ok"}}, QJsonObject{{"id", 2}}}));
        try {
            // failureOf hands back the stored exception, which is rethrown here so the catch
            // clauses can check its type.
            std::rethrow_exception(failureOf(m_service->publicAlbums(60)));
        } catch (const DecodeError &) {
        } catch (...) {
            QFAIL("expected a decode failure");
        }
    }

    // The embeds name the backend's own relations: creator name and entry count come through,
    // and the filters pick the right rows.
    void albumsFromTheTables()
    {
        // Album 1 has a description and two entries, album 2 is private, and album 3 belongs to
        // the other profile and has a null cover_art.
        addAlbum(1, QStringLiteral("夜の記録"), m_creator, QJsonObject{{"description", "静かな夜の三曲"}});
        addAlbum(2, QStringLiteral("下書き"), m_creator, QJsonObject{{"is_public", false}});
        addAlbum(3, QStringLiteral("Neon Nights"), m_other, QJsonObject{{"cover_art", QJsonValue()}});
        f.addTrack(11, QStringLiteral("a"));
        f.addTrack(12, QStringLiteral("b"));
        link(1, 0, 11);
        link(1, 1, 12);

        // Both of the creator's albums, private one included, newest first: 2 before 1.
        const QList<Album> mine = run(m_service->albums(m_creator));
        QCOMPARE(idsOf(mine), (QList<qint64>{2, 1}));
        Album expected;
        expected.id = 1;
        expected.title = QStringLiteral("夜の記録");
        expected.description = QStringLiteral("静かな夜の三曲");
        expected.art = QStringLiteral("#2e8b57");
        expected.creatorID = m_creator;
        expected.creatorName = QStringLiteral("水城 ハル");
        // Two links to album 1 give a count of 2 through the album_tracks(count) embed.
        expected.trackCount = 2;
        expected.isPublic = true;
        QCOMPARE(mine.at(1), expected);
        QVERIFY(!mine.at(0).isPublic);

        // Album 2 is private and album 3 is newer than 1; a limit of 1 keeps only the newest.
        QCOMPARE(idsOf(run(m_service->publicAlbums(60))), (QList<qint64>{3, 1}));
        QCOMPARE(idsOf(run(m_service->publicAlbums(1))), (QList<qint64>{3}));
        // Album 3 comes first and its null cover_art maps to the default gradient.
        QCOMPARE(run(m_service->publicAlbums(60)).first().art, kDefaultArt);
        // Title or description, without regard to case; never a private album.
        QCOMPARE(idsOf(run(m_service->searchAlbums(QStringLiteral("NEON"), 5))), (QList<qint64>{3}));
        QCOMPARE(idsOf(run(m_service->searchAlbums(QStringLiteral("三曲"), 5))), (QList<qint64>{1}));
        // The title matches, but the search is filtered to public albums and album 2 is private.
        QVERIFY(run(m_service->searchAlbums(QStringLiteral("下書き"), 5)).isEmpty());
        QCOMPARE(run(m_service->fetchAlbum(1)), std::optional<Album>(expected));
    }

    // Album order by position, whatever order the links were written in; a hidden or deleted
    // track leaves only itself out.
    void tracksInAlbumOrderWithoutMissingOnes()
    {
        addAlbum(1, QStringLiteral("夜"), m_creator);
        f.addTrack(11, QStringLiteral("一"));
        // A soft-hidden track is not returned to this reader, so its entry yields nothing.
        f.addTrack(12, QStringLiteral("二"), QJsonObject{{"soft_hidden", true}});
        f.addTrack(13, QStringLiteral("三"));
        // Links are written out of position order; the result must still follow positions 0, 1, 2.
        link(1, 2, 13);
        link(1, 0, 11);
        link(1, 1, 12);
        link(1, 3, 99);   // deleted
        // Track 12 is hidden and 99 has no row; both are skipped without failing the read.
        QCOMPARE(idsOf(run(m_service->fetchAlbumTracks(1))), (QList<qint64>{11, 13}));
        // One track read after another, in album order.
        QList<QString> reads;
        for (const RecordedRequest &request : f.requests(QStringLiteral("tracks")))
            reads.append(request.queryValue(QStringLiteral("id")));
        // Every entry gets its own read in position order, including those that come back empty.
        QCOMPARE(reads, (QList<QString>{"eq.11", "eq.12", "eq.13", "eq.99"}));
    }

    // A track whose row cannot be decoded leaves only itself out as well.
    void undecodableTrackLeavesOnlyItselfOut()
    {
        addAlbum(1, QStringLiteral("夜"), m_creator);
        for (qint64 id : {11, 12, 13}) {
            f.addTrack(id, QStringLiteral("t"));
            link(1, id - 11, id);
        }
        // Nulls the title of track 12 so its row no longer decodes; the 1 is the number of rows
        // updated.
        QCOMPARE(f.backend->tables().update(QStringLiteral("tracks"), QStringLiteral("id"), 12,
                                            QJsonObject{{"title", QJsonValue::Null}}),
                 1);
        QCOMPARE(idsOf(run(m_service->fetchAlbumTracks(1))), (QList<qint64>{11, 13}));
        // All three entries are still read: a decode failure skips the track and the loop goes on.
        QCOMPARE(f.requests(QStringLiteral("tracks")).size(), 3);
    }

    // A track read that fails for any other reason fails the album's read: a network blip is not
    // a shorter album.
    void failedTrackReadFailsTheList()
    {
        addAlbum(1, QStringLiteral("夜"), m_creator);
        for (qint64 id : {11, 12, 13}) {
            f.addTrack(id, QStringLiteral("t"));
            link(1, id - 11, id);
        }
        // Answers 503 for track 12 and a decodable track row for any other id.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), [](const RecordedRequest &request) {
            if (request.queryValue(QStringLiteral("id")) == QStringLiteral("eq.12"))
                return Reply::error(503, QJsonObject{{"message", "upstream unavailable"}});
            return Reply::json(QJsonArray{QJsonObject{{"id", 1}, {"title", "t"}, {"genre", "Pop"},
                                                      {"duration_seconds", 1}, {"play_count", 0}, {"like_count", 0}}});
        });
        const auto failure = failureOf(m_service->fetchAlbumTracks(1));
        try {
            std::rethrow_exception(failure);
        } catch (const BackendError &error) {
            // The backend's failure reaches the caller with its HTTP status intact.
            QCOMPARE(error.status(), 503);
        } catch (...) {
            QFAIL("expected the backend's failure");
        }
        // The third track is not read once the second failed.
        QCOMPARE(f.requests(QStringLiteral("tracks")).size(), 2);
    }

    // The tracks reply is held for 3000 ms and the token is cancelled as soon as that request is
    // recorded, so the read must end as a cancellation, not as an empty list.
    void cancelledTrackReadIsACancellation()
    {
        addAlbum(1, QStringLiteral("夜"), m_creator);
        f.addTrack(11, QStringLiteral("t"));
        link(1, 0, 11);
        Reply slow = Reply::json(QJsonArray{});
        slow.delayMs = 3000;
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), slow);
        CancellationSource source;
        // Fires when a request reaches the backend, which is before the delayed reply is sent, so
        // the cancellation lands while the track read is in flight.
        connect(f.backend.get(), &localbackend::LocalBackend::requestRecorded, this,
                [&source](const RecordedRequest &request) {
                    if (request.path.endsWith(QStringLiteral("/tracks")))
                        source.cancel();
                });
        const auto failure = failureOf(m_service->fetchAlbumTracks(1, source.token()));
        QVERIFY(failure != nullptr);
        QVERIFY(isCancellationError(failure));
    }

    // The offline sample: public albums with their creators, whose every entry names a sample
    // track; a private track is left out for a reader who may not see it.
    void sampleAlbumsReadWhole()
    {
        // A separate backend loaded with the sample data, with its own client and catalog, so none
        // of the fixture's rows or routes affect this test.
        localbackend::LocalBackend sample;
        localbackend::loadSampleData(sample);
        backend::BackendClient client(sample.baseUrl(), sample.publishableKey());
        CatalogService catalog(client);
        const AlbumsService service(client, catalog);
        const QList<Album> albums = run(service.publicAlbums(60));
        // Only a lower bound is checked, so adding sample albums does not break the test.
        QVERIFY(albums.size() >= 6);
        for (const Album &album : albums) {
            QVERIFY(album.isPublic);
            QVERIFY2(!album.creatorName.isEmpty(), qPrintable(album.title));
            QVERIFY2(!album.art.isEmpty(), qPrintable(album.title));
            const QList<Track> tracks = run(service.fetchAlbumTracks(album.id));
            QVERIFY2(!tracks.isEmpty(), qPrintable(album.title));
            // At most one entry per album may be missing, the private track this reader may not
            // see.
            QVERIFY2(tracks.size() >= album.trackCount - 1, qPrintable(album.title));
        }
    }

    // When the entries read itself fails, fetchAlbumTracks reports the failure instead of
    // returning an empty album.
    void entriesReadFailureIsThrown()
    {
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/album_tracks"),
                         Reply::error(500, QJsonObject{{"message", "boom"}}));
        QVERIFY(failureOf(m_service->fetchAlbumTracks(1)) != nullptr);
    }
};

// Runs the test class without a GUI application.
QTEST_GUILESS_MAIN(AlbumReadsTest)
#include "tst_reads.moc"
