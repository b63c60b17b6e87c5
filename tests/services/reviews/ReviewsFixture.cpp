#include "ReviewsFixture.h"

#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace kestro::test {

QJsonValue json(QByteArray text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.replace('\'', '"'));
    if (document.isNull())
        qFatal("fixture JSON does not parse");
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

void defineReviewTables(localbackend::LocalBackend &backend)
{
    localbackend::defineSampleSchema(backend);
    localbackend::LocalTables &tables = backend.tables();
    const auto now = [] { return QJsonValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)); };
    const auto no = [] { return QJsonValue(false); };
    const auto zero = [] { return QJsonValue(0); };

    tables.define(QStringLiteral("reviews"));
    tables.defineColumns(QStringLiteral("reviews"),
                         {"id", "track_id", "am_catalog_id", "source", "author_id", "rating", "body", "body_json",
                          "time_label", "created_at", "soft_hidden", "helpful_count"});
    tables.foreignKey(QStringLiteral("reviews_author_id_fkey"), QStringLiteral("reviews"), QStringLiteral("author_id"),
                      QStringLiteral("profiles"));
    tables.foreignKey(QStringLiteral("reviews_track_id_fkey"), QStringLiteral("reviews"), QStringLiteral("track_id"),
                      QStringLiteral("tracks"));
    tables.unique(QStringLiteral("reviews"), {QStringLiteral("track_id"), QStringLiteral("author_id")});
    tables.setColumnDefault(QStringLiteral("reviews"), QStringLiteral("created_at"), now);
    tables.setColumnDefault(QStringLiteral("reviews"), QStringLiteral("soft_hidden"), no);
    tables.setColumnDefault(QStringLiteral("reviews"), QStringLiteral("helpful_count"), zero);

    tables.define(QStringLiteral("albums"));
    for (const QString &kind : {QStringLiteral("album"), QStringLiteral("playlist")}) {
        const QString table = kind + QStringLiteral("_reviews");
        tables.define(table);
        tables.defineColumns(table, {"id", kind + QStringLiteral("_id"), "author_id", "rating", "body_text", "is_public",
                                     "created_at", "helpful_count"});
        tables.foreignKey(table + QStringLiteral("_author_id_fkey"), table, QStringLiteral("author_id"),
                          QStringLiteral("profiles"));
        tables.foreignKey(table + QLatin1Char('_') + kind + QStringLiteral("_id_fkey"), table, kind + QStringLiteral("_id"),
                          kind + QLatin1Char('s'));
        tables.setColumnDefault(table, QStringLiteral("created_at"), now);
        tables.setColumnDefault(table, QStringLiteral("is_public"), [] { return QJsonValue(true); });
        tables.setColumnDefault(table, QStringLiteral("helpful_count"), zero);
    }

    const QList<QPair<QUuid, QJsonObject>> profiles = {
        {kAlice, QJsonObject{{"display_name", "アリス"}, {"handle", "alice"}, {"avatar_gradient", "#FF6952"}}},
        {kBen, QJsonObject{{"display_name", "Ben"}, {"handle", "Ben_K"}}},
        {kCora, QJsonObject{{"handle", "cora"}, {"avatar_gradient", ""}}},
    };
    for (const auto &[id, fields] : profiles) {
        QJsonObject row = fields;
        row.insert(QStringLiteral("id"), uuidText(id));
        tables.insert(QStringLiteral("profiles"), row);
    }
}

QJsonObject merged(QJsonObject row, const QJsonObject &extra)
{
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

bool ReviewsBackend::start()
{
    backend = std::make_unique<localbackend::LocalBackend>();
    if (!backend->start())
        return false;
    defineReviewTables(*backend);
    client = std::make_unique<backend::BackendClient>(backend->baseUrl(), backend->publishableKey());
    return true;
}

void ReviewsBackend::stop()
{
    client.reset();
    backend.reset();
}

QList<localbackend::RecordedRequest> ReviewsBackend::requestsOn(const QString &table) const
{
    return backend->requests(QString(), QStringLiteral("/rest/v1/") + table);
}

QString minutesAgo(qint64 minutes)
{
    return QDateTime::currentDateTimeUtc().addSecs(-minutes * 60).toString(Qt::ISODateWithMs);
}

} // namespace kestro::test
