#pragma once

#include <QString>

namespace kestro {

// The number of user-perceived characters (extended grapheme clusters): an emoji built from
// several code points counts once.
int graphemeCount(const QString &text);

} // namespace kestro
