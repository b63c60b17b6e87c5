// PlaylistsService's playlist reads and writes against the local backend: the exact queries, how
// rows become playlists, the saved list and the library merge, and the writes' bodies.

#include "LibraryFixture.h"

#include "base/ErrorHelpers.h"
#include "base/Errors.h"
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
using kestro::test::text;

// Registers QueryPairs with the meta-type system so that addColumn and QFETCH can carry it through
// the data table.
Q_DECLARE_METATYPE(QueryPairs)

namespace {

using P = QPair<QString, QString>;

// The select list as the client sends it (white space outside quotes dropped).
const QString kSelect = QStringLiteral(
    "id,title,description,art,is_public,owner_id,owner:profiles!playlists_owner_id_fkey(display_name),"
    "playlist_tracks(count)");

// Reduces playlists to their ids in the given order, duplicates kept, so a single QCOMPARE checks
// both membership and order.
QList<QString> idsOf(const QList<Playlist> &playlists)
{
    QList<QString> ids;
    for (const Playlist &playlist : playlists)
        ids.append(playlist.id);
    return ids;
}

} // namespace

// Every test function gets a fresh backend, service and pair of profiles through init and cleanup.
class PlaylistsTest : public QObject {
    Q_OBJECT

private:
    // Local backend fixture: its client and catalog feed the service, and its tables and recorded
    // requests are what the tests inspect.
    test::LibraryFixture f;
    std::unique_ptr<PlaylistsService> m_service;
    // Owner of the playlists under test, named ミカ, whose name the embed must bring back.
    QUuid m_owner;
    // A second profile whose playlists must stay out of the owner's list.
    QUuid m_other;

private slots:
    // The fixture starts first because the service is built on its client and catalog; the
    // profiles are added again for every test function.
    void init()
    {
        QVERIFY(f.start());
        m_service = std::make_unique<PlaylistsService>(*f.client, *f.catalog);
        m_owner = f.addProfile(QStringLiteral("ミカ"), QStringLiteral("mika"));
        m_other = f.addProfile(QStringLiteral("Ren"), QStringLiteral("ren"));
    }

    // The service is built on the fixture's client and catalog, so it is released before the
    // fixture stops.
    void cleanup()
    {
        m_service.reset();
        f.stop();
    }

    // QueryPairs is compared as a list, so every expected pair must match in content and in order.
    void readsSendExactQueries_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QueryPairs>("expected");
        // Same UUID literal as the owner passed in the test, turned to text by the same helper, so
        // the eq. filter matches whatever form the client sends.
        const QString owner = text(QUuid(QStringLiteral("0b7d3c52-5f0e-4c1a-9a43-2f1a6d0e9a01")));

        // No is_public filter and no limit: the owner's own read returns private playlists and all
        // of them.
        QTest::newRow("own playlists, private ones too") << "mine"
            << QueryPairs{P("select", kSelect), P("owner_id", "eq." + owner), P("order", "created_at.desc.nullslast")};
        // The limit is the count passed to fetchPublicPlaylists, here 24.
        QTest::newRow("public") << "public"
            << QueryPairs{P("select", kSelect), P("is_public", "eq.true"), P("order", "created_at.desc.nullslast"),
                          P("limit", "24")};
        // A single read still asks for at most one row.
        QTest::newRow("one playlist") << "one"
            << QueryPairs{P("select", kSelect), P("id", "eq.pl-1"), P("limit", "1")};
        // The input "  Lo-Fi (night)\n" is trimmed to "Lo-Fi (night)", then wrapped in % and
        // double quotes inside both ilike terms.
        QTest::newRow("search quotes the text") << "searchBrackets"
            << QueryPairs{P("select", kSelect), P("is_public", "eq.true"),
                          P("or", R"((title.ilike."%Lo-Fi (night)%",description.ilike."%Lo-Fi (night)%"))"),
                          P("order", "created_at.desc.nullslast"), P("limit", "5")};
        // "夜, 雨" has its comma turned into a blank next to the existing one, giving "夜  雨": the
        // two blanks are kept, not collapsed.
        QTest::newRow("search: a comma is a blank") << "searchComma"
            << QueryPairs{P("select", kSelect), P("is_public", "eq.true"),
                          P("or", R"((title.ilike."%夜  雨%",description.ilike."%夜  雨%"))"),
                          P("order", "created_at.desc.nullslast"), P("limit", "5")};
        // Here the text goes unquoted and its _ and % are not escaped, so they act as ilike
        // wildcards.
        QTest::newRow("search keeps wildcards") << "searchWildcards"
            << QueryPairs{P("select", kSelect), P("is_public", "eq.true"),
                          P("or", "(title.ilike.%a_b%%,description.ilike.%a_b%%)"),
                          P("order", "created_at.desc.nullslast"), P("limit", "5")};
    }

    // The fixture's tables are empty, so each read returns nothing and only the request's shape is
    // checked; "one" also shows that an absent playlist comes back as an empty optional.
    void readsSendExactQueries()
    {
        QFETCH(QString, operation);
        QFETCH(QueryPairs, expected);
        const QUuid owner(QStringLiteral("0b7d3c52-5f0e-4c1a-9a43-2f1a6d0e9a01"));
        if (operation == "mine")
            run(m_service->fetchMyPlaylists(owner));
        else if (operation == "public")
            run(m_service->fetchPublicPlaylists(24));
        else if (operation == "one")
            QVERIFY(!run(m_service->fetchPlaylist(QStringLiteral("pl-1"))).has_value());
        else if (operation == "searchBrackets")
            run(m_service->searchPublicPlaylists(QStringLiteral("  Lo-Fi (night)\n"), 5));
        else if (operation == "searchComma")
            run(m_service->searchPublicPlaylists(QStringLiteral("夜, 雨"), 5));
        else if (operation == "searchWildcards")
            run(m_service->searchPublicPlaylists(QStringLiteral("a_b%"), 5));
        // Every operation makes exactly one GET on playlists.
        const RecordedRequest request = f.onlyRequest(QStringLiteral("playlists"));
        QCOMPARE(request.method, QStringLiteral("GET"));
        QCOMPARE(request.query, expected);
    }

    // A null string and one made only of commas and white space both count as blank, so the search
    // returns empty without reaching the backend.
    void blankSearchSendsNothing()
    {
        for (const QString &query : {QString(), QStringLiteral(" , \n,\t")})
            QVERIFY(run(m_service->searchPublicPlaylists(query, 5)).isEmpty());
        QVERIFY(f.requests(QStringLiteral("playlists")).isEmpty());
    }

    // Defaults for missing fields: is_public absent or null reads as public, a null owner or owner
    // name gives an empty name, and an empty or null count array gives zero.
    void rowMapping_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("ownerName");
        QTest::addColumn<qint64>("trackCount");
        QTest::addColumn<bool>("isPublic");

        QTest::newRow("everything") << QByteArray(R"({"id":"p","title":"t","is_public":false,
            "owner":{"display_name":"ミカ"},"playlist_tracks":[{"count":7}]})") << "ミカ" << qint64(7) << false;
        QTest::newRow("is_public null: public") << QByteArray(R"({"id":"p","title":"t","is_public":null})")
            << "" << qint64(0) << true;
        QTest::newRow("is_public missing: public") << QByteArray(R"({"id":"p","title":"t"})") << "" << qint64(0) << true;
        QTest::newRow("owner null") << QByteArray(R"({"id":"p","title":"t","owner":null})") << "" << qint64(0) << true;
        QTest::newRow("owner name null") << QByteArray(R"({"id":"p","title":"t","owner":{"display_name":null}})")
            << "" << qint64(0) << true;
        QTest::newRow("count array empty") << QByteArray(R"({"id":"p","title":"t","playlist_tracks":[]})")
            << "" << qint64(0) << true;
        QTest::newRow("count array null") << QByteArray(R"({"id":"p","title":"t","playlist_tracks":null})")
            << "" << qint64(0) << true;
    }

    // Each row is wrapped in a one-element array and served for any playlists GET; no row has a
    // description or owner_id, so both stay empty optionals.
    void rowMapping()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, ownerName);
        QFETCH(qint64, trackCount);
        QFETCH(bool, isPublic);
        const QJsonArray rows{QJsonDocument::fromJson(row).object()};
        // The route answers in place of the fixture's tables for this path.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlists"), Reply::json(rows));
        const auto playlist = run(m_service->fetchPlaylist(QStringLiteral("p")));
        QVERIFY(playlist.has_value());
        QCOMPARE(playlist->id, QStringLiteral("p"));
        QCOMPARE(playlist->title, QStringLiteral("t"));
        QCOMPARE(playlist->ownerName, ownerName);
        QCOMPARE(playlist->trackCount, trackCount);
        QCOMPARE(playlist->isPublic, isPublic);
        QVERIFY(!playlist->description.has_value());
        QVERIFY(!playlist->ownerID.has_value());
    }

    // One good row beside one without a title: the whole read fails instead of dropping the bad
    // row.
    void rowWithoutTitleFailsTheRead()
    {
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlists"),
                         Reply::json(QJsonArray{QJsonObject{{"id", "a"}, {"title", "ok"}}, QJsonObject{{"id", "b"}}}));
        // failureOf yields the stored exception; rethrowing it lets the catch clauses check its
        // type, and any other type fails the test.
        const auto failure = failureOf(m_service->fetchPublicPlaylists(8));
        try {
            std::rethrow_exception(failure);
        } catch (const DecodeError &) {
        } catch (...) {
            QFAIL("expected a decode failure");
        }
    }

    // The embeds name the backend's own relations: owner name and entry count come through.
    void ownPlaylistsNewestFirstWithOwnerAndCount()
    {
        // "old" is private and sets every optional field, "new" is newer and has no entries, and
        // "theirs" belongs to the other profile, so the owner filter drops it.
        f.addPlaylist(QStringLiteral("old"), QStringLiteral("古い"), m_owner,
                      QJsonObject{{"created_at", "2025-01-01T00:00:00Z"}, {"is_public", false},
                                  {"description", "説明"}, {"art", "#2e8b57"}});
        f.addPlaylist(QStringLiteral("new"), QStringLiteral("新しい"), m_owner,
                      QJsonObject{{"created_at", "2025-03-01T00:00:00Z"}});
        f.addPlaylist(QStringLiteral("theirs"), QStringLiteral("他人"), m_other);
        // One own-track entry and one song entry: both count, so "old" ends with a trackCount of
        // 2.
        f.addOwnEntry(QStringLiteral("old"), 0, 1);
        f.addSongEntry(QStringLiteral("old"), 3, QStringLiteral("am-1"));

        // Newest created_at first, giving new and then old.
        const QList<Playlist> mine = run(m_service->fetchMyPlaylists(m_owner));
        QCOMPARE(idsOf(mine), (QList<QString>{"new", "old"}));
        Playlist expected;
        expected.id = QStringLiteral("old");
        expected.title = QStringLiteral("古い");
        expected.description = QStringLiteral("説明");
        expected.art = QStringLiteral("#2e8b57");
        expected.ownerID = m_owner;
        expected.ownerName = QStringLiteral("ミカ");
        expected.trackCount = 2;
        expected.isPublic = false;
        // Whole-struct comparison: owner id, owner name from the embed, and every other field must
        // match.
        QCOMPARE(mine.at(1), expected);
        QCOMPARE(mine.at(0).trackCount, qint64(0));
    }

    // The saved list follows the order of the saves, drops saves whose playlist no longer exists,
    // and keeps duplicates, while the playlists read asks for each id once.
    void savedPlaylistsNewestSaveFirst()
    {
        const QUuid me = f.addProfile(QStringLiteral("私"), QStringLiteral("me"));
        for (const QString &id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            f.addPlaylist(id, id.toUpper(), m_other);
        // "gone" was deleted after it was saved; "a" was saved twice.
        const QList<QPair<QString, QString>> saves = {{"a", "2025-01-01T00:00:00Z"}, {"b", "2025-01-03T00:00:00Z"},
                                                      {"gone", "2025-01-04T00:00:00Z"}, {"c", "2025-01-02T00:00:00Z"}};
        // These rows fill the saves table, but the route below answers the saves read instead,
        // fixing the order at gone, b, a, c, a.
        for (const auto &[playlist, at] : saves)
            f.insert(QStringLiteral("playlist_saves"),
                     QJsonObject{{"profile_id", text(me)}, {"playlist_id", playlist}, {"created_at", at}});
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlist_saves"), [](const RecordedRequest &) {
            // The unparseable created_at sits on the row that is dropped for lack of a playlist
            // and does not fail the read.
            return Reply::json(QJsonArray{QJsonObject{{"playlist_id", "gone"}, {"created_at", "x"}},
                                          QJsonObject{{"playlist_id", "b"}}, QJsonObject{{"playlist_id", "a"}},
                                          QJsonObject{{"playlist_id", "c"}}, QJsonObject{{"playlist_id", "a"}}});
        });

        const QList<Playlist> saved = run(m_service->fetchSavedPlaylists(me));
        // gone, b, a, c, a minus the missing gone gives b, a, c, a, with a repeated.
        QCOMPARE(idsOf(saved), (QList<QString>{"b", "a", "c", "a"}));

        // The saves read selects only the playlist id and its time, filtered to this profile,
        // newest first.
        const RecordedRequest savesRequest = f.onlyRequest(QStringLiteral("playlist_saves"));
        QCOMPARE(savesRequest.query, (QueryPairs{P("select", "playlist_id,created_at"), P("profile_id", "eq." + text(me)),
                                                 P("order", "created_at.desc.nullslast")}));
        // One read of the playlists, each id once.
        const RecordedRequest playlistsRequest = f.onlyRequest(QStringLiteral("playlists"));
        // Ids in the order first seen, each once: gone, b, a, c.
        QCOMPARE(playlistsRequest.query, (QueryPairs{P("select", kSelect), P("id", "in.(gone,b,a,c)")}));
    }

    // 250 ids of 36 characters each, joined by commas, come to about 9,250 characters, which
    // cannot fit an 8,000-byte URL, so the read must be split, and the saves' order must survive
    // the split.
    void savedPlaylistsReadInRunsUnderTheUrlLimit()
    {
        const QUuid me = f.addProfile(QStringLiteral("私"), QStringLiteral("me"));
        QList<QString> expected;
        for (int i = 0; i < 250; ++i) {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            f.addPlaylist(id, QStringLiteral("P%1").arg(i), m_other);
            f.insert(QStringLiteral("playlist_saves"),
                     QJsonObject{{"profile_id", text(me)}, {"playlist_id", id},
                                 {"created_at", QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(-i).toString(Qt::ISODate)}});
            expected.append(id);
        }
        const QList<Playlist> saved = run(m_service->fetchSavedPlaylists(me));
        QCOMPARE(idsOf(saved), expected);
        const auto reads = f.requests(QStringLiteral("playlists"));
        QVERIFY2(reads.size() >= 2, "250 ids do not fit one request");
        for (const RecordedRequest &read : reads) {
            // The URL is rebuilt as it was sent: base URL, path and raw query.
            const QByteArray url = f.backend->baseUrl().toEncoded() + read.path.toUtf8() + '?' + read.rawQuery.toUtf8();
            QVERIFY2(url.size() <= 8000, url.left(120).constData());
        }
    }

    // With no saves the playlists read is skipped: one request in all.
    void noSavesMakesOneRequest()
    {
        QVERIFY(run(m_service->fetchSavedPlaylists(m_owner)).isEmpty());
        QCOMPARE(f.requests(QStringLiteral("playlist_saves")).size(), 1);
        QVERIFY(f.requests(QStringLiteral("playlists")).isEmpty());
    }

    // Own playlists come first, newest first; saved ones follow, and a saved playlist the user
    // owns appears once, as owned.
    void libraryMergesOwnThenSaved()
    {
        f.addPlaylist(QStringLiteral("mine-old"), QStringLiteral("1"), m_owner, QJsonObject{{"created_at", "2025-01-01T00:00:00Z"}});
        f.addPlaylist(QStringLiteral("mine-new"), QStringLiteral("2"), m_owner, QJsonObject{{"created_at", "2025-02-01T00:00:00Z"}});
        f.addPlaylist(QStringLiteral("theirs"), QStringLiteral("3"), m_other);
        // The user saved one of their own playlists too.
        f.insert(QStringLiteral("playlist_saves"), QJsonObject{{"profile_id", text(m_owner)}, {"playlist_id", "mine-old"},
                                                               {"created_at", "2025-03-02T00:00:00Z"}});
        f.insert(QStringLiteral("playlist_saves"), QJsonObject{{"profile_id", text(m_owner)}, {"playlist_id", "theirs"},
                                                               {"created_at", "2025-03-01T00:00:00Z"}});

        const QList<LibraryPlaylist> library = run(m_service->fetchLibraryPlaylists(m_owner));
        QList<QString> got;
        // Each entry becomes "id:source" so a single comparison checks both the order and the
        // source.
        for (const LibraryPlaylist &entry : library)
            got.append(entry.id() + QLatin1Char(':') + toText(entry.source));
        QCOMPARE(got, (QList<QString>{"mine-new:owned", "mine-old:owned", "theirs:saved"}));
    }

    // A failed saves read yields the own list alone, but a failed own list fails the whole library
    // read.
    void libraryKeepsOwnListWhenSavedListFails()
    {
        f.addPlaylist(QStringLiteral("mine"), QStringLiteral("1"), m_owner);
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlist_saves"),
                         Reply::error(503, QJsonObject{{"message", "upstream unavailable"}}));
        const QList<LibraryPlaylist> library = run(m_service->fetchLibraryPlaylists(m_owner));
        QCOMPARE(library.size(), 1);
        QCOMPARE(library.first().id(), QStringLiteral("mine"));

        // The own list failing fails the whole read.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlists"),
                         Reply::error(500, QJsonObject{{"message", "boom"}}));
        // This reuses the earlier 503 on saves, so only the own list's 500 decides the outcome.
        QVERIFY(failureOf(m_service->fetchLibraryPlaylists(m_owner)) != nullptr);
    }

    // The saves reply is held for 3 s, and the source cancels as soon as the backend records the
    // saves request, so cancellation lands during the saved read; the result is a cancellation
    // error, not the own list that a failed saves read would give.
    void libraryCancelledDuringSavedListFails()
    {
        f.addPlaylist(QStringLiteral("mine"), QStringLiteral("1"), m_owner);
        Reply slow = Reply::json(QJsonArray{});
        slow.delayMs = 3000;
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlist_saves"), slow);
        CancellationSource source;
        // requestRecorded fires when the backend logs a request, before the delayed reply goes
        // out.
        connect(f.backend.get(), &localbackend::LocalBackend::requestRecorded, this,
                [&source](const RecordedRequest &request) {
                    if (request.path.endsWith(QStringLiteral("/playlist_saves")))
                        source.cancel();
                });
        const auto failure = failureOf(m_service->fetchLibraryPlaylists(m_owner, source.token()));
        QVERIFY(failure != nullptr);
        QVERIFY(isCancellationError(failure));
    }

    // Create, make private, then delete: each step's request is checked, and the backend's state
    // is read back after it.
    void createAsksForTheIdAndIsPublic()
    {
        // The title is sent as given, surrounding blanks included.
        const QString id = run(m_service->createPlaylist(m_owner, QStringLiteral("  夜のドライブ ")));
        QVERIFY(!id.isEmpty());
        const RecordedRequest insert = f.onlyRequest(QStringLiteral("playlists"));
        QCOMPARE(insert.method, QStringLiteral("POST"));
        QCOMPARE(insert.query, (QueryPairs{P("select", "id")}));
        // return=representation together with select=id is how the new id comes back in the reply.
        QVERIFY(insert.header("Prefer").contains("return=representation"));
        QCOMPARE(QJsonDocument::fromJson(insert.body).object(),
                 (QJsonObject{{"owner_id", text(m_owner)}, {"title", "  夜のドライブ "}, {"is_public", true}}));
        const auto created = run(m_service->fetchPlaylist(id));
        QVERIFY(created && created->isPublic);

        // Forgets the create and the read so that only the PATCH is left on playlists.
        f.clearRequests();
        run(m_service->setPublic(id, false));
        const RecordedRequest patch = f.onlyRequest(QStringLiteral("playlists"));
        QCOMPARE(patch.method, QStringLiteral("PATCH"));
        QCOMPARE(patch.query, (QueryPairs{P("id", "eq." + id)}));
        QCOMPARE(QJsonDocument::fromJson(patch.body).object(), (QJsonObject{{"is_public", false}}));
        QVERIFY(!run(m_service->fetchPlaylist(id))->isPublic);

        run(m_service->deletePlaylist(id));
        QVERIFY(!run(m_service->fetchPlaylist(id)).has_value());
    }

    // A 201 whose array is empty gives no id, which the service reports as createFailed with its
    // user-facing message.
    void createWithoutRowBackFails()
    {
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/playlists"), Reply::json(QJsonArray{}, 201));
        const auto failure = failureOf(m_service->createPlaylist(m_owner, QStringLiteral("x")));
        QVERIFY(isCase(failure, PlaylistServiceError::createFailed()));
        QCOMPARE(userFacingMessage(failure), QStringLiteral("プレイリストを作成できませんでした"));
    }

    // Neither write checks that a row was affected: each sends one request and ends without error.
    void deleteOrPatchOfMissingIdEndsWithoutError()
    {
        run(m_service->deletePlaylist(QStringLiteral("does-not-exist")));
        run(m_service->setPublic(QStringLiteral("does-not-exist"), true));
        QCOMPARE(f.requests(QStringLiteral("playlists")).size(), 2);
        QCOMPARE(f.requests(QStringLiteral("playlists")).first().method, QStringLiteral("DELETE"));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(PlaylistsTest)
#include "tst_playlists.moc"
