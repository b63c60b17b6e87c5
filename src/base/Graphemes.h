#pragma once

#include <QString>

namespace kestro {

// The number of user-perceived characters (extended grapheme clusters): an emoji built from
// several code points counts once.
int graphemeCount(const QString &text);

// The first `count` user-perceived characters of `text` (all of it when it has no more), so a
// limit never cuts an emoji or a combined character in two.
QString graphemePrefix(const QString &text, int count);

} // namespace kestro
