/*
 * Turns Apple Music fields into display text and hashes songs. appleMusicArtworkText picks the
 * artwork text in three tiers: the template at 160 pixels, then the background colour, then a
 * fixed gradient. Each enum gets one switch that maps it to text, and the reverse lookups reuse
 * those switches, so the spellings live in one place.
 */
#include "models/AppleMusicSong.h"

#include "models/Hashing.h"

#include <QUrl>

namespace kestro {

QString appleMusicArtworkText(const std::optional<QString> &urlTemplate, const std::optional<QString> &bgColor)
{
    // An empty template is treated like a missing one.
    if (urlTemplate && !urlTemplate->isEmpty()) {
        QString text = *urlTemplate;
        text.replace(QLatin1String("{w}"), QLatin1String("160"));
        text.replace(QLatin1String("{h}"), QLatin1String("160"));
        const QUrl url(text, QUrl::StrictMode);
        // The template is used only if the filled-in text parses strictly and has a scheme; a
        // relative path such as "img/160.jpg" falls through to the colour.
        if (url.isValid() && !url.scheme().isEmpty())
            return text;
    }
    if (bgColor && !bgColor->isEmpty())
        return *bgColor;
    return QStringLiteral("linear-gradient(135deg,#f94f70,#1a1a2e)");
}

size_t qHash(const AppleMusicSong &s, size_t seed) noexcept
{
    return hashing::Hasher(seed)
        .add(s.id).add(s.title).add(s.artistName).add(s.albumName).add(s.durationMs)
        .add(s.artworkUrlTemplate).add(s.artworkBgColor).add(s.previewUrl)
        .result();
}

QString toText(AmEngineMode mode)
{
    switch (mode) {
    case AmEngineMode::Preview:
        return QStringLiteral("preview");
    case AmEngineMode::Full:
        return QStringLiteral("full");
    case AmEngineMode::PreviewViaMusickit:
        return QStringLiteral("preview-via-musickit");
    }
    // Reached only for a value outside the declared enumerators, which yields empty text.
    return {};
}

std::optional<AmEngineMode> amEngineModeFromText(const QString &text)
{
    // Tries each value against toText, so an enumerator added to the enum must also be added to
    // this list or it can never be parsed back.
    for (auto mode : {AmEngineMode::Preview, AmEngineMode::Full, AmEngineMode::PreviewViaMusickit}) {
        if (text == toText(mode))
            return mode;
    }
    return std::nullopt;
}

QString toText(AppleMusicCapability capability)
{
    switch (capability) {
    case AppleMusicCapability::Unauthorized:
        return QStringLiteral("unauthorized");
    case AppleMusicCapability::Preview:
        return QStringLiteral("preview");
    case AppleMusicCapability::Full:
        return QStringLiteral("full");
    }
    return {};
}

std::optional<AppleMusicCapability> appleMusicCapabilityFromText(const QString &text)
{
    for (auto capability : {AppleMusicCapability::Unauthorized, AppleMusicCapability::Preview, AppleMusicCapability::Full}) {
        if (text == toText(capability))
            return capability;
    }
    return std::nullopt;
}

} // namespace kestro
