#include "localbackend/Procedures.h"

#include "localbackend/LocalBackend.h"
#include "localbackend/LocalTablesData.h"

#include <QDateTime>
#include <QJsonArray>

namespace kestro::localbackend {

namespace {

using Procedure = std::function<Reply(const QJsonObject &args, const RecordedRequest &)>;

Reply missingArgument(const QString &name, const QJsonObject &args)
{
    const QStringList keys = args.keys();
    return Reply::json(QJsonObject{{QStringLiteral("code"), QStringLiteral("PGRST202")},
                                   {QStringLiteral("message"), QStringLiteral("Could not find the function public.%1(%2) in the schema cache")
                                                                   .arg(name, keys.join(QStringLiteral(", ")))},
                                   {QStringLiteral("details"), QJsonValue()},
                                   {QStringLiteral("hint"), QJsonValue()}},
                       404);
}

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

Procedure recordPlay(LocalBackend &backend)
{
    return [&backend](const QJsonObject &args, const RecordedRequest &request) {
        const QJsonValue trackId = args.value(QStringLiteral("p_track_id"));
        if (!trackId.isDouble())
            return missingArgument(QStringLiteral("record_play"), args);
        if (request.userId.isEmpty())
            return Reply::json(false);
        LocalTables &tables = backend.tables();
        LocalTables::Data::Table *tracks = tables.data().table(QStringLiteral("tracks"));
        const QList<qint64> found = tracks ? tracks->hashIndex(QStringLiteral("id")).value(detail::valueKey(trackId)) : QList<qint64>();
        if (found.isEmpty())
            return Reply::json(false);
        const QJsonObject track = tracks->rows.at(found.first());
        tables.insert(QStringLiteral("play_history"), QJsonObject{{QStringLiteral("user_id"), request.userId},
                                                                  {QStringLiteral("source"), QStringLiteral("kestro")},
                                                                  {QStringLiteral("track_id"), trackId},
                                                                  {QStringLiteral("played_at"), now()}});
        tables.update(QStringLiteral("tracks"), QStringLiteral("id"), trackId,
                      QJsonObject{{QStringLiteral("play_count"), track.value(QStringLiteral("play_count")).toInteger() + 1}});
        return Reply::json(true);
    };
}

Procedure recordAppleMusicPlay(LocalBackend &backend)
{
    return [&backend](const QJsonObject &args, const RecordedRequest &request) {
        const QJsonValue catalogId = args.value(QStringLiteral("p_am_catalog_id"));
        if (!catalogId.isString())
            return missingArgument(QStringLiteral("record_am_play"), args);
        if (request.userId.isEmpty())
            return Reply::json(false);
        backend.tables().insert(QStringLiteral("play_history"), QJsonObject{{QStringLiteral("user_id"), request.userId},
                                                                            {QStringLiteral("source"), QStringLiteral("apple_music")},
                                                                            {QStringLiteral("am_catalog_id"), catalogId},
                                                                            {QStringLiteral("played_at"), now()}});
        return Reply::json(true);
    };
}

} // namespace

void installProcedures(LocalBackend &backend)
{
    backend.setProcedure(QStringLiteral("record_play"), recordPlay(backend));
    backend.setProcedure(QStringLiteral("record_am_play"), recordAppleMusicPlay(backend));
}

} // namespace kestro::localbackend
