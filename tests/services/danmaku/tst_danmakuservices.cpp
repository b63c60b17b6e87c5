// DanmakuService and AmDanmakuService against the local backend over loopback: the exact reads
// and writes they send, how rows become comments, validation before any request, numbering, and
// the retry when another post took the same number.

#include "DanmakuFixture.h"
#include "base/Errors.h"
#include "services/danmaku/AmDanmakuService.h"
#include "services/danmaku/DanmakuError.h"
#include "services/danmaku/DanmakuService.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <cmath>
#include <limits>

using namespace kestro;
using kestro::localbackend::LocalBackend;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::failureOf;
using kestro::test::run;

using QueryPairs = QList<QPair<QString, QString>>;
// Lets Reply be a QTest data column, as failuresPassThrough_data needs.
Q_DECLARE_METATYPE(kestro::localbackend::Reply)

namespace {

using Fixture = kestro::test::DanmakuFixture;
const QUuid kAuthor = Fixture::author;
const QUuid kNameless = Fixture::nameless;
const QString kPath = Fixture::path;
// Catalog id used for every song post and song read in these tests.
const QString kSong = QStringLiteral("1440857781");

// The select lists as the client sends them (white space outside quotes dropped).
const QString kOwnSelect =
    QStringLiteral("id,track_id,body,at_seconds,author:profiles!danmaku_comments_author_id_fkey(display_name)");
// Same as kOwnSelect but with am_catalog_id in place of track_id.
const QString kAmSelect =
    QStringLiteral("id,am_catalog_id,body,at_seconds,author:profiles!danmaku_comments_author_id_fkey(display_name)");

// Chooses which service post() calls and which rows storedSortOrders counts; data columns carry it
// as an int.
enum class Kind { Own, AppleMusic };

QJsonObject bodyOf(const RecordedRequest &request)
{
    // An empty or non-object body yields an empty object, so value() lookups on it return
    // undefined instead of failing.
    return QJsonDocument::fromJson(request.body).object();
}

QSet<QString> keysOf(const QJsonObject &object)
{
    // A set, so comparisons ignore key order.
    const QStringList keys = object.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

// The failure's user-facing case, or "" when it is not a DanmakuError.
QString danmakuCase(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const DanmakuError &error) {
        // The text is "caseName:description", the same form as the failure column in
        // validationBeforeAnyRequest_data.
        return error.caseName() + QLatin1Char(':') + error.description();
    } catch (...) {
    }
    return QString();
}

} // namespace

// Each test starts a fresh fixture in init() and stops it in cleanup(), so rows, routes and
// recorded requests never carry over.
class DanmakuServicesTest : public QObject {
    Q_OBJECT

private:
    Fixture m_fixture;
    std::unique_ptr<DanmakuService> m_own;
    std::unique_ptr<AmDanmakuService> m_am;

    LocalBackend *backend() const { return m_fixture.backend.get(); }
    QList<RecordedRequest> danmakuRequests(const QString &method = QString()) const { return m_fixture.requests(method); }
    void insertComment(const QJsonObject &row) const { m_fixture.insertComment(row); }

    // Own posts go to track 7 and song posts to kSong, both as kAuthor, with the time defaulting
    // to 3 s.
    QCoro::Task<DanmakuComment> post(Kind kind, const QString &body, double atSeconds = 3)
    {
        if (kind == Kind::Own)
            return m_own->post(7, body, atSeconds, kAuthor);
        return m_am->post(kSong, body, atSeconds, kAuthor);
    }

    // The rows of the table that a post of `kind` numbers among.
    QList<qint64> storedSortOrders(Kind kind) const
    {
        // A row counts as own only when track_id is 7, since a missing track_id reads as 0, and as
        // a song row only when am_catalog_id is kSong.
        QList<qint64> numbers;
        for (const QJsonValue &value : backend()->tables().rows(QStringLiteral("danmaku_comments"))) {
            const QJsonObject row = value.toObject();
            const bool own = row.value(QStringLiteral("track_id")).toInteger() == 7;
            const bool song = row.value(QStringLiteral("am_catalog_id")).toString() == kSong;
            if ((kind == Kind::Own && own) || (kind == Kind::AppleMusic && song))
                numbers.append(row.value(QStringLiteral("sort_order")).toInteger());
        }
        return numbers;
    }

private slots:
    void init()
    {
        QVERIFY(m_fixture.start());
        m_own = std::make_unique<DanmakuService>(*m_fixture.client);
        m_am = std::make_unique<AmDanmakuService>(*m_fixture.client);
    }

    void cleanup()
    {
        m_am.reset();
        m_own.reset();
        m_fixture.stop();
    }

    // Equal in all five fields, and then hashed alike, 0 s and -0 s included.
    void commentValues()
    {
        // Fields in order: id, trackID, body, atSeconds, authorName.
        const DanmakuComment a{1, 7, QStringLiteral("x"), 0.0, QStringLiteral("ミカ")};
        DanmakuComment b = a;
        // 0.0 and -0.0 compare equal as doubles, and the hash must agree with that equality.
        b.atSeconds = -0.0;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a, 17), qHash(b, 17));
        // Each lambda changes exactly one field; the unary + turns the captureless lambdas into
        // plain function pointers so the list has one element type.
        for (auto change : {+[](DanmakuComment &c) { c.id = 2; }, +[](DanmakuComment &c) { c.trackID = 0; },
                            +[](DanmakuComment &c) { c.body += u' '; }, +[](DanmakuComment &c) { c.atSeconds = 0.5; },
                            +[](DanmakuComment &c) { c.authorName.clear(); }}) {
            DanmakuComment other = a;
            change(other);
            QVERIFY(!(other == a));
        }
    }

    void readsSendExactQueries()
    {
        using P = QPair<QString, QString>;
        // Both reads run on an empty table; only the requests they send are checked.
        run(m_own->fetch(7));
        // The catalog id goes out exactly as given, spaces and all.
        run(m_am->comments(QStringLiteral(" 14,40 ")));
        const auto requests = danmakuRequests();
        QCOMPARE(requests.size(), 2);
        for (const RecordedRequest &request : requests)
            QCOMPARE(request.method, QStringLiteral("GET"));
        // The order sorts by time, then id, both with nulls last, which is why a row without a
        // time comes after timed rows.
        QCOMPARE(requests[0].query,
                 (QueryPairs{P("select", kOwnSelect), P("track_id", "eq.7"), P("soft_hidden", "eq.false"),
                             P("order", "at_seconds.asc.nullslast,id.asc.nullslast")}));
        QCOMPARE(requests[1].query,
                 (QueryPairs{P("select", kAmSelect), P("source", "eq.apple_music"), P("am_catalog_id", "eq. 14,40 "),
                             P("soft_hidden", "eq.false"), P("order", "at_seconds.asc.nullslast,id.asc.nullslast")}));
    }

    // Hidden rows never come back, equal times keep id order, a missing time reads as 0 (and
    // comes last from the backend), and the two kinds of comment never mix.
    void ownTrackRowsBecomeComments()
    {
        // Ids 5 and 3 share 12.0 s and so read as 3 then 5; id 4 is hidden; id 6 is by the
        // nameless author; id 9 has no time; ids 10 and 11 belong to another track and a song.
        insertComment({{"id", 5}, {"track_id", 7}, {"body", "b"}, {"at_seconds", 12.0}, {"sort_order", 1}});
        insertComment({{"id", 3}, {"track_id", 7}, {"body", "a"}, {"at_seconds", 12.0}, {"sort_order", 2}});
        insertComment({{"id", 4}, {"track_id", 7}, {"body", "hidden"}, {"at_seconds", 1.0}, {"sort_order", 3},
                       {"soft_hidden", true}});
        insertComment({{"id", 6}, {"track_id", 7}, {"body", " 名無し "}, {"at_seconds", 2.5}, {"sort_order", 4},
                       {"author_id", Fixture::text(kNameless)}});
        insertComment({{"id", 9}, {"track_id", 7}, {"body", "no time"}, {"sort_order", 5}});
        insertComment({{"id", 10}, {"track_id", 8}, {"body", "other track"}, {"at_seconds", 0.0}, {"sort_order", 1}});
        insertComment({{"id", 11}, {"source", "apple_music"}, {"am_catalog_id", kSong}, {"body", "song"},
                       {"at_seconds", 0.0}, {"sort_order", 1}});

        const QList<DanmakuComment> comments = run(m_own->fetch(7));
        // The nameless author reads as 匿名 and the read keeps the body's spaces; id 9 reads as 0 s
        // yet stays last, as the backend sent it.
        const QList<DanmakuComment> expected{
            {6, 7, QStringLiteral(" 名無し "), 2.5, QStringLiteral("匿名")},
            {3, 7, QStringLiteral("a"), 12.0, QStringLiteral("ミカ")},
            {5, 7, QStringLiteral("b"), 12.0, QStringLiteral("ミカ")},
            {9, 7, QStringLiteral("no time"), 0.0, QStringLiteral("ミカ")},
        };
        QCOMPARE(comments, expected);
    }

    void authorNames_data()
    {
        // author is the raw JSON of the embedded author object; an empty array means the row has
        // no author key at all.
        QTest::addColumn<QByteArray>("author");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("appleMusic");
        // Own comments fall back to 匿名 only when the name is null or missing; song comments give
        // an empty name then, and an empty name stays empty for both.
        QTest::newRow("named") << QByteArray(R"({"display_name":"Ren"})") << "Ren" << "Ren";
        QTest::newRow("empty name stays empty") << QByteArray(R"({"display_name":""})") << "" << "";
        QTest::newRow("null name") << QByteArray(R"({"display_name":null})") << "匿名" << "";
        QTest::newRow("null author") << QByteArray("null") << "匿名" << "";
        QTest::newRow("no author key") << QByteArray() << "匿名" << "";
    }

    void authorNames()
    {
        QFETCH(QByteArray, author);
        QFETCH(QString, own);
        QFETCH(QString, appleMusic);
        auto reply = [&](QJsonObject row) {
            // Wrapping in brackets lets a bare null parse as a JSON document, since fromJson needs
            // an array or object at the top level.
            if (!author.isEmpty())
                row.insert("author", QJsonDocument::fromJson("[" + author + "]").array().first());
            return Reply::json(QJsonArray{row});
        };
        // The route answers every GET with this row whatever the query, so only the mapping from
        // row to comment is under test.
        backend()->route("GET", kPath, reply({{"id", 1}, {"track_id", 7}, {"body", "x"}, {"at_seconds", 1}}));
        QCOMPARE(run(m_own->fetch(7)).value(0).authorName, own);
        backend()->route("GET", kPath, reply({{"id", 1}, {"am_catalog_id", kSong}, {"body", "x"}, {"at_seconds", 1}}));
        const DanmakuComment comment = run(m_am->comments(kSong)).value(0);
        QCOMPARE(comment.authorName, appleMusic);
        QCOMPARE(comment.trackID, qint64(0));
    }

    // A song comment without a time reads as 0 s instead of failing the whole list; a row
    // without an id or body still fails it.
    void appleMusicRowsBecomeComments()
    {
        // Rows 2 and 3 lack a usable catalog id and time, yet all three read as comments with
        // trackID 0.
        backend()->route("GET", kPath, Reply::json(QJsonArray{
            QJsonObject{{"id", 1}, {"am_catalog_id", kSong}, {"body", "intro"}, {"at_seconds", 0.5}},
            QJsonObject{{"id", 2}, {"am_catalog_id", QJsonValue::Null}, {"body", "timeless"}, {"at_seconds", QJsonValue::Null}},
            QJsonObject{{"id", 3}, {"body", "no key"}}}));
        const QList<DanmakuComment> expected{{1, 0, QStringLiteral("intro"), 0.5, QString()},
                                             {2, 0, QStringLiteral("timeless"), 0.0, QString()},
                                             {3, 0, QStringLiteral("no key"), 0.0, QString()}};
        QCOMPARE(run(m_am->comments(kSong)), expected);

        // A row with an id and time but no body makes the whole read throw DecodeError.
        backend()->route("GET", kPath, Reply::json(QJsonArray{QJsonObject{{"id", 1}, {"at_seconds", 1}}}));
        try {
            run(m_am->comments(kSong));
            QFAIL("a row without a body must fail the read");
        } catch (const DecodeError &) {
        }
    }

    void appleMusicReadKeepsToItsSong()
    {
        // Body b sorts after a by time despite being stored first; rows 3, 4 and 5 are hidden,
        // another song, or an own comment, and are left out.
        insertComment({{"id", 1}, {"source", "apple_music"}, {"am_catalog_id", kSong}, {"body", "b"}, {"at_seconds", 30.0},
                       {"sort_order", 1}, {"author_id", Fixture::text(kNameless)}});
        insertComment({{"id", 2}, {"source", "apple_music"}, {"am_catalog_id", kSong}, {"body", "a"}, {"at_seconds", 4.0},
                       {"sort_order", 2}});
        insertComment({{"id", 3}, {"source", "apple_music"}, {"am_catalog_id", kSong}, {"body", "hidden"},
                       {"at_seconds", 5.0}, {"sort_order", 3}, {"soft_hidden", true}});
        insertComment({{"id", 4}, {"source", "apple_music"}, {"am_catalog_id", "999"}, {"body", "other song"},
                       {"at_seconds", 1.0}, {"sort_order", 1}});
        insertComment({{"id", 5}, {"track_id", 7}, {"body", "own"}, {"at_seconds", 1.0}, {"sort_order", 1}});
        const QList<DanmakuComment> expected{{2, 0, QStringLiteral("a"), 4.0, QStringLiteral("ミカ")},
                                             {1, 0, QStringLiteral("b"), 30.0, QString()}};
        QCOMPARE(run(m_am->comments(kSong)), expected);
    }

    void validationBeforeAnyRequest_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("failure");   // "" when the post succeeds
        QTest::addColumn<QString>("stored");
        // One family emoji built with zero-width joiners from several code points; the limit
        // counts it as one character, so 100 pass and 101 fail.
        const QString family = QStringLiteral("👨‍👩‍👧‍👦");
        const QString empty = QStringLiteral("empty:コメントを入力してください");
        const QString tooLong = QStringLiteral("tooLong:コメントは100文字以内です");
        for (const Kind kind : {Kind::Own, Kind::AppleMusic}) {
            const QByteArray tag = kind == Kind::Own ? "own: " : "apple music: ";
            const int k = int(kind);
            QTest::newRow((tag + "empty").constData()) << k << QString() << empty << QString();
            // Plain, ideographic and line-break white space all trim to nothing, which counts as
            // empty.
            QTest::newRow((tag + "spaces and line breaks").constData()) << k << QStringLiteral(" \n\t\u3000 \r\n") << empty << QString();
            QTest::newRow((tag + "100 characters").constData()) << k << QStringLiteral("あ").repeated(100) << QString() << QStringLiteral("あ").repeated(100);
            QTest::newRow((tag + "101 characters").constData()) << k << QStringLiteral("a").repeated(101) << tooLong << QString();
            // White space around the text is trimmed before counting, so 100 x's with padding
            // still pass and are stored without it.
            QTest::newRow((tag + "100 inside spaces").constData()) << k << "  \n" + QStringLiteral("x").repeated(100) + " \n" << QString()
                                                     << QStringLiteral("x").repeated(100);
            QTest::newRow((tag + "100 ZWJ emoji").constData()) << k << family.repeated(100) << QString() << family.repeated(100);
            QTest::newRow((tag + "101 ZWJ emoji").constData()) << k << family.repeated(101) << tooLong << QString();
        }
    }

    void validationBeforeAnyRequest()
    {
        QFETCH(int, kind);
        QFETCH(QString, body);
        QFETCH(QString, failure);
        QFETCH(QString, stored);
        // A refused body must send no request at all, not even the sort-order read.
        if (!failure.isEmpty()) {
            QCOMPARE(danmakuCase(failureOf(post(Kind(kind), body))), failure);
            QVERIFY(danmakuRequests().isEmpty());
            return;
        }
        const DanmakuComment comment = run(post(Kind(kind), body));
        QCOMPARE(comment.body, stored);
        // The trimmed body is both what the post returns and what the POST sends.
        QCOMPARE(bodyOf(danmakuRequests("POST").value(0)).value("body").toString(), stored);
    }

    void ownPostSendsExactRequests()
    {
        using P = QPair<QString, QString>;
        // The post reads the highest sort_order for track 7, then inserts one above it: 1 on this
        // empty table.
        const DanmakuComment comment = run(m_own->post(7, QStringLiteral("  最高！ \n"), 12.75, kAuthor));

        const auto requests = danmakuRequests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QStringLiteral("GET"));
        QCOMPARE(requests[0].query, (QueryPairs{P("select", "sort_order"), P("track_id", "eq.7"),
                                                P("order", "sort_order.desc.nullslast"), P("limit", "1")}));
        QCOMPARE(requests[1].method, QStringLiteral("POST"));
        QCOMPARE(requests[1].query, (QueryPairs{P("select", kOwnSelect)}));
        // return=representation makes the backend answer with the inserted row, which becomes the
        // returned comment, author name included.
        QVERIFY(requests[1].header("prefer").contains("return=representation"));
        const QJsonObject sent = bodyOf(requests[1]);
        // Own posts send exactly these five keys, with no source.
        QCOMPARE(sent, (QJsonObject{{"track_id", 7}, {"author_id", Fixture::text(kAuthor)}, {"body", "最高！"},
                                    {"sort_order", 1}, {"at_seconds", 12.75}}));

        // The comment as stored, with the id the backend gave it.
        const QJsonArray rows = backend()->tables().rows(QStringLiteral("danmaku_comments"));
        QCOMPARE(rows.size(), 1);
        const qint64 id = rows[0].toObject().value("id").toInteger();
        QVERIFY(id > 0);
        QCOMPARE(comment, (DanmakuComment{id, 7, QStringLiteral("最高！"), 12.75, QStringLiteral("ミカ")}));
    }

    void appleMusicPostSendsExactRequests()
    {
        using P = QPair<QString, QString>;
        // The catalog id goes out unchanged, spaces included, in both the filter and the inserted
        // row.
        const DanmakuComment comment = run(m_am->post(QStringLiteral(" 1440 "), QStringLiteral("いい曲"), 61.5, kNameless));

        const auto requests = danmakuRequests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].query, (QueryPairs{P("select", "sort_order"), P("source", "eq.apple_music"),
                                                P("am_catalog_id", "eq. 1440 "), P("order", "sort_order.desc.nullslast"),
                                                P("limit", "1")}));
        QCOMPARE(requests[1].query, (QueryPairs{P("select", kAmSelect)}));
        // Exactly six keys: never "track_id" or "lyric_line_index".
        const QJsonObject sent = bodyOf(requests[1]);
        QCOMPARE(keysOf(sent), (QSet<QString>{"author_id", "body", "sort_order", "at_seconds", "source", "am_catalog_id"}));
        QCOMPARE(sent, (QJsonObject{{"author_id", Fixture::text(kNameless)}, {"body", "いい曲"}, {"sort_order", 1},
                                    {"at_seconds", 61.5}, {"source", "apple_music"}, {"am_catalog_id", " 1440 "}}));
        QCOMPARE(comment.trackID, qint64(0));
        QCOMPARE(comment.body, QStringLiteral("いい曲"));
        // kNameless has no display name, and song comments give an empty name for that.
        QCOMPARE(comment.authorName, QString());
    }

    void positionIsNeverNegative_data()
    {
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("stored");
        // Negative times, -0 and NaN are all sent and returned as +0; other values pass through.
        QTest::newRow("negative") << -2.5 << 0.0;
        QTest::newRow("minus zero") << -0.0 << 0.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
        QTest::newRow("zero") << 0.0 << 0.0;
        QTest::newRow("fraction") << 12.75 << 12.75;
    }

    void positionIsNeverNegative()
    {
        QFETCH(double, given);
        QFETCH(double, stored);
        for (const Kind kind : {Kind::Own, Kind::AppleMusic}) {
            // Cleared for each kind so value(0) is the POST of this iteration.
            backend()->clearRequests();
            const DanmakuComment comment = run(post(kind, QStringLiteral("x"), given));
            const QJsonValue sent = bodyOf(danmakuRequests("POST").value(0)).value("at_seconds");
            QVERIFY(sent.isDouble());
            QCOMPARE(sent.toDouble(), stored);
            // QCOMPARE treats -0 and 0 as equal, so signbit is what proves a +0 was sent.
            QVERIFY(!std::signbit(sent.toDouble()));
            QCOMPARE(comment.atSeconds, stored);
        }
    }

    // Numbering counts hidden comments and, for songs, only the same catalog id.
    void postsTakeTheNextSortOrder()
    {
        // Own rows for track 7 hold 3 and a hidden 7, so the next is 8; track 8's 40 does not
        // count.
        insertComment({{"track_id", 7}, {"body", "a"}, {"at_seconds", 1.0}, {"sort_order", 3}});
        insertComment({{"track_id", 7}, {"body", "hidden"}, {"at_seconds", 1.0}, {"sort_order", 7}, {"soft_hidden", true}});
        insertComment({{"track_id", 8}, {"body", "other track"}, {"at_seconds", 1.0}, {"sort_order", 40}});
        // The song holds 2, so its next is 3; the other song's 50 does not count.
        insertComment({{"source", "apple_music"}, {"am_catalog_id", kSong}, {"body", "song"}, {"at_seconds", 1.0},
                       {"sort_order", 2}});
        insertComment({{"source", "apple_music"}, {"am_catalog_id", "999"}, {"body", "other song"}, {"at_seconds", 1.0},
                       {"sort_order", 50}});

        run(post(Kind::Own, QStringLiteral("next")));
        run(post(Kind::AppleMusic, QStringLiteral("next")));
        QCOMPARE(storedSortOrders(Kind::Own), (QList<qint64>{3, 7, 8}));
        QCOMPARE(storedSortOrders(Kind::AppleMusic), (QList<qint64>{2, 3}));
    }

    // Another post that takes the number between the read and the insert makes the insert fail
    // on the unique number: the post reads again and inserts once more, with the next number.
    void collisionOnSortOrderIsRetriedOnce()
    {
        // Each kind starts from a table holding only number 4, so the first insert tries 5.
        for (const Kind kind : {Kind::Own, Kind::AppleMusic}) {
            backend()->tables().clear(QStringLiteral("danmaku_comments"));
            backend()->clearRequests();
            insertComment(kind == Kind::Own
                              ? QJsonObject{{"track_id", 7}, {"body", "a"}, {"at_seconds", 1.0}, {"sort_order", 4}}
                              : QJsonObject{{"source", "apple_music"}, {"am_catalog_id", kSong}, {"body", "a"},
                                            {"at_seconds", 1.0}, {"sort_order", 4}});
            int inserts = 0;
            // On the first POST only, stores a copy of the sent row with body "rival", taking
            // number 5 so the insert collides; later POSTs pass untouched.
            const auto connection = connect(backend(), &LocalBackend::requestRecorded, this,
                                            [&](const RecordedRequest &request) {
                if (request.method != QLatin1String("POST") || request.path != kPath || ++inserts > 1)
                    return;
                QJsonObject rival = bodyOf(request);
                rival.insert("body", "rival");
                insertComment(rival);
            });
            const DanmakuComment comment = run(post(kind, QStringLiteral("mine")));
            // Disconnected before the iteration ends, since the handler captures locals of this
            // iteration.
            disconnect(connection);

            const auto requests = danmakuRequests();
            // The four requests are read, insert with 5, read again, insert with 6; the rival
            // keeps 5.
            QCOMPARE(requests.size(), 4);
            QCOMPARE(requests[2].method, QStringLiteral("GET"));
            QCOMPARE(bodyOf(requests[1]).value("sort_order").toInteger(), qint64(5));
            QCOMPARE(bodyOf(requests[3]).value("sort_order").toInteger(), qint64(6));
            QCOMPARE(comment.body, QStringLiteral("mine"));
            QCOMPARE(storedSortOrders(kind), (QList<qint64>{4, 5, 6}));
        }
    }

    void failuresPassThrough_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("expected");
        // This collision names the sort-order constraint and is retried; otherCollision names
        // another constraint and is not.
        const QJsonObject sortCollision{{"code", "23505"},
                                        {"message", "duplicate key value violates unique constraint "
                                                    "\"danmaku_comments_track_id_sort_order_key\""},
                                        {"details", "Key (track_id, sort_order)=(7, 1) already exists."}};
        const QJsonObject otherCollision{{"code", "23505"},
                                         {"message", "duplicate key value violates unique constraint "
                                                     "\"danmaku_comments_pkey\""}};
        // The requests column counts what reaches the backend: 1 means a failed read stops before
        // any insert, 4 means one retry and then giving up.
        QTest::newRow("sort-order read fails: no insert")
            << "GET" << Reply::error(500, {{"code", "XX000"}, {"message", "boom"}}) << 1 << "backend:500";
        QTest::newRow("insert returns no row") << "POST" << Reply::json(QJsonArray()) << 2
                                               << "postFailed:投稿に失敗しました";
        QTest::newRow("row-level security") << "POST"
            << Reply::error(403, {{"code", "42501"}, {"message", "new row violates row-level security policy"}}) << 2
            << "backend:403";
        // Every POST gets this collision, so the retry fails too and its 409 reaches the caller.
        QTest::newRow("number taken twice: one retry only") << "POST" << Reply::error(409, sortCollision) << 4
                                                            << "backend:409";
        QTest::newRow("other unique violation: no retry") << "POST" << Reply::error(409, otherCollision) << 2
                                                          << "backend:409";
        // A 201 whose row has no body fails as DecodeError rather than as a backend error.
        QTest::newRow("inserted row without a body") << "POST"
            << Reply::json(QJsonArray{QJsonObject{{"id", 1}, {"track_id", 7}}}, 201) << 2 << "decode";
    }

    void failuresPassThrough()
    {
        QFETCH(QString, method);
        QFETCH(Reply, reply);
        QFETCH(int, requests);
        QFETCH(QString, expected);
        backend()->route(method, kPath, reply);
        const auto failure = failureOf(m_own->post(7, QStringLiteral("x"), 1, kAuthor));
        QVERIFY(failure);
        // Starts from the danmaku case, then backend:status or decode replaces it when the failure
        // is of those types; other exceptions keep the danmaku case, e.g. postFailed.
        QString kind = danmakuCase(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const BackendError &error) {
            kind = QStringLiteral("backend:%1").arg(error.status());
        } catch (const DecodeError &) {
            kind = QStringLiteral("decode");
        } catch (...) {
        }
        QCOMPARE(kind, expected);
        // The request count shows how far the post went before failing.
        QCOMPARE(danmakuRequests().size(), requests);
    }
};

QTEST_GUILESS_MAIN(DanmakuServicesTest)
#include "tst_danmakuservices.moc"
