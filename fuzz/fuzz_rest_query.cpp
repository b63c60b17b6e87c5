// The local backend's REST query language over a small schema: any query string (filters, "or"
// and "and" trees, "select" with embeds, "order", "limit"/"offset") and Range header must answer
// 2xx, 300 or 4xx with a JSON body, never crash, never 5xx, and never run away (the request's
// work budget holds it). The first line of an input is the query string, a second one the Range.

#include "FuzzInput.h"
#include "localbackend/HttpServer.h"
#include "localbackend/RestEngine.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace kestro::localbackend;

namespace {

struct Schema {
    LocalTables tables;
    detail::RestEngine rest{tables};

    Schema()
    {
        tables.define(QStringLiteral("people"));
        tables.defineColumns(QStringLiteral("people"), {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("user_id"),
                                                        QStringLiteral("tags"), QStringLiteral("born")});
        tables.define(QStringLiteral("songs"));
        tables.defineColumns(QStringLiteral("songs"), {QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("person_id"),
                                                       QStringLiteral("plays"), QStringLiteral("is_public")});
        tables.foreignKey(QStringLiteral("songs_person_id_fkey"), QStringLiteral("songs"), QStringLiteral("person_id"),
                          QStringLiteral("people"));
        tables.setAccessRule(QStringLiteral("songs"), {AccessRule::Read::PublicOrOwner, QStringLiteral("person_id")});
        for (int i = 1; i <= 6; ++i) {
            tables.insert(QStringLiteral("people"),
                          QJsonObject{{"id", QStringLiteral("p%1").arg(i)}, {"name", QStringLiteral("Name %1").arg(i)},
                                      {"tags", QJsonArray{"a", QString::number(i)}}, {"born", "2024-01-0" + QString::number(i) + "T00:00:00Z"}});
        }
        for (int i = 1; i <= 30; ++i) {
            tables.insert(QStringLiteral("songs"),
                          QJsonObject{{"id", i}, {"title", QStringLiteral("Song %1").arg(i)}, {"person_id", QStringLiteral("p%1").arg(i % 6 + 1)},
                                      {"plays", i * 7 % 11}, {"is_public", i % 3 != 0}});
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Schema schema;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    RecordedRequest request;
    request.method = input.startsWith('H') ? QStringLiteral("HEAD") : QStringLiteral("GET");
    request.rawQuery = QString::fromLatin1(newline < 0 ? input : input.left(newline));
    request.query = detail::decodeQuery(request.rawQuery);
    if (newline >= 0)
        request.headers.insert("range", input.mid(newline + 1).left(64));
    // One table per input, chosen by its length: half the work per run for the same reach.
    {
        const QString table = size % 2 == 0 ? QStringLiteral("songs") : QStringLiteral("people");
        request.path = QStringLiteral("/rest/v1/") + table;
        const Reply reply = schema.rest.handle(request, table);
        FUZZ_CHECK((reply.status >= 200 && reply.status < 300) || reply.status == 300 || (reply.status >= 400 && reply.status < 500),
                   QStringLiteral("%1 for %2: %3").arg(reply.status).arg(request.rawQuery, QString::fromUtf8(reply.body.left(300))));
        if (request.method == QLatin1String("GET") || reply.status >= 300) {
            QJsonParseError error;
            QJsonDocument::fromJson(reply.body, &error);
            FUZZ_CHECK(error.error == QJsonParseError::NoError, QString::fromUtf8(reply.body.left(300)));
        }
    }
    return 0;
}
