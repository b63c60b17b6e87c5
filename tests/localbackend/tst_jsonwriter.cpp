// The JSON writer the local backend's reads answer with: every text and value it writes reads
// back as what was given, and an object built member by member (keys replaced, members dropped,
// parts rolled back) is always valid JSON with the members QJsonObject::insert would leave.

#include "localbackend/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

using namespace kestro::localbackend::detail;

namespace {

QJsonObject readObject(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning().noquote() << "not a JSON object:" << json << error.errorString();
    return document.object();
}

} // namespace

class JsonWriterTest : public QObject {
    Q_OBJECT

private slots:
    void strings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QString() << QByteArray("\"\"");
        QTest::newRow("plain ascii") << QStringLiteral("track_id") << QByteArray("\"track_id\"");
        QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("named controls") << QStringLiteral("a\nb\tc\rd\be\ff") << QByteArray("\"a\\nb\\tc\\rd\\be\\ff\"");
        QTest::newRow("other controls") << QStringLiteral("\x01|\x1f") << QByteArray("\"\\u0001|\\u001f\"");
        QTest::newRow("japanese") << QStringLiteral("夜の街") << QStringLiteral("\"夜の街\"").toUtf8();
        QTest::newRow("japanese with a quote") << QStringLiteral("「夜」\"x\"") << QStringLiteral("\"「夜」\\\"x\\\"\"").toUtf8();
        QTest::newRow("astral plane") << QStringLiteral("🎵\n") << QStringLiteral("\"🎵\\n\"").toUtf8();
        QTest::newRow("delete is not a control") << QStringLiteral("\x7f") << QByteArray("\"\x7f\"");
    }

    void strings()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QByteArray out = "prefix:";
        appendJsonString(out, text);
        QCOMPARE(out, "prefix:" + expected);
        // And it reads back as the text given.
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + out.mid(7) + "]");
        QCOMPARE(wrapped.array().at(0).toString(), text);
    }

    void values_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("true") << QJsonValue(true) << QByteArray("true");
        QTest::newRow("false") << QJsonValue(false) << QByteArray("false");
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QByteArray("null");
        QTest::newRow("undefined") << QJsonValue(QJsonValue::Undefined) << QByteArray("null");
        QTest::newRow("zero") << QJsonValue(0) << QByteArray("0");
        QTest::newRow("negative whole") << QJsonValue(-42) << QByteArray("-42");
        QTest::newRow("whole past 32 bits") << QJsonValue(qint64(9'007'199'254'740'991)) << QByteArray("9007199254740991");
        QTest::newRow("whole as a double") << QJsonValue(3.0) << QByteArray("3");
        QTest::newRow("fraction, shortest") << QJsonValue(0.1) << QByteArray("0.1");
        QTest::newRow("average") << QJsonValue(4.333333333333333) << QByteArray("4.333333333333333");
        QTest::newRow("infinity") << QJsonValue(std::numeric_limits<double>::infinity()) << QByteArray("null");
        QTest::newRow("not a number") << QJsonValue(std::numeric_limits<double>::quiet_NaN()) << QByteArray("null");
        QTest::newRow("string") << QJsonValue(QStringLiteral("a\"b")) << QByteArray("\"a\\\"b\"");
        QTest::newRow("array") << QJsonValue(QJsonArray{1, QStringLiteral("x"), QJsonValue::Null}) << QByteArray("[1,\"x\",null]");
        QTest::newRow("object") << QJsonValue(QJsonObject{{QStringLiteral("k"), QJsonArray{}}}) << QByteArray("{\"k\":[]}");
    }

    void values()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QByteArray, expected);
        QByteArray out;
        appendJsonValue(out, value);
        QCOMPARE(out, expected);
    }

    // Members in the order written; a key written again takes the place of the earlier member
    // wherever that member stood (first, middle, last), so the text stays valid.
    void objectMembers_data()
    {
        QTest::addColumn<QStringList>("keys");   // each written with its position as value
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("none") << QStringList{} << QByteArray("{}");
        QTest::newRow("one") << QStringList{"a"} << QByteArray("{\"a\":0}");
        QTest::newRow("in order") << QStringList{"a", "b", "c"} << QByteArray("{\"a\":0,\"b\":1,\"c\":2}");
        QTest::newRow("only member again") << QStringList{"a", "a"} << QByteArray("{\"a\":1}");
        QTest::newRow("first again") << QStringList{"a", "b", "c", "a"} << QByteArray("{\"b\":1,\"c\":2,\"a\":3}");
        QTest::newRow("middle again") << QStringList{"a", "b", "c", "b"} << QByteArray("{\"a\":0,\"c\":2,\"b\":3}");
        QTest::newRow("last again") << QStringList{"a", "b", "b"} << QByteArray("{\"a\":0,\"b\":2}");
        QTest::newRow("first twice again") << QStringList{"a", "b", "a", "a"} << QByteArray("{\"b\":1,\"a\":3}");
        // Beyond the few members a scan finds, as a select of "*" repeated thousands of times writes.
        QStringList many;
        for (int i = 0; i < 40; ++i)
            many.append(QStringLiteral("k%1").arg(i));
        auto object = [](const QList<QPair<QString, int>> &members) {
            QByteArray text = "{";
            for (const auto &[key, value] : members)
                text += (text.size() > 1 ? "," : "") + QStringLiteral("\"%1\":%2").arg(key).arg(value).toLatin1();
            return text + '}';
        };
        QList<QPair<QString, int>> thirdTime, firstAgain;
        for (int i = 0; i < 40; ++i) {
            thirdTime.append({many[i], i + 80});
            if (i > 0)
                firstAgain.append({many[i], i});
        }
        firstAgain.append({QStringLiteral("k0"), 40});
        QTest::newRow("forty keys, three times") << many + many + many << object(thirdTime);
        QTest::newRow("forty keys, the first again") << many + QStringList{"k0"} << object(firstAgain);
    }

    void objectMembers()
    {
        QFETCH(QStringList, keys);
        QFETCH(QByteArray, expected);
        QByteArray out = "[1,";
        {
            JsonObjectWriter object(out);
            for (qsizetype i = 0; i < keys.size(); ++i) {
                object.member(keys[i]);
                appendJsonValue(out, QJsonValue(qint64(i)));
            }
            object.close();
        }
        QCOMPARE(out, "[1," + expected);
        QJsonObject inserted;
        for (qsizetype i = 0; i < keys.size(); ++i)
            inserted.insert(keys[i], qint64(i));
        QCOMPARE(readObject(out.mid(3)), inserted);
    }

    // Dropping, rolling back and abandoning take out exactly what they name and leave valid JSON;
    // the buffer before the object is never touched.
    void objectEdits()
    {
        const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");

        QByteArray out = "x";
        {
            JsonObjectWriter object(out);
            object.member(a);
            out += "1";
            object.member(b);
            out += "2";
            object.drop(a);            // the first of several: the next gives up its comma
            object.drop(QStringLiteral("missing"));
            object.member(c);
            out += "3";
            object.close();
        }
        QCOMPARE(out, QByteArray("x{\"b\":2,\"c\":3}"));

        out = "x";
        {
            JsonObjectWriter object(out);
            object.member(a);
            out += "1";
            const JsonObjectWriter::Mark mark = object.mark();
            object.member(b);
            out += "2";
            object.member(c);
            out += "3";
            object.rollback(mark);
            object.member(c);          // c was rolled back: written once, after a
            out += "4";
            object.member(b);
            out += "{\"n\":1}";
            object.dropLast();
            object.close();
        }
        QCOMPARE(out, QByteArray("x{\"a\":1,\"c\":4}"));

        out = "x";
        {
            JsonObjectWriter object(out);
            object.member(a);
            object.dropLast();         // the only member
            object.member(b);
            out += "null";
            object.close();
        }
        QCOMPARE(out, QByteArray("x{\"b\":null}"));

        out = "[";
        {
            JsonObjectWriter object(out);
            object.member(a);
            out += "1";
            object.abandon();
        }
        QCOMPARE(out, QByteArray("["));
    }

    // A rollback brings back a member that a rolled-back one replaced or dropped, in its place,
    // with few members and with many.
    void rollbackRestoresWhatItReplaced_data()
    {
        QTest::addColumn<int>("before");   // members written before "a"
        QTest::newRow("few") << 1;
        QTest::newRow("many") << 30;
    }
    void rollbackRestoresWhatItReplaced()
    {
        QFETCH(int, before);
        QStringList keys;
        for (int i = 0; i < before; ++i)
            keys.append(QStringLiteral("k%1").arg(i));
        const QString a = QStringLiteral("a"), b = QStringLiteral("b");
        QByteArray out;
        QJsonObject expected;
        JsonObjectWriter object(out);
        for (const QString &key : std::as_const(keys)) {
            object.member(key);
            out += '0';
            expected.insert(key, 0);
        }
        object.member(a);
        out += "1";
        expected.insert(a, 1);
        const JsonObjectWriter::Mark mark = object.mark();
        object.member(a);              // replaces the first a ...
        out += "2";
        object.drop(keys.first());     // ... and drops the first member
        object.member(b);
        out += "3";
        object.rollback(mark);         // all three undone
        object.member(b);
        out += "4";
        expected.insert(b, 4);
        object.member(a);              // and a replaced once more, after the rollback
        out += "5";
        expected.insert(a, 5);
        object.close();
        QCOMPARE(readObject(out), expected);
        QVERIFY(out.endsWith(",\"b\":4,\"a\":5}"));
        QVERIFY(out.startsWith("{\"k0\":0"));
    }

    // Keys that stand in the same QString (as select items do) and equal keys in other strings
    // are the same member.
    void keysByValue()
    {
        QByteArray out;
        const QString first = QStringLiteral("title");
        const QString second = QStringLiteral("tit") + QStringLiteral("le");
        JsonObjectWriter object(out);
        object.member(first);
        appendJsonValue(out, QJsonValue(QStringLiteral("old")));
        object.member(second);
        appendJsonValue(out, QJsonValue(QStringLiteral("new")));
        object.close();
        QCOMPARE(out, QByteArray("{\"title\":\"new\"}"));
    }
};

QTEST_GUILESS_MAIN(JsonWriterTest)
#include "tst_jsonwriter.moc"
