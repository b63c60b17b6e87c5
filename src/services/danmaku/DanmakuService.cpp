/*
 * Maps own-track danmaku rows to comments and hands reading and posting to the shared danmaku
 * steps, using a target keyed by the track id. Reads and the insert select the same columns, so a
 * posted comment decodes with the same mapping as a fetched one. A missing time becomes 0 seconds,
 * and a missing author name becomes the fixed fallback text.
 */
#include "services/danmaku/DanmakuService.h"

#include "backend/BackendClient.h"
#include "backend/rest/Query.h"
#include "base/Json.h"
#include "services/danmaku/DanmakuRows.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace kestro {

namespace {

// The "author" alias is the key authorDisplayName looks up in each returned row.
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
        // "track_id" is required, so a row without it makes decoding throw rather than reading as
        // track 0.
        dto.track_id = json::required<qint64>(row, QStringLiteral("track_id"));
        dto.body = json::required<QString>(row, QStringLiteral("body"));
        dto.at_seconds = json::optional<double>(row, QStringLiteral("at_seconds"));
        dto.author_display_name = danmaku::authorDisplayName(row);
        return dto;
    }

    DanmakuComment toComment() const
    {
        // Unlike the Apple Music mapping, which leaves an absent name empty, own-track comments
        // fall back to "匿名".
        return {id, track_id, body, at_seconds.value_or(0.0), author_display_name.value_or(QStringLiteral("匿名"))};
    }
};

DanmakuComment mapRow(const QJsonObject &row)
{
    return DanmakuRowDTO::fromJson(row).toComment();
}

// The comments of one own track, keyed by "track_id" alone (no "source").
danmaku::Target ownTrack(qint64 trackID)
{
    // The key is an integer JSON value, so reads filter it with an integer equality and the insert
    // stores it as a number.
    return {{{QStringLiteral("track_id"), trackID}}, kColumns};
}

} // namespace

DanmakuService::DanmakuService(backend::BackendClient &client)
    : m_client(&client)
{
}

QCoro::Task<QList<DanmakuComment>> DanmakuService::fetch(qint64 trackID, CancellationToken token) const
{
    return danmaku::readComments(*m_client, ownTrack(trackID)).executeAs<DanmakuComment>(mapRow, std::move(token));
}

QCoro::Task<DanmakuComment> DanmakuService::post(qint64 trackID, QString body, double atSeconds, QUuid authorID,
                                                 CancellationToken token) const
{
    // Validation, numbering and the collision retry all happen in danmaku::post; this method only
    // maps the returned row.
    auto posting = danmaku::post(*m_client, ownTrack(trackID), std::move(body), atSeconds, authorID, std::move(token));
    const QJsonObject stored = co_await std::move(posting);
    co_return mapRow(stored);
}

} // namespace kestro
