// Finding the music layer's song for a catalog id: edge (web API with a backend token),
// structured and data strategies, storefronts, and the one text that reports every failure.

#include "AppleMusicFixture.h"
#include "base/ErrorHelpers.h"
#include "services/applemusic/AppleMusicDeveloperTokenService.h"
#include "services/applemusic/AppleMusicError.h"
#include "services/applemusic/CatalogSongLookup.h"
#include "support/ScriptedMusicKit.h"
#include "support/TestSupport.h"

#include <QCoroSignal>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::musickit::PlatformError;
using kestro::musickit::Song;
using kestro::test::failureOf;
using kestro::test::run;

namespace {

// One song in the shape of a web API reply, with the given id; its 180000 ms duration is expected
// back as 180.0 seconds.
QByteArray songJson(const QString &id)
{
    return QStringLiteral(R"({"data":[{"id":"%1","type":"songs","attributes":{"name":"Song","artistName":"Artist","durationInMillis":180000}}]})")
        .arg(id)
        .toUtf8();
}

// Separates "no failure" from "a failure that is not a Playback AppleMusicError", so a comparison
// shows which one happened.
QString playbackText(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
        return QStringLiteral("<no failure>");
    } catch (const AppleMusicError &error) {
        if (error.errorCase() == AppleMusicError::Case::Playback)
            return error.description();
    } catch (...) {
    }
    return QStringLiteral("<other failure>");
}

// The part between "<name>=(" and the next ") <x>=(" or the final ")".
QString partOf(const QString &text, const QString &name)
{
    // Example: for "s=(x) data=(y)" and the name "s", from is 3, ") data=(" is found at 4, and the
    // result is "x".
    const QString open = name + QStringLiteral("=(");
    const int start = text.indexOf(open);
    // A part that is absent gives this marker instead of an empty string, so an absent part is not
    // taken for an empty one.
    if (start < 0)
        return QStringLiteral("<missing>");
    const int from = start + open.size();
    static const QStringList closers{") data=(", ") edge=("};
    // Starts at the last index, which drops the closing ')' of the final part; a closer found
    // after from moves the end earlier.
    int end = text.size() - 1;
    for (const QString &closer : closers) {
        const int at = text.indexOf(closer, from);
        if (at >= 0 && at < end)
            end = at;
    }
    return text.mid(from, end - from);
}

// Opens when the test says: the moment a slow answer finally comes back.
class AnswerGate : public QObject {
    Q_OBJECT
signals:
    // Emitted by the test to let a held call finish.
    void opened();
};

// A music layer whose catalog request (or data request) answers only once the gate opens, and
// then finds nothing, so the lookup goes on to its next strategy; the other call answers at once.
class HeldMusicKit final : public musickit::MusicKit {
public:
    // holding names the single call that waits for the gate, "catalog" or "data"; any other value,
    // such as "token", makes both calls answer at once.
    HeldMusicKit(AnswerGate &gate, QString holding)
        : m_gate(gate)
        , m_holding(std::move(holding))
    {
    }

    // True only while the held call is suspended on the gate; tests poll it to know that the
    // request is in flight.
    bool waiting = false;

    musickit::AuthorizationStatus authorizationStatus() const override
    {
        return musickit::AuthorizationStatus::Authorized;
    }
    QCoro::Task<musickit::AuthorizationStatus> requestAuthorization() override
    {
        co_return musickit::AuthorizationStatus::Authorized;
    }
    QCoro::Task<musickit::Subscription> currentSubscription() override
    {
        co_return musickit::Subscription{true, false};
    }
    // Finds no songs, so the lookup moves on to its data strategy.
    QCoro::Task<QList<Song>> catalogSongs(QString, int) override
    {
        co_await held(QStringLiteral("catalog"));
        co_return QList<Song>();
    }
    // Always fails after any hold, with a PlatformError carrying the domain "Held" and code 7.
    QCoro::Task<QByteArray> dataRequest(QUrl, int) override
    {
        co_await held(QStringLiteral("data"));
        throw PlatformError(QStringLiteral("no data route"), QStringLiteral("Held"), 7);
    }
    QString currentCountryCode() const override { return QStringLiteral("JP"); }
    bool playsCatalogContent() const override { return true; }
    musickit::ApplicationMusicPlayer &player() override { return m_player; }

private:
    // Returns at once for a call that is not the held one; otherwise it suspends until the gate's
    // opened signal and clears waiting afterwards.
    QCoro::Task<void> held(QString call)
    {
        if (call != m_holding)
            co_return;
        waiting = true;
        co_await qCoro(&m_gate, &AnswerGate::opened);
        waiting = false;
    }

    AnswerGate &m_gate;
    QString m_holding;
    test::ScriptedMusicPlayer m_player;
};

} // namespace

class CatalogSongLookupTest : public QObject {
    Q_OBJECT

    test::AppleMusicFixture m_fx;
    std::unique_ptr<test::ScriptedMusicKit> m_kit;
    std::unique_ptr<AppleMusicDeveloperTokenService> m_tokens;
    std::unique_ptr<CatalogSongLookup> m_lookup;
    // path + "?" + query → reply; others answer 404 with a short JSON body.
    QHash<QString, Reply> m_web;

    // Every request under /v1/catalog/, across all storefronts and both address forms.
    QList<RecordedRequest> webRequests() const { return m_fx.requests("/v1/catalog/"); }

private slots:
    void init()
    {
        QVERIFY(m_fx.start());
        m_fx.serveDeveloperToken(QStringLiteral("tok"));
        m_web.clear();
        m_fx.backend->route("GET", "/v1/catalog/*", [this](const RecordedRequest &request) {
            // The key is the path, plus "?" and the raw query when there is one, matching the
            // m_web keys such as "/v1/catalog/jp/songs?ids=5".
            const QString key = request.path + (request.rawQuery.isEmpty() ? QString() : "?" + request.rawQuery);
            // Unknown addresses get a 404 with a short JSON body;
            // finalTextListsEveryStrategyInFixedOrder expects this body inside the edge part.
            return m_web.value(key, Reply::json(QJsonObject{{"errors", QJsonArray{QJsonObject{{"status", "404"}}}}}, 404));
        });
        m_kit = std::make_unique<test::ScriptedMusicKit>();
        m_kit->countryCode = QStringLiteral("JP");
        m_tokens = std::make_unique<AppleMusicDeveloperTokenService>(*m_fx.client);
        // The lookup holds references to the kit and the token service, which is why cleanup
        // destroys the lookup first.
        m_lookup = std::make_unique<CatalogSongLookup>(*m_kit, *m_tokens);
    }

    void cleanup()
    {
        m_lookup.reset();
        m_kit.reset();
        m_tokens.reset();
        m_fx.client.reset();
        m_fx.backend.reset();
    }

    void storefronts_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QStringList>("expected");
        // "jp" is always first; the country code is lowercased and not repeated, so "JP" and "jp"
        // both give only "jp".
        QTest::newRow("JP") << "JP" << QStringList{"jp"};
        QTest::newRow("jp") << "jp" << QStringList{"jp"};
        // An empty country code still gives "jp".
        QTest::newRow("unreadable") << "" << QStringList{"jp"};
        // Another country follows "jp", lowercased.
        QTest::newRow("US") << "US" << QStringList{"jp", "us"};
    }

    void storefronts()
    {
        QFETCH(QString, country);
        QFETCH(QStringList, expected);
        m_kit->countryCode = country;
        QCOMPARE(m_lookup->storefronts(), expected);
    }

    void edgeFindsTheSongAtTheSecondAddress()
    {
        // Only the ?ids= address succeeds, so the lookup first gets the default 404 at /songs/1234
        // and then succeeds at the second address.
        m_web.insert("/v1/catalog/jp/songs?ids=1234", Reply{200, {}, songJson("1234")});
        const Song song = run(m_lookup->resolveCatalogSong("1234"));
        QCOMPARE(song.id, QStringLiteral("1234"));
        QCOMPARE(song.durationSeconds, std::optional<double>(180.0));
        const auto requests = webRequests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].path, QStringLiteral("/v1/catalog/jp/songs/1234"));
        QCOMPARE(requests[1].rawQuery, QStringLiteral("ids=1234"));
        for (const RecordedRequest &request : requests) {
            QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
            QCOMPARE(request.header("accept"), QByteArray("application/json"));
        }
        // An empty kit log shows that the edge strategy runs before the other two and that success
        // stops the lookup.
        QVERIFY(m_kit->log.isEmpty());   // neither structured nor data strategy ran
    }

    void edgeFailuresAreDescribed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("edgePart");
        // The edge part names the last address it tried, with the storefront and the query.
        const QString label = QStringLiteral("EdgeJWT /v1/catalog/jp/songs?ids=5");
        const QByteArray long404 = "{\"errors\":\"" + QByteArray(300, 'e') + "\"}";
        QTest::newRow("404 with a long JSON body")
            << 404 << long404 << label + ": HTTP 404 body=" + QString::fromUtf8(long404.left(180)) + " [AppleMusicError 2]";
        QTest::newRow("200 without songs")
            << 200 << QByteArray(R"({"data":[]})")
            << label + R"(: 0 items after MusicCatalogResourceResponse decode body={"data":[]} [AppleMusicError 2])";
        // An empty 200 body is reported as "empty body", with no decode attempt.
        QTest::newRow("200 empty") << 200 << QByteArray() << label + ": empty body [AppleMusicError 2]";
    }

    void edgeFailuresAreDescribed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, edgePart);
        m_web.insert("/v1/catalog/jp/songs?ids=5", Reply{status, {}, body});

        // The other strategies also fail with the default scripted kit, so the Playback error text
        // holds all three parts.
        const QString text = playbackText(failureOf(m_lookup->resolveCatalogSong("5")));

        QCOMPARE(partOf(text, "edge"), edgePart);
    }

    void notJsonIsADecodeFailure()
    {
        // An HTML body with status 200 cannot be decoded as JSON.
        m_web.insert("/v1/catalog/jp/songs?ids=5", Reply{200, {}, "<html>"});
        const QString edge = partOf(playbackText(failureOf(m_lookup->resolveCatalogSong("5"))), "edge");
        // The decoder's own message sits in the middle, so only its start, one fragment and its
        // end are checked.
        QVERIFY2(edge.startsWith("EdgeJWT /v1/catalog/jp/songs?ids=5: decode failed ") && edge.contains("correct format")
                     && edge.endsWith(" body=<html> [AppleMusicError 2]"),
                 qPrintable(edge));
    }

    void finalTextListsEveryStrategyInFixedOrder()
    {
        // With "US", storefronts are jp and then us, and each gets both address forms.
        m_kit->countryCode = QStringLiteral("US");
        const QString text = playbackText(failureOf(m_lookup->resolveCatalogSong("5")));

        // The edge part names the last storefront's last address; data failed with the layer's error.
        const QString edge = QStringLiteral("EdgeJWT /v1/catalog/us/songs?ids=5: HTTP 404 body={\"errors\":[{\"status\":\"404\"}]}"
                                            " [AppleMusicError 2]");
        // The parts are always listed structured, data, edge, although the edge strategy ran
        // first; structured reports 0 items and data reports the scripted kit's error.
        QCOMPARE(text, "Catalog song not found id=5. structured=(MusicCatalogResourceRequest returned 0 items for id=5"
                       " [AppleMusicError 2]) data=(no data route [Scripted 7]) edge=(" + edge + ")");
        // Two addresses in each of two storefronts give four web requests.
        QCOMPARE(webRequests().size(), 4);
        // The data strategy asks the kit for the same four addresses on the backend's base URL, in
        // the edge order: per storefront, /songs/<id> before ?ids=<id>.
        QCOMPARE(m_kit->log, (QStringList{"catalog 5",
                                         "data " + m_fx.backend->baseUrl().toString() + "/v1/catalog/jp/songs/5",
                                         "data " + m_fx.backend->baseUrl().toString() + "/v1/catalog/jp/songs?ids=5",
                                         "data " + m_fx.backend->baseUrl().toString() + "/v1/catalog/us/songs/5",
                                         "data " + m_fx.backend->baseUrl().toString() + "/v1/catalog/us/songs?ids=5"}));
    }

    void laterStrategiesFindTheSong_data()
    {
        QTest::addColumn<bool>("structured");
        QTest::newRow("structured") << true;
        QTest::newRow("data") << false;
    }

    void laterStrategiesFindTheSong()
    {
        QFETCH(bool, structured);
        // Structured: the kit's catalog answers with the song, so the data strategy never runs.
        if (structured)
            m_kit->catalog.insert("5", {Song{"5", "S", "A", std::nullopt}});
        else
            m_kit->data = [](const QUrl &url) { return url.hasQuery() ? songJson("5") : QByteArray(); };

        QCOMPARE(run(m_lookup->resolveCatalogSong("5")).id, QStringLiteral("5"));
        const bool ranData = std::any_of(m_kit->log.cbegin(), m_kit->log.cend(),
                                         [](const QString &line) { return line.startsWith("data "); });
        // The data strategy runs only when the structured one found nothing.
        QCOMPARE(ranData, !structured);
    }

    void tokenFailureEndsOnlyTheEdgeAttempt()
    {
        // The token function now fails, so the edge strategy ends before any web request.
        m_fx.backend->setFunction("issue-dev-token", [](const RecordedRequest &) {
            return Reply::json(QJsonObject{{"error", "no key"}});
        });
        // The structured strategy fails too, so the lookup as a whole fails and every part can be
        // read.
        m_kit->catalogFailure = std::make_exception_ptr(PlatformError("catalog down", "MusicKit", 4));
        const QString text = playbackText(failureOf(m_lookup->resolveCatalogSong("5")));
        // The token failure becomes the edge part, with code 0 instead of the 2 seen for web
        // failures.
        QCOMPARE(partOf(text, "edge"), QStringLiteral("Edge issue-dev-token: no key [AppleMusicError 0]"));
        // A kit failure is shown with its own domain and code.
        QCOMPARE(partOf(text, "structured"), QStringLiteral("catalog down [MusicKit 4]"));
        QVERIFY(webRequests().isEmpty());
    }

    void aLookupGoneBeforeItsAnswerTouchesNothing_data()
    {
        QTest::addColumn<QString>("held");
        // This row holds the token reply at the backend; the other rows hold the named call in
        // HeldMusicKit.
        QTest::newRow("the edge strategy's token") << QStringLiteral("token");
        QTest::newRow("the structured request") << QStringLiteral("catalog");
        QTest::newRow("the data request") << QStringLiteral("data");
    }

    // The engine that owns the lookup goes while one of its requests is on its way; the answer
    // comes afterwards. Under AddressSanitizer a touch of the gone lookup aborts the run.
    void aLookupGoneBeforeItsAnswerTouchesNothing()
    {
        QFETCH(QString, held);
        AnswerGate gate;
        HeldMusicKit kit(gate, held);
        m_lookup = std::make_unique<CatalogSongLookup>(kit, *m_tokens);
        // For the token row the kit holds nothing, and the edge strategy waits for the held token
        // reply.
        if (held == QLatin1String("token"))
            m_fx.backend->holdReplies(
                [](const RecordedRequest &request) { return request.path.contains("issue-dev-token"); });
        // Shared with the captured task, so the task can record its end after the lookup is gone.
        auto outcome = std::make_shared<test::detail::RunResult<Song>>();
        auto running = test::detail::capture(m_lookup->resolveCatalogSong("5"), outcome);
        // Waits until the chosen request is actually in flight before destroying the lookup.
        if (held == QLatin1String("token"))
            QTRY_COMPARE(m_fx.backend->heldReplyCount(), 1);
        else
            QTRY_VERIFY(kit.waiting);

        // The lookup goes while its request is still pending.
        m_lookup.reset();
        // Every row clears the hold rule, releases held replies and opens the gate, so whichever
        // hold this row set finally answers.
        m_fx.backend->holdReplies({});
        m_fx.backend->releaseHeldReplies();
        emit gate.opened();
        QTRY_VERIFY(outcome->done);
        // The pending resolution ends with a cancellation error, not with a song or a lookup
        // failure.
        QVERIFY(isCancellationError(outcome->failure));
    }

    void describeErrorBridgesDomainAndCode_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("withUnderlying");
        QTest::addColumn<QString>("expected");
        // With code 0 the description stands alone, and no "[POSIX 0]" is appended.
        QTest::newRow("POSIX 0: description alone") << 0 << false << "gone";
        QTest::newRow("POSIX 2") << 2 << false << "gone [POSIX 2]";
        // The underlying error follows after "underlying=", described in the same "text [domain
        // code]" form.
        QTest::newRow("with underlying") << 2 << true << "gone [POSIX 2] underlying=inner [Net 9]";
    }

    void describeErrorBridgesDomainAndCode()
    {
        QFETCH(int, code);
        QFETCH(bool, withUnderlying);
        QFETCH(QString, expected);
        std::shared_ptr<const PlatformError> inner;
        if (withUnderlying)
            inner = std::make_shared<PlatformError>("inner", "Net", 9);
        QCOMPARE(describeError(PlatformError("gone", PlatformError::posixDomain, code, inner)), expected);
    }

    void bodyTextIsEmptyWhenTheCutSplitsACharacter()
    {
        // 70 characters of 3 bytes give 210 bytes; the 180-byte cut ends after exactly 60
        // characters.
        const QByteArray kana = QString(70, QChar(0x3042)).toUtf8();   // 3 bytes each: 180 is a boundary
        QCOMPARE(CatalogSongLookup::bodyText(kana), QString(60, QChar(0x3042)));
        // With one leading byte the cut keeps 1 + 179 bytes, which ends inside a character, so the
        // whole text is empty rather than partly decoded.
        QCOMPARE(CatalogSongLookup::bodyText("x" + kana), QString());
        // A body shorter than the cut is returned whole.
        QCOMPARE(CatalogSongLookup::bodyText("short"), QStringLiteral("short"));
    }
};

QTEST_MAIN(CatalogSongLookupTest)

#include "tst_catalogsonglookup.moc"
