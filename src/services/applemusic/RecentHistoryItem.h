#pragma once

#include "models/AmChartEntry.h"
#include "models/Track.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace kestro {

// One recent play: an own track, or an Apple Music song with what the track cache knew of it.
// `playedAt` is the stored text, never parsed.
struct RecentHistoryItem {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(bool isAppleMusic READ isAppleMusic CONSTANT)
    Q_PROPERTY(QString playedAt MEMBER playedAt CONSTANT)
    Q_PROPERTY(kestro::Track track MEMBER track CONSTANT)

public:
    enum class Kind { Kestro, AppleMusic };

    Kind kind = Kind::Kestro;
    QString playedAt;
    // Kestro
    Track track;
    // AppleMusic
    QString catalogId;
    QString title;
    QString artistName;
    std::optional<QString> artworkUrlTemplate;
    std::optional<QString> bgColor;
    std::optional<QString> previewUrl;
    std::optional<qint64> durationMs;
    bool isAvailable = true;

    static RecentHistoryItem kestro(QString playedAt, Track track);
    static RecentHistoryItem appleMusic(QString playedAt, QString catalogId, QString title, QString artistName,
                                        std::optional<QString> artworkUrlTemplate, std::optional<QString> bgColor,
                                        std::optional<QString> previewUrl, std::optional<qint64> durationMs,
                                        bool isAvailable);

    bool isAppleMusic() const { return kind == Kind::AppleMusic; }
    // "k:<track id>:<playedAt>" or "am:<catalog id>:<playedAt>": each play is its own item.
    QString id() const;
    // The song as a chart row (position 0, the play time as fetch time); none for own tracks.
    std::optional<AmChartEntry> amChartEntry() const;

    bool operator==(const RecentHistoryItem &) const = default;
};

size_t qHash(const RecentHistoryItem &item, size_t seed = 0) noexcept;

} // namespace kestro

Q_DECLARE_METATYPE(kestro::RecentHistoryItem)
