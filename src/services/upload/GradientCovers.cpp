/*
 * Derives four CSS linear-gradient strings from a prompt and a generation count with a small
 * positional hash, so the same inputs always give the same covers.
 */
#include "services/upload/GradientCovers.h"

#include <array>

namespace kestro {

namespace {

struct ColourPair {
    const char *first;
    const char *second;
};

constexpr std::array<ColourPair, 8> kPalette = {{
    {"#6E8BFF", "#B96EFF"},
    {"#FF6E9A", "#FF9A4A"},
    {"#4AC89B", "#4A8FFF"},
    {"#FFD24A", "#FF6952"},
    {"#B96EFF", "#FF6952"},
    {"#4AC8FF", "#4AC89B"},
    {"#FF6952", "#6E8BFF"},
    {"#FFD24A", "#B96EFF"},
}};

constexpr quint64 kModulus = 9973;

} // namespace

QStringList gradientCovers(const QString &prompt, qint64 generation)
{
    const QString trimmed = prompt.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Negative generations count as 0, and each UCS-4 scalar is weighted by its 1-based position;
    // for example, prompt "a" at generation 0 gives h = 97.
    quint64 h = quint64(qMax<qint64>(generation, 0)) * 5;
    quint64 index = 0;
    for (const char32_t scalar : trimmed.toUcs4())
        h = (h + quint64(scalar) * ++index) % kModulus;

    QStringList covers;
    for (quint64 k = 0; k < 4; ++k) {
        // Offsets 0, 3, 6 and 9 differ mod 8, and 0, 7, 14 and 21 differ mod 5, so no pair or
        // angle repeats; h = 97 gives pair 1 at 155 degrees.
        const ColourPair &pair = kPalette[(h + 3 * k) % kPalette.size()];
        const quint64 angle = ((h + 7 * k) % 5) * 65 + 25;
        covers.append(QStringLiteral("linear-gradient(%1deg,%2,%3)")
                          .arg(angle)
                          .arg(QLatin1String(pair.first), QLatin1String(pair.second)));
    }
    return covers;
}

} // namespace kestro
