/*
 * Exercises the strict JSON helpers and the ISO-8601 date functions. strictReading reads one row
 * through json::parseObject, required and optional, and expects DecodeError for a missing, null or
 * mistyped required field, a mistyped optional, or a body that is not a JSON object.
 * writingOmitsAbsentOptionals checks what put and putOptional write. The date slots check that
 * parseIsoDate accepts only timestamps with a zone and returns them in UTC, and that formatIsoDate
 * writes UTC with whole seconds.
 */
#include "base/IsoDate.h"
#include "base/Json.h"

#include <QJsonDocument>
#include <QTest>

using namespace kestro;

class JsonTest : public QObject {
    Q_OBJECT
private slots:
    void strictReading_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("hasRating");

        QTest::newRow("complete") << QByteArray(R"({"id":7,"title":"A","rating_avg":4.5})") << true << qint64(7) << "A" << true;
        QTest::newRow("optional absent") << QByteArray(R"({"id":7,"title":"A"})") << true << qint64(7) << "A" << false;
        QTest::newRow("optional null") << QByteArray(R"({"id":7,"title":"A","rating_avg":null})") << true << qint64(7) << "A" << false;
        // A whole number is accepted where a double is wanted, but a fractional number is refused
        // for an integer id, as in the row further down.
        QTest::newRow("whole-number double") << QByteArray(R"({"id":7,"title":"A","rating_avg":4})") << true << qint64(7) << "A" << true;
        // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the id must come
        // back with every digit intact.
        QTest::newRow("64-bit id") << QByteArray(R"({"id":9007199254740993,"title":"A"})") << true << qint64(9007199254740993LL) << "A" << false;
        QTest::newRow("required missing") << QByteArray(R"({"title":"A"})") << false << qint64(0) << "" << false;
        QTest::newRow("required null") << QByteArray(R"({"id":null,"title":"A"})") << false << qint64(0) << "" << false;
        QTest::newRow("id as text") << QByteArray(R"({"id":"7","title":"A"})") << false << qint64(0) << "" << false;
        QTest::newRow("fractional id") << QByteArray(R"({"id":7.5,"title":"A"})") << false << qint64(0) << "" << false;
        QTest::newRow("title as number") << QByteArray(R"({"id":7,"title":3})") << false << qint64(0) << "" << false;
        // An optional that is present with the wrong type fails; only absence or null yields an
        // empty optional.
        QTest::newRow("optional of wrong type") << QByteArray(R"({"id":7,"title":"A","rating_avg":"4"})") << false << qint64(0) << "" << false;
        QTest::newRow("not JSON") << QByteArray("<html>") << false << qint64(0) << "" << false;
        QTest::newRow("array instead of object") << QByteArray("[]") << false << qint64(0) << "" << false;
    }

    void strictReading()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        // The lambda keeps the whole read in one expression, so QVERIFY_THROWS_EXCEPTION can catch
        // a DecodeError from any step.
        auto read = [&] {
            const auto object = json::parseObject(body);
            struct Row { qint64 id; QString title; std::optional<double> rating; };
            return Row{json::required<qint64>(object, "id"), json::required<QString>(object, "title"),
                       json::optional<double>(object, "rating_avg")};
        };
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(DecodeError, read());
            return;
        }
        const auto row = read();
        QTEST(row.id, "id");
        QTEST(row.title, "title");
        QTEST(row.rating.has_value(), "hasRating");
    }

    void writingOmitsAbsentOptionals()
    {
        QJsonObject object;
        json::put(object, "title", QStringLiteral("A"));
        json::put(object, "track_id", qint64(9007199254740993LL));
        json::putOptional(object, "description", std::optional<QString>());
        json::putOptional(object, "genre", std::optional<QString>(QStringLiteral("pop")));
        json::put(object, "played_at", QDateTime(QDate(2024, 5, 1), QTime(9, 30, 15, 250), Qt::UTC));
        // Keys come out sorted because QJsonObject orders them; description is absent, the id
        // keeps all its digits and played_at loses its 250 ms.
        QCOMPARE(QJsonDocument(object).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"genre":"pop","played_at":"2024-05-01T09:30:15Z","title":"A","track_id":9007199254740993})"));
    }

    void parsesDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime base(QDate(2024, 3, 9), QTime(12, 34, 56), Qt::UTC);
        const QDateTime invalid;

        QTest::newRow("Z") << "2024-03-09T12:34:56Z" << base;
        // Fractions are truncated to milliseconds: .123456 gives 123 ms, and .987654321 gives 987,
        // not 988.
        QTest::newRow("postgres micros") << "2024-03-09T12:34:56.123456+00:00" << base.addMSecs(123);
        QTest::newRow("one digit") << "2024-03-09T12:34:56.5Z" << base.addMSecs(500);
        QTest::newRow("nine digits") << "2024-03-09T12:34:56.987654321Z" << base.addMSecs(987);
        QTest::newRow("offset +09:00") << "2024-03-09T21:34:56+09:00" << base;
        // 10:04:56 at -02:30 is 12:34:56 UTC; offsets with a colon, without one, or given as hours
        // only are all accepted.
        QTest::newRow("offset -0230") << "2024-03-09T10:04:56-0230" << base;
        QTest::newRow("offset +09") << "2024-03-09T21:34:56+09" << base;
        // Invalid rows: more than nine fraction digits, no zone, month 13, a dot with no digits, a
        // date alone or free text must all give no value.
        QTest::newRow("ten digits") << "2024-03-09T12:34:56.1234567890Z" << invalid;
        QTest::newRow("no zone") << "2024-03-09T12:34:56" << invalid;
        QTest::newRow("bad month") << "2024-13-09T12:34:56Z" << invalid;
        QTest::newRow("empty fraction") << "2024-03-09T12:34:56.Z" << invalid;
        QTest::newRow("date only") << "2024-03-09" << invalid;
        QTest::newRow("garbage") << "yesterday" << invalid;
    }

    void parsesDates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto parsed = parseIsoDate(text);
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed) {
            QCOMPARE(*parsed, expected);
            // Whatever offset the text carried, the result is in UTC.
            QCOMPARE(parsed->timeSpec(), Qt::UTC);
        }
    }

    void writesDates()
    {
        const QDateTime tokyo(QDate(2024, 1, 1), QTime(8, 0, 0, 999), Qt::OffsetFromUTC, 9 * 3600);
        // 08:00:00.999 at +09:00 is 23:00:00.999 on the previous day in UTC, and the output drops
        // the milliseconds and ends in Z.
        QCOMPARE(formatIsoDate(tokyo), QStringLiteral("2023-12-31T23:00:00Z"));
    }
};

QTEST_GUILESS_MAIN(JsonTest)
#include "tst_json.moc"
