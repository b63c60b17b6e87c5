#include "services/danmaku/DanmakuService.h"

#include "backend/BackendClient.h"
#include "backend/rest/Query.h"
#include "base/Json.h"
#include "services/danmaku/DanmakuError.h"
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
    "id, track_id, body, at_seconds, author:profiles!danmaku_comments_author_id_fkey(display_name)");

// A comment of an own track as the reads and the insert return it.
struct DanmakuRowDTO {
    qint64 id = 0;
    qint64 track_id = 0;
    QString body;
    std::optional<double> at_seconds;
    std::optional<QString> author_display_name;

    static DanmakuRowDTO fromJson(const QJsonObject &row)
    {
        DanmakuRowDTO dto;
        dto.id = json::required<qint64>(row, QStringLiteral("id"));
        dto.track_id = json::required<qint64>(row, QStringLiteral("track_id"));
        dto.body = json::required<QString>(row, QStringLiteral("body"));
        dto.at_seconds = json::optional<double>(row, QStringLiteral("at_seconds"));
        dto.author_display_name = danmaku::authorDisplayName(row);
        return dto;
    }

    DanmakuComment toComment() const
    {
        return {id, track_id, body, at_seconds.value_or(0.0), author_display_name.value_or(QStringLiteral("匿名"))};
    }
};

DanmakuComment mapRow(const QJsonObject &row)
{
    return DanmakuRowDTO::fromJson(row).toComment();
}

// The new comment's row; own-track comments carry no "source".
struct Insert {
    qint64 track_id = 0;
    QUuid author_id;
    QString body;
    qint64 sort_order = 0;
    double at_seconds = 0;

    QJsonObject toJson() const
    {
        QJsonObject object;
        json::put(object, QStringLiteral("track_id"), track_id);
        json::put(object, QStringLiteral("author_id"), author_id.toString(QUuid::WithoutBraces));
        json::put(object, QStringLiteral("body"), body);
        json::put(object, QStringLiteral("sort_order"), sort_order);
        json::put(object, QStringLiteral("at_seconds"), at_seconds);
        return object;
    }
};

} // namespace

DanmakuService::DanmakuService(backend::BackendClient &client)
    : m_client(&client)
{
}

QCoro::Task<QList<DanmakuComment>> DanmakuService::fetch(qint64 trackID, CancellationToken token) const
{
    Query query = m_client->from(danmaku::table).select(kColumns).eq(QStringLiteral("track_id"), trackID)
                      .eq(QStringLiteral("soft_hidden"), false)
                      .order(QStringLiteral("at_seconds"), Asc, Nulls::Last)
                      .order(QStringLiteral("id"), Asc, Nulls::Last);
    return query.executeAs<DanmakuComment>(mapRow, std::move(token));
}

QCoro::Task<DanmakuComment> DanmakuService::post(qint64 trackID, QString body, double atSeconds, QUuid authorID,
                                                 CancellationToken token) const
{
    danmaku::PostTarget target;
    target.scope = [trackID](Query &query) { query.eq(QStringLiteral("track_id"), trackID); };
    target.row = [trackID, authorID](const QString &text, qint64 sortOrder, double stored) {
        return Insert{trackID, authorID, text, sortOrder, stored}.toJson();
    };
    target.columns = kColumns;
    auto posting = danmaku::post(*m_client, std::move(target), std::move(body), atSeconds, std::move(token));
    const QJsonObject stored = co_await std::move(posting);
    co_return mapRow(stored);
}

} // namespace kestro
