#include "services/danmaku/AmDanmakuService.h"

#include "backend/BackendClient.h"
#include "backend/rest/Query.h"
#include "base/Json.h"
#include "services/danmaku/DanmakuRows.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace kestro {

using backend::Asc;
using backend::Nulls;
using backend::Query;

namespace {

const QString kColumns = QStringLiteral(
    "id, am_catalog_id, body, at_seconds, author:profiles!danmaku_comments_author_id_fkey(display_name)");
const QString kSource = QStringLiteral("apple_music");

// A comment of an Apple Music song as the reads and the insert return it.
struct Row {
    qint64 id = 0;
    std::optional<QString> am_catalog_id;
    QString body;
    // A row without a time must not take the whole list down with it: it reads as 0 s.
    std::optional<double> at_seconds;
    std::optional<QString> author_display_name;

    static Row fromJson(const QJsonObject &object)
    {
        Row row;
        row.id = json::required<qint64>(object, QStringLiteral("id"));
        row.am_catalog_id = json::optional<QString>(object, QStringLiteral("am_catalog_id"));
        row.body = json::required<QString>(object, QStringLiteral("body"));
        row.at_seconds = json::optional<double>(object, QStringLiteral("at_seconds"));
        row.author_display_name = danmaku::authorDisplayName(object);
        return row;
    }

    DanmakuComment toComment() const
    {
        return {id, 0, body, at_seconds.value_or(0.0), author_display_name.value_or(QString())};
    }
};

DanmakuComment mapRow(const QJsonObject &object)
{
    return Row::fromJson(object).toComment();
}

// The new comment's row. "track_id" and "lyric_line_index" are never set here, so never sent.
struct Insert {
    std::optional<qint64> track_id;
    QUuid author_id;
    QString body;
    qint64 sort_order = 0;
    double at_seconds = 0;
    std::optional<qint64> lyric_line_index;
    QString source = kSource;
    QString am_catalog_id;

    QJsonObject toJson() const
    {
        QJsonObject object;
        json::putOptional(object, QStringLiteral("track_id"), track_id);
        json::put(object, QStringLiteral("author_id"), author_id.toString(QUuid::WithoutBraces));
        json::put(object, QStringLiteral("body"), body);
        json::put(object, QStringLiteral("sort_order"), sort_order);
        json::put(object, QStringLiteral("at_seconds"), at_seconds);
        json::putOptional(object, QStringLiteral("lyric_line_index"), lyric_line_index);
        json::put(object, QStringLiteral("source"), source);
        json::put(object, QStringLiteral("am_catalog_id"), am_catalog_id);
        return object;
    }
};

} // namespace

AmDanmakuService::AmDanmakuService(backend::BackendClient &client)
    : m_client(&client)
{
}

QCoro::Task<QList<DanmakuComment>> AmDanmakuService::comments(QString catalogID, CancellationToken token) const
{
    Query query = m_client->from(danmaku::table).select(kColumns).eq(QStringLiteral("source"), kSource)
                      .eq(QStringLiteral("am_catalog_id"), catalogID).eq(QStringLiteral("soft_hidden"), false)
                      .order(QStringLiteral("at_seconds"), Asc, Nulls::Last)
                      .order(QStringLiteral("id"), Asc, Nulls::Last);
    return query.executeAs<DanmakuComment>(mapRow, std::move(token));
}

QCoro::Task<DanmakuComment> AmDanmakuService::post(QString catalogID, QString body, double atSeconds, QUuid authorID,
                                                   CancellationToken token) const
{
    // Numbered per catalog id.
    danmaku::PostTarget target;
    target.scope = [catalogID](Query &query) {
        query.eq(QStringLiteral("source"), kSource).eq(QStringLiteral("am_catalog_id"), catalogID);
    };
    target.row = [catalogID, authorID](const QString &text, qint64 sortOrder, double stored) {
        Insert row;
        row.author_id = authorID;
        row.body = text;
        row.sort_order = sortOrder;
        row.at_seconds = stored;
        row.am_catalog_id = catalogID;
        return row.toJson();
    };
    target.columns = kColumns;
    auto posting = danmaku::post(*m_client, std::move(target), std::move(body), atSeconds, std::move(token));
    const QJsonObject stored = co_await std::move(posting);
    co_return mapRow(stored);
}

} // namespace kestro
