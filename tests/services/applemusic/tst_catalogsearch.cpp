// Catalog search through the Apple Music web API: the exact request, the decoding of the reply,
// and the texts of its failures.

#include "AppleMusicFixture.h"
#include "services/applemusic/AppleMusicCatalogService.h"
#include "services/applemusic/AppleMusicDeveloperTokenService.h"
#include "services/applemusic/AppleMusicError.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::failureOf;
using kestro::test::jsonOf;
using kestro::test::run;

namespace {

// Search path for the "jp" storefront that init passes to the catalog service; the search route
// and searches() both key on it, so the token function's requests are never counted as searches.
const QString kSearchPath = QStringLiteral("/v1/catalog/jp/search");

// Returns the description only when the failure is an AppleMusicError of the expected case; a null
// pointer, another case or any other exception all give the same marker text, so a QCOMPARE
// against the expected message fails in each of those situations.
QString errorText(std::exception_ptr failure, AppleMusicError::Case expected)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const AppleMusicError &error) {
        if (error.errorCase() == expected)
            return error.description();
    } catch (...) {
    }
    return QStringLiteral("<unexpected failure>");
}

// True only when the failure is a DecodeError; a null pointer rethrows nothing and falls through
// to false, as does an AppleMusicError or any other exception.
bool isDecodeError(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const DecodeError &) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

// Each test function gets fresh services over a freshly started fixture; m_reply is what the
// search route answers, and a test sets it before calling search.
class CatalogSearchTest : public QObject {
    Q_OBJECT

    test::AppleMusicFixture m_fx;
    std::unique_ptr<AppleMusicDeveloperTokenService> m_tokens;
    // Built on *m_tokens, so it must be destroyed before m_tokens; cleanup keeps that order.
    std::unique_ptr<AppleMusicCatalogService> m_catalog;
    // Read by the route lambda at request time, not copied when the route is set up, so a test may
    // replace it after init.
    Reply m_reply;

    // Only the requests made to kSearchPath, which leaves out the developer-token function calls.
    QList<RecordedRequest> searches() const { return m_fx.requests(kSearchPath); }

private slots:
    void init()
    {
        QVERIFY(m_fx.start());
        // Every search is expected to carry "Bearer search-token" because of this token.
        m_fx.serveDeveloperToken(QStringLiteral("search-token"));
        // An empty JSON object is a valid reply that decodes to no songs, so tests that only
        // inspect the request need not set a reply.
        m_reply = Reply::json(QJsonObject{});
        m_fx.backend->route("GET", kSearchPath, [this](const RecordedRequest &) { return m_reply; });
        m_tokens = std::make_unique<AppleMusicDeveloperTokenService>(*m_fx.client);
        m_catalog = std::make_unique<AppleMusicCatalogService>(*m_tokens, QStringLiteral("jp"));
        // Building the two services sends nothing; a request is made only once a search runs.
        QVERIFY(m_fx.backend->requests().isEmpty());
    }

    // Resets in dependency order: catalog before the tokens it references, both before the client,
    // and the client before the backend it talks to.
    void cleanup()
    {
        m_catalog.reset();
        m_tokens.reset();
        m_fx.client.reset();
        m_fx.backend.reset();
    }

    void blankTermAsksNothing()
    {
        // A term of only whitespace gives an empty list without any request at all, not even a
        // token request, because all backend requests are checked, not just searches.
        QVERIFY(run(m_catalog->search(QStringLiteral("  \n\t"), 10)).isEmpty());
        QVERIFY(m_fx.backend->requests().isEmpty());
    }

    void requestIsExact_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("rawQuery");
        // Only the outer whitespace is trimmed; the inner spaces stay and are sent as %20, not
        // '+'.
        QTest::newRow("trimmed, inner blanks kept") << "  夜 の 歌 \n" << qint64(12)
                                                   << "term=%E5%A4%9C%20%E3%81%AE%20%E6%AD%8C&types=songs&limit=12";
        // Limits are clamped into 1..25: 0 and -3 both become 1, and 40 becomes 25.
        QTest::newRow("limit 0 becomes 1") << "a" << qint64(0) << "term=a&types=songs&limit=1";
        QTest::newRow("limit -3 becomes 1") << "a" << qint64(-3) << "term=a&types=songs&limit=1";
        QTest::newRow("limit 40 becomes 25") << "a" << qint64(40) << "term=a&types=songs&limit=25";
        // '&', '+' and '=' are percent-encoded, so the term cannot split the query or add a
        // parameter; spaces again become %20.
        QTest::newRow("query characters are encoded") << "R&B + 1=1" << qint64(5)
                                                      << "term=R%26B%20%2B%201%3D1&types=songs&limit=5";
    }

    void requestIsExact()
    {
        QFETCH(QString, term);
        QFETCH(qint64, limit);
        QFETCH(QString, rawQuery);
        // The result is ignored; only the single recorded request is checked.
        run(m_catalog->search(term, limit));
        const auto requests = searches();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QStringLiteral("GET"));
        QCOMPARE(requests[0].rawQuery, rawQuery);
        QCOMPARE(requests[0].header("authorization"), QByteArray("Bearer search-token"));
        QCOMPARE(requests[0].header("accept"), QByteArray("application/json"));
        // The token is asked for the "server" audience, seen in the function call's JSON body.
        QCOMPARE(QJsonDocument::fromJson(m_fx.requests("/functions/v1/issue-dev-token")[0].body).object(),
                 (QJsonObject{{"audience", "server"}}));
    }

    void replyIsMappedInOrder()
    {
        m_reply = Reply::json(jsonOf(R"({'results': {'songs': {'data': [
            {'id': '1', 'attributes': {'name': 'A', 'artistName': 'X', 'albumName': 'L', 'durationInMillis': 201000,
                                       'artwork': {'url': 'https://a/{w}x{h}.jpg', 'bgColor': 'ff00aa'},
                                       'previews': [{'url': 'https://p/1.m4a'}, {'url': 'https://p/other.m4a'}]}},
            {'id': '2'},
            {'id': '3', 'attributes': {'artwork': {'bgColor': '#123456'}, 'previews': []}},
            {'id': '4', 'attributes': {'name': 'D', 'previews': [{}]}}
        ]}}})"));

        // Four resources give four songs in reply order, including those with few or no
        // attributes.
        const QList<AppleMusicSong> songs = run(m_catalog->search("x", 10));

        QCOMPARE(songs.size(), 4);
        AppleMusicSong first;
        first.id = "1";
        first.title = "A";
        first.artistName = "X";
        first.albumName = "L";
        first.durationMs = 201000;
        first.artworkUrlTemplate = "https://a/{w}x{h}.jpg";
        // A bgColor without '#' gets one prefixed: "ff00aa" becomes "#ff00aa".
        first.artworkBgColor = "#ff00aa";
        // Only the first preview's url is used; the second is ignored.
        first.previewUrl = "https://p/1.m4a";
        QCOMPARE(songs[0], first);
        AppleMusicSong bare;
        bare.id = "2";
        // With no attributes, the title falls back to "Untitled", the artist to "Unknown", and
        // every optional field stays unset.
        bare.title = "Untitled";
        bare.artistName = "Unknown";
        QCOMPARE(songs[1], bare);
        // A bgColor that already starts with '#' is kept as is.
        QCOMPARE(songs[2].artworkBgColor, std::optional<QString>("#123456"));
        QCOMPARE(songs[2].title, QStringLiteral("Untitled"));
        // An empty previews array gives no preview URL.
        QCOMPARE(songs[2].previewUrl, std::nullopt);
        // A preview object without a url also gives no preview URL.
        QCOMPARE(songs[3].previewUrl, std::nullopt);
        QCOMPARE(songs[3].artistName, QStringLiteral("Unknown"));
    }

    void missingLevelsYieldNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Each missing level (no results, no songs, empty data) gives an empty list rather than a
        // failure.
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("results without songs") << QByteArray(R"({"results":{}})");
        QTest::newRow("empty data") << QByteArray(R"({"results":{"songs":{"data":[]}}})");
    }

    void missingLevelsYieldNothing()
    {
        QFETCH(QByteArray, body);
        // Sent as raw bytes with status 200, so the body is exactly the text of the row.
        m_reply = Reply{200, {}, body};
        QVERIFY(run(m_catalog->search("x", 10)).isEmpty());
    }

    void failures()
    {
        const QString body300 = QString(300, QLatin1Char('z'));
        // A non-success status becomes a Search error whose text keeps only the first 200
        // characters of the body: 300 'z's are cut to 200.
        m_reply = Reply{401, {}, body300.toUtf8()};
        QCOMPARE(errorText(failureOf(m_catalog->search("x", 10)), AppleMusicError::Case::Search),
                 "Apple Music search failed (401): " + body300.left(200));

        // A resource without "id" makes the whole reply undecodable.
        m_reply = Reply::json(jsonOf("{'results': {'songs': {'data': [{'attributes': {}}]}}}"));
        // This failure is a DecodeError, not an AppleMusicError.
        QVERIFY(isDecodeError(failureOf(m_catalog->search("x", 10))));

        // The token function now reports an error instead of issuing a token.
        m_fx.backend->setFunction("issue-dev-token", [](const RecordedRequest &) {
            return Reply::json(QJsonObject{{"error", "no key"}});
        });
        // A fresh token service with nothing fetched yet, so this search has to ask the replaced
        // function.
        AppleMusicDeveloperTokenService freshTokens(*m_fx.client);
        AppleMusicCatalogService catalog(freshTokens, "jp");
        // A token failure stops the search with the DeveloperToken case; the function's "error"
        // field follows the "Edge issue-dev-token: " prefix.
        QCOMPARE(errorText(failureOf(catalog.search("x", 10)), AppleMusicError::Case::DeveloperToken),
                 QStringLiteral("Edge issue-dev-token: no key"));
    }
};

QTEST_MAIN(CatalogSearchTest)

#include "tst_catalogsearch.moc"
