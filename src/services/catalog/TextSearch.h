#pragma once

#include "backend/rest/Filter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestro {

// The filter of a search box's text over several columns: any column containing the text,
// without regard to case. Commas count as blanks and the text is trimmed; a blank text gives
// none, so the caller makes no request. The client quotes each term, so brackets, dots and
// quotes in the text stay text; "%" and "_" remain wildcards.
std::optional<QList<backend::Condition>> anyColumnContains(const QString &text, const QStringList &columns);

} // namespace kestro
