#pragma once

#include "services/danmaku/DanmakuComment.h"

#include <QList>
#include <QPointF>
#include <QString>

namespace kestro {

// One comment on screen in one frame of the overlay.
struct DanmakuFlyingItem {
    qint64 id = 0;
    // The body exactly as stored (not trimmed), drawn on one line at its natural width.
    QString body;
    // 0 at the comment's time, 1 eight seconds later.
    double progress = 0;
    // The comment's index in the whole list (not among the visible ones).
    int lane = 0;
    bool emojiOnly = false;
    // Pixel size of the bold text: 14, 16, 18, or 28, 32, 36 for emoji-only bodies.
    double fontSize = 0;
    // The travel distance past the left edge: the estimated width, at least 48.
    double travelWidth = 0;
    // Where the text's top-left corner stands.
    QPointF position;

    bool operator==(const DanmakuFlyingItem &) const = default;
};

namespace danmaku {

// How long a comment flies, from the right edge until it has left on the left.
inline constexpr double flightSeconds = 8.0;

// Whether `body`, trimmed, is one to sixteen emoji (Extended_Pictographic, with variation
// selectors, joiners and white space between them).
bool isEmojiOnly(const QString &body);

// Every comment visible at media time `t` on an overlay of `width` by `height`, in list order.
// A comment is visible from its time stamp until 8 s later, both included.
QList<DanmakuFlyingItem> layoutOverlay(const QList<DanmakuComment> &comments, double t, double width, double height);

} // namespace danmaku

} // namespace kestro
