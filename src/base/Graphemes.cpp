/*
 * Counts and cuts text by grapheme clusters with Qt's boundary finder, so an emoji sequence or a
 * letter with combining marks is one unit.
 */
#include "base/Graphemes.h"

#include <QTextBoundaryFinder>

namespace kestro {

int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString graphemePrefix(const QString &text, int count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    qsizetype end = 0;
    // Stops at the first -1 when the text runs out, so an empty text gives an empty prefix.
    while (taken < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
        ++taken;
    }
    return text.left(end);
}

} // namespace kestro
