#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

namespace kestro {

// The artwork text of an Apple Music item: the template at 160×160 when it makes a URL, else the
// background colour, else a fixed gradient.
QString appleMusicArtworkText(const std::optional<QString> &urlTemplate, const std::optional<QString> &bgColor);

// One Apple Music catalog song.
struct AppleMusicSong {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString artistName MEMBER artistName CONSTANT)
    Q_PROPERTY(QString albumName READ albumNameText CONSTANT)
    Q_PROPERTY(QVariant durationMs READ durationMsValue CONSTANT)
    Q_PROPERTY(QString previewUrl READ previewUrlText CONSTANT)
    Q_PROPERTY(QString art READ art CONSTANT)

public:
    QString id;   // catalog id
    QString title;
    QString artistName;
    std::optional<QString> albumName;
    std::optional<qint64> durationMs;
    std::optional<QString> artworkUrlTemplate;   // with "{w}" and "{h}"
    std::optional<QString> artworkBgColor;
    std::optional<QString> previewUrl;

    QString art() const { return appleMusicArtworkText(artworkUrlTemplate, artworkBgColor); }

    bool operator==(const AppleMusicSong &) const = default;

private:
    QString albumNameText() const { return albumName.value_or(QString()); }
    QVariant durationMsValue() const { return durationMs ? QVariant(*durationMs) : QVariant(); }
    QString previewUrlText() const { return previewUrl.value_or(QString()); }
};

size_t qHash(const AppleMusicSong &song, size_t seed = 0) noexcept;

// How the playback engine plays an Apple Music item.
enum class AmEngineMode { Preview, Full, PreviewViaMusickit };

QString toText(AmEngineMode mode);   // "preview", "full", "preview-via-musickit"
std::optional<AmEngineMode> amEngineModeFromText(const QString &text);   // exact, case-sensitive

// What playback the user's Apple Music authorization allows.
enum class AppleMusicCapability { Unauthorized, Preview, Full };

QString toText(AppleMusicCapability capability);   // "unauthorized", "preview", "full"
std::optional<AppleMusicCapability> appleMusicCapabilityFromText(const QString &text);

struct AppleMusicAuthSnapshot {
    bool ready = false;        // holds a status read from the platform
    bool authorized = false;
    AppleMusicCapability capability = AppleMusicCapability::Unauthorized;

    bool operator==(const AppleMusicAuthSnapshot &) const = default;
};

// The Apple Music item being played. It carries no preview address.
struct AmNowPlaying {
    Q_GADGET
    Q_PROPERTY(QString catalogId MEMBER catalogId CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString artistName MEMBER artistName CONSTANT)
    Q_PROPERTY(QString albumName READ albumNameText CONSTANT)
    Q_PROPERTY(QVariant durationMs READ durationMsValue CONSTANT)
    Q_PROPERTY(QString mode READ modeText CONSTANT)
    Q_PROPERTY(QString art READ art CONSTANT)

public:
    QString catalogId;
    QString title;
    QString artistName;
    std::optional<QString> albumName;
    std::optional<QString> artworkUrlTemplate;
    std::optional<QString> artworkBgColor;
    std::optional<qint64> durationMs;
    AmEngineMode mode = AmEngineMode::Preview;

    QString art() const { return appleMusicArtworkText(artworkUrlTemplate, artworkBgColor); }

    bool operator==(const AmNowPlaying &) const = default;

private:
    QString albumNameText() const { return albumName.value_or(QString()); }
    QVariant durationMsValue() const { return durationMs ? QVariant(*durationMs) : QVariant(); }
    QString modeText() const { return toText(mode); }
};

} // namespace kestro

Q_DECLARE_METATYPE(kestro::AppleMusicSong)
Q_DECLARE_METATYPE(kestro::AmNowPlaying)
