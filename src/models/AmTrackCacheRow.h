#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

class QJsonArray;
class QJsonObject;

namespace kestro {

struct AppleMusicSong;

// One row of the backend's shared Apple Music track cache ("am_track_cache"), read whole.
// The application never writes this table, so the row is only decoded.
struct AmTrackCacheRow {
    Q_GADGET
    Q_PROPERTY(QString catalogId MEMBER catalogId CONSTANT)
    Q_PROPERTY(QString storefront MEMBER storefront CONSTANT)
    Q_PROPERTY(QString title READ titleText CONSTANT)
    Q_PROPERTY(QString artistName READ artistNameText CONSTANT)
    Q_PROPERTY(QVariant durationMs READ durationMsValue CONSTANT)
    Q_PROPERTY(QString previewUrl READ previewUrlText CONSTANT)
    Q_PROPERTY(bool isAvailable MEMBER isAvailable CONSTANT)
    Q_PROPERTY(QVariant ratingAvg READ ratingAvgValue CONSTANT)
    Q_PROPERTY(QVariant reviewCount READ reviewCountValue CONSTANT)

public:
    QString catalogId;
    QString storefront;
    std::optional<QString> title;
    std::optional<QString> artistName;
    std::optional<qint64> durationMs;
    std::optional<QString> artworkUrlTemplate;
    std::optional<QString> bgColor;
    std::optional<QString> previewUrl;
    bool isAvailable = false;
    std::optional<QString> fetchedAt;   // kept as the exact text
    std::optional<double> ratingAvg;
    std::optional<double> ratingStars;
    std::optional<qint64> reviewCount;

    // Strict: "catalog_id", "storefront" and "is_available" are required; a present key of the
    // wrong type fails the row even when its field is optional. Other keys are ignored.
    // Throws DecodeError.
    static AmTrackCacheRow fromJson(const QJsonObject &object);
    // The rows of a table read, in order. Throws DecodeError when one is not an object or fails.
    static QList<AmTrackCacheRow> listFromJson(const QJsonArray &rows);
    // The rows of a table read by catalog id. Several storefronts may hold a row of one song; the
    // first one read stands. Throws like listFromJson().
    static QHash<QString, AmTrackCacheRow> firstByCatalogId(const QJsonArray &rows);

    const QString &id() const { return catalogId; }
    // The row's song as pages and the player take it: the catalog id stands in for a missing
    // title, a missing artist is empty, and the cache knows no album.
    AppleMusicSong song() const;

    bool operator==(const AmTrackCacheRow &) const = default;

private:
    QString titleText() const { return title.value_or(QString()); }
    QString artistNameText() const { return artistName.value_or(QString()); }
    QVariant durationMsValue() const { return durationMs ? QVariant(*durationMs) : QVariant(); }
    QString previewUrlText() const { return previewUrl.value_or(QString()); }
    QVariant ratingAvgValue() const { return ratingAvg ? QVariant(*ratingAvg) : QVariant(); }
    QVariant reviewCountValue() const { return reviewCount ? QVariant(*reviewCount) : QVariant(); }
};

size_t qHash(const AmTrackCacheRow &row, size_t seed = 0) noexcept;

} // namespace kestro

Q_DECLARE_METATYPE(kestro::AmTrackCacheRow)
