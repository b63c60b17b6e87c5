/*
 * Turns search-box text into one case-insensitive "contains" condition per column, or none when
 * the text is blank.
 */
#include "services/catalog/TextSearch.h"

namespace kestro {

std::optional<QList<backend::Condition>> anyColumnContains(const QString &text, const QStringList &columns)
{
    // Example: " rock,pop " becomes "rock pop", so the pattern is "%rock pop%"; text made only of
    // commas and spaces ends up empty.
    const QString cleaned = QString(text).replace(QLatin1Char(','), QLatin1Char(' ')).trimmed();
    if (cleaned.isEmpty())
        return std::nullopt;
    const QString pattern = QLatin1Char('%') + cleaned + QLatin1Char('%');
    QList<backend::Condition> conditions;
    for (const QString &column : columns)
        conditions.append(backend::Condition::ilike(column, pattern));
    return conditions;
}

} // namespace kestro
