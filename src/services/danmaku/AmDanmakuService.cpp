#include "services/danmaku/AmDanmakuService.h"

#include "backend/BackendClient.h"
#include "backend/rest/Query.h"
#include "base/Json.h"
#include "services/danmaku/DanmakuRows.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace kestro {

namespace {

const QString kColumns = QStringLiteral(
    "id, am_catalog_id, body, at_seconds, author:profiles!danmaku_comments_author_id_fkey(display_name)");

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

// The comments of one song: "source" "apple_music" and its catalog id exactly as given. Posts
// send these two keys and never "track_id" or "lyric_line_index"; numbering is per catalog id.
danmaku::Target song(const QString &catalogID)
{
    return {{{QStringLiteral("source"), QStringLiteral("apple_music")}, {QStringLiteral("am_catalog_id"), catalogID}},
            kColumns};
}

} // namespace

AmDanmakuService::AmDanmakuService(backend::BackendClient &client)
    : m_client(&client)
{
}

QCoro::Task<QList<DanmakuComment>> AmDanmakuService::comments(QString catalogID, CancellationToken token) const
{
    return danmaku::readComments(*m_client, song(catalogID)).executeAs<DanmakuComment>(mapRow, std::move(token));
}

QCoro::Task<DanmakuComment> AmDanmakuService::post(QString catalogID, QString body, double atSeconds, QUuid authorID,
                                                   CancellationToken token) const
{
    auto posting = danmaku::post(*m_client, song(catalogID), std::move(body), atSeconds, authorID, std::move(token));
    const QJsonObject stored = co_await std::move(posting);
    co_return mapRow(stored);
}

} // namespace kestro
