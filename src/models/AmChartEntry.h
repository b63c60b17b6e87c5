#pragma once

#include "models/AppleMusicSong.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

namespace kestro {

// One position of an Apple Music chart with the song's cached data (also used for recently
// played Apple Music songs, where `fetchedAt` is the play time).
struct AmChartEntry {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(qint64 position MEMBER position CONSTANT)
    Q_PROPERTY(QString catalogId MEMBER catalogId CONSTANT)
    Q_PROPERTY(QString title READ titleText CONSTANT)
    Q_PROPERTY(QString artistName READ artistNameText CONSTANT)
    Q_PROPERTY(QString previewUrl READ previewUrlText CONSTANT)
    Q_PROPERTY(bool isAvailable MEMBER isAvailable CONSTANT)
    Q_PROPERTY(QVariant durationMs READ durationMsValue CONSTANT)
    Q_PROPERTY(QVariant ratingAvg READ ratingAvgValue CONSTANT)
    Q_PROPERTY(QString chartName READ chartNameText CONSTANT)
    Q_PROPERTY(QString fetchedAt MEMBER fetchedAt CONSTANT)
    Q_PROPERTY(QString art READ art CONSTANT)
    Q_PROPERTY(kestro::AppleMusicSong song READ song CONSTANT)

public:
    qint64 position = 0;
    QString catalogId;
    std::optional<QString> title;
    std::optional<QString> artistName;
    std::optional<QString> artworkUrlTemplate;
    std::optional<QString> bgColor;
    std::optional<QString> previewUrl;
    bool isAvailable = false;
    std::optional<qint64> durationMs;
    std::optional<double> ratingAvg;
    std::optional<QString> chartName;
    QString fetchedAt;

    // The catalog id, "-" and the position: the same song at two positions is two entries.
    QString id() const;
    QString art() const;
    // The entry's song as rows and the player take it: the catalog id stands in for a missing
    // title, a missing artist is empty, and the chart knows no album.
    AppleMusicSong song() const;

    bool operator==(const AmChartEntry &) const = default;

private:
    QString titleText() const { return title.value_or(QString()); }
    QString artistNameText() const { return artistName.value_or(QString()); }
    QString previewUrlText() const { return previewUrl.value_or(QString()); }
    QVariant durationMsValue() const { return durationMs ? QVariant(*durationMs) : QVariant(); }
    QVariant ratingAvgValue() const { return ratingAvg ? QVariant(*ratingAvg) : QVariant(); }
    QString chartNameText() const { return chartName.value_or(QString()); }
};

size_t qHash(const AmChartEntry &entry, size_t seed = 0) noexcept;

} // namespace kestro

Q_DECLARE_METATYPE(kestro::AmChartEntry)
