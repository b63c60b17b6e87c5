#pragma once

// Shared by the review, reviewer and article tests: the tables they read on the local backend,
// readable JSON fixtures, and the profiles that write reviews.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

#include "backend/BackendClient.h"
#include "localbackend/LocalBackend.h"

#include <memory>

namespace kestro::test {

using QueryPairs = QList<QPair<QString, QString>>;

inline const QUuid kAlice(QStringLiteral("0b7d3c52-5f0e-4c1a-9a43-2f1a6d0e9a01"));
inline const QUuid kBen(QStringLiteral("6a1f2e33-8b44-4d55-a166-77e8f9a0b1c2"));
inline const QUuid kCora(QStringLiteral("9c2e4f10-1d2b-4e3f-8a5b-c6d7e8f90a1b"));

inline QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

// JSON written with single quotes, which keeps fixtures readable.
QJsonValue json(QByteArray text);

// The sample schema (which holds "reviews", "albums", "album_reviews" and "playlist_reviews"
// with the foreign keys the review and article reads embed through) and the profiles alice, ben
// and cora; no rows of the sample itself.
void defineReviewTables(localbackend::LocalBackend &backend);

// An ISO 8601 time `minutesAgo` before now, with milliseconds.
QString minutesAgo(qint64 minutes);

// `row` with the fields of `extra` added or replaced.
QJsonObject merged(QJsonObject row, const QJsonObject &extra);

// A started local backend with the review tables, and a client of it.
struct ReviewsBackend {
    std::unique_ptr<localbackend::LocalBackend> backend;
    std::unique_ptr<backend::BackendClient> client;

    bool start();
    void stop();
    // The REST requests on `table`, in arrival order.
    QList<localbackend::RecordedRequest> requestsOn(const QString &table) const;
};

} // namespace kestro::test
