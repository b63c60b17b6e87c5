/*
 * Builds the environment the review tests share. json turns single-quoted fixture text into a
 * QJsonValue. ReviewsBackend::start brings up a local backend, defines the sample schema and three
 * profile rows through defineReviewTables, then creates a BackendClient on that backend's URL and
 * key. stop releases them again, client first, and requestsOn filters the backend's recorded
 * requests by REST path. merged and minutesAgo build row fields.
 */
#include "ReviewsFixture.h"

#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace kestro::test {

QJsonValue json(QByteArray text)
{
    // Every single quote becomes a double quote, so fixture text cannot hold an apostrophe; a
    // parse error leaves a null document and aborts the whole test run.
    const QJsonDocument document = QJsonDocument::fromJson(text.replace('\'', '"'));
    if (document.isNull())
        qFatal("fixture JSON does not parse");
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

void defineReviewTables(localbackend::LocalBackend &backend)
{
    localbackend::defineSampleSchema(backend);
    localbackend::LocalTables &tables = backend.tables();
    const QList<QPair<QUuid, QJsonObject>> profiles = {
        {kAlice, QJsonObject{{"display_name", "アリス"}, {"handle", "alice"}, {"avatar_gradient", "#FF6952"}}},
        {kBen, QJsonObject{{"display_name", "Ben"}, {"handle", "Ben_K"}}},
        {kCora, QJsonObject{{"handle", "cora"}, {"avatar_gradient", ""}}},
    };
    for (const auto &[id, fields] : profiles) {
        QJsonObject row = fields;
        row.insert(QStringLiteral("id"), uuidText(id));
        // The id goes in as braceless UUID text, the same form the insert helpers use for
        // author_id.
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
    // The client is built on the backend's URL and key, so it is dropped before the backend goes
    // away.
    client.reset();
    backend.reset();
}

QList<localbackend::RecordedRequest> ReviewsBackend::requestsOn(const QString &table) const
{
    return backend->requests(QString(), QStringLiteral("/rest/v1/") + table);
}

QString minutesAgo(qint64 minutes)
{
    // A negative count gives a time in the future.
    return QDateTime::currentDateTimeUtc().addSecs(-minutes * 60).toString(Qt::ISODateWithMs);
}

} // namespace kestro::test
