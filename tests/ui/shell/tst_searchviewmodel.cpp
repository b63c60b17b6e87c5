// The global search's view model on the application's composition root over the local backend
// with its sample data: what one search stores and in which order, the suggestions, the highlight
// over the flat list, and what overlapping, failing and cancelled searches leave behind.

#include "base/Errors.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "support/AppTestMain.h"
#include "support/TestSupport.h"
#include "ui/shell/SearchViewModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace kestro;
using Kind = SearchViewModel::Item::Kind;

namespace {

// Builds a Track with only the title and creator name set, which is all that makeSuggestions and
// the flat index read in these tests; every other field keeps its default.
Track track(const QString &title, const QString &creatorName = {})
{
    Track t;
    t.title = title;
    t.creatorName = creatorName;
    return t;
}

Album album(const QString &title)
{
    Album a;
    a.title = title;
    return a;
}

// Keeps the tracks' order and duplicates, so a comparison also checks the order in which the view
// model stored them.
QStringList titles(const QList<Track> &tracks)
{
    QStringList list;
    for (const Track &t : tracks)
        list.append(t.title);
    return list;
}

} // namespace

class TestSearchViewModel : public QObject
{
    Q_OBJECT

private:
    // Created once for the whole case and shared by every test; cleanup() resets its routes and
    // recorded requests between tests, while the sample data stays loaded.
    std::unique_ptr<localbackend::LocalBackend> m_backend;
    // Constructed only after the backend's URL and key have been put in the process environment in
    // initTestCase().
    std::unique_ptr<AppEnvironment> m_environment;

    // Each test makes its own view model over the shared environment, so results, highlight and
    // query never carry over from one test to the next.
    std::unique_ptr<SearchViewModel> makeViewModel() const { return std::make_unique<SearchViewModel>(*m_environment); }

    // Track, playlist, album and creator searches the backend has received.
    int searchRequests() const { return int(m_backend->requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/")).size()); }

private slots:
    // Sample data is loaded before the server starts. A failed start fails the case before any
    // test runs.
    void initTestCase()
    {
        m_backend = std::make_unique<localbackend::LocalBackend>();
        localbackend::loadSampleData(*m_backend);
        QVERIFY(m_backend->start());
        qputenv("KESTRO_BACKEND_URL", m_backend->baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend->publishableKey().toUtf8());
        m_environment = std::make_unique<AppEnvironment>();
    }

    // Runs after each test: a route one test installs, such as a delay or a 500, must not reach
    // the next test. Clearing the requests lets counts such as searchRequests() start from zero.
    void cleanup()
    {
        m_backend->clearRoutes();
        m_backend->clearRequests();
    }

    // Each row feeds makeSuggestions directly. In the creator row, " NEON " is trimmed to "NEON".
    // "Neon Drive" comes first, then "neon KAITO" and "neon ネオン通り" with the lower-cased query. The
    // last slot takes the first ending with the query as typed: "NEON reason".
    void suggestions_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<Track>>("tracks");
        QTest::addColumn<QList<Album>>("albums");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("nothing found: the query with the four endings")
            << "rain" << QList<Track>{} << QList<Album>{}
            << QStringList{"rain reason", "rain beginning", "rain night", "rain wave"};
        // "RAIN" is as long as the query, so it is dropped. The endings keep the query's own case,
        // "Rain".
        QTest::newRow("a title no longer than the query is not suggested")
            << "Rain" << QList<Track>{track("RAIN")} << QList<Album>{}
            << QStringList{"Rain reason", "Rain beginning", "Rain night", "Rain wave"};
        QTest::newRow("titles differing in case give one suggestion, the first's")
            << "rain" << QList<Track>{track("Tokyo Rain"), track("TOKYO RAIN")} << QList<Album>{}
            << QStringList{"Tokyo Rain", "rain reason", "rain beginning", "rain night"};
        QTest::newRow("creator suggestions start with the lower-cased query")
            << " NEON " << QList<Track>{track("Neon Drive", "KAITO"), track("neon", "ネオン通り")}
            << QList<Album>{}
            << QStringList{"Neon Drive", "neon KAITO", "neon ネオン通り", "NEON reason"};
        // Two track titles and one album title fill three of the four slots, so only "reason"
        // remains.
        QTest::newRow("three titles leave room for the first ending only")
            << "夜" << QList<Track>{track("星降る夜"), track("夜明け前")} << QList<Album>{album("夜のドライブ")}
            << QStringList{"星降る夜", "夜明け前", "夜のドライブ", "夜 reason"};
        // "Pulse" does not contain "a" and adds nothing. The order is Afterglow's title, its
        // creator text "a Ann", then the album, then the first ending.
        QTest::newRow("album titles after the tracks' texts, cut at four")
            << "a" << QList<Track>{track("Afterglow", "Ann"), track("Pulse")} << QList<Album>{album("Paper Planes")}
            << QStringList{"Afterglow", "a Ann", "Paper Planes", "a reason"};
        // "  ab  " trims to "ab", no longer than the query, so it is dropped. " abc " trims to
        // "abc" and is suggested without its blanks.
        QTest::newRow("a text matching only without its surrounding blanks counts by its trimmed length")
            << "ab" << QList<Track>{track("  ab  "), track(" abc ")} << QList<Album>{}
            << QStringList{"abc", "ab reason", "ab beginning", "ab night"};
        QTest::newRow("a blank query suggests nothing")
            << " \n" << QList<Track>{track("Anything")} << QList<Album>{} << QStringList{};
        QTest::newRow("an emoji counts as one character")
            << "a" << QList<Track>{track("a👍🏽")} << QList<Album>{}
            << QStringList{"a👍🏽", "a reason", "a beginning", "a night"};
    }

    // Tests the static function alone, with no view model or backend involved.
    void suggestions()
    {
        QFETCH(QString, query);
        QFETCH(QList<Track>, tracks);
        QFETCH(QList<Album>, albums);
        QFETCH(QStringList, expected);
        QCOMPARE(SearchViewModel::makeSuggestions(query, tracks, albums), expected);
    }

    // The overlay's one index space: suggestions, tracks, albums, playlists, creators.
    void flatIndex()
    {
        // Worked count: 2 suggestions + 3 tracks + 1 album = 6 selectable items. Index 2 is track
        // 0 (2 − 2), and index 5 is album 0 (5 − 2 − 3). Both -1 and 6 give the empty Item.
        auto vm = makeViewModel();
        vm->setSuggestions({"a", "b"});
        vm->setTracks({track("t0"), track("t1"), track("t2")});
        vm->setAlbumsResults({album("a0")});
        QCOMPARE(vm->selectableCount(), 6);
        QVERIFY(vm->hasResults());

        const QList<QPair<int, SearchViewModel::Item>> table{
            {-1, {}},
            {0, {Kind::Suggestion, 0}},
            {1, {Kind::Suggestion, 1}},
            {2, {Kind::Track, 0}},
            {4, {Kind::Track, 2}},
            {5, {Kind::Album, 0}},
            {6, {}},
        };
        for (const auto &[index, item] : table)
            QVERIFY2(vm->itemAt(index) == item, qPrintable(QString::number(index)));

        // One playlist and two creators extend the space: index 6 is playlist 0, 7 and 8 are
        // creators 0 and 1, and 9 is past the end.
        vm->setPlaylistsResults({Playlist{}});
        vm->setCreators({CreatorProfile{}, CreatorProfile{}});
        QCOMPARE(vm->itemAt(6), (SearchViewModel::Item{Kind::Playlist, 0}));
        QCOMPARE(vm->itemAt(8), (SearchViewModel::Item{Kind::Creator, 1}));
        QCOMPARE(vm->itemAt(9), SearchViewModel::Item{});
    }

    void moveHighlight()
    {
        auto vm = makeViewModel();
        // With no items, moving the highlight leaves it at -1 instead of wrapping.
        vm->moveHighlight(1);
        QCOMPARE(vm->highlightedIndex(), -1);   // nothing to highlight

        vm->setTracks({track("t0"), track("t1"), track("t2")});
        vm->moveHighlight(1);
        QCOMPARE(vm->highlightedIndex(), 0);
        vm->setHighlightedIndex(-1);
        vm->moveHighlight(-1);
        QCOMPARE(vm->highlightedIndex(), 2);    // up from nothing: the last
        vm->moveHighlight(1);
        QCOMPARE(vm->highlightedIndex(), 0);    // down from the last: the first
        vm->moveHighlight(-1);
        QCOMPARE(vm->highlightedIndex(), 2);

        // Once the lists are emptied, the highlight falls back to -1 even when moving up.
        vm->clearResults();
        vm->moveHighlight(-1);
        QCOMPARE(vm->highlightedIndex(), -1);
    }

    // One search: four requests at once, the lists stored in their order, then the suggestions,
    // the highlight on the first item and the spinner off.
    void searchStoresEveryKind()
    {
        auto vm = makeViewModel();
        QStringList order;
        // Every change signal appends its name, so the test sees both which lists changed and in
        // what order.
        const QList<QPair<QString, void (SearchViewModel::*)()>> signalsInOrder{
            {"tracks", &SearchViewModel::tracksChanged},
            {"playlists", &SearchViewModel::playlistsResultsChanged},
            {"albums", &SearchViewModel::albumsResultsChanged},
            {"creators", &SearchViewModel::creatorsChanged},
            {"suggestions", &SearchViewModel::suggestionsChanged},
        };
        // The init-capture copies the name, because a structured binding cannot be captured by a
        // lambda before C++20.
        for (const auto &[name, signal] : signalsInOrder)
            connect(vm.get(), signal, this, [&order, name = name] { order.append(name); });
        // Counts the changes of the searching flag: exactly one on and one off are expected.
        QSignalSpy searching(vm.get(), &SearchViewModel::isSearchingChanged);

        // The surrounding blanks must not reach the backend; the requests are checked below for
        // the trimmed "neon".
        vm->setQuery(QStringLiteral("  neon "));
        test::run(vm->search());

        // No playlist matches, so that empty list is stored silently.
        QCOMPARE(order, (QStringList{"tracks", "albums", "creators", "suggestions"}));
        QCOMPARE(titles(vm->tracks()), QStringList{"Neon Drive"});
        QCOMPARE(vm->albumsResults().size(), 1);
        QCOMPARE(vm->albumsResults().first().title, QStringLiteral("Neon Nights EP"));
        QCOMPARE(vm->creators().size(), 1);
        QCOMPARE(vm->creators().first().displayName, QStringLiteral("ネオン通り"));
        QVERIFY(vm->playlistsResults().isEmpty());
        QCOMPARE(vm->suggestions(),
                 (QStringList{"Neon Drive", "neon KAITO", "Neon Nights EP", "neon reason"}));
        QCOMPARE(vm->highlightedIndex(), 0);
        QVERIFY(!vm->errorMessage());
        QVERIFY(!vm->isSearching());
        QCOMPARE(searching.size(), 2);   // on, then off

        // Each request carried the trimmed text and its limit.
        const auto tracks = m_backend->requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"));
        // Each kind is requested once per search: tracks are limited to 8 and creators (profiles)
        // to 4.
        QCOMPARE(tracks.size(), 1);
        QCOMPARE(tracks.first().queryValue(QStringLiteral("limit")), QStringLiteral("8"));
        // Accepts either wildcard form, so the check does not depend on which one the client sends
        // in the filter.
        QVERIFY(tracks.first().queryValue(QStringLiteral("or")).contains(QStringLiteral("title.ilike.*neon*"))
                || tracks.first().queryValue(QStringLiteral("or")).contains(QStringLiteral("title.ilike.%neon%")));
        QCOMPARE(m_backend->requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/profiles")).first()
                     .queryValue(QStringLiteral("limit")), QStringLiteral("4"));

        // A highlight still inside the new results stays; one beyond them goes to the first.
        vm->setHighlightedIndex(3);
        // This search gives 1 track + 1 album + 1 creator + 4 suggestions = 7 items. Index 3 is
        // inside them and is kept, while 40 is beyond them and resets to 0.
        test::run(vm->search());
        QCOMPARE(vm->highlightedIndex(), 3);
        vm->setHighlightedIndex(40);
        test::run(vm->search());
        QCOMPARE(vm->highlightedIndex(), 0);
    }

    void blankQueryClearsWithoutARequest()
    {
        auto vm = makeViewModel();
        vm->setQuery(QStringLiteral("rain"));
        test::run(vm->search());
        QVERIFY(vm->hasResults());
        // From here on, only requests sent by the blank search are counted.
        m_backend->clearRequests();

        vm->setQuery(QStringLiteral("   "));
        test::run(vm->search());
        // searchRequests() counts every GET under /rest/v1/, so zero means none of the four kinds
        // was asked for.
        QCOMPARE(searchRequests(), 0);
        QVERIFY(!vm->hasResults());
        QCOMPARE(vm->highlightedIndex(), -1);
        // Only the search trims the text; the stored query keeps its blanks.
        QCOMPARE(vm->query(), QStringLiteral("   "));
    }

    // A search begun earlier and answered later stores nothing over the newer one's results.
    void anOlderSearchNeverOverwritesANewerOne()
    {
        // Creators of the first query answer late; the rest of both searches come at once.
        m_backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/profiles"), [](const localbackend::RecordedRequest &r) {
            // Every profiles request gets an empty list, but only the one carrying "neon" waits
            // 600 ms. This leaves the older search unfinished after the newer one is done.
            localbackend::Reply reply = localbackend::Reply::json(QJsonArray());
            if (r.rawQuery.contains(QStringLiteral("neon")))
                reply.delayMs = 600;
            return reply;
        });
        auto vm = makeViewModel();
        vm->setQuery(QStringLiteral("neon"));
        // Both searches start before either is run, so their requests overlap.
        auto older = vm->search();
        vm->setQuery(QStringLiteral("rain"));
        auto newer = vm->search();

        // The newer search is run to completion first, while the older one's creators reply is
        // still pending.
        test::run(std::move(newer));
        QCOMPARE(titles(vm->tracks()), QStringList{"Tokyo Rain"});
        QVERIFY(!vm->isSearching());
        const QStringList suggestions = vm->suggestions();
        QVERIFY(suggestions.contains(QStringLiteral("Tokyo Rain")));

        // When the older search finally finishes, its results must be discarded: tracks, albums
        // and suggestions still equal the newer search's.
        test::run(std::move(older));
        QCOMPARE(titles(vm->tracks()), QStringList{"Tokyo Rain"});
        QCOMPARE(vm->albumsResults().first().title, QStringLiteral("Tokyo Rain Stories"));
        QCOMPARE(vm->suggestions(), suggestions);
        QVERIFY(!vm->isSearching());
    }

    // A search overtaken by a blank one still ends its spinner, and stores nothing.
    void aBlankSearchOvertakingARunningOneEndsTheSpinner()
    {
        // Every tracks request is held for 300 ms, so the "rain" search is still running when the
        // blank one starts.
        m_backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), [](const localbackend::RecordedRequest &) {
            localbackend::Reply reply = localbackend::Reply::json(QJsonArray());
            reply.delayMs = 300;
            return reply;
        });
        auto vm = makeViewModel();
        vm->setQuery(QStringLiteral("rain"));
        auto running = vm->search();
        // The spinner is on as soon as search() returns, before the task is run.
        QVERIFY(vm->isSearching());
        vm->setQuery(QString());
        test::run(vm->search());
        // Running the overtaken search to its end must leave the spinner off and store no results.
        test::run(std::move(running));
        QVERIFY(!vm->isSearching());
        QVERIFY(!vm->hasResults());
    }

    // A failed search shows its message and empties what it had not stored, so the lists never
    // mix two queries; what it stored before the failure stays.
    void aFailedSearchClearsWhatItDidNotStore()
    {
        auto vm = makeViewModel();
        vm->setQuery(QStringLiteral("neon"));
        test::run(vm->search());
        QVERIFY(!vm->albumsResults().isEmpty() && !vm->creators().isEmpty());

        // Only albums fail, with a 500 and a message body. The other kinds are still answered from
        // the sample data.
        m_backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/albums"),
                         localbackend::Reply::error(500, QJsonObject{{"message", "server exploded"}}));
        vm->setQuery(QStringLiteral("rain"));
        test::run(vm->search());
        // Tracks were stored before the albums failed. The creators and suggestions are emptied
        // instead of keeping the "neon" search's values.
        QCOMPARE(titles(vm->tracks()), QStringList{"Tokyo Rain"});   // stored before the failure
        QVERIFY(vm->albumsResults().isEmpty());
        QVERIFY(vm->creators().isEmpty());                          // not the old query's ネオン通り
        QVERIFY(vm->suggestions().isEmpty());
        QVERIFY(vm->errorMessage().has_value());
        QVERIFY(!vm->errorMessage()->isEmpty());
        QVERIFY(!vm->isSearching());

        // The next search that succeeds clears the message.
        m_backend->clearRoutes();
        // The same "rain" query again, now with the failing route removed.
        test::run(vm->search());
        QVERIFY(!vm->errorMessage());
        QCOMPARE(vm->albumsResults().size(), 1);
    }

    // Cancelling a running search sets no message and keeps the old lists; the spinner goes.
    void aCancelledSearchSaysNothing()
    {
        auto vm = makeViewModel();
        vm->setQuery(QStringLiteral("neon"));
        test::run(vm->search());
        const QList<CreatorProfile> creators = vm->creators();

        // Tracks are held for 2 s, so the cancel arrives while that request is in flight.
        m_backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), [](const localbackend::RecordedRequest &) {
            localbackend::Reply reply = localbackend::Reply::json(QJsonArray());
            reply.delayMs = 2000;
            return reply;
        });
        // The search receives this source's token, so source.cancel() stops it.
        CancellationSource source;
        vm->setQuery(QStringLiteral("rain"));
        auto running = vm->search(source.token());
        // Waits until the backend has actually received the tracks request, so the cancel hits a
        // running request rather than one not yet sent.
        QTRY_COMPARE(int(m_backend->requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks")).size()), 1);
        source.cancel();
        test::run(std::move(running));
        QVERIFY(!vm->errorMessage());
        QVERIFY(!vm->isSearching());
        QCOMPARE(titles(vm->tracks()), QStringList{"Neon Drive"});
        // Unlike a failure, a cancelled search leaves the "neon" lists untouched.
        QCOMPARE(vm->creators(), creators);
    }

};

KESTRO_APP_TEST_MAIN(TestSearchViewModel)
#include "tst_searchviewmodel.moc"
